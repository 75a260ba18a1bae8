// Paths made native for the file store and load: UTF-16 checked and UTF-8
// made UTF-16 on Windows; UTF-16 made UTF-8, narrow bytes as given, elsewhere.
#include "os/path.hpp"

#include <cstring>

namespace dizarev::file {

static bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
static bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// One code point from text, its length in *length, or none (0xFFFFFFFF) for
// an ill-formed sequence. The terminator is no continuation byte, so this
// never reads past it.
static char32_t decodeUtf8(const unsigned char* text, unsigned* length) {
    constexpr char32_t kIllFormed = 0xFFFFFFFF;
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        *length = 1;
        return lead;
    }
    // The lead byte gives the length and the smallest code of that length.
    unsigned count = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4, code = lead & 0x07u, least = 0x10000;
    } else {
        return kIllFormed;  // a continuation byte, an overlong lead (C0, C1) or past U+10FFFF (F5..FF)
    }
    for (unsigned i = 1; i < count; ++i) {
        if ((text[i] & 0xC0u) != 0x80u) return kIllFormed;
        code = (code << 6) | (text[i] & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kIllFormed;
    *length = count;
    return code;
}

bool utf8ToUtf16(const char* text, char16_t* out, size_t capacity) {
    if (text == nullptr || text[0] == 0) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t used = 0;
    while (*bytes != 0) {
        unsigned length = 0;
        const char32_t code = decodeUtf8(bytes, &length);
        if (code == 0xFFFFFFFF) return false;
        bytes += length;
        const size_t units = code < 0x10000 ? 1 : 2;
        if (capacity - used <= units) return false;  // room for the terminator too
        if (units == 1) {
            out[used] = static_cast<char16_t>(code);
        } else {
            out[used] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out[used + 1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        used += units;
    }
    out[used] = 0;
    return true;
}

}  // namespace dizarev::file

#ifdef _WIN32

namespace dizarev::file {

const wchar_t* widePath(const CallerPath& caller, WidePath& buffer) {
    if (caller.bytes() != nullptr) {
        if (!utf8ToUtf16(caller.bytes(), buffer.text, kWidePathCapacity)) return nullptr;
        return reinterpret_cast<const wchar_t*>(buffer.text);
    }
    const qarca_TCHAR* path = caller.units();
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

// The bytes as given, as fopen takes them.
static bool copyNarrow(const char* path, NativePath& out) {
    if (path == nullptr || path[0] == 0) return false;
    const size_t length = strnlen(path, kPathCapacity);
    if (length == kPathCapacity) return false;  // no room for the terminator
    std::memcpy(out.text, path, length + 1);
    return true;
}

bool toNative(const CallerPath& caller, NativePath& out) {
    if (caller.bytes() != nullptr) return copyNarrow(caller.bytes(), out);
    const qarca_TCHAR* path = caller.units();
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
