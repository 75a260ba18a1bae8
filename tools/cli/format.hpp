// The archive format as the codec (dizarev/codec.hpp) states it: the magic, then
// elements of an 8-byte header (the preamble word: tag in bits 0 to 14, the
// reference bit 15, the by-value bit 31; then the length word) and a payload.
#pragma once

#include <array>
#include <cstdint>

#include "dizarev/codec.hpp"

namespace dizarev::cli::format {

using codec::kByValueBit;
using codec::kMagic;
using codec::kReferenceBit;
using codec::kTagMask;
inline constexpr size_t kMagicSize = codec::kMagicSize;
inline constexpr size_t kHeaderSize = codec::kHeaderSize;
// The largest element; and, held whole in memory, the largest input pack
// reads and the largest archive it builds.
inline constexpr uint64_t kLargest = codec::kMaxSize;

}  // namespace dizarev::cli::format
