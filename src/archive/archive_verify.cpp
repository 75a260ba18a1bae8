// Verification of an untrusted whole archive, as the codec checks it: the
// magic, then its elements.
#include "dizarev/codec.hpp"
#include "dizarev_archive_load.h"

extern "C" int32_t qarca_archiveLoad_verifyBuffer(const uint8_t* bytes, int32_t size, int32_t* badPosition) {
    return dizarev::codec::verifyArchive(bytes, size, badPosition);
}
