/** @file
 *  toString: a value as dump shows it. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_PRINT_HPP
#define DIZAREV_PRINT_HPP

#include "detail/ways.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

// ---- printing -------------------------------------------------------------------

namespace detail {

/** Appends value as toString shows it. */
template <class T>
void print(std::string& out, const T& value);

/** Appends value in upper-case hex, at least digits digits. */
inline void printHex(std::string& out, uint32_t value, int digits) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    int shown = digits;
    while (shown < 8 && (value >> (4 * shown)) != 0) ++shown;
    for (int i = shown - 1; i >= 0; --i) out += hexDigits[(value >> (4 * i)) & 0xFu];
}

/** Appends a float or double: its shortest round-trip digits, "inf" or
 *  "-inf"; "nan" for the quiet NaN that arithmetic makes, any other NaN with
 *  its bits, every hex digit ("nan:0x7fc12345", "nan:0xfff8000000000000"). */
template <class T>
void printFloat(std::string& out, T value) {
    using Word = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    constexpr Word quietNaN = sizeof(T) == 4 ? Word(0x7FC00000u) : Word(0x7FF8000000000000ull);
    if (value != value) {
        const auto bits = std::bit_cast<Word>(value);
        if (bits == quietNaN) {
            out += "nan";
            return;
        }
        static constexpr char hexDigits[] = "0123456789abcdef";
        out += "nan:0x";
        for (int i = 2 * static_cast<int>(sizeof(T)) - 1; i >= 0; --i) out += hexDigits[(bits >> (4 * i)) & 0xFu];
        return;
    }
    if (value == std::numeric_limits<T>::infinity() || value == -std::numeric_limits<T>::infinity()) {
        out += value > 0 ? "inf" : "-inf";
        return;
    }
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}

/** Appends one value of a vector element as the vector shows it: a byte in
 *  two hex digits, a code point as U+ and at least four, any other value as
 *  it prints alone. */
template <class E>
void printItem(std::string& out, const E& item) {
    if constexpr (std::is_same_v<E, q_UInt8>) {
        printHex(out, item, 2);
    } else if constexpr (std::is_same_v<E, q_Char32>) {
        out += "U+";
        printHex(out, static_cast<uint32_t>(item), 4);
    } else {
        print(out, item);
    }
}

/** Appends values as [count: value value ...], an empty run as [0]. */
template <class E>
void printVector(std::string& out, std::span<const E> values) {
    out.append("[").append(std::to_string(values.size()));
    if (!values.empty()) out += ':';
    for (const E& value : values) {
        out += ' ';
        printItem(out, value);
    }
    out += "]";
}

/** Appends value as toString shows it. */
template <class T>
void print(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
        printFloat(out, value);
    } else if constexpr (std::is_same_v<T, q_Char32>) {
        out += "U+";
        printHex(out, static_cast<uint32_t>(value), 4);
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>) out += std::to_string(static_cast<long long>(value));
        else out += std::to_string(static_cast<unsigned long long>(value));
    } else if constexpr (std::is_enum_v<T>) {
        print(out, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (IsByteString<T>::value) {
        printVector(out, std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
    } else if constexpr (IsBasicVector<T>::value) {
        const auto values = value.span();
        if (values) printVector(out, *values);
        else out += values.status().name();
    } else if constexpr (CVector<T>) {
        using E = VectorElement<T>;
        const E* first = nullptr;
        int32_t count = 0;
        if (VectorTraits<T>::getBeginConst(&value, &first) >= 0 && VectorTraits<T>::getSize(&value, &count) >= 0)
            printVector(out, std::span<const E>(first, static_cast<size_t>(count)));
    } else if constexpr (VectorRange<T>) {
        using E = std::remove_cv_t<std::ranges::range_value_t<T>>;
        printVector(out, std::span<const E>(std::ranges::data(value), std::ranges::size(value)));
    } else if constexpr (IsOptional<T>::value) {
        if (value) print(out, *value);
        else out += "none";
    } else if constexpr (IsArray<T>::value || IsSequence<T>::value || IsMap<T>::value) {
        out.append("[").append(std::to_string(std::size(value)));
        if (std::size(value) != 0) out += ':';
        for (const auto& item : value) {
            out += ' ';
            if constexpr (IsMap<T>::value) {
                print(out, item.first);
                out += " => ";
                print(out, item.second);
            } else {
                const ItemOf<T>& one = item;  // a copy where the item is a proxy (std::vector<bool>)
                print(out, one);
            }
        }
        out += "]";
    } else if constexpr (IsTuple<T>::value) {
        out += '(';
        bool first = true;
        std::apply([&](const auto&... part) { ((out += first ? "" : ", ", first = false, print(out, part)), ...); }, value);
        out += ')';
    } else if constexpr (requires { Members<T>::fields; }) {
        out += '{';
        bool first = true;
        (void)forEachField<T>([&](const auto& f) {
            if (!first) out += ", ";
            first = false;
            out += f.name;
            out += ' ';
            print(out, value.*(f.member));
            return Status();
        });
        out += '}';
    } else {
        static_assert(alwaysFalse<T>, DIZAREV_HPP_NO_ELEMENT);
    }
}

}  // namespace detail

/** A value as `dizarev dump --all` shows one: true, 171, -0.125, -0, inf,
 *  nan, nan:0x7fc12345, {left 1, top 2, right 3, bottom 4}, [3: 64 7A 76],
 *  [2: U+263A U+1F600], [0]; a described struct as {name value, ...} in
 *  field order, an empty optional as none. */
template <class T>
std::string toString(const T& value) {
    std::string out;
    detail::print(out, value);
    return out;
}

/** Appends toString(value) to out: the printing of the tool's dump too. */
template <class T>
void appendText(std::string& out, const T& value) {
    detail::print(out, value);
}

/** Appends one value of a vector element as toString shows it inside the
 *  vector (a byte as 7A, a code point as U+263A), for output that walks a
 *  vector's values itself. */
template <class E>
void appendItemText(std::string& out, const E& item) {
    detail::printItem(out, item);
}

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_PRINT_HPP
