/** @file
 *  The codec's types for the C++ face's types: the tagged type of an element
 *  value, the raw field kind of a field value, the run of an array field.
 *  Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_DETAIL_CODEC_TYPES_HPP
#define DIZAREV_DETAIL_CODEC_TYPES_HPP

#include "../codec.hpp"
#include "../types.hpp"

namespace dizarev {

namespace detail {

/** The codec's tagged type of an element type of the table (bool: q_Bool's;
 *  a stand-in vector: its vector type). */
template <class T>
using CodecElement = codec::ElementOfTag<ElementTraits<T>::tag>;

/** The codec's raw field kind of a raw field type of the table, by its name. */
template <class T, class List = codec::RawFields>
struct CodecFieldOf;
template <class T, class F, class... Rest>
struct CodecFieldOf<T, codec::TypeList<F, Rest...>>
    : std::conditional_t<F::name == std::string_view(FieldTraits<T>::name), std::type_identity<F>,
                         CodecFieldOf<T, codec::TypeList<Rest...>>> {};
template <class T>
using CodecField = typename CodecFieldOf<T>::type;

/** The codec's run of raw fields without a count, of bytes or 16-bit values. */
template <class E>
using CodecArray = std::conditional_t<sizeof(E) == 1, codec::UInt8Array, codec::UInt16Array>;

}  // namespace detail

}  // namespace dizarev

#endif  // DIZAREV_DETAIL_CODEC_TYPES_HPP
