// POSIX: files and pipes read as streams.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/file_read.hpp"
#include "os/file_stream.hpp"

namespace dizarev::file {

// Opened as the whole-file load opens (never waiting for a FIFO's writer),
// then made blocking again, so that a read waits for bytes as cat's does.
intptr_t openStream(const CallerPath& path) {
    InputFile file;
    if (!file.open(path)) return kNoFile;
    Descriptor opened(file.release());
    const int flags = sys::fcntl(opened.fd, F_GETFL);
    if (flags < 0) return kNoFile;
    if ((flags & O_NONBLOCK) != 0 && sys::fcntl(opened.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return kNoFile;
    return opened.release();
}

intptr_t fromNative(qarca_nativeFile file) { return file; }

int64_t measureStream(intptr_t file) {
    struct stat status;
    if (sys::fstat(static_cast<int>(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    const off_t at = sys::lseek(static_cast<int>(file), 0, SEEK_CUR);
    if (at < 0 || at > status.st_size) return -1;
    return status.st_size - at;
}

int64_t readStream(intptr_t file, uint8_t* into, int64_t wanted, int64_t room) {
    int64_t got = 0;
    while (got < wanted) {
        const ssize_t part = retryInterrupted(
            [&] { return sys::read(static_cast<int>(file), into + got, static_cast<size_t>(room - got)); });
        if (part < 0) return -1;
        if (part == 0) break;
        got += part;
    }
    return got;
}

void closeStream(intptr_t file) { sys::close(static_cast<int>(file)); }

}  // namespace dizarev::file

#endif
