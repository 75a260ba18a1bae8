// Paths as the file layer takes them, and the pieces the file store and load
// share. Callers give null-terminated UTF-16; Windows opens that as it is once
// it is known to be well formed, elsewhere it becomes UTF-8 in a fixed buffer
// (no allocation, so nothing here can throw or run out of memory).
#pragma once

#include <cerrno>
#include <climits>
#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "dizarev_types.h"

namespace dizarev::file {

#ifdef _WIN32

// The caller's path as Windows takes it, or null for a null or empty path or
// one with an unpaired surrogate: such a path reaches no system call.
const wchar_t* widePath(const qarca_TCHAR* path);

// Closes the handle it holds when it goes. Only for reading or for giving
// up: a written file is closed by hand, since that close can fail.
struct Handle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE held) : handle(held) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) CloseHandle(handle);
    }
    bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    HANDLE release() {
        const HANDLE held = handle;
        handle = INVALID_HANDLE_VALUE;
        return held;
    }
};

#else

// A longer name could not be opened anyway.
inline constexpr size_t kPathCapacity = PATH_MAX;

struct NativePath {
    char text[kPathCapacity];
};

// UTF-16 to UTF-8, surrogate pairs combined. False for a null or empty path,
// an unpaired surrogate, or a result that does not fit.
bool toNative(const qarca_TCHAR* path, NativePath& out);

// Follows the chain of symbolic links that the path itself names, so that a
// store replaces the file at the end of it. A dangling link leaves the path
// on the name it points to. False for a loop or a chain too long to hold.
bool resolveLinks(NativePath& path);

// A system call repeated while a signal interrupts it.
template <class Call>
auto retryInterrupted(Call call) {
    auto result = call();
    while (result == -1 && errno == EINTR) result = call();
    return result;
}

// Closes the descriptor it holds when it goes. Only for reading or for
// giving up: a written file is closed by hand, since that close can fail.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int held) : fd(held) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int held = fd;
        fd = -1;
        return held;
    }
};

#endif

}  // namespace dizarev::file
