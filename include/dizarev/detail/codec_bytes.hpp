/** @file
 *  dizarev codec, detail: little-endian integers and IEEE values at any
 *  address, on any host. Not for callers; include dizarev/codec.hpp. */
#ifndef DIZAREV_DETAIL_CODEC_BYTES_HPP
#define DIZAREV_DETAIL_CODEC_BYTES_HPP

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace dizarev::codec::detail {

/** The unsigned integer of T's size: the bits a field of T is moved as. */
template <class T>
using Bits = std::conditional_t<
    sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

/** T from the sizeof(T) bytes at p, least significant first. On a
 *  little-endian host one unaligned load (memcpy); elsewhere, and in constant
 *  evaluation, assembled by shifts. */
template <class T>
constexpr T load(const uint8_t* p) noexcept {
    using U = Bits<T>;
    static_assert(sizeof(U) == sizeof(T));
    U bits = 0;
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
        std::memcpy(&bits, p, sizeof bits);
    } else {
        for (size_t i = 0; i < sizeof(U); ++i) bits = static_cast<U>(bits | static_cast<U>(U{p[i]} << (8 * i)));
    }
    return std::bit_cast<T>(bits);
}

/** The sizeof(T) bytes of value at p, least significant first; returns the
 *  end. */
template <class T>
constexpr uint8_t* store(uint8_t* p, T value) noexcept {
    using U = Bits<T>;
    const U bits = std::bit_cast<U>(value);
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
        std::memcpy(p, &bits, sizeof bits);
    } else {
        for (size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    return p + sizeof(U);
}

/** n bytes from source to p (not overlapping). Runs of up to 64 bytes, the
 *  common short vector, are copied by fixed-size moves in place rather than
 *  by a call: a few overlapping 16-, 8- or 4-byte moves. */
inline void copyBytes(uint8_t* p, const uint8_t* source, size_t n) noexcept {
    if (n > 64) {
        std::memcpy(p, source, n);
    } else if (n >= 16) {
        for (size_t at = 0; at + 16 < n; at += 16) std::memcpy(p + at, source + at, 16);
        std::memcpy(p + n - 16, source + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(p, source, 8);
        std::memcpy(p + n - 8, source + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(p, source, 4);
        std::memcpy(p + n - 4, source + n - 4, 4);
    } else {
        for (size_t at = 0; at < n; ++at) p[at] = source[at];
    }
}

/** count values of T between their memory and the format: one copy where the
 *  two are the same bytes (a little-endian host, or single bytes). */
template <class T>
constexpr uint8_t* storeRun(uint8_t* p, const T* values, size_t count) noexcept {
    if (!std::is_constant_evaluated() && (std::endian::native == std::endian::little || sizeof(T) == 1)) {
        copyBytes(p, reinterpret_cast<const uint8_t*>(values), count * sizeof(T));
        return p + count * sizeof(T);
    }
    for (size_t i = 0; i < count; ++i) p = store(p, values[i]);
    return p;
}
template <class T>
constexpr void loadRun(const uint8_t* p, T* values, size_t count) noexcept {
    if (!std::is_constant_evaluated() && (std::endian::native == std::endian::little || sizeof(T) == 1)) {
        // A move: the destination may overlap the bytes (a byte vector
        // decoded over its own archive).
        if (count > 0) std::memmove(values, p, count * sizeof(T));
        return;
    }
    for (size_t i = 0; i < count; ++i) values[i] = load<T>(p + i * sizeof(T));
}

}  // namespace dizarev::codec::detail

#endif  // DIZAREV_DETAIL_CODEC_BYTES_HPP
