// Windows handles as the file store and load use them: closed when they go.
#pragma once

#ifdef _WIN32

#include <windows.h>

namespace dizarev::file {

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

}  // namespace dizarev::file

#endif
