// The sixteen tagged element types as the tool reaches them, from the public
// header's list (QARCA_TAGGED_TYPES): each one's name, tag, by-value loader
// and save, and the kind of its value, which says how it is printed and read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "dizarev.hpp"

namespace dizarev::cli {

// ---- kinds of value ---------------------------------------------------------

template <class T>
struct Integer {
    using Value = T;
};
// Zero is false; stored in a q_Bool (an int32_t).
struct Boolean {
    using Value = q_Bool;
};
template <class T>
struct Floating {
    using Value = T;
};
// A struct of members of one kind, named as the JSON names them.
template <class T, class MemberKind, size_t N>
struct Composite {
    using Value = T;
    using Member = MemberKind;
    std::array<typename MemberKind::Value T::*, N> members;
    std::array<const char*, N> names;
};
// A stand-in vector: a count, then elements, taken with the raw field
// loader PopFront.
template <class V, class ElementKind, int32_t (*PopFront)(qarca_archiveObjectLoad*, typename ElementKind::Value*)>
struct Vector {
    using Value = V;
    using Element = ElementKind;
    using Stored = typename ElementKind::Value;
    // count elements into out: bytes in one call of the raw array loader,
    // any other kind one raw field at a time.
    static int32_t popFront(qarca_archiveObjectLoad* view, Stored* out, int32_t count) {
        if constexpr (std::is_same_v<Stored, q_UInt8>) return qarca_archiveObjectLoad_popFront_q_UInt8ArrayNoSize_(view, out, count);
        int32_t status = 0;
        for (int32_t i = 0; i < count && status >= 0; ++i) status = PopFront(view, out + i);
        return status;
    }
};

template <class Kind>
inline constexpr bool isVector = false;
template <class V, class E, auto P>
inline constexpr bool isVector<Vector<V, E, P>> = true;

// The kind of each tagged type's value, by its C type. q_Bool is the one
// tagged type whose C type is an int32_t.
template <class T>
struct KindOf;
template <class T>
inline constexpr auto kindOf = KindOf<T>::kind;

#define DIZAREV_CLI_KIND(T, K) \
    template <>                  \
    struct KindOf<T> {           \
        static constexpr K kind{}; \
    };
DIZAREV_CLI_KIND(q_UInt8, Integer<q_UInt8>)
DIZAREV_CLI_KIND(q_Int16, Integer<q_Int16>)
DIZAREV_CLI_KIND(q_UInt16, Integer<q_UInt16>)
DIZAREV_CLI_KIND(q_UInt32, Integer<q_UInt32>)
DIZAREV_CLI_KIND(q_Bool, Boolean)
DIZAREV_CLI_KIND(float, Floating<float>)
DIZAREV_CLI_KIND(double, Floating<double>)
using Vector8 = Vector<qstd_vector8, Integer<q_UInt8>, qarca_archiveObjectLoad_popFront_q_UInt8>;
using Vector32s = Vector<qstd_vector32s, Integer<q_Int32>, qarca_archiveObjectLoad_popFront_q_Int32>;
using VectorD = Vector<qstd_vectord, Floating<double>, qarca_archiveObjectLoad_popFront_double>;
using VectorChar32 = Vector<qstd_vectorChar32, Integer<q_Char32>, qarca_archiveObjectLoad_popFront_q_Char32>;
DIZAREV_CLI_KIND(qstd_vector8, Vector8)
DIZAREV_CLI_KIND(qstd_vector32s, Vector32s)
DIZAREV_CLI_KIND(qstd_vectord, VectorD)
DIZAREV_CLI_KIND(qstd_vectorChar32, VectorChar32)
#undef DIZAREV_CLI_KIND

// The compound values' members, in memory order, as the C++ interface
// names them for printing (one list of them, there).
template <class T, class MemberKind>
constexpr auto compositeOf() {
    return std::apply(
        [](auto... field) { return Composite<T, MemberKind, sizeof...(field)>{{field.member...}, {field.name...}}; },
        ::dizarev::detail::Members<T>::fields);
}
#define DIZAREV_CLI_COMPOSITE(T, MemberKind) \
    template <>                              \
    struct KindOf<T> {                       \
        static constexpr auto kind = compositeOf<T, MemberKind>(); \
    };
DIZAREV_CLI_COMPOSITE(qstd_pair32, Integer<int32_t>)
DIZAREV_CLI_COMPOSITE(qstd_span32, Integer<int32_t>)
DIZAREV_CLI_COMPOSITE(qstd_rect32, Integer<int32_t>)
DIZAREV_CLI_COMPOSITE(qstd_pairD, Floating<double>)
DIZAREV_CLI_COMPOSITE(qstd_rectD, Floating<double>)
#undef DIZAREV_CLI_COMPOSITE

// ---- the table ---------------------------------------------------------------

template <class T>
struct ElementType {
    using Value = T;
    using Kind = std::remove_cvref_t<decltype(kindOf<T>)>;
    const char* name;
    uint32_t tag;
    int32_t (*load)(qarca_archiveObjectLoad*, T*);
    int32_t (*save)(qarca_archiveObjectSave*, const T*);
    static constexpr const Kind& kind = kindOf<T>;
};

#define DIZAREV_CLI_ELEMENT_TYPE(suffix, tagValue)                                                  \
    ElementType<suffix>{#suffix, qarca_tag_##suffix, qarca_archiveObjectLoad_byValue_##suffix, \
                        qarca_archiveObjectSave_byValue_##suffix},
inline constexpr std::tuple kElementTypes{QARCA_TAGGED_TYPES(DIZAREV_CLI_ELEMENT_TYPE)};
#undef DIZAREV_CLI_ELEMENT_TYPE

// Calls visit(type) for the element type that matches; false when none does.
template <class Match, class Visit>
bool visitElementType(Match&& matches, Visit&& visit) {
    return std::apply(
        [&](const auto&... types) { return ((matches(types) ? (visit(types), true) : false) || ...); },
        kElementTypes);
}

template <class Visit>
bool visitElementTypeByTag(uint32_t tag, Visit&& visit) {
    return visitElementType([tag](const auto& type) { return type.tag == tag; }, visit);
}

template <class Visit>
bool visitElementTypeByName(std::string_view name, Visit&& visit) {
    return visitElementType([name](const auto& type) { return name == type.name; }, visit);
}

}  // namespace dizarev::cli
