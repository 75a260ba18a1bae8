// The table of types: every raw field kind and every tagged element type of
// the format, described once. The save and load templates, the verifier and
// the exported shims are all driven from here.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "common/fast_path.hpp"
#include "dizarev_types.h"

namespace dizarev::field {

// An integer written least significant byte first.
template <class T>
struct Integer {
    using Value = T;
    static constexpr int32_t size = sizeof(T);
};

// A 32-bit integer in memory, one byte (00 or 01) in the format.
struct Boolean {
    using Value = q_Bool;
    static constexpr int32_t size = 1;
};

// IEEE 754 bytes, moved through the memory service.
template <class T>
struct Floating {
    using Value = T;
    static constexpr int32_t size = sizeof(T);
};

// A struct whose members are fields of one kind, in memory order.
template <class T, class MemberField, auto... Members>
struct Composite {
    using Value = T;
    using Member = MemberField;
    static constexpr std::array members{Members...};
    static constexpr int32_t size = static_cast<int32_t>(sizeof...(Members)) * MemberField::size;
    static_assert(sizeof(T) == sizeof...(Members) * sizeof(typename MemberField::Value), "members must be packed");
};

using Int8 = Integer<q_Int8>;
using UInt8 = Integer<q_UInt8>;
using Int16 = Integer<q_Int16>;
using UInt16 = Integer<q_UInt16>;
using TChar = Integer<qarca_TCHAR>;
using Int32 = Integer<q_Int32>;
using UInt32 = Integer<q_UInt32>;
using Char32 = Integer<q_Char32>;
using UInt64 = Integer<q_UInt64>;
using Float = Floating<float>;
using Double = Floating<double>;

using Pair32 = Composite<qstd_pair32, Int32, &qstd_pair32::first, &qstd_pair32::second>;
using Span32 = Composite<qstd_span32, Int32, &qstd_span32::start, &qstd_span32::length>;
using Rect32 = Composite<qstd_rect32, Int32, &qstd_rect32::left, &qstd_rect32::top, &qstd_rect32::right,
                         &qstd_rect32::bottom>;
using PairD = Composite<qstd_pairD, Double, &qstd_pairD::first, &qstd_pairD::second>;
using RectD = Composite<qstd_rectD, Double, &qstd_rectD::left, &qstd_rectD::top, &qstd_rectD::right,
                        &qstd_rectD::bottom>;

// A vector payload: an int32 count, then that many fields of one kind,
// reached through the vector's own operations. The library never makes or
// releases a vector; construct and destruct are here for the code that
// holds vectors as a caller does (owned_value.hpp). resizeForOverwrite is
// the resize of a loader that writes every element itself (fast_path.hpp).
template <class V, class ElementField, class E, int32_t (*GetSize)(const V*, int32_t*),
          int32_t (*GetBeginConst)(const V*, const E**), int32_t (*Resize)(V*, int64_t),
          int32_t (*GetBegin)(V*, E**), int32_t (*Construct)(V*, int32_t), int32_t (*Destruct)(V*)>
struct Vector {
    using Value = V;
    using Element = ElementField;
    using Stored = E;
    static_assert(std::is_same_v<E, typename ElementField::Value>);
    static int32_t getSize(const V* v, int32_t* n) { return GetSize(v, n); }
    static int32_t getBeginConst(const V* v, const E** p) { return GetBeginConst(v, p); }
    static int32_t resize(V* v, int64_t n) { return Resize(v, n); }
    static int32_t resizeForOverwrite(V* v, int64_t n) { return bundled::resizeForOverwrite<V, Resize>(v, n); }
    static int32_t getBegin(V* v, E** p) { return GetBegin(v, p); }
    static int32_t construct(V* v) { return Construct(v, 0); }
    static int32_t destruct(V* v) { return Destruct(v); }
};

using Vector8 = Vector<qstd_vector8, UInt8, uint8_t, qstd_vector8_getSize_inline, qstd_vector8_getBeginConst_inline,
                       qstd_vector8_resize, qstd_vector8_getBegin_inline, qstd_vector8_construct,
                       qstd_vector8_destruct>;
using Vector32s = Vector<qstd_vector32s, Int32, int32_t, qstd_vector32s_getSize_inline,
                         qstd_vector32s_getBeginConst_inline, qstd_vector32s_resize, qstd_vector32s_getBegin_inline,
                         qstd_vector32s_construct, qstd_vector32s_destruct>;
using VectorD = Vector<qstd_vectord, Double, double, qstd_vectord_getSize_inline, qstd_vectord_getBeginConst_inline,
                       qstd_vectord_resize, qstd_vectord_getBegin_inline, qstd_vectord_construct,
                       qstd_vectord_destruct>;
using VectorChar32 =
    Vector<qstd_vectorChar32, Char32, qstd_char32, qstd_vectorChar32_getSize_inline,
           qstd_vectorChar32_getBeginConst_inline, qstd_vectorChar32_resize, qstd_vectorChar32_getBegin_inline,
           qstd_vectorChar32_construct, qstd_vectorChar32_destruct>;

// Field kinds that are one integer or IEEE value: on a little-endian host
// their bytes in the format are their bytes in memory.
template <class Kind>
inline constexpr bool isSingleValue = false;
template <class T>
inline constexpr bool isSingleValue<Integer<T>> = true;
template <class T>
inline constexpr bool isSingleValue<Floating<T>> = true;

// Whether a field kind is a vector payload, whose value is a caller's vector
// rather than plain storage.
template <class Kind>
struct IsVector : std::false_type {};
template <class V, class F, class E, auto... Ops>
struct IsVector<Vector<V, F, E, Ops...>> : std::true_type {};
template <class Kind>
inline constexpr bool isVector = IsVector<Kind>::value;

}  // namespace dizarev::field

// The raw fields that have pushBack and popFront primitives of their own:
// X(suffix of the exported names, field kind). The two arrays, which take a
// count, are not in this list.
#define DIZAREV_RAW_FIELDS(X)            \
    X(q_Bool, ::dizarev::field::Boolean) \
    X(q_Int8, ::dizarev::field::Int8)    \
    X(q_UInt8, ::dizarev::field::UInt8)  \
    X(q_Int16, ::dizarev::field::Int16)  \
    X(q_UInt16, ::dizarev::field::UInt16) \
    X(TCHAR, ::dizarev::field::TChar)    \
    X(q_Int32, ::dizarev::field::Int32)  \
    X(q_UInt32, ::dizarev::field::UInt32) \
    X(q_Char32, ::dizarev::field::Char32) \
    X(q_UInt64, ::dizarev::field::UInt64) \
    X(float, ::dizarev::field::Float)    \
    X(double, ::dizarev::field::Double)  \
    X(qstd_pair32, ::dizarev::field::Pair32) \
    X(qstd_span32, ::dizarev::field::Span32) \
    X(qstd_rect32, ::dizarev::field::Rect32) \
    X(qstd_pairD, ::dizarev::field::PairD) \
    X(qstd_rectD, ::dizarev::field::RectD)

// The sixteen tagged element types: X(suffix, payload kind, type tag), the
// tags those of the public header's list (QARCA_TAGGED_TYPES), checked below.
#define DIZAREV_ELEMENT_TYPES(X)                                           \
    X(q_UInt8, ::dizarev::field::UInt8, qarca_tag_q_UInt8)                 \
    X(q_Int16, ::dizarev::field::Int16, qarca_tag_q_Int16)                 \
    X(q_UInt16, ::dizarev::field::UInt16, qarca_tag_q_UInt16)              \
    X(q_UInt32, ::dizarev::field::UInt32, qarca_tag_q_UInt32)              \
    X(float, ::dizarev::field::Float, qarca_tag_float)                     \
    X(double, ::dizarev::field::Double, qarca_tag_double)                  \
    X(q_Bool, ::dizarev::field::Boolean, qarca_tag_q_Bool)                 \
    X(qstd_rect32, ::dizarev::field::Rect32, qarca_tag_qstd_rect32)        \
    X(qstd_pair32, ::dizarev::field::Pair32, qarca_tag_qstd_pair32)        \
    X(qstd_span32, ::dizarev::field::Span32, qarca_tag_qstd_span32)        \
    X(qstd_rectD, ::dizarev::field::RectD, qarca_tag_qstd_rectD)           \
    X(qstd_pairD, ::dizarev::field::PairD, qarca_tag_qstd_pairD)           \
    X(qstd_vector8, ::dizarev::field::Vector8, qarca_tag_qstd_vector8)     \
    X(qstd_vector32s, ::dizarev::field::Vector32s, qarca_tag_qstd_vector32s) \
    X(qstd_vectord, ::dizarev::field::VectorD, qarca_tag_qstd_vectord)     \
    X(qstd_vectorChar32, ::dizarev::field::VectorChar32, qarca_tag_qstd_vectorChar32)

namespace dizarev {

// One tagged element type.
template <class PayloadField, uint32_t Tag>
struct ElementType {
    using Payload = PayloadField;
    using Value = typename PayloadField::Value;
    static constexpr uint32_t tag = Tag;
};

template <class... E>
struct TypeList {};

template <class Ignored, class... E>
struct DropFirst {
    using type = TypeList<E...>;
};

// The table as type lists, in its order: every raw field kind, and every
// tagged element type.
#define DIZAREV_RAW_FIELD_ENTRY(suffix, Kind) , Kind
using AllRawFields = DropFirst<void DIZAREV_RAW_FIELDS(DIZAREV_RAW_FIELD_ENTRY)>::type;
#undef DIZAREV_RAW_FIELD_ENTRY

#define DIZAREV_ELEMENT_TYPE_ENTRY(suffix, Kind, tag) , ElementType<Kind, tag>
using AllElementTypes = DropFirst<void DIZAREV_ELEMENT_TYPES(DIZAREV_ELEMENT_TYPE_ENTRY)>::type;
#undef DIZAREV_ELEMENT_TYPE_ENTRY

// Every type of the public list has its entry here (each entry names its
// public tag, so a name that is not in the list does not compile).
#define DIZAREV_COUNT_PUBLIC(suffix, tag) +1
#define DIZAREV_COUNT_ELEMENT(suffix, Kind, tag) +1
static_assert(0 QARCA_TAGGED_TYPES(DIZAREV_COUNT_PUBLIC) == 0 DIZAREV_ELEMENT_TYPES(DIZAREV_COUNT_ELEMENT));
#undef DIZAREV_COUNT_PUBLIC
#undef DIZAREV_COUNT_ELEMENT

// The tagged type whose payload is Kind, with the tag the table gives it.
template <class Kind, class List = AllElementTypes>
struct FindElementType;
template <class Kind, class First, class... Rest>
struct FindElementType<Kind, TypeList<First, Rest...>>
    : std::conditional_t<std::is_same_v<typename First::Payload, Kind>, std::type_identity<First>,
                         FindElementType<Kind, TypeList<Rest...>>> {};
template <class Kind>
using ElementTypeOf = typename FindElementType<Kind>::type;

// The vector kind whose value is the stand-in vector V.
template <class V, class List = AllElementTypes>
struct FindVectorKind;
template <class V, class First, class... Rest>
struct FindVectorKind<V, TypeList<First, Rest...>>
    : std::conditional_t<field::isVector<typename First::Payload> && std::is_same_v<typename First::Value, V>,
                         std::type_identity<typename First::Payload>, FindVectorKind<V, TypeList<Rest...>>> {};
template <class V>
using VectorKindOf = typename FindVectorKind<V>::type;

}  // namespace dizarev
