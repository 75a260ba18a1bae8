/*
 * Both public functions run the same loop, which differs between them only in the surrounding
 * quotes and the backslash put before a quote or backslash. Bytes below 0x80 are settled on the
 * spot. For the rest, the sequence length found decides whether a whole character is copied, a C1
 * control is escaped, or a single byte is written in hex.
 */
#include "printable.hpp"

#include <cstdint>

#include "hex.hpp"

namespace dizarev::cli {
namespace {

enum class Form { bare, json };

// The length of the well-formed UTF-8 sequence at the start of text (its
// lead byte at least 0x80), or 0: no overlong form, surrogate or code point
// past U+10FFFF.
size_t sequenceLength(std::string_view text) {
    // Past the end this gives 0, which fails every range check below, so a sequence cut short
    // returns 0 without an out-of-bounds read.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : 0u; };
    const uint8_t lead = static_cast<uint8_t>(text[0]);
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Only the second byte's range ever narrows: E0 9F would be overlong, ED A0 would begin a
        // surrogate, and F4 90 would pass U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

void appendEscape(uint32_t code, std::string& out) {
    switch (code) {
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: out += "\\u" + prefixedHex(code, 4).substr(2);  // "\u001b", as JSON writers write it
    }
}

std::string escaped(std::string_view text, Form form) {
    std::string out;
    out.reserve(text.size() + (form == Form::json ? 2 : 0));
    if (form == Form::json) out += '"';
    for (size_t i = 0; i < text.size();) {
        const uint8_t byte = static_cast<uint8_t>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                appendEscape(byte, out);
            else if (form == Form::json && (byte == '"' || byte == '\\'))
                (out += '\\') += static_cast<char>(byte);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        const size_t length = sequenceLength(text.substr(i));
        // Only one byte is consumed, so the next is judged afresh: E2 82 41 becomes \xE2\x82A.
        if (length == 0) {
            out += "\\x" + upperHex(byte, 2);
            ++i;
        } else if (byte == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0) {
            // The nonzero length guarantees a second byte, and after C2 that byte equals the code
            // point: C2 9B is U+009B.
            appendEscape(static_cast<uint8_t>(text[i + 1]), out);  // C1: U+0080 to U+009F
            i += length;
        } else {
            out += text.substr(i, length);
            i += length;
        }
    }
    if (form == Form::json) out += '"';
    return out;
}

}  // namespace

std::string printable(std::string_view text) { return escaped(text, Form::bare); }

std::string inQuotes(std::string_view text) { return escaped(text, Form::json); }

}  // namespace dizarev::cli
