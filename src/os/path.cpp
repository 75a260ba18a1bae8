// UTF-16 paths made native for the file store and load: checked on Windows,
// UTF-8 elsewhere.
#include "os/path.hpp"

namespace dizarev::file {

static bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
static bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace dizarev::file

#ifdef _WIN32

namespace dizarev::file {

const wchar_t* widePath(const qarca_TCHAR* path) {
    if (path == nullptr || path[0] == 0) return nullptr;
    for (const qarca_TCHAR* unit = path; *unit != 0; ++unit) {
        if (isLowSurrogate(*unit)) return nullptr;
        // The terminator is no low surrogate, so this never reads past it.
        if (isHighSurrogate(*unit) && !isLowSurrogate(*++unit)) return nullptr;
    }
    return reinterpret_cast<const wchar_t*>(path);
}

}  // namespace dizarev::file

#else

namespace dizarev::file {

bool toNative(const qarca_TCHAR* path, NativePath& out) {
    if (path == nullptr || path[0] == 0) return false;
    size_t used = 0;
    for (const qarca_TCHAR* unit = path; *unit != 0; ++unit) {
        char32_t code = *unit;
        if (isHighSurrogate(code)) {
            // The terminator is no low surrogate, so this never reads past it.
            if (!isLowSurrogate(unit[1])) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (char32_t(unit[1]) - 0xDC00);
            ++unit;
        } else if (isLowSurrogate(code)) {
            return false;
        }
        const unsigned length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (kPathCapacity - used <= length) return false;  // room for the terminator too
        char* bytes = out.text + used;
        if (length == 1) {
            bytes[0] = static_cast<char>(code);
        } else {
            // Lead byte: `length` high bits set, then the top bits of the code.
            bytes[0] = static_cast<char>(((0xFF00u >> length) & 0xFFu) | (code >> (6 * (length - 1))));
            for (unsigned i = 1; i < length; ++i)
                bytes[i] = static_cast<char>(0x80u | ((code >> (6 * (length - 1 - i))) & 0x3Fu));
        }
        used += length;
    }
    out.text[used] = 0;
    return true;
}

}  // namespace dizarev::file

#endif
