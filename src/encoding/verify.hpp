// Verification of untrusted element runs: after it accepts, the by-value
// loaders and the element walk never read outside the bytes.
#pragma once

#include <cstdint>

namespace dizarev::verify {

// 0, or qarca_elementMalformed with the offset of the first element at fault.
int32_t elements(const uint8_t* bytes, int32_t size, int32_t* badPosition);

}  // namespace dizarev::verify
