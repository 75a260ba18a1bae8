// Storing a whole archive to a file. How the file is written is the
// platform's part (file_replace.hpp); what is stored and returned is here.
#include "archive/archive_save.hpp"
#include "os/file_replace.hpp"
#include "dizarev_archive_save.h"

namespace dizarev::file {

// The archive's bytes and size first: a failure of either returns before any
// file is touched, and on success the size query's status is the result.
static int32_t storeFilename(const qarca_archiveSave* archive, const CallerPath& path) {
    const uint8_t* first = nullptr;
    int32_t size = 0;
    const int32_t status = archive::getBuffer(archive, &first, &size);
    if (status < 0) return status;
    const int32_t stored = replaceContent(path, first, size);
    return stored < 0 ? stored : status;
}

}  // namespace dizarev::file

extern "C" int32_t qarca_archiveSave_storeFilename(const qarca_archiveSave* archive, const qarca_TCHAR* path) {
    return dizarev::file::storeFilename(archive, path);
}

extern "C" int32_t qarca_archiveSave_storeFilenameUtf8(const qarca_archiveSave* archive, const char* path) {
    return dizarev::file::storeFilename(archive, path);
}
