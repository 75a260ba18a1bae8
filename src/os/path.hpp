// Paths as the file layer takes them. Callers give null-terminated UTF-16
// (the library's own paths) or narrow bytes (the Utf8 entry points). Windows
// opens UTF-16 as it is once it is known to be well formed, and UTF-8 made
// UTF-16; elsewhere UTF-16 becomes UTF-8 and narrow bytes are taken as given.
// Either way the result lies in a fixed buffer (no allocation, so nothing
// here can throw or run out of memory).
#pragma once

#include <climits>
#include <cstddef>

#include "dizarev_types.h"

namespace dizarev::file {

// A path as the caller gave it: 16-bit units or narrow bytes.
class CallerPath {
public:
    CallerPath(const qarca_TCHAR* units) : units_(units) {}
    CallerPath(const char* bytes) : bytes_(bytes) {}
    const qarca_TCHAR* units() const { return units_; }
    const char* bytes() const { return bytes_; }

private:
    const qarca_TCHAR* units_ = nullptr;
    const char* bytes_ = nullptr;
};

// Well-formed UTF-8 to UTF-16, null-terminated, into out[0..capacity). False
// for an empty text, an ill-formed one (a stray or missing continuation
// byte, an overlong form, a surrogate, a code past U+10FFFF) or a result
// that does not fit with its terminator. Used for Windows paths; built
// everywhere, so that every host tests it.
bool utf8ToUtf16(const char* text, char16_t* out, size_t capacity);

#ifdef _WIN32

// The longest path Windows takes, in 16-bit units with the terminator.
inline constexpr size_t kWidePathCapacity = 32768;

struct WidePath {
    char16_t text[kWidePathCapacity];
};

// The caller's path as Windows takes it, or null for a null or empty path or
// an ill-formed one (an unpaired surrogate, ill-formed UTF-8): such a path
// reaches no system call. A narrow path is converted into `buffer`.
const wchar_t* widePath(const CallerPath& path, WidePath& buffer);

#else

// A longer name could not be opened anyway.
inline constexpr size_t kPathCapacity = PATH_MAX;

struct NativePath {
    char text[kPathCapacity];
};

// UTF-16 to UTF-8, surrogate pairs combined; narrow bytes copied as given.
// False for a null or empty path, an unpaired surrogate, or a result that
// does not fit.
bool toNative(const CallerPath& path, NativePath& out);

#endif

}  // namespace dizarev::file
