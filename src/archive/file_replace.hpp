// Putting an archive's bytes into a file: one implementation per platform
// (file_replace_posix.cpp, file_replace_windows.cpp).
#pragma once

#include <cstdint>

#include "dizarev_types.h"

namespace dizarev::file {

// 0, qarca_fileOpenFailed or qarca_fileWriteIncomplete.
int32_t replaceContent(const qarca_TCHAR* path, const uint8_t* bytes, int32_t size);

}  // namespace dizarev::file
