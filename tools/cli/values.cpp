#include "values.hpp"

#include <cstdlib>

namespace dizarev::cli {

std::string outsideRange(const std::string& number, int64_t min, uint64_t max) {
    return number + " is outside " + std::to_string(min) + " to " + std::to_string(max);
}

std::string codePoint(uint32_t code) {
    int digits = 4;
    while (digits < 8 && (code >> (4 * digits)) != 0) ++digits;
    return "U+" + upperHex(code, digits);
}

// nlohmann-json's layout (its dtoa's format_buffer): digits d1..dk with the
// decimal point after n of them, fixed between 1e-4 and 1e15, else d.ddde+XX.
void appendJsonNumber(double value, std::string& out) {
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    std::string_view scientific(text, static_cast<size_t>(written.ptr - text));
    if (scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    const size_t e = scientific.find('e');
    std::string digits(scientific.substr(0, e));
    if (digits.size() > 1) digits.erase(1, 1);  // the point after the first digit
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    constexpr int kMinExp = -4;
    constexpr int kMaxExp = 15;
    if (k <= n && n <= kMaxExp) {
        out += digits;
        out.append(static_cast<size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= kMaxExp) {
        out.append(digits, 0, static_cast<size_t>(n));
        out += '.';
        out.append(digits, static_cast<size_t>(n));
    } else if (kMinExp < n && n <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        const int shown = n - 1;
        out += shown < 0 ? "e-" : "e+";
        const int magnitude = shown < 0 ? -shown : shown;
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    }
}

Problem integerFromJson(const Json& json, int64_t min, uint64_t max, int64_t& out) {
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
