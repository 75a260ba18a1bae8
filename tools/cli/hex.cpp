/*
 * Writes bytes and numbers as hex text and reads such text back. The writers share digitsOf, which
 * fixes the number of digits, while the alphabet sets the case. The parsers share digitValue,
 * accept either case and return nothing, rather than a partial result, when the text does not fit.
 */
#include "hex.hpp"

namespace dizarev::cli {
namespace {

constexpr char kLower[] = "0123456789abcdef";
constexpr char kUpper[] = "0123456789ABCDEF";

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Goes from the highest digit down and drops what lies above: 0x1A2 with 2 digits starts at shift
// 4 and gives a2.
std::string digitsOf(uint64_t value, int digits, const char* alphabet) {
    std::string out;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += alphabet[(value >> shift) & 15];
    return out;
}

}  // namespace

std::string compactHex(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) out += digitsOf(byte, 2, kLower);
    return out;
}

std::string spacedHex(std::span<const uint8_t> bytes, size_t most) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < most; ++i) {
        if (i) out += ' ';
        out += digitsOf(bytes[i], 2, kUpper);
    }
    if (bytes.size() > most) out += " ...";
    return out;
}

std::string upperHex(uint64_t value, int digits) { return digitsOf(value, digits, kUpper); }

std::string prefixedHex(uint64_t value, int digits) { return "0x" + digitsOf(value, digits, kLower); }

std::optional<std::vector<uint8_t>> parseHex(std::string_view text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        // A space may stand between bytes but not inside one: 01 02 passes, 0 1 is refused.
        if (c == ' ' && high < 0) continue;
        const int value = digitValue(c);
        if (value < 0) return std::nullopt;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    // An odd number of digits leaves half a byte.
    if (high >= 0) return std::nullopt;
    return out;
}

std::optional<uint64_t> parsePrefixedHex(std::string_view text, size_t digits) {
    // At least one digit must follow the prefix; with digits up to 16 the value fits 64 bits.
    if (text.size() < 3 || text.size() > 2 + digits || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text.substr(2)) {
        const int digit = digitValue(c);
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

}  // namespace dizarev::cli
