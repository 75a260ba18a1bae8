// The archive byte format: magic, element header and the bit layout of the
// preamble word. Everything is little-endian, with no alignment or padding.
#pragma once

#include <cstdint>

namespace dizarev::format {

inline constexpr uint8_t kMagic[4] = {0x15, 0xDA, 0xA3, 0xBA};
inline constexpr int32_t kMagicSize = 4;

// Element header: preamble word, then the length word (the whole element's
// size, header included).
inline constexpr int32_t kHeaderSize = 8;
inline constexpr int32_t kLengthOffset = 4;

// Written: bit 31 marks a by-value element. Read: only the low 16 bits count,
// bit 15 being the reference bit and bits 0 to 14 the type tag.
inline constexpr uint32_t kByValueBit = 0x80000000u;
inline constexpr uint32_t kReferenceBit = 0x8000u;
inline constexpr uint32_t kTagMask = 0x7FFFu;

}  // namespace dizarev::format
