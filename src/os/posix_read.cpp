// POSIX: a file opened for reading as a whole.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/file_read.hpp"
#include "os/path.hpp"

namespace dizarev::file {

// Opening must not wait for a writer on a FIFO, nor take a terminal. A file
// under a lease says EWOULDBLOCK to that open, and is opened again to wait
// for the lease's holder, as fopen does. (O_NONBLOCK changes nothing for the
// reads of a regular file, and nothing else is read.)
bool InputFile::open(const CallerPath& path) {
    NativePath native;
    if (!toNative(path, native)) return false;
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    fd_.fd = retryInterrupted([&] { return sys::open(native.text, kFlags | O_NONBLOCK); });
    if (fd_.fd < 0 && errno == EWOULDBLOCK) fd_.fd = retryInterrupted([&] { return sys::open(native.text, kFlags); });
    return fd_.fd >= 0;
}

int64_t InputFile::measure() const {
    struct stat status;
    if (sys::fstat(fd_.fd, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

int64_t InputFile::read(uint8_t* into, int64_t count) {
    int64_t got = 0;
    while (got < count) {
        const ssize_t part =
            retryInterrupted([&] { return sys::read(fd_.fd, into + got, static_cast<size_t>(count - got)); });
        if (part <= 0) break;
        got += part;
    }
    return got;
}

}  // namespace dizarev::file

#endif
