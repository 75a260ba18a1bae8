// Values of every kind of the table of types as JSON (exact: doubles
// round-trip, and NaN payloads, infinities and negative zero survive) and
// as text for people. Printing writes straight into a string, element by
// element; reading takes nlohmann-json values.
#pragma once

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "element_types.hpp"
#include "format.hpp"
#include "hex.hpp"
#include "printable.hpp"

namespace dizarev::cli {

using Json = nlohmann::ordered_json;

// What is wrong with a piece of JSON, and where in it (".left", "[3]").
struct JsonProblem {
    std::string where;
    std::string what;
};
using Problem = std::optional<JsonProblem>;

inline Problem problem(std::string what) { return JsonProblem{"", std::move(what)}; }
inline Problem within(const std::string& where, Problem found) {
    if (found) found->where.insert(0, where);
    return found;
}
// "[3]", the place of an array's element. (Appended piece by piece: GCC 12
// warns falsely on a literal added to a temporary string.)
inline std::string indexPath(size_t index) {
    std::string out(1, '[');
    out += std::to_string(index);
    out += ']';
    return out;
}

// "N is outside MIN to MAX": every range the tool checks, stated one way.
std::string outsideRange(const std::string& number, int64_t min, uint64_t max);

// A code point as people read it: "U+" and at least four upper-case hex
// digits (U+0078, U+1F600, U+10FFFF).
std::string codePoint(uint32_t code);

// A double as nlohmann-json prints it ("1.0", "-0.0", "0.25", "1e+39"),
// from its shortest round-trip digits.
void appendJsonNumber(double value, std::string& out);

template <class T>
void appendDecimal(T value, std::string& out) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}

// ---- integers -----------------------------------------------------------

// The integer type that stands for T in range checks and in JSON (character
// types are no integers to std::in_range).
template <class T>
using Plain = std::conditional_t<std::is_same_v<T, char32_t>, uint32_t,
                                 std::conditional_t<std::is_same_v<T, char16_t> || std::is_same_v<T, wchar_t>,  // the 16-bit unit
                                                    uint16_t, T>>;

template <class T>
void appendJson(Integer<T>, const T& value, std::string& out) {
    appendDecimal(static_cast<Plain<T>>(value), out);
}

// The text forms are the C++ interface's (dizarev/print.hpp): dump prints
// a value exactly as toString does.
template <class T>
void appendText(Integer<T>, const T& value, std::string& out) {
    ::dizarev::appendText(out, value);
}

// An integer in min..max: one written without fraction or exponent; beyond
// the 64 bits JSON integers get here, it is outside every range.
Problem integerFromJson(const Json& json, int64_t min, uint64_t max, int64_t& out);

template <class T>
Problem fromJson(Integer<T>, const Json& json, T& out) {
    using L = std::numeric_limits<Plain<T>>;
    int64_t value = 0;
    if (auto found = integerFromJson(json, static_cast<int64_t>(L::min()), static_cast<uint64_t>(L::max()), value))
        return found;
    out = static_cast<T>(value);
    return {};
}
// q_UInt32 and wider need the unsigned range above int64's: not in the table.
static_assert(std::numeric_limits<q_UInt32>::max() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));

// ---- booleans -------------------------------------------------------------

inline void appendJson(Boolean, const q_Bool& value, std::string& out) { out += value != 0 ? "true" : "false"; }
inline void appendText(Boolean, const q_Bool& value, std::string& out) { ::dizarev::appendText(out, value != 0); }

inline Problem fromJson(Boolean, const Json& json, q_Bool& out) {
    if (!json.is_boolean()) return problem("must be true or false");
    out = json.get<bool>() ? 1 : 0;
    return {};
}

// ---- floating point ---------------------------------------------------------

template <class T>
struct FloatBits {
    using Word = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    static constexpr int digits = 2 * sizeof(T);
    // The quiet NaN that arithmetic makes, written "nan"; any other NaN is
    // written with its bits.
    static constexpr Word quietNaN = sizeof(T) == 4 ? Word(0x7FC00000u) : Word(0x7FF8000000000000ull);
    static Word of(T value) {
        Word word;
        std::memcpy(&word, &value, sizeof word);
        return word;
    }
    static T from(Word word) {
        T value;
        std::memcpy(&value, &word, sizeof value);
        return value;
    }
};

// "nan", "nan:0x...", "inf", "-inf" as the text form writes them; nothing
// for a finite value.
template <class T>
std::optional<std::string> nonFiniteWord(T value) {
    if (std::isfinite(value)) return std::nullopt;
    std::string word;
    ::dizarev::appendText(word, value);
    return word;
}

template <class T>
void appendJson(Floating<T>, const T& value, std::string& out) {
    if (const auto word = nonFiniteWord(value)) {
        out += '"';
        out += *word;
        out += '"';
        return;
    }
    if constexpr (sizeof(T) == sizeof(double)) {
        appendJsonNumber(value, out);
    } else {
        // The shortest decimal that gives the float back reads best; JSON
        // holds doubles, so it is kept only when the double it parses to
        // still converts to exactly this float.
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, value);
        double shortest = 0;
        std::from_chars(text, written.ptr, shortest);
        const bool exact = FloatBits<T>::of(static_cast<T>(shortest)) == FloatBits<T>::of(value);
        appendJsonNumber(exact ? shortest : static_cast<double>(value), out);
    }
}

template <class T>
void appendText(Floating<T>, const T& value, std::string& out) {
    ::dizarev::appendText(out, value);
}

template <class T>
Problem fromJson(Floating<T>, const Json& json, T& out) {
    using Bits = FloatBits<T>;
    if (json.is_number()) {
        const double number = json.get<double>();
        // A float takes what rounds to a finite float: up to half a unit past
        // its largest ("3.4028235e+38", which dump prints for it, lies past it).
        constexpr double kOverflow = sizeof(T) == 4 ? 0x1.ffffffp+127 : std::numeric_limits<double>::infinity();
        if (!std::isfinite(number) || std::fabs(number) >= kOverflow)
            return problem(json.dump() + " is beyond the range of " + (sizeof(T) == 4 ? "float" : "double"));
        out = static_cast<T>(number);
        return {};
    }
    if (json.is_string()) {
        const auto& text = json.get_ref<const std::string&>();
        if (text == "inf" || text == "-inf") {
            out = text[0] == '-' ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
            return {};
        }
        if (text == "nan") {
            out = Bits::from(Bits::quietNaN);
            return {};
        }
        if (text.starts_with("nan:")) {
            const auto word = parsePrefixedHex(std::string_view(text).substr(4), Bits::digits);
            if (word && std::isnan(Bits::from(static_cast<typename Bits::Word>(*word)))) {
                out = Bits::from(static_cast<typename Bits::Word>(*word));
                return {};
            }
            return problem(inQuotes(text) + " holds no NaN's bits");
        }
    }
    return problem("must be a number, or \"inf\", \"-inf\", \"nan\", or \"nan:0x\" and a NaN's " +
                   std::to_string(Bits::digits) + " hex digits");
}

// ---- compounds --------------------------------------------------------------

template <class T, class M, size_t N>
void appendJson(const Composite<T, M, N>& kind, const T& value, std::string& out) {
    out += '{';
    for (size_t i = 0; i < N; ++i) {
        out += i ? ",\"" : "\"";
        out += kind.names[i];
        out += "\":";
        appendJson(M{}, value.*kind.members[i], out);
    }
    out += '}';
}

template <class T, class M, size_t N>
void appendText(const Composite<T, M, N>&, const T& value, std::string& out) {
    ::dizarev::appendText(out, value);
}

template <class T, class M, size_t N>
Problem fromJson(const Composite<T, M, N>& kind, const Json& json, T& out) {
    std::string list;
    for (const char* name : kind.names) list += std::string(list.empty() ? "" : ", ") + name;
    if (!json.is_object()) return problem("must be an object with the members " + list);
    for (const auto& [key, member] : json.items()) {
        bool known = false;
        for (const char* name : kind.names) known = known || key == name;
        if (!known) return problem("has a member " + inQuotes(key) + "; its members are " + list);
    }
    for (size_t i = 0; i < N; ++i) {
        const char* name = kind.names[i];
        if (!json.contains(name)) return problem("lacks the member \"" + std::string(name) + "\"");
        if (auto found = fromJson(M{}, json.at(name), out.*kind.members[i]))
            return within(std::string(".") + name, std::move(found));
    }
    return {};
}

// ---- vectors ------------------------------------------------------------------

// One element of a vector in its text form: bytes in hex, code points as U+.
template <class V, class E, auto P>
void appendElementText(Vector<V, E, P>, const typename E::Value& value, std::string& out) {
    ::dizarev::appendItemText(out, value);
}

// The elements that a JSON array states.
template <class V, class E, auto P>
Problem fromJson(Vector<V, E, P>, const Json& json, std::vector<typename E::Value>& out) {
    if (!json.is_array()) return problem("must be an array");
    if (json.size() > format::kLargest) return problem("holds more elements than a vector of the format can");
    out.clear();
    out.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i)
        if (auto found = fromJson(E{}, json[i], out.emplace_back())) return within(indexPath(i), std::move(found));
    return {};
}

}  // namespace dizarev::cli
