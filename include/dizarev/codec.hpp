/** @file
 *  dizarev codec: the archive byte format as inline C++20, header-only, with
 *  no dependency beyond the standard library and dizarev_types.h (the value
 *  structs, the status codes and the list of tags). It writes and reads the
 *  very bytes the C interface writes and reads (docs/format.md), which a
 *  differential test and a fuzz target hold it to. It is the one statement of
 *  the format: the library's own encoding and the C++ interface (dizarev.hpp)
 *  are built on it, so that they cannot disagree, and code that meets types
 *  at run time (a tool, a walker) takes the type table from here.
 *
 *  What is here:
 *  - the constants: kMagic, kHeaderSize, kByValueBit, kReferenceBit, kTagMask,
 *    kMaxSize (every size below 2^31);
 *  - the type table: each raw field kind (Bool, Int8, ..., RectD, the two
 *    arrays) and each tagged type (Element<Payload, tag>, in RawFields and
 *    ElementTypes), with its name, value type, kind, size and member names,
 *    also as rows for code that picks a type at run time (kElementRows,
 *    kFieldRows, findElement, visitElement);
 *  - writers: put<Field>, putHeader, closeElement, putElement<E>,
 *    putVector<E>, putMagic; each writes straight at a caller's pointer,
 *    which must have room for what it writes (elementSize tells how much),
 *    and returns the end of what it wrote;
 *  - the check of one element (checkElement: the rules verification applies
 *    to each element) and the whole-run checks built on it (verifyElements,
 *    verifyArchive), status for status and position for position those of
 *    qarca_archiveObjectLoad_verifyElements and qarca_archiveLoad_verifyBuffer;
 *  - Reader: a cursor and an end, whose every take checks room, tag and
 *    length against the end before it reads.
 *
 *  The hot-path contract. Writers cannot fail and call nothing. Every take of
 *  a Reader returns a plain int32_t: 0, or the status the C interface gives
 *  for the same bytes when they are verified first and then loaded:
 *  qarca_elementMalformed (the element breaks a rule of verification),
 *  qarca_elementNotByValue (its reference bit is set), qarca_elementTypeMismatch
 *  (another tag), in that order of precedence, plus qarca_endOfData when no
 *  byte is left (or, for a raw field, too few). A failed take leaves the
 *  reader where it was, at the element at fault (position() says where, as
 *  verification's bad position does); the C archive loaders instead stand past
 *  a refused element, which skip() does here. On success a take stands at the
 *  element start plus its length word. Values are little-endian on every host
 *  and need no alignment.
 *
 *      uint8_t bytes[64];
 *      uint8_t* end = codec::putMagic(bytes);
 *      end = codec::putElement<codec::UInt32Element>(end, 0x12345678u);  // 12 bytes
 *
 *      codec::Reader reader;
 *      if (int32_t s = codec::openArchive(bytes, size_t(end - bytes), reader); s < 0) return s;
 *      q_UInt32 value = 0;
 *      if (int32_t s = reader.take<codec::UInt32Element>(value); s < 0) return s;  // reader.position() */
#ifndef DIZAREV_CODEC_HPP
#define DIZAREV_CODEC_HPP

#if !defined(__cplusplus) || (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#  error "dizarev/codec.hpp needs C++20"
#else

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dizarev/detail/codec_bytes.hpp"
#include "dizarev_types.h"

namespace dizarev::codec {

// ---- constants ------------------------------------------------------------

/** The four bytes every archive begins with. */
inline constexpr std::array<uint8_t, 4> kMagic{0x15, 0xDA, 0xA3, 0xBA};
inline constexpr uint32_t kMagicSize = 4;
/** The element header: the preamble word, then the length word (the whole
 *  element's size, header included). */
inline constexpr uint32_t kHeaderSize = 8;
inline constexpr uint32_t kLengthOffset = 4;
/** Written: bit 31 marks a by-value element. Read: only the low 16 bits
 *  count, bit 15 the reference bit and bits 0 to 14 the tag. */
inline constexpr uint32_t kByValueBit = 0x80000000u;
inline constexpr uint32_t kReferenceBit = 0x8000u;
inline constexpr uint32_t kTagMask = 0x7FFFu;
/** A vector payload's count: an int32 field. */
inline constexpr uint32_t kCountSize = 4;
/** Archives, buffers and files stay below 2^31 bytes (sizes are int32 in the
 *  C interface), so every length word and vector count does too. */
inline constexpr int64_t kMaxSize = 0x7FFFFFFF;
/** Every tag of the library lies below this; a caller's own types take tags
 *  from here to kTagMask. */
inline constexpr uint32_t kFirstCallerTag = 128;

// ---- the type table ---------------------------------------------------------

/** How a field kind is encoded. */
enum class Kind : uint8_t {
    integer,   ///< little-endian, sizeof(Value) bytes
    boolean,   ///< one byte, 01 for a nonzero int32, 00 for zero; read as 1 or 0
    floating,  ///< IEEE 754 bytes, little-endian
    compound,  ///< its members, in memory order, each a field of Member
    array,     ///< n fields of Element, no count (the NoSize_ primitives)
    vector,    ///< an int32 count, then that many fields of Element
};

namespace detail {
template <class T, Kind K>
struct Scalar {
    using Value = T;
    static constexpr Kind kind = K;
    static constexpr uint32_t size = K == Kind::boolean ? 1 : static_cast<uint32_t>(sizeof(T));
    static constexpr std::array<std::string_view, 0> members{};
};
template <class T, class M, size_t N>
struct Compound {
    using Value = T;
    using Member = M;
    static constexpr Kind kind = Kind::compound;
    static constexpr uint32_t size = static_cast<uint32_t>(N) * M::size;
    static_assert(sizeof(T) == N * sizeof(typename M::Value), "members must be packed");
};
template <class E>
struct Run {
    using Element = E;
    using Value = typename E::Value;
    static constexpr Kind kind = Kind::array;
    static constexpr uint32_t size = E::size;  // per value
    static constexpr std::array<std::string_view, 0> members{};
};
template <class V, class E>
struct Vector {
    using Value = V;  // the C interface's stand-in vector
    using Element = E;
    static constexpr Kind kind = Kind::vector;
    static constexpr uint32_t size = kCountSize;  // the fixed part
    static constexpr std::array<std::string_view, 0> members{};
};
}  // namespace detail

// The raw field kinds, each named by the suffix of its C primitives.
// clang-format off
struct Bool : detail::Scalar<q_Bool, Kind::boolean> { static constexpr std::string_view name = "q_Bool"; };
struct Int8 : detail::Scalar<q_Int8, Kind::integer> { static constexpr std::string_view name = "q_Int8"; };
struct UInt8 : detail::Scalar<q_UInt8, Kind::integer> { static constexpr std::string_view name = "q_UInt8"; };
struct Int16 : detail::Scalar<q_Int16, Kind::integer> { static constexpr std::string_view name = "q_Int16"; };
struct UInt16 : detail::Scalar<q_UInt16, Kind::integer> { static constexpr std::string_view name = "q_UInt16"; };
struct TChar : detail::Scalar<qarca_TCHAR, Kind::integer> { static constexpr std::string_view name = "TCHAR"; };
struct Int32 : detail::Scalar<q_Int32, Kind::integer> { static constexpr std::string_view name = "q_Int32"; };
struct UInt32 : detail::Scalar<q_UInt32, Kind::integer> { static constexpr std::string_view name = "q_UInt32"; };
struct Char32 : detail::Scalar<q_Char32, Kind::integer> { static constexpr std::string_view name = "q_Char32"; };
struct UInt64 : detail::Scalar<q_UInt64, Kind::integer> { static constexpr std::string_view name = "q_UInt64"; };
struct Float : detail::Scalar<float, Kind::floating> { static constexpr std::string_view name = "float"; };
struct Double : detail::Scalar<double, Kind::floating> { static constexpr std::string_view name = "double"; };
// clang-format on

// The compound values: their members' addresses and names, in memory order
// (the double pair and rectangle name theirs as the integer ones do).
struct Pair32 : detail::Compound<qstd_pair32, Int32, 2> {
    static constexpr std::string_view name = "qstd_pair32";
    static constexpr std::array fields{&qstd_pair32::first, &qstd_pair32::second};
    static constexpr std::array<std::string_view, 2> members{"first", "second"};
};
struct Span32 : detail::Compound<qstd_span32, Int32, 2> {
    static constexpr std::string_view name = "qstd_span32";
    static constexpr std::array fields{&qstd_span32::start, &qstd_span32::length};
    static constexpr std::array<std::string_view, 2> members{"start", "length"};
};
struct Rect32 : detail::Compound<qstd_rect32, Int32, 4> {
    static constexpr std::string_view name = "qstd_rect32";
    static constexpr std::array fields{&qstd_rect32::left, &qstd_rect32::top, &qstd_rect32::right,
                                       &qstd_rect32::bottom};
    static constexpr std::array<std::string_view, 4> members{"left", "top", "right", "bottom"};
};
struct PairD : detail::Compound<qstd_pairD, Double, 2> {
    static constexpr std::string_view name = "qstd_pairD";
    static constexpr std::array fields{&qstd_pairD::first, &qstd_pairD::second};
    static constexpr std::array<std::string_view, 2> members = Pair32::members;
};
struct RectD : detail::Compound<qstd_rectD, Double, 4> {
    static constexpr std::string_view name = "qstd_rectD";
    static constexpr std::array fields{&qstd_rectD::left, &qstd_rectD::top, &qstd_rectD::right, &qstd_rectD::bottom};
    static constexpr std::array<std::string_view, 4> members = Rect32::members;
};

/** The two runs without a count. */
struct UInt8Array : detail::Run<UInt8> {
    static constexpr std::string_view name = "q_UInt8ArrayNoSize_";
};
struct UInt16Array : detail::Run<UInt16> {
    static constexpr std::string_view name = "q_UInt16ArrayNoSize_";
};

/** The vector payloads: a count, then the elements. */
struct Vector8 : detail::Vector<qstd_vector8, UInt8> {
    static constexpr std::string_view name = "qstd_vector8";
};
struct Vector32s : detail::Vector<qstd_vector32s, Int32> {
    static constexpr std::string_view name = "qstd_vector32s";
};
struct VectorD : detail::Vector<qstd_vectord, Double> {
    static constexpr std::string_view name = "qstd_vectord";
};
struct VectorChar32 : detail::Vector<qstd_vectorChar32, Char32> {
    static constexpr std::string_view name = "qstd_vectorChar32";
};

/** A tagged element type: a header, then one payload field. */
template <class P, uint32_t Tag>
struct Element {
    using Payload = P;
    using Value = typename P::Value;
    static constexpr uint32_t tag = Tag;
    static constexpr std::string_view name = P::name;
    static constexpr Kind kind = P::kind;
    static constexpr bool isVector = kind == Kind::vector;
    /** The payload's fixed bytes: the whole payload, or a vector's count. */
    static constexpr uint32_t payloadSize = P::size;
    /** Bytes per vector element; 0 for the fixed-size types. */
    static constexpr uint32_t itemSize = [] {
        if constexpr (isVector) return P::Element::size;
        else return 0u;
    }();
    static_assert(Tag < kFirstCallerTag);
};

template <class... T>
struct TypeList {
    static constexpr size_t size = sizeof...(T);
};

// The sixteen tagged types, in tag order.
using UInt8Element = Element<UInt8, qarca_tag_q_UInt8>;
using Int16Element = Element<Int16, qarca_tag_q_Int16>;
using UInt16Element = Element<UInt16, qarca_tag_q_UInt16>;
using UInt32Element = Element<UInt32, qarca_tag_q_UInt32>;
using FloatElement = Element<Float, qarca_tag_float>;
using DoubleElement = Element<Double, qarca_tag_double>;
using BoolElement = Element<Bool, qarca_tag_q_Bool>;
using Rect32Element = Element<Rect32, qarca_tag_qstd_rect32>;
using Pair32Element = Element<Pair32, qarca_tag_qstd_pair32>;
using Span32Element = Element<Span32, qarca_tag_qstd_span32>;
using RectDElement = Element<RectD, qarca_tag_qstd_rectD>;
using PairDElement = Element<PairD, qarca_tag_qstd_pairD>;
using Vector8Element = Element<Vector8, qarca_tag_qstd_vector8>;
using Vector32sElement = Element<Vector32s, qarca_tag_qstd_vector32s>;
using VectorDElement = Element<VectorD, qarca_tag_qstd_vectord>;
using VectorChar32Element = Element<VectorChar32, qarca_tag_qstd_vectorChar32>;

using ElementTypes =
    TypeList<UInt8Element, Int16Element, UInt16Element, UInt32Element, FloatElement, DoubleElement, BoolElement,
             Rect32Element, Pair32Element, Span32Element, RectDElement, PairDElement, Vector8Element,
             Vector32sElement, VectorDElement, VectorChar32Element>;
/** The nineteen raw field kinds, in the order of the C header's primitives. */
using RawFields = TypeList<Bool, Int8, UInt8, Int16, UInt16, TChar, Int32, UInt32, Char32, UInt64, Float, Double,
                           Pair32, Span32, Rect32, PairD, RectD, UInt8Array, UInt16Array>;

/** One column set of the table, for code that meets types at run time. */
struct TypeRow {
    uint32_t tag;  ///< 0 for raw fields, which have none
    std::string_view name;
    Kind kind;
    uint32_t size;      ///< a field's bytes (per value for an array); an element's fixed payload
    uint32_t itemSize;  ///< bytes per vector or array element; 0 otherwise
    const std::string_view* members;
    size_t memberCount;
};

namespace detail {
template <class F>
constexpr TypeRow fieldRow() noexcept {
    uint32_t item = 0;
    if constexpr (F::kind == Kind::array || F::kind == Kind::vector) item = F::Element::size;
    return {0, F::name, F::kind, F::size, item, F::members.data(), F::members.size()};
}
template <class E>
constexpr TypeRow elementRow() noexcept {
    TypeRow row = fieldRow<typename E::Payload>();
    row.tag = E::tag;
    return row;
}
template <class... E>
constexpr std::array<TypeRow, sizeof...(E)> elementRows(TypeList<E...>) noexcept {
    return {elementRow<E>()...};
}
template <class... F>
constexpr std::array<TypeRow, sizeof...(F)> fieldRows(TypeList<F...>) noexcept {
    return {fieldRow<F>()...};
}
}  // namespace detail

inline constexpr std::array<TypeRow, ElementTypes::size> kElementRows = detail::elementRows(ElementTypes{});
inline constexpr std::array<TypeRow, RawFields::size> kFieldRows = detail::fieldRows(RawFields{});

/** The row of a tagged type, or null for a tag the library does not know. */
constexpr const TypeRow* findElement(uint32_t tag) noexcept {
    for (const TypeRow& row : kElementRows)
        if (row.tag == tag) return &row;
    return nullptr;
}

/** Calls f.template operator()<E>() for the tagged type of tag; false (and no
 *  call) for a tag the library does not know. */
template <class F>
constexpr bool visitElement(uint32_t tag, F&& f) {
    return [&]<class... E>(TypeList<E...>) {
        return ((E::tag == tag ? (f.template operator()<E>(), true) : false) || ...);
    }(ElementTypes{});
}

namespace detail {
/** The first type of List for which Test<type>::value holds (the lookups of
 *  the table, by value, by tag, by name). */
template <template <class> class Test, class List>
struct FirstOf;
template <template <class> class Test, class First, class... Rest>
struct FirstOf<Test, TypeList<First, Rest...>>
    : std::conditional_t<Test<First>::value, std::type_identity<First>, FirstOf<Test, TypeList<Rest...>>> {};
template <class T>
struct HoldsValue {
    template <class E>
    using Test = std::bool_constant<!E::isVector && std::is_same_v<typename E::Value, T>>;
};
template <uint32_t Tag>
struct HasTag {
    template <class E>
    using Test = std::bool_constant<E::tag == Tag>;
};
}  // namespace detail

/** The tagged type whose value is T (the fixed-size ones; q_Bool is the
 *  int32_t). */
template <class T, class List = ElementTypes>
using ElementForValue = detail::FirstOf<detail::HoldsValue<T>::template Test, List>;
template <class T>
using ElementFor = typename ElementForValue<T>::type;

/** The tagged type of tag, one of the sixteen (of List, for a table built on
 *  this one). */
template <uint32_t Tag, class List = ElementTypes>
using ElementForTag = detail::FirstOf<detail::HasTag<Tag>::template Test, List>;
template <uint32_t Tag>
using ElementOfTag = typename ElementForTag<Tag>::type;

// The table is the C header's list: the same tags under the same names.
namespace detail {
constexpr uint32_t tagNamed(std::string_view name) noexcept {
    for (const TypeRow& row : kElementRows)
        if (row.name == name) return row.tag;
    return 0;
}
#define DIZAREV_CODEC_SAME_TAG_(suffix, tag) static_assert(tagNamed(#suffix) == (tag));
QARCA_TAGGED_TYPES(DIZAREV_CODEC_SAME_TAG_)
#undef DIZAREV_CODEC_SAME_TAG_
#define DIZAREV_CODEC_COUNT_(suffix, tag) +1
static_assert(0 QARCA_TAGGED_TYPES(DIZAREV_CODEC_COUNT_) == ElementTypes::size);
#undef DIZAREV_CODEC_COUNT_
}  // namespace detail

// ---- sizes ----------------------------------------------------------------

/** A fixed-size element's bytes, header included. */
template <class E>
inline constexpr uint32_t kElementSize = kHeaderSize + E::payloadSize;

/** The bytes of an element of type E holding count vector elements (a fixed
 *  type ignores count). Compare with kMaxSize before writing a large one. */
template <class E>
constexpr int64_t elementSize(int64_t count = 0) noexcept {
    return int64_t{kHeaderSize} + E::payloadSize + count * int64_t{E::itemSize};
}

// ---- writers ----------------------------------------------------------------

/** The preamble word the C writePreamble writes: bit 31 set for a nonzero
 *  flag, all 32 bits of tag otherwise as given. */
constexpr uint32_t preamble(uint32_t tag, int32_t flag = 1) noexcept { return flag != 0 ? (tag | kByValueBit) : tag; }

constexpr uint8_t* putMagic(uint8_t* at) noexcept {
    for (uint8_t byte : kMagic) *at++ = byte;
    return at;
}

constexpr uint8_t* putHeader(uint8_t* at, uint32_t preambleWord, uint32_t length) noexcept {
    at = detail::store(at, preambleWord);
    return detail::store(at, length);
}

/** Sets the length word of the element that starts at start and ends at end
 *  (a caller-framed element, written with length 0 first). */
constexpr void closeElement(uint8_t* start, const uint8_t* end) noexcept {
    detail::store(start + kLengthOffset, static_cast<uint32_t>(end - start));
}

namespace detail {
/** each(member) for every member of the compound kind F, in order, each
 *  pointer a constant (a template argument; a loop over F::fields reads the
 *  pointers from memory at run time). */
template <class F, class Each>
constexpr void eachMember(Each&& each) {
    [&]<size_t... I>(std::index_sequence<I...>) {
        (each(std::integral_constant<typename decltype(F::fields)::value_type, F::fields[I]>{}), ...);
    }(std::make_index_sequence<F::fields.size()>{});
}
}  // namespace detail

/** One raw field of kind F. */
template <class F>
constexpr uint8_t* put(uint8_t* at, const typename F::Value& value) noexcept {
    if constexpr (F::kind == Kind::boolean) {
        *at = value != 0 ? 1 : 0;
        return at + 1;
    } else if constexpr (F::kind == Kind::integer || F::kind == Kind::floating) {
        return detail::store(at, value);
    } else if constexpr (F::kind == Kind::compound) {
        // Packed members in memory order: on a little-endian host the value's
        // own bytes are the format's.
        if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
            std::memcpy(at, &value, F::size);
            return at + F::size;
        }
        detail::eachMember<F>([&](auto member) { at = put<typename F::Member>(at, value.*member()); });
        return at;
    } else {
        static_assert(F::kind == Kind::integer, "arrays and vectors are written by putArray and putVector");
        return at;
    }
}

/** count fields of an array kind (UInt8Array, UInt16Array), no count. */
template <class F>
constexpr uint8_t* putArray(uint8_t* at, const typename F::Value* values, size_t count) noexcept {
    static_assert(F::kind == Kind::array);
    return detail::storeRun(at, values, count);
}

/** A whole fixed-size element, kElementSize<E> bytes. */
template <class E>
constexpr uint8_t* putElement(uint8_t* at, const typename E::Value& value) noexcept {
    static_assert(!E::isVector, "vectors are written by putVector");
    at = putHeader(at, preamble(E::tag), kElementSize<E>);
    return put<typename E::Payload>(at, value);
}

/** The element of a value of the library's fixed-size types, by its type. */
template <class T>
constexpr uint8_t* putValue(uint8_t* at, const T& value) noexcept {
    return putElement<ElementFor<T>>(at, value);
}

/** A whole vector element of count values: elementSize<E>(count) bytes, at
 *  most kMaxSize (the caller's check). */
template <class E>
constexpr uint8_t* putVector(uint8_t* at, const typename E::Payload::Element::Value* values, int32_t count) noexcept {
    static_assert(E::isVector);
    const int32_t n = count > 0 ? count : 0;
    at = putHeader(at, preamble(E::tag), static_cast<uint32_t>(elementSize<E>(n)));
    at = detail::store(at, n);
    return detail::storeRun(at, values, static_cast<size_t>(n));
}

// ---- decoding, for bytes known to hold the field ----------------------------

/** One raw field of kind F at p (which must hold F::size bytes). */
template <class F>
constexpr void get(const uint8_t* p, typename F::Value& out) noexcept {
    if constexpr (F::kind == Kind::boolean) {
        out = *p != 0 ? 1 : 0;
    } else if constexpr (F::kind == Kind::integer || F::kind == Kind::floating) {
        out = detail::load<typename F::Value>(p);
    } else if constexpr (F::kind == Kind::compound) {
        detail::eachMember<F>([&](auto member) {
            get<typename F::Member>(p, out.*member());
            p += F::Member::size;
        });
    } else {
        static_assert(F::kind == Kind::integer, "arrays and vectors are read by takeArray and VectorRef");
    }
}

/** A vector element's payload as read: its count and its values' bytes,
 *  checked to lie inside the element. */
template <class E>
struct VectorRef {
    using Item = typename E::Payload::Element::Value;
    int32_t count = 0;
    const uint8_t* items = nullptr;
    /** The i-th value, 0 <= i < count. */
    constexpr Item operator[](size_t i) const noexcept {
        Item value{};
        get<typename E::Payload::Element>(items + i * E::itemSize, value);
        return value;
    }
    /** All count values into out (room for count). */
    constexpr void copyTo(Item* out) const noexcept { detail::loadRun(items, out, static_cast<size_t>(count)); }
};

// ---- the check of one element -----------------------------------------------

namespace detail {
/** Per tag below kFirstCallerTag: the payload's fixed bytes and bytes per
 *  vector element; known == false for tags without a rule. */
struct PayloadRule {
    bool known = false;
    uint32_t fixedSize = 0;
    uint32_t itemSize = 0;
};
constexpr std::array<PayloadRule, kFirstCallerTag> makeRules() noexcept {
    std::array<PayloadRule, kFirstCallerTag> rules{};
    for (const TypeRow& row : kElementRows)
        rules[row.tag] = {true, row.size, row.kind == Kind::vector ? row.itemSize : 0};
    return rules;
}
inline constexpr std::array<PayloadRule, kFirstCallerTag> kRules = makeRules();

/** Whether a vector payload of payloadSize bytes (at least the count) holds
 *  its count of items; integer division, so no product can wrap. */
constexpr bool countFits(const uint8_t* payload, uint32_t payloadSize, uint32_t itemSize) noexcept {
    const auto count = load<int32_t>(payload);
    return count >= 0 && static_cast<uint32_t>(count) <= (payloadSize - kCountSize) / itemSize;
}
}  // namespace detail

/** The rules verification applies to the element at `at`, with `left` bytes
 *  before the end: a header fits, its length word is at least 8 and at most
 *  left, and, with the reference bit clear and one of the library's tags, the
 *  payload holds what the tag calls for (a vector: a count of 0 or more and
 *  that many elements). 0 and the length word, or qarca_elementMalformed. */
constexpr int32_t checkElement(const uint8_t* at, size_t left, uint32_t& length) noexcept {
    if (left < kHeaderSize) return qarca_elementMalformed;
    const auto word = detail::load<uint32_t>(at);
    length = detail::load<uint32_t>(at + kLengthOffset);
    if (length < kHeaderSize || length > left) return qarca_elementMalformed;
    const uint32_t tag = word & kTagMask;
    if ((word & kReferenceBit) != 0 || tag >= kFirstCallerTag || !detail::kRules[tag].known) return 0;
    const detail::PayloadRule& rule = detail::kRules[tag];
    const uint32_t payloadSize = length - kHeaderSize;
    if (payloadSize < rule.fixedSize) return qarca_elementMalformed;
    if (rule.itemSize != 0 && !detail::countFits(at + kHeaderSize, payloadSize, rule.itemSize))
        return qarca_elementMalformed;
    return 0;
}

/** A run of elements without magic, as qarca_archiveObjectLoad_verifyElements:
 *  0, or qarca_elementMalformed with the first faulty element's offset. */
constexpr int32_t verifyElements(const uint8_t* bytes, int32_t size, int32_t* badPosition) noexcept {
    if (size < 0) {
        *badPosition = 0;
        return qarca_elementMalformed;
    }
    // The walk steps a pointer by each length word: the next header's address
    // is then one addition away from the load before it, the chain that
    // bounds this loop.
    const uint8_t* at = bytes;
    const uint8_t* const end = bytes + size;
    while (at != end) {
        uint32_t length = 0;
        if (checkElement(at, static_cast<size_t>(end - at), length) < 0) {
            *badPosition = static_cast<int32_t>(at - bytes);
            return qarca_elementMalformed;
        }
        at += length;
    }
    return 0;
}

/** How many leading bytes match the magic, one at a time, never more than
 *  size: 4 means an archive. */
constexpr uint32_t matchMagic(const uint8_t* bytes, size_t size) noexcept {
    uint32_t matched = 0;
    while (matched < kMagicSize && matched < size && bytes[matched] == kMagic[matched]) ++matched;
    return matched;
}

/** A whole archive, as qarca_archiveLoad_verifyBuffer: qarca_bufferNotArchive
 *  at 0 without the magic; the elements' positions count after it. */
constexpr int32_t verifyArchive(const uint8_t* bytes, int32_t size, int32_t* badPosition) noexcept {
    if (size < static_cast<int32_t>(kMagicSize) || matchMagic(bytes, static_cast<size_t>(size)) != kMagicSize) {
        *badPosition = 0;
        return qarca_bufferNotArchive;
    }
    return verifyElements(bytes + kMagicSize, size - static_cast<int32_t>(kMagicSize), badPosition);
}

// ---- the bounded reader -----------------------------------------------------

/** The header of an element as read. */
struct Header {
    uint32_t preamble = 0;
    uint32_t length = 0;
    constexpr uint32_t tag() const noexcept { return preamble & kTagMask; }
    constexpr bool byValue() const noexcept { return (preamble & kReferenceBit) == 0; }
};

/** An element taken whole and checked (next): its header and its payload. */
struct ElementRef {
    Header header;
    const uint8_t* start = nullptr;
    constexpr const uint8_t* payload() const noexcept { return start + kHeaderSize; }
    constexpr uint32_t payloadSize() const noexcept { return header.length - kHeaderSize; }
};

/** A cursor over bytes that end at end; position() counts from begin. Owns
 *  nothing: the bytes must outlive it. Copy it for a bookmark. */
class Reader {
public:
    constexpr Reader() noexcept = default;
    constexpr Reader(const uint8_t* begin, size_t size) noexcept : begin_(begin), cursor_(begin), end_(begin + size) {}
    /** Over the bytes from begin to end, standing at cursor, which lies
     *  between them (a view's read position). */
    constexpr Reader(const uint8_t* begin, const uint8_t* cursor, const uint8_t* end) noexcept
        : begin_(begin), cursor_(cursor), end_(end) {}

    constexpr size_t position() const noexcept { return static_cast<size_t>(cursor_ - begin_); }
    constexpr size_t left() const noexcept { return static_cast<size_t>(end_ - cursor_); }
    constexpr bool atEnd() const noexcept { return cursor_ == end_; }
    constexpr const uint8_t* cursor() const noexcept { return cursor_; }
    constexpr const uint8_t* end() const noexcept { return end_; }

    /** The next element, of the fixed-size type E, into out. */
    template <class E>
    constexpr int32_t take(typename E::Value& out) noexcept {
        static_assert(!E::isVector, "a vector is taken into a VectorRef");
        constexpr uint32_t whole = kElementSize<E>;
        const size_t room = left();
        if (room >= whole) [[likely]] {
            // The low 16 bits equal to the tag: by value and of this type.
            const auto word = detail::load<uint32_t>(cursor_);
            const auto length = detail::load<uint32_t>(cursor_ + kLengthOffset);
            if ((word & 0xFFFFu) == E::tag && length >= whole && length <= room) [[likely]] {
                get<typename E::Payload>(cursor_ + kHeaderSize, out);
                cursor_ += length;
                return 0;
            }
        }
        return refusal(E::tag);
    }

    /** The next element of the library's fixed-size type whose value is T. */
    template <class T>
    constexpr int32_t takeValue(T& out) noexcept {
        return take<ElementFor<T>>(out);
    }

    /** The next element, of the vector type E: its count and items, which
     *  lie inside it. */
    template <class E>
    constexpr int32_t take(VectorRef<E>& out) noexcept {
        static_assert(E::isVector);
        constexpr uint32_t least = kHeaderSize + kCountSize;
        const size_t room = left();
        if (room >= least) [[likely]] {
            const auto word = detail::load<uint32_t>(cursor_);
            const auto length = detail::load<uint32_t>(cursor_ + kLengthOffset);
            if ((word & 0xFFFFu) == E::tag && length >= least && length <= room &&
                detail::countFits(cursor_ + kHeaderSize, length - kHeaderSize, E::itemSize)) [[likely]] {
                out.count = detail::load<int32_t>(cursor_ + kHeaderSize);
                out.items = cursor_ + least;
                cursor_ += length;
                return 0;
            }
        }
        return refusal(E::tag);
    }

    /** The next element, whatever its tag, checked as verification checks
     *  it. */
    constexpr int32_t next(ElementRef& out) noexcept {
        if (atEnd()) return qarca_endOfData;
        uint32_t length = 0;
        const int32_t status = checkElement(cursor_, left(), length);
        if (status < 0) return status;
        out.header = {detail::load<uint32_t>(cursor_), length};
        out.start = cursor_;
        cursor_ += length;
        return 0;
    }

    /** Steps over the next element (checked, as next). */
    constexpr int32_t skip() noexcept {
        ElementRef element;
        return next(element);
    }

    /** The next element's header, read (as readPreamble does) but not
     *  checked: qarca_endOfData when no header fits. Moves 8 bytes. */
    constexpr int32_t readHeader(Header& out) noexcept {
        if (left() < kHeaderSize) return qarca_endOfData;
        out = {detail::load<uint32_t>(cursor_), detail::load<uint32_t>(cursor_ + kLengthOffset)};
        cursor_ += kHeaderSize;
        return 0;
    }

    /** The next raw field of kind F; qarca_endOfData when fewer bytes are
     *  left. */
    template <class F>
    constexpr int32_t pop(typename F::Value& out) noexcept {
        if (left() < F::size) return qarca_endOfData;
        get<F>(cursor_, out);
        cursor_ += F::size;
        return 0;
    }

    /** count fields of an array kind; qarca_endOfData when they are not all
     *  there (then nothing is read). */
    template <class F>
    constexpr int32_t popArray(typename F::Value* out, size_t count) noexcept {
        static_assert(F::kind == Kind::array);
        if (left() / F::size < count) return qarca_endOfData;
        detail::loadRun(cursor_, out, count);
        cursor_ += count * F::size;
        return 0;
    }

private:
    /** Why the element here is not a whole by-value element of tag: the
     *  status verification and then the C loader give. Off the hot path. */
    constexpr int32_t refusal(uint32_t tag) const noexcept {
        if (atEnd()) return qarca_endOfData;
        uint32_t length = 0;
        const int32_t status = checkElement(cursor_, left(), length);
        if (status < 0) return status;
        const auto word = detail::load<uint32_t>(cursor_);
        if ((word & kReferenceBit) != 0) return qarca_elementNotByValue;
        if ((word & kTagMask) != tag) return qarca_elementTypeMismatch;
        return qarca_elementMalformed;  // not reached: a sound element of tag is taken
    }

    const uint8_t* begin_ = nullptr;
    const uint8_t* cursor_ = nullptr;
    const uint8_t* end_ = nullptr;
};

/** A reader over the elements of a whole archive, after its magic:
 *  qarca_bufferNotArchive (and out unchanged) without the magic. */
constexpr int32_t openArchive(const uint8_t* bytes, size_t size, Reader& out) noexcept {
    if (matchMagic(bytes, size) != kMagicSize) return qarca_bufferNotArchive;
    out = Reader(bytes + kMagicSize, size - kMagicSize);
    return 0;
}

// ---- for code that frames and checks elements itself --------------------
// (the library's own encoding, which moves bytes through the services and so
// cannot use the writers and Reader above whole)

/** The header at `at`, which must hold kHeaderSize bytes; nothing checked. */
constexpr Header getHeader(const uint8_t* at) noexcept {
    return {detail::load<uint32_t>(at), detail::load<uint32_t>(at + kLengthOffset)};
}

/** count fields of F, an integer or IEEE kind or an array kind, from p,
 *  which must hold them: a vector payload's items past its count, say. A
 *  move: out may overlap the bytes. */
template <class F>
constexpr void getRun(const uint8_t* p, typename F::Value* out, size_t count) noexcept {
    static_assert(F::kind == Kind::integer || F::kind == Kind::floating || F::kind == Kind::array);
    detail::loadRun(p, out, count);
}

}  // namespace dizarev::codec

#endif  // C++20
#endif  // DIZAREV_CODEC_HPP
