// Little-endian fields on any host, at any alignment.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace dizarev {

template <class T>
using Bits = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, char16_t>, uint16_t,
                                  std::conditional_t<std::is_same_v<T, char32_t>, uint32_t, T>>>;

// Assembled from single bytes by shifts: the compiler turns this into one
// load on little-endian hosts.
template <class T>
inline T loadLittleEndian(const uint8_t* bytes) {
    Bits<T> value = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) value = static_cast<Bits<T>>(value | (Bits<T>(bytes[i]) << (8 * i)));
    return static_cast<T>(value);
}

template <class T>
inline void storeLittleEndian(uint8_t* bytes, T value) {
    auto bits = static_cast<Bits<T>>(value);
    for (unsigned i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The bytes of a floating-point value between host order and the format's
// little-endian order, either way (a reversal undoes itself); nothing to do
// on a little-endian host.
template <size_t N>
inline void swapIfBigEndian(uint8_t (&bytes)[N]) {
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < N / 2; ++i) std::swap(bytes[i], bytes[N - 1 - i]);
    }
}

// Pointer moves by counts read from data: done in integers, so that a count
// that points outside the bytes is never pointer arithmetic the compiler may
// reason about.
inline const uint8_t* advance(const uint8_t* p, uintptr_t bytes) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) + bytes);
}

inline uintptr_t distance(const uint8_t* from, const uint8_t* to) {
    return reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from);
}

}  // namespace dizarev
