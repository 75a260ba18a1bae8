// The library's fast paths. Each does what the literal steps beside it do,
// with the same bytes, statuses and state, and is taken only where none of
// the service calls it leaves out could fail or be seen. The failure-injection
// build (QSTD_NO_INLINE: every service call out of line, counted and made to
// fail in turn) runs the literal steps only.
#pragma once

#include <bit>

#include "rodave.h"

namespace dizarev {

#ifdef QSTD_NO_INLINE
inline constexpr bool kFastPaths = false;
#else
inline constexpr bool kFastPaths = true;
#endif

// On a little-endian host an integer or IEEE field's bytes in the format are
// its bytes in memory, so whole runs of them move with one copy.
inline constexpr bool kFormatIsMemoryOrder = std::endian::native == std::endian::little;

}  // namespace dizarev
