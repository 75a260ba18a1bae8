// Reading a whole archive file into a vector and setting a view over it.
#include "archive/archive_load.hpp"
#include "dizarev/codec.hpp"
#include "os/file_read.hpp"
#include "dizarev_archive_load.h"

#include <cstring>

namespace dizarev::file {

// Sizes go to the vector, and back out, as int32.
static constexpr int64_t kLargestFile = INT32_MAX;

// The whole file into bytes. The file is closed on return, whatever happened.
static int32_t readWhole(const CallerPath& path, qstd_vector8* bytes, uint8_t** first, int64_t* size) {
    InputFile file;
    if (!file.open(path)) return qarca_fileOpenFailed;
    *size = file.measure();
    if (*size < 0 || *size > kLargestFile) return qarca_fileReadIncomplete;
    // The read writes every byte the resize adds before the caller can see
    // them, but for those a file that shrank since it was measured no longer
    // delivers: those are zeroed below, as a zeroing resize leaves them.
    int32_t status = bundled::resizeForOverwrite(bytes, *size);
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
static int32_t loadFilename(qarca_archiveLoad* view, qstd_vector8* bytes, const CallerPath& path) {
    uint8_t* first = nullptr;
    int64_t size = 0;
    const int32_t status = readWhole(path, bytes, &first, &size);
    if (status < 0) return status;
    if (codec::matchMagic(first, static_cast<size_t>(size)) != codec::kMagicSize) return qarca_bufferNotArchive;
    return archive::setBuffer(view, first);
}

}  // namespace dizarev::file

extern "C" int32_t qarca_archiveLoad_loadFilename(qarca_archiveLoad* view, qstd_vector8* bytes, const qarca_TCHAR* path) {
    return dizarev::file::loadFilename(view, bytes, path);
}

extern "C" int32_t qarca_archiveLoad_loadFilenameUtf8(qarca_archiveLoad* view, qstd_vector8* bytes, const char* path) {
    return dizarev::file::loadFilename(view, bytes, path);
}
