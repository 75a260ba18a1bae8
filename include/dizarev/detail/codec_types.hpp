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
template <class T>
struct NamedAsField {
    template <class F>
    using Test = std::bool_constant<F::name == std::string_view(FieldTraits<T>::name)>;
};
template <class T>
using CodecField = typename codec::detail::FirstOf<NamedAsField<T>::template Test, codec::RawFields>::type;

/** The codec's run of raw fields without a count, of bytes or 16-bit values. */
template <class E>
using CodecArray = std::conditional_t<sizeof(E) == 1, codec::UInt8Array, codec::UInt16Array>;

}  // namespace detail

}  // namespace dizarev

#endif  // DIZAREV_DETAIL_CODEC_TYPES_HPP
