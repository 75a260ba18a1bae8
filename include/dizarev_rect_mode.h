/** @file
 * dizarev: moving a rectangle through a caller's flat byte buffer.
 *
 * One call serves three passes of a caller that lays several values out in
 * one buffer: measure, store, load. The rectangle travels as a 28-byte mini
 * archive: the magic, then one by-value qstd_rect32 element.
 */
#ifndef DIZAREV_RECT_MODE_H
#define DIZAREV_RECT_MODE_H

#include "dizarev_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    qarca_archiveModeGetSize = 1, /**< add the mini archive's size to *byteCount; buffer may be null */
    qarca_archiveModeStore = 2,   /**< write the mini archive at buffer (28 bytes of room) */
    qarca_archiveModeLoad = 3     /**< read the mini archive at buffer into *rect */
};

/** On success *byteCount grows by the bytes measured, written or read (in
 * mode 3, the element's length word plus 4); on failure it is unchanged.
 * qarca_failure when a pointer the mode needs is null; in mode 3
 * qarca_modeBufferNotArchive when buffer lacks the magic, or the element
 * loader's failure. Any other mode does nothing and returns 0. Mode 3 reads
 * the element that buffer holds without a bound: pass only whole mini
 * archives. */
QARCA_API int32_t qarca_archiveMode_qstd_rect32(qstd_rect32* rect, int32_t mode, uint8_t* buffer, int32_t* byteCount);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIZAREV_RECT_MODE_H */
