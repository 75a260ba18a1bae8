// Values of every field kind of the table of types as JSON (exact: doubles
// round-trip, and NaN payloads, infinities and negative zero survive) and
// as text for people.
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

#include "encoding/value_types.hpp"
#include "hex.hpp"
#include "slot.hpp"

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

// ---- integers -----------------------------------------------------------

// The integer type that stands for T in range checks and in JSON (character
// types are no integers to std::in_range).
template <class T>
using Plain = std::conditional_t<std::is_same_v<T, char32_t>, uint32_t,
                                 std::conditional_t<std::is_same_v<T, char16_t> || std::is_same_v<T, wchar_t>,  // the 16-bit unit
                                                    uint16_t, T>>;

template <class T>
Json toJson(field::Integer<T>, const T& value) {
    return Json(static_cast<Plain<T>>(value));
}

template <class T>
Problem fromJson(field::Integer<T>, const Json& json, T& out) {
    using L = std::numeric_limits<Plain<T>>;
    bool fits = false;
    if (json.is_number_unsigned()) {
        fits = std::in_range<Plain<T>>(json.get<uint64_t>());
        if (fits) out = static_cast<T>(json.get<uint64_t>());
    } else if (json.is_number_integer()) {
        fits = std::in_range<Plain<T>>(json.get<int64_t>());
        if (fits) out = static_cast<T>(json.get<int64_t>());
    } else {
        return problem("must be an integer");
    }
    if (fits) return {};
    return problem(json.dump() + " is outside " + std::to_string(L::min()) + " to " + std::to_string(L::max()));
}

template <class T>
void appendText(field::Integer<T>, const Json& json, std::string& out) {
    if constexpr (std::is_same_v<T, char32_t>) {
        const uint32_t code = json.get<uint32_t>();
        out += "U+" + upperHex(code, code > 0xFFFF ? (code > 0xFFFFF ? 8 : 5) : 4);
    } else {
        out += json.dump();
    }
}

// ---- booleans -------------------------------------------------------------

inline Json toJson(field::Boolean, const q_Bool& value) { return Json(value != 0); }

inline Problem fromJson(field::Boolean, const Json& json, q_Bool& out) {
    if (!json.is_boolean()) return problem("must be true or false");
    out = json.get<bool>() ? 1 : 0;
    return {};
}

inline void appendText(field::Boolean, const Json& json, std::string& out) { out += json.dump(); }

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

template <class T>
Json toJson(field::Floating<T>, const T& value) {
    using Bits = FloatBits<T>;
    if (std::isnan(value)) {
        const auto word = Bits::of(value);
        return word == Bits::quietNaN ? Json("nan") : Json("nan:" + prefixedHex(word, Bits::digits));
    }
    if (std::isinf(value)) return Json(value > 0 ? "inf" : "-inf");
    if constexpr (sizeof(T) == sizeof(double)) {
        return Json(value);
    } else {
        // The shortest decimal that gives the float back reads best; JSON
        // holds doubles, so it is kept only when the double it parses to
        // still converts to exactly this float.
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, value);
        double shortest = 0;
        std::from_chars(text, written.ptr, shortest);
        const bool exact = Bits::of(static_cast<T>(shortest)) == Bits::of(value);
        return Json(exact ? shortest : static_cast<double>(value));
    }
}

template <class T>
Problem fromJson(field::Floating<T>, const Json& json, T& out) {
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
            return problem("\"" + text + "\" holds no NaN's bits");
        }
    }
    return problem("must be a number, or \"inf\", \"-inf\", \"nan\", or \"nan:0x\" and a NaN's " +
                   std::to_string(Bits::digits) + " hex digits");
}

template <class T>
void appendText(field::Floating<T>, const Json& json, std::string& out) {
    if (json.is_string()) {
        out += json.get_ref<const std::string&>();
        return;
    }
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, json.get<double>());
    out.append(text, written.ptr);
}

// ---- compounds --------------------------------------------------------------

template <class T, class M, auto... Members>
Json toJson(field::Composite<T, M, Members...> kind, const T& value) {
    Json json = Json::object();
    for (size_t i = 0; i < kind.members.size(); ++i) json[kind.names[i]] = toJson(M{}, value.*kind.members[i]);
    return json;
}

template <class T, class M, auto... Members>
Problem fromJson(field::Composite<T, M, Members...> kind, const Json& json, T& out) {
    std::string list;
    for (const char* name : kind.names) list += std::string(list.empty() ? "" : ", ") + name;
    if (!json.is_object()) return problem("must be an object with the members " + list);
    for (const auto& [key, member] : json.items()) {
        bool known = false;
        for (const char* name : kind.names) known = known || key == name;
        if (!known) return problem("has a member \"" + key + "\"; its members are " + list);
    }
    for (size_t i = 0; i < kind.members.size(); ++i) {
        const char* name = kind.names[i];
        if (!json.contains(name)) return problem("lacks the member \"" + std::string(name) + "\"");
        if (auto found = within(std::string(".") + name, fromJson(M{}, json.at(name), out.*kind.members[i])))
            return found;
    }
    return {};
}

template <class T, class M, auto... Members>
void appendText(field::Composite<T, M, Members...> kind, const Json& json, std::string& out) {
    out += '{';
    for (size_t i = 0; i < kind.members.size(); ++i) {
        out += std::string(i ? ", " : "") + kind.names[i] + ' ';
        appendText(M{}, json.at(kind.names[i]), out);
    }
    out += '}';
}

// ---- vectors ------------------------------------------------------------------

template <class V, class F, class E, auto... Ops>
Json toJson(field::Vector<V, F, E, Ops...>, std::span<const E> elements) {
    Json json = Json::array();
    for (const E& element : elements) json.push_back(toJson(F{}, element));
    return json;
}

template <class V, class F, class E, auto... Ops>
Problem fromJson(field::Vector<V, F, E, Ops...>, const Json& json, std::vector<E>& out) {
    if (!json.is_array()) return problem("must be an array");
    if (json.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return problem("holds more elements than a vector of the format can");
    out.resize(json.size());
    for (size_t i = 0; i < json.size(); ++i)
        if (auto found = within(indexPath(i), fromJson(F{}, json[i], out[i]))) return found;
    return {};
}

// "[300: 0 1 2 3 4 5 6 7 ... 292 more]"; bytes in hex.
template <class V, class F, class E, auto... Ops>
void appendText(field::Vector<V, F, E, Ops...>, const Json& json, bool all, std::string& out) {
    constexpr size_t kShown = 8;
    out += '[' + std::to_string(json.size()) + (json.empty() ? "" : ":");
    for (size_t i = 0; i < json.size() && (all || i < kShown); ++i) {
        out += ' ';
        if constexpr (std::is_same_v<V, qstd_vector8>)
            out += upperHex(json[i].get<uint8_t>(), 2);
        else
            appendText(F{}, json[i], out);
    }
    if (!all && json.size() > kShown) out += " ... " + std::to_string(json.size() - kShown) + " more";
    out += ']';
}

// ---- whole values, whichever the kind ------------------------------------------

// The value as JSON in out; for a vector, the status of its queries.
template <class Kind>
Status valueToJson(const Slot<Kind>& value, Json& out) {
    if constexpr (field::isVector<Kind>) {
        const auto elements = value.elements();
        if (elements) out = toJson(Kind{}, *elements);
        return elements.status();
    } else {
        out = toJson(Kind{}, *value.get());
        return Status();
    }
}

// The value that the JSON states, in out; what is wrong with the JSON, or
// the status of the vector that could not be made for it.
template <class Kind>
Problem valueFromJson(const Json& json, std::optional<Slot<Kind>>& out) {
    typename Slot<Kind>::Stated stated{};
    if (auto found = fromJson(Kind{}, json, stated)) return found;
    auto made = Slot<Kind>::of(stated);
    if (!made) return problem(std::string("no vector for the value: ") + made.status().name());
    out.emplace(std::move(*made));
    return {};
}

// The JSON of a value that valueToJson made, as text.
template <class Kind>
void appendValueText(const Json& json, bool all, std::string& out) {
    if constexpr (field::isVector<Kind>)
        appendText(Kind{}, json, all, out);
    else
        appendText(Kind{}, json, out);
}

}  // namespace dizarev::cli
