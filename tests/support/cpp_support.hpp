// Helpers for the tests of the C++ interface: statuses printed by name, the
// header's type lists as gtest type lists, and sample values for every C++
// type, taken from the library's own table of types by name.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dizarev.hpp"
#include "test_support.hpp"
#include "type_lists.hpp"
#include "type_table.hpp"

namespace dizarev {

// gtest finds these by argument-dependent lookup.
inline void PrintTo(const Status& status, std::ostream* out) {
    *out << status.name() << " (" << status.code() << ")";
}

}  // namespace dizarev

namespace testing_support {

// The header's type lists as gtest type lists, beside the library table's.
template <class... T>
struct type_lists::AsGtest<dizarev::Types<T...>> {
    using type = ::testing::Types<T...>;
};

// The field kind of a vector's elements; any other kind stands for itself.
template <class Kind>
struct ElementKind {
    using type = Kind;
};
template <class Kind>
    requires requires { typename Kind::Element; }
struct ElementKind<Kind> {
    using type = typename Kind::Element;
};

template <class T>
concept StandInVector = requires { dizarev::VectorTraits<T>::construct; };

// The library's name for T (the suffix of its C functions).
template <class T>
constexpr std::string_view suffixOf() {
    if constexpr (requires { dizarev::ElementTraits<T>::name; }) return dizarev::ElementTraits<T>::name;
    else return dizarev::FieldTraits<T>::name;
}

// Typed cases named for the suffix of their C functions.
struct SuffixName {
    template <class T>
    static std::string GetName(int) {
        return std::string(suffixOf<T>());
    }
};

// The samples of the library's field kind of the same name, as values of T
// (q_Bool's 0 and 1 become false and true). For a stand-in vector: vectors
// of its element's samples (empty, the samples, and a long one).
template <class T>
auto samplesOf() {
    constexpr std::string_view suffix = suffixOf<T>();
    if constexpr (StandInVector<T>) {
        using E = typename dizarev::BasicVector<T>::Element;
        std::vector<E> one;
#define CPP_VECTOR_SAMPLES(name, tag) \
        if constexpr (suffix == #name) \
            one = Samples<typename ElementKind<dizarev::ElementOfTag<tag>::Payload>::type>::values();
        QARCA_TAGGED_TYPES(CPP_VECTOR_SAMPLES)
#undef CPP_VECTOR_SAMPLES
        EXPECT_FALSE(one.empty()) << suffix;
        std::vector<E> many;
        for (int i = 0; i < 100; ++i) many.insert(many.end(), one.begin(), one.end());
        return std::vector<std::vector<E>>{{}, one, many};
    } else {
        std::vector<T> out;
#define CPP_FIELD_SAMPLES(name, Kind)                                                \
        if constexpr (suffix == #name)                                               \
            for (const auto& value : Samples<Kind>::values()) out.push_back(static_cast<T>(value));
        DIZAREV_RAW_FIELDS(CPP_FIELD_SAMPLES)
#undef CPP_FIELD_SAMPLES
        EXPECT_FALSE(out.empty()) << suffix;
        return out;
    }
}

// A result's value, or a test failure that names the status.
template <class R>
auto take(R&& result) -> decltype(std::forward<R>(result).value()) {
    EXPECT_TRUE(result.ok()) << result.status().name();
    return std::forward<R>(result).value();
}

inline Bytes bytesOf(std::span<const uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Bitwise equality of whole vectors: NaN payloads and the sign of zero count.
template <class E>
bool sameBits(const std::vector<E>& a, const std::vector<E>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(E)) == 0);
}

// A value as the C functions take it: q_Bool for bool, the value itself otherwise.
template <class T>
decltype(auto) asC(const T& value) {
    if constexpr (std::is_same_v<T, bool>) return q_Bool(value ? 1 : 0);
    else return (value);
}

}  // namespace testing_support
