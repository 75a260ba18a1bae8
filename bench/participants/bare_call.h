/* The bare exported call: the least that one exported function with one call
 * per value can cost. Each does nothing but the work of one q_UInt32 element:
 * append its 12 bytes to a byte vector of the stand-in's shape (growing it
 * geometrically with realloc), or check its header and read it. Built as a
 * shared library of its own, so every call crosses a library boundary as the
 * library's own calls do. */
#ifndef DIZAREV_BENCH_BARE_CALL_H
#define DIZAREV_BENCH_BARE_CALL_H

#include <stdint.h>

#include "dizarev_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BARE_API __attribute__((visibility("default")))

/* The vector starts as qstd_vector8_construct leaves it; its heap storage
 * comes from realloc and goes back with bare_release. */
BARE_API int32_t bare_appendUInt32(qstd_vector8* vector, const uint32_t* value);
BARE_API void bare_release(qstd_vector8* vector);
/* Tests the reference bit and the tag, reads the value, steps by the length word. */
BARE_API int32_t bare_loadUInt32(qarca_archiveLoad* view, uint32_t* value);

#ifdef __cplusplus
}
#endif

#endif
