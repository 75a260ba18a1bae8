// The table of types as gtest type lists, for typed tests: every raw field
// kind, the payload kinds of the tagged types (the fixed-size ones and the
// vectors apart, since they are held and compared differently), and the
// stand-in vectors themselves. Cases are named for their exported suffix.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "type_table.hpp"

namespace testing_support {

using ::dizarev::TypeList;

namespace type_lists {

template <class... Lists>
struct Concat;
template <class... A>
struct Concat<TypeList<A...>> {
    using type = TypeList<A...>;
};
template <class... A, class... B, class... Rest>
struct Concat<TypeList<A...>, TypeList<B...>, Rest...> : Concat<TypeList<A..., B...>, Rest...> {};

template <bool Vectors, class ElementTypes>
struct Payloads;
template <bool Vectors, class... E>
struct Payloads<Vectors, TypeList<E...>>
    : Concat<TypeList<>, std::conditional_t<field::isVector<typename E::Payload> == Vectors,
                                            TypeList<typename E::Payload>, TypeList<>>...> {};

template <class Kinds>
struct Values;
template <class... Kinds>
struct Values<TypeList<Kinds...>> {
    using type = TypeList<typename Kinds::Value...>;
};

template <class List>
struct AsGtest;
template <class... T>
struct AsGtest<TypeList<T...>> {
    using type = ::testing::Types<T...>;
};

}  // namespace type_lists

using RawFieldKinds = type_lists::AsGtest<::dizarev::AllRawFields>::type;
using FixedElementKinds =
    type_lists::AsGtest<type_lists::Payloads<false, ::dizarev::AllElementTypes>::type>::type;
using VectorElementKinds =
    type_lists::AsGtest<type_lists::Payloads<true, ::dizarev::AllElementTypes>::type>::type;
// The stand-in vectors themselves (qstd_vector8, ...).
using StandInVectors = type_lists::AsGtest<
    type_lists::Values<type_lists::Payloads<true, ::dizarev::AllElementTypes>::type>::type>::type;

// Names for the typed cases: the suffix of the exported functions.
struct RawFieldName {
    template <class Kind>
    static std::string GetName(int) {
        return RawApi<Kind>::name;
    }
};
struct ElementName {
    template <class Kind>
    static std::string GetName(int) {
        return ElementApi<Kind>::name;
    }
};

// The tag of every tagged type, in the table's order.
template <class... E>
std::vector<uint32_t> tagsOf(TypeList<E...>) {
    return {E::tag...};
}
inline std::vector<uint32_t> allTags() { return tagsOf(::dizarev::AllElementTypes{}); }

}  // namespace testing_support
