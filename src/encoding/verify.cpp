// Verification of untrusted element runs, as the codec checks them: after it
// accepts, the by-value loaders and the element walk never read outside the
// bytes.
#include "dizarev/codec.hpp"
#include "dizarev_object_load.h"

extern "C" int32_t qarca_archiveObjectLoad_verifyElements(const uint8_t* bytes, int32_t size, int32_t* badPosition) {
    return dizarev::codec::verifyElements(bytes, size, badPosition);
}
