// The sixteen tagged element types as the tool reaches them, from the public
// header's list (QARCA_TAGGED_TYPES): each one's name, tag, by-value loader
// and save, and the kind of its value (from the codec's table), which says
// how it is printed and read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dizarev.hpp"
#include "dizarev/codec.hpp"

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

// The kind of each tagged type's value, from the codec's table (its kind
// column, and for compounds the members' names and addresses in memory
// order). A vector's values are taken with the raw field loader of their type.
template <class P>
constexpr auto kindFrom() {
    using codec::Kind;
    if constexpr (P::kind == Kind::boolean) {
        return Boolean{};
    } else if constexpr (P::kind == Kind::integer) {
        return Integer<typename P::Value>{};
    } else if constexpr (P::kind == Kind::floating) {
        return Floating<typename P::Value>{};
    } else if constexpr (P::kind == Kind::compound) {
        using Member = decltype(kindFrom<typename P::Member>());
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return Composite<typename P::Value, Member, sizeof...(I)>{{P::fields[I]...}, {P::members[I].data()...}};
        }(std::make_index_sequence<P::fields.size()>{});
    } else {
        static_assert(P::kind == Kind::vector);
        using Element = decltype(kindFrom<typename P::Element>());
        return Vector<typename P::Value, Element, ::dizarev::FieldTraits<typename Element::Value>::load>{};
    }
}

// The payload of the tagged type whose C type is T.
template <class T, class First, class... Rest>
constexpr auto payloadOf(codec::TypeList<First, Rest...>) {
    if constexpr (std::is_same_v<typename First::Value, T>) return std::type_identity<typename First::Payload>{};
    else return payloadOf<T>(codec::TypeList<Rest...>{});
}

template <class T>
struct KindOf {
    static constexpr auto kind = kindFrom<typename decltype(payloadOf<T>(codec::ElementTypes{}))::type>();
};
template <class T>
inline constexpr auto kindOf = KindOf<T>::kind;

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
