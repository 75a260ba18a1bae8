/** @file
 *  Calls of the C interface with bool as q_Bool, Result filling, int32 counts,
 *  the element header's words, the vector traits by element type. Part of the
 *  C++ face (dizarev.hpp). */
#ifndef DIZAREV_DETAIL_CALLS_HPP
#define DIZAREV_DETAIL_CALLS_HPP

#include "../codec.hpp"
#include "../types.hpp"
#include "macro_scope.hpp"

namespace dizarev {

namespace detail {

template <class V>
using VectorElement = std::remove_cv_t<std::remove_pointer_t<Pointee<1, VectorTraits<V>::getBeginConst>>>;

/** The stand-in vector of each element type. */
template <class E>
struct VectorOf {};
template <class V>
struct VectorEntry {
    using type = V;
};
template <>
struct VectorOf<VectorElement<qstd_vector8>> : VectorEntry<qstd_vector8> {};
template <>
struct VectorOf<VectorElement<qstd_vector32s>> : VectorEntry<qstd_vector32s> {};
template <>
struct VectorOf<VectorElement<qstd_vectorChar32>> : VectorEntry<qstd_vectorChar32> {};
template <>
struct VectorOf<VectorElement<qstd_vectord>> : VectorEntry<qstd_vectord> {};

template <class T>
concept CVector = requires { VectorTraits<T>::construct; };

/** A contiguous run of a vector's elements: std::vector, std::span, std::array. */
template <class R>
concept VectorRange = std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
                      requires { typename VectorOf<std::remove_cv_t<std::ranges::range_value_t<R>>>::type; };

template <class R>
concept ArrayRange = std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
                     requires { ArrayFieldTraits<std::remove_cv_t<std::ranges::range_value_t<R>>>::save; };

/** bool travels as q_Bool; every other value is passed as it is. */
template <class T, class Handle, class Function>
int32_t saveValue(Function function, Handle* handle, const T& value) noexcept {
    if constexpr (std::is_same_v<T, bool>) {
        const q_Bool stored = value ? 1 : 0;
        return function(handle, &stored);
    } else {
        return function(handle, &value);
    }
}

/** A value filled in by fill(value), or its failure. */
template <class T, class Fill>
Result<T> produce(Fill fill) {
    T value{};
    Status status = fill(value);
    if (!status) return status;
    return Result<T>(std::move(value), std::move(status));
}

/** The C interface counts in int32; a longer run is refused before any call. */
inline std::optional<int32_t> count32(size_t count) noexcept {
    if (count > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    return static_cast<int32_t>(count);
}

// ---- the element header, as the format lays it out -------------------------------

/** An element's header: the tag word (tag in the low 15 bits, bit 15 the
 *  reference bit, bit 31 set by the by-value writers), then the length word
 *  (the whole element, header included), both little-endian: the codec's
 *  constants. */
using codec::kByValueBit;
using codec::kHeaderSize;
using codec::kReferenceBit;
using codec::kTagMask;

/** The little-endian 32-bit word at bytes. */
inline uint32_t word(const uint8_t* bytes) noexcept {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
/** The bytes left between cursor and end (none for an empty view). */
inline size_t left(const uint8_t* cursor, const uint8_t* end) noexcept {
    return cursor == nullptr || end <= cursor ? 0 : static_cast<size_t>(end - cursor);
}

}  // namespace detail

}  // namespace dizarev

#include "macro_unscope.hpp"
#endif  // DIZAREV_DETAIL_CALLS_HPP
