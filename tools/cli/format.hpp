// The archive format as the public headers describe it: the magic, then
// elements of an 8-byte header (the preamble word: tag in bits 0 to 14, the
// reference bit 15, the by-value bit 31; then the length word) and a payload.
#pragma once

#include <array>
#include <cstdint>

namespace dizarev::cli::format {

inline constexpr std::array<uint8_t, 4> kMagic{0x15, 0xDA, 0xA3, 0xBA};
inline constexpr size_t kMagicSize = kMagic.size();
inline constexpr size_t kHeaderSize = 8;
inline constexpr uint32_t kByValueBit = 0x80000000u;
inline constexpr uint32_t kReferenceBit = 0x8000u;
inline constexpr uint32_t kTagMask = 0x7FFFu;
// The largest element; and, held whole in memory, the largest input pack
// reads and the largest archive it builds.
inline constexpr uint64_t kLargest = 0x7FFFFFFF;

}  // namespace dizarev::cli::format
