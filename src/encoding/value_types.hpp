// The table of types as the library uses it: every raw field kind and every
// tagged element type is the codec's (dizarev/codec.hpp: names, values,
// kinds, sizes, members), to which the library adds only what it alone
// needs, the services' operations on each stand-in vector. The save and load
// templates and the exported shims are all driven from here.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "common/fast_path.hpp"
#include "dizarev/codec.hpp"
#include "dizarev_types.h"

namespace dizarev {
using codec::TypeList;
}

namespace dizarev::field {

using codec::Char32, codec::Double, codec::Float, codec::Int8, codec::Int16, codec::Int32, codec::TChar;
using codec::Pair32, codec::PairD, codec::Rect32, codec::RectD, codec::Span32;
using codec::UInt8, codec::UInt16, codec::UInt32, codec::UInt64;
using Boolean = codec::Bool;

// A vector payload (the codec's: an int32 count, then that many fields of
// one kind), reached through the vector's own operations. The library never
// makes or releases a vector; construct and destruct are here for the code
// that holds vectors as a caller does (owned_value.hpp). resizeForOverwrite
// is the resize of a loader that writes every element itself (fast_path.hpp).
template <class P, int32_t (*GetSize)(const typename P::Value*, int32_t*),
          int32_t (*GetBeginConst)(const typename P::Value*, const typename P::Element::Value**),
          int32_t (*Resize)(typename P::Value*, int64_t),
          int32_t (*GetBegin)(typename P::Value*, typename P::Element::Value**),
          int32_t (*Construct)(typename P::Value*, int32_t), int32_t (*Destruct)(typename P::Value*)>
struct Vector : P {
    using V = typename P::Value;
    using Stored = typename P::Element::Value;
    static int32_t getSize(const V* v, int32_t* n) { return GetSize(v, n); }
    static int32_t getBeginConst(const V* v, const Stored** p) { return GetBeginConst(v, p); }
    static int32_t resize(V* v, int64_t n) { return Resize(v, n); }
    static int32_t resizeForOverwrite(V* v, int64_t n) { return bundled::resizeForOverwrite<V, Resize>(v, n); }
    static int32_t getBegin(V* v, Stored** p) { return GetBegin(v, p); }
    static int32_t construct(V* v) { return Construct(v, 0); }
    static int32_t destruct(V* v) { return Destruct(v); }
};

using Vector8 = Vector<codec::Vector8, qstd_vector8_getSize_inline, qstd_vector8_getBeginConst_inline,
                       qstd_vector8_resize, qstd_vector8_getBegin_inline, qstd_vector8_construct,
                       qstd_vector8_destruct>;
using Vector32s = Vector<codec::Vector32s, qstd_vector32s_getSize_inline, qstd_vector32s_getBeginConst_inline,
                         qstd_vector32s_resize, qstd_vector32s_getBegin_inline, qstd_vector32s_construct,
                         qstd_vector32s_destruct>;
using VectorD = Vector<codec::VectorD, qstd_vectord_getSize_inline, qstd_vectord_getBeginConst_inline,
                       qstd_vectord_resize, qstd_vectord_getBegin_inline, qstd_vectord_construct,
                       qstd_vectord_destruct>;
using VectorChar32 = Vector<codec::VectorChar32, qstd_vectorChar32_getSize_inline,
                            qstd_vectorChar32_getBeginConst_inline, qstd_vectorChar32_resize,
                            qstd_vectorChar32_getBegin_inline, qstd_vectorChar32_construct,
                            qstd_vectorChar32_destruct>;

// Field kinds that are one integer or IEEE value: on a little-endian host
// their bytes in the format are their bytes in memory.
template <class Kind>
inline constexpr bool isSingleValue = Kind::kind == codec::Kind::integer || Kind::kind == codec::Kind::floating;

// Whether a field kind is a vector payload, whose value is a caller's vector
// rather than plain storage.
template <class Kind>
inline constexpr bool isVector = Kind::kind == codec::Kind::vector;

// The library's kind of a codec payload: the payload itself, or for a
// vector the kind above with its services.
template <class P, class List = TypeList<Vector8, Vector32s, VectorD, VectorChar32>>
struct KindOf {
    using type = P;
};
template <class P, class First, class... Rest>
struct KindOf<P, TypeList<First, Rest...>>
    : std::conditional_t<std::is_base_of_v<P, First>, std::type_identity<First>, KindOf<P, TypeList<Rest...>>> {};

}  // namespace dizarev::field

// The raw fields that have pushBack and popFront primitives of their own:
// X(suffix of the exported names, field kind), the codec's raw fields in its
// order without the two arrays, which take a count (checked below).
#define DIZAREV_RAW_FIELDS(X)             \
    X(q_Bool, ::dizarev::codec::Bool)     \
    X(q_Int8, ::dizarev::codec::Int8)     \
    X(q_UInt8, ::dizarev::codec::UInt8)   \
    X(q_Int16, ::dizarev::codec::Int16)   \
    X(q_UInt16, ::dizarev::codec::UInt16) \
    X(TCHAR, ::dizarev::codec::TChar)     \
    X(q_Int32, ::dizarev::codec::Int32)   \
    X(q_UInt32, ::dizarev::codec::UInt32) \
    X(q_Char32, ::dizarev::codec::Char32) \
    X(q_UInt64, ::dizarev::codec::UInt64) \
    X(float, ::dizarev::codec::Float)     \
    X(double, ::dizarev::codec::Double)   \
    X(qstd_pair32, ::dizarev::codec::Pair32) \
    X(qstd_span32, ::dizarev::codec::Span32) \
    X(qstd_rect32, ::dizarev::codec::Rect32) \
    X(qstd_pairD, ::dizarev::codec::PairD) \
    X(qstd_rectD, ::dizarev::codec::RectD)

// The sixteen tagged types' exported names come from the public header's
// list, QARCA_TAGGED_TYPES(X(suffix, tag)); ElementOfTag<tag> is the type.

namespace dizarev {

// One tagged element type: the codec's, with the library's payload kind (a
// parameter, so that a type made of a vector's, which names the services'
// static inline forms, is local to its file as they are).
template <class CodecElement, class LibraryPayload = typename field::KindOf<typename CodecElement::Payload>::type>
struct ElementType {
    using Codec = CodecElement;
    using Payload = LibraryPayload;
    using Value = typename CodecElement::Value;
    static constexpr uint32_t tag = CodecElement::tag;
};

namespace table {
template <class List>
struct ElementTypes;
template <class... E>
struct ElementTypes<TypeList<E...>> {
    using type = TypeList<ElementType<E>...>;
};

template <class Kept, class List>
struct WithoutArrays {
    using type = Kept;
};
template <class... K, class F, class... Rest>
struct WithoutArrays<TypeList<K...>, TypeList<F, Rest...>>
    : WithoutArrays<std::conditional_t<F::kind == codec::Kind::array, TypeList<K...>, TypeList<K..., F>>,
                    TypeList<Rest...>> {};

template <class Ignored, class... E>
struct DropFirst {
    using type = TypeList<E...>;
};
}  // namespace table

// The table as type lists, in the codec's order: every raw field kind with
// primitives of its own, and every tagged element type.
using AllRawFields = table::WithoutArrays<TypeList<>, codec::RawFields>::type;
using AllElementTypes = table::ElementTypes<codec::ElementTypes>::type;

// The exported names are the codec's names, in its order.
#define DIZAREV_RAW_FIELD_ENTRY(suffix, Kind) , Kind
static_assert(std::is_same_v<table::DropFirst<void DIZAREV_RAW_FIELDS(DIZAREV_RAW_FIELD_ENTRY)>::type, AllRawFields>);
#undef DIZAREV_RAW_FIELD_ENTRY
#define DIZAREV_RAW_FIELD_NAME(suffix, Kind) static_assert(Kind::name == std::string_view(#suffix));
DIZAREV_RAW_FIELDS(DIZAREV_RAW_FIELD_NAME)
#undef DIZAREV_RAW_FIELD_NAME

// The tagged type of a tag, the one whose payload is Kind, and the vector
// kind whose value is the stand-in vector V.
template <uint32_t Tag>
using ElementOfTag = typename codec::ElementForTag<Tag, AllElementTypes>::type;

template <class Kind>
struct PayloadIs {
    template <class E>
    using Test = std::is_same<typename E::Payload, Kind>;
};
template <class Kind>
using ElementTypeOf = typename codec::detail::FirstOf<PayloadIs<Kind>::template Test, AllElementTypes>::type;

template <class V>
struct VectorHolds {
    template <class E>
    using Test = std::bool_constant<field::isVector<typename E::Payload> && std::is_same_v<typename E::Value, V>>;
};
template <class V>
using VectorKindOf =
    typename codec::detail::FirstOf<VectorHolds<V>::template Test, AllElementTypes>::type::Payload;

}  // namespace dizarev
