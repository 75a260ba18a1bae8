// Windows: the archive file written through the C runtime.
#include <cstdio>

#include "archive/file_path.hpp"
#include "archive/file_replace.hpp"

namespace dizarev::file {

// Written in place through the C runtime; the replacement by rename is POSIX only.
int32_t replaceContent(const qarca_TCHAR* path, const uint8_t* bytes, int32_t size) {
    FILE* file = _wfopen(widePath(path), L"wb");
    if (file == nullptr) return qarca_fileOpenFailed;
    const bool whole = std::fwrite(bytes, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return whole && flushed && closed ? 0 : qarca_fileWriteIncomplete;
}

}  // namespace dizarev::file
