// Bytes as hexadecimal text: compact for JSON, spaced for people.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dizarev::cli {

// "0102ff": two lower-case digits a byte, as the JSON carries payloads.
std::string compactHex(std::span<const uint8_t> bytes);

// "01 02 FF", the first `most` bytes and then " ..." when there are more.
std::string spacedHex(std::span<const uint8_t> bytes, size_t most);

// The low `digits` hex digits of value, upper case: "1F600".
std::string upperHex(uint64_t value, int digits);

// "0x7fff0009": "0x" and `digits` lower-case hex digits of value.
std::string prefixedHex(uint64_t value, int digits);

// The bytes of hex digits in either case; spaces between them are allowed.
// Nothing when a character is no digit or the digits are odd in number.
std::optional<std::vector<uint8_t>> parseHex(std::string_view text);

// A number written "0x" and one to `digits` hex digits; nothing otherwise.
std::optional<uint64_t> parsePrefixedHex(std::string_view text, size_t digits);

}  // namespace dizarev::cli
