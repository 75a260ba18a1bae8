// Reading a whole archive file into a vector and setting a view over it.
#include "archive/archive_load.hpp"
#include "archive/file_path.hpp"
#include "archive/magic.hpp"
#include "archive/posix_io.hpp"
#include "archive/windows_io.hpp"
#include "dizarev_archive_load.h"

#include <cstring>

#ifndef _WIN32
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

private:
#ifdef _WIN32
    Handle file_;
#else
    Descriptor fd_;
#endif
};

#ifdef _WIN32

// Shared every way, so that a reader never stands in a store's way; backup
// semantics let a directory open, to be told apart when it is measured.
bool InputFile::open(const qarca_TCHAR* path) {
    const wchar_t* wide = widePath(path);
    if (wide == nullptr) return false;
    file_.handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return file_.valid();
}

int64_t InputFile::measure() const {
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file_.handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(file_.handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
}

int64_t InputFile::read(uint8_t* into, int64_t count) {
    int64_t got = 0;
    while (got < count) {
        DWORD part = 0;
        if (!ReadFile(file_.handle, into + got, static_cast<DWORD>(count - got), &part, nullptr) || part == 0) break;
        got += part;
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
    // The read writes every byte the resize adds before the caller can see
    // them, but for those a file that shrank since it was measured no longer
    // delivers: those are zeroed below, as a zeroing resize leaves them.
    int32_t status = qstd_vector8_resizeForOverwrite_inline(bytes, *size);
    if (status < 0) return status;
    status = qstd_vector8_getBegin_inline(bytes, first);
    if (status < 0) return status;
    const int64_t arrived = file.read(*first, *size);
    if (arrived != *size) {
        std::memset(*first + arrived, 0, static_cast<size_t>(*size - arrived));
        return qarca_fileReadIncomplete;
    }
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
