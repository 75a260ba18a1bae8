// POSIX descriptors as the file store and load use them: system calls
// repeated across signals, and descriptors closed when they go.
#pragma once

#ifndef _WIN32

#include <unistd.h>

#include <cerrno>

namespace dizarev::file {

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

}  // namespace dizarev::file

#endif
