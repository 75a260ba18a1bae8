// Paths as the file layer takes them. Callers give null-terminated UTF-16;
// Windows opens that as it is once it is known to be well formed, elsewhere
// it becomes UTF-8 in a fixed buffer (no allocation, so nothing here can
// throw or run out of memory).
#pragma once

#include <climits>
#include <cstddef>

#include "dizarev_types.h"

namespace dizarev::file {

#ifdef _WIN32

// The caller's path as Windows takes it, or null for a null or empty path or
// one with an unpaired surrogate: such a path reaches no system call.
const wchar_t* widePath(const qarca_TCHAR* path);

#else

// A longer name could not be opened anyway.
inline constexpr size_t kPathCapacity = PATH_MAX;

struct NativePath {
    char text[kPathCapacity];
};

// UTF-16 to UTF-8, surrogate pairs combined. False for a null or empty path,
// an unpaired surrogate, or a result that does not fit.
bool toNative(const qarca_TCHAR* path, NativePath& out);

#endif

}  // namespace dizarev::file
