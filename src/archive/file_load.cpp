// Reading a whole archive file into a vector and setting a view over it.
#include "archive/archive_load.hpp"
#include "archive/file_path.hpp"
#include "archive/magic.hpp"
#include "archive/posix_io.hpp"
#include "dizarev_archive_load.h"

#ifdef _WIN32
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dizarev::file {

// Sizes go to the vector, and back out, as int32.
static constexpr int64_t kLargestFile = INT32_MAX;

namespace {

// A file opened for reading, closed when it goes.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    bool open(const qarca_TCHAR* path);
    // The bytes a regular file holds, or -1: anything else (a directory, a
    // pipe, a device) has no size to trust.
    int64_t measure() const;
    // Reads until count bytes have arrived or the file has no more; how many arrived.
    int64_t read(uint8_t* into, int64_t count);

#ifdef _WIN32
    ~InputFile() {
        if (file_ != nullptr) std::fclose(file_);
    }

private:
    FILE* file_ = nullptr;
#else
private:
    Descriptor fd_;
#endif
};

#ifdef _WIN32

bool InputFile::open(const qarca_TCHAR* path) {
    file_ = _wfopen(widePath(path), L"rb");
    return file_ != nullptr;
}

int64_t InputFile::measure() const {
    struct _stat64 status;
    if (_fstat64(_fileno(file_), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return -1;
    return status.st_size;
}

int64_t InputFile::read(uint8_t* into, int64_t count) {
    int64_t got = 0;
    while (got < count) {
        const size_t part = std::fread(into + got, 1, static_cast<size_t>(count - got), file_);
        if (part == 0) break;
        got += static_cast<int64_t>(part);
    }
    return got;
}

#else

// Opening must not wait for a writer on a FIFO, nor take a terminal.
bool InputFile::open(const qarca_TCHAR* path) {
    NativePath native;
    if (!toNative(path, native)) return false;
    fd_.fd = retryInterrupted(
        [&] { return ::open(native.text, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
    return fd_.fd >= 0;
}

int64_t InputFile::measure() const {
    struct stat status;
    if (fstat(fd_.fd, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

int64_t InputFile::read(uint8_t* into, int64_t count) {
    int64_t got = 0;
    while (got < count) {
        const ssize_t part =
            retryInterrupted([&] { return ::read(fd_.fd, into + got, static_cast<size_t>(count - got)); });
        if (part <= 0) break;
        got += part;
    }
    return got;
}

#endif

}  // namespace

// The whole file into bytes. The file is closed on return, whatever happened.
static int32_t readWhole(const qarca_TCHAR* path, qstd_vector8* bytes, uint8_t** first, int64_t* size) {
    InputFile file;
    if (!file.open(path)) return qarca_fileOpenFailed;
    *size = file.measure();
    if (*size < 0 || *size > kLargestFile) return qarca_fileReadIncomplete;
    int32_t status = qstd_vector8_resize(bytes, *size);
    if (status < 0) return status;
    status = qstd_vector8_getBegin_inline(bytes, first);
    if (status < 0) return status;
    // A file that shrank since it was measured: bytes keep what arrived.
    if (file.read(*first, *size) != *size) return qarca_fileReadIncomplete;
    return status;
}

// A file of fewer than 4 bytes is no archive, and nothing past its end is read.
static int32_t loadFilename(qarca_archiveLoad* view, qstd_vector8* bytes, const qarca_TCHAR* path) {
    uint8_t* first = nullptr;
    int64_t size = 0;
    const int32_t status = readWhole(path, bytes, &first, &size);
    if (status < 0) return status;
    if (archive::matchMagic(first, size) != format::kMagicSize) return qarca_bufferNotArchive;
    return archive::setBuffer(view, first);
}

}  // namespace dizarev::file

extern "C" int32_t qarca_archiveLoad_loadFilename(qarca_archiveLoad* view, qstd_vector8* bytes, const qarca_TCHAR* path) {
    return dizarev::file::loadFilename(view, bytes, path);
}
