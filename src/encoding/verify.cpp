// Checks framing and, for the library's own tags, payload sizes, in one pass
// that reads each header once and allocates nothing.
#include "encoding/verify.hpp"

#include "dizarev_object_load.h"

namespace dizarev::verify {

int32_t elements(const uint8_t* bytes, int32_t size, int32_t* badPosition) {
    if (size < 0) {
        *badPosition = 0;
        return qarca_elementMalformed;
    }
    // The walk steps a pointer by each length word: the next header's
    // address is then one addition away from the load before it, the chain
    // that bounds this loop.
    const uint8_t* element = bytes;
    const uint8_t* const end = bytes + size;
    while (element != end) {
        const uint32_t length = wholeLength(element, static_cast<uint32_t>(end - element));
        if (length == 0) {
            *badPosition = static_cast<int32_t>(element - bytes);
            return qarca_elementMalformed;
        }
        element += length;
    }
    return 0;
}

}  // namespace dizarev::verify

extern "C" int32_t qarca_archiveObjectLoad_verifyElements(const uint8_t* bytes, int32_t size, int32_t* badPosition) {
    return dizarev::verify::elements(bytes, size, badPosition);
}
