// POSIX descriptors as the file store and load use them: system calls
// repeated across signals, and descriptors closed when they go.
//
// Every system call the store and load make goes through sys:: below. The
// release library calls the system directly; the failure-injection build
// first asks the test program's dizarev_systemCallFault(call), when it
// defines one, which counts the calls and may fail any one of them with an
// errno of its choice, so that tests can see what each failure leaves.
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#ifdef __linux__
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

// The calls, in the order of their numbers: X(name) for each.
#define DIZAREV_SYSTEM_CALLS(X) \
    X(open)                     \
    X(openat2)                  \
    X(openat)                   \
    X(fstat)                    \
    X(statx)                    \
    X(fcntl)                    \
    X(getflags)                 \
    X(setflags)                 \
    X(readlinkat)               \
    X(flistxattr)               \
    X(fgetxattr)                \
    X(fsetxattr)                \
    X(fremovexattr)             \
    X(fchown)                   \
    X(fchmod)                   \
    X(read)                     \
    X(write)                    \
    X(ftruncate)                \
    X(fsync)                    \
    X(close)                    \
    X(renameat2)                \
    X(renameat)                 \
    X(unlinkat)                 \
    X(lseek)                    \
    X(flock)                    \
    X(nanosleep)

#ifdef DIZAREV_STORE_HOOK
// Defined by a test, if at all: 0 lets the call through, an errno fails it.
extern "C" __attribute__((weak, visibility("default"))) int dizarev_systemCallFault(int call);
#endif

namespace dizarev::file {

namespace sys {

enum class Call : int {
#define DIZAREV_SYSTEM_CALL_ENUMERATOR(name) name,
    DIZAREV_SYSTEM_CALLS(DIZAREV_SYSTEM_CALL_ENUMERATOR)
#undef DIZAREV_SYSTEM_CALL_ENUMERATOR
        count
};

inline const char* nameOf(Call call) {
    switch (call) {
#define DIZAREV_SYSTEM_CALL_NAME(name) \
    case Call::name:                   \
        return #name;
        DIZAREV_SYSTEM_CALLS(DIZAREV_SYSTEM_CALL_NAME)
#undef DIZAREV_SYSTEM_CALL_NAME
        default:
            return "?";
    }
}

// The real call, unless the failure-injection build's test fails it: then
// -1 with the test's errno, and the call is not made.
template <class Real>
inline auto through([[maybe_unused]] Call call, Real real) -> decltype(real()) {
#ifdef DIZAREV_STORE_HOOK
    if (dizarev_systemCallFault != nullptr) {
        if (const int error = dizarev_systemCallFault(static_cast<int>(call)); error != 0) {
            errno = error;
            return -1;
        }
    }
#endif
    return real();
}

inline int open(const char* path, int flags, mode_t mode = 0) {
    return through(Call::open, [&] { return ::open(path, flags, mode); });
}
inline int openat(int directory, const char* path, int flags, mode_t mode = 0) {
    return through(Call::openat, [&] { return ::openat(directory, path, flags, mode); });
}
inline int fstat(int fd, struct stat* status) {
    return through(Call::fstat, [&] { return ::fstat(fd, status); });
}
inline int fcntl(int fd, int command, int argument = 0) {
    return through(Call::fcntl, [&] { return ::fcntl(fd, command, argument); });
}
inline ssize_t readlinkat(int directory, const char* path, char* into, size_t size) {
    return through(Call::readlinkat, [&] { return ::readlinkat(directory, path, into, size); });
}
inline ssize_t read(int fd, void* into, size_t size) {
    return through(Call::read, [&] { return ::read(fd, into, size); });
}
inline off_t lseek(int fd, off_t offset, int whence) {
    return through(Call::lseek, [&] { return ::lseek(fd, offset, whence); });
}
inline ssize_t write(int fd, const void* bytes, size_t size) {
    return through(Call::write, [&] { return ::write(fd, bytes, size); });
}
inline int ftruncate(int fd, off_t length) {
    return through(Call::ftruncate, [&] { return ::ftruncate(fd, length); });
}
inline int fsync(int fd) {
    return through(Call::fsync, [&] { return ::fsync(fd); });
}
inline int fchown(int fd, uid_t owner, gid_t group) {
    return through(Call::fchown, [&] { return ::fchown(fd, owner, group); });
}
inline int fchmod(int fd, mode_t mode) {
    return through(Call::fchmod, [&] { return ::fchmod(fd, mode); });
}
inline int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
    return through(Call::renameat, [&] { return ::renameat(fromDirectory, from, toDirectory, to); });
}
inline int unlinkat(int directory, const char* path, int flags) {
    return through(Call::unlinkat, [&] { return ::unlinkat(directory, path, flags); });
}
inline int flock(int fd, int operation) {
    return through(Call::flock, [&] { return ::flock(fd, operation); });
}
inline int nanosleep(const timespec* duration) {
    return through(Call::nanosleep, [&] { return ::nanosleep(duration, nullptr); });
}
// The descriptor is released whatever close reports (Linux never keeps it),
// so an injected failure comes after the real close.
inline int close(int fd) {
    const int closed = ::close(fd);
    const int injected = through(Call::close, [] { return 0; });
    return injected != 0 ? injected : closed;
}

#ifdef __linux__
inline int openat2(int directory, const char* path, const open_how& how) {
    return through(Call::openat2,
                   [&] { return static_cast<int>(::syscall(SYS_openat2, directory, path, &how, sizeof how)); });
}
// The inode flags (chattr's), FS_IOC_GETFLAGS and FS_IOC_SETFLAGS.
inline int getflags(int fd, int* flags) {
    return through(Call::getflags, [&] { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); });
}
inline int setflags(int fd, const int* flags) {
    return through(Call::setflags, [&] { return ::ioctl(fd, FS_IOC_SETFLAGS, flags); });
}
inline int statx(int directory, const char* path, int flags, unsigned mask, struct statx* status) {
    return through(Call::statx, [&] { return ::statx(directory, path, flags, mask, status); });
}
inline int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
    return through(Call::renameat2, [&] { return ::renameat2(fromDirectory, from, toDirectory, to, flags); });
}
inline ssize_t flistxattr(int fd, char* into, size_t size) {
    return through(Call::flistxattr, [&] { return ::flistxattr(fd, into, size); });
}
inline ssize_t fgetxattr(int fd, const char* name, void* into, size_t size) {
    return through(Call::fgetxattr, [&] { return ::fgetxattr(fd, name, into, size); });
}
inline int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    return through(Call::fsetxattr, [&] { return ::fsetxattr(fd, name, value, size, flags); });
}
inline int fremovexattr(int fd, const char* name) {
    return through(Call::fremovexattr, [&] { return ::fremovexattr(fd, name); });
}
#endif

}  // namespace sys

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
        if (fd >= 0) sys::close(fd);
    }
    int release() {
        const int held = fd;
        fd = -1;
        return held;
    }
};

}  // namespace dizarev::file

#endif
