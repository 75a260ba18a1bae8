/*
 * Holds the number handling that needs no templates: range messages, code points, the JSON form of
 * doubles, and the reading of integers with a range check. The typed conversions in the header
 * build on these, so their limits and wording agree.
 */
#include "values.hpp"


namespace dizarev::cli {

std::string outsideRange(const std::string& number, int64_t min, uint64_t max) {
    return number + " is outside " + std::to_string(min) + " to " + std::to_string(max);
}

std::string codePoint(uint32_t code) {
    // 0x1F600 still has a bit above its low 16, so it gets a fifth digit and stops there. The
    // bound of 8 keeps the shift below 32.
    int digits = 4;
    while (digits < 8 && (code >> (4 * digits)) != 0) ++digits;
    return "U+" + upperHex(code, digits);
}

// nlohmann-json's layout (its dtoa's format_buffer): digits d1..dk with the
// decimal point after n of them, fixed between 1e-4 and 1e15, else d.ddde+XX.
void appendJsonNumber(double value, std::string& out) {
    // value must be finite, since the loop below runs until it meets an 'e'.
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const char* at = text;
    if (*at == '-') {
        out += '-';
        ++at;
    }
    // "d.ddde-XX": the digits without the point, and the exponent.
    char digits[24];
    int k = 0;
    for (; *at != 'e'; ++at)
        if (*at != '.') digits[k++] = *at;
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so a plus is stepped over.
    std::from_chars(at + (at[1] == '+' ? 2 : 1), written.ptr, exponent);
    // 0.25 gives digits 25 and n = 0, hence "0.25"; 100 gives digit 1 and n = 3, hence "100.0".
    const int n = exponent + 1;
    constexpr int kMinExp = -4;
    constexpr int kMaxExp = 15;
    if (k <= n && n <= kMaxExp) {
        out.append(digits, static_cast<size_t>(k));
        out.append(static_cast<size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= kMaxExp) {
        out.append(digits, static_cast<size_t>(n));
        out += '.';
        out.append(digits + n, static_cast<size_t>(k - n));
    } else if (kMinExp < n && n <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out.append(digits, static_cast<size_t>(k));
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1, static_cast<size_t>(k - 1));
        }
        const int shown = n - 1;
        out += shown < 0 ? "e-" : "e+";
        const int magnitude = shown < 0 ? -shown : shown;
        if (magnitude < 10) out += '0';
        appendDecimal(magnitude, out);
    }
}

Problem integerFromJson(const Json& json, int64_t min, uint64_t max, int64_t& out) {
    // Tested first because is_number_integer() also holds for unsigned numbers. min is not
    // compared here, so it must be zero or less.
    if (json.is_number_unsigned()) {
        const uint64_t value = json.get<uint64_t>();
        if (value > max) return problem(outsideRange(std::to_string(value), min, max));
        out = static_cast<int64_t>(value);
        return {};
    }
    if (json.is_number_integer()) {
        const int64_t value = json.get<int64_t>();
        if (value < min || (value > 0 && static_cast<uint64_t>(value) > max))
            return problem(outsideRange(std::to_string(value), min, max));
        out = value;
        return {};
    }
    // JSON integers beyond 64 bits arrive as doubles.
    if (json.is_number_float()) {
        const double value = json.get<double>();
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) >= 0x1p63)
            return problem(outsideRange(json.dump(), min, max));
    }
    return problem("must be an integer");
}

}  // namespace dizarev::cli
