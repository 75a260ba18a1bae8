// Verification of an untrusted whole archive: the magic, then its elements.
#include "archive/magic.hpp"
#include "dizarev_archive_load.h"
#include "encoding/verify.hpp"

namespace dizarev::archive {

static int32_t verifyBuffer(const uint8_t* bytes, int32_t size, int32_t* badPosition) {
    // The size is tested first, so a buffer of 3 bytes, or a negative size, is refused before any
    // byte is read.
    if (size < format::kMagicSize || matchMagic(bytes, size) != format::kMagicSize) {
        *badPosition = 0;
        return qarca_bufferNotArchive;
    }
    // Checking starts just past the magic, where setBuffer also begins a view; an archive of the
    // magic alone passes a size of 0.
    return verify::elements(bytes + format::kMagicSize, size - format::kMagicSize, badPosition);
}

}  // namespace dizarev::archive

extern "C" int32_t qarca_archiveLoad_verifyBuffer(const uint8_t* bytes, int32_t size, int32_t* badPosition) {
    return dizarev::archive::verifyBuffer(bytes, size, badPosition);
}
