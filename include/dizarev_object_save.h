/** @file
 * dizarev: the object save buffer.
 *
 * A qarca_archiveObjectSave collects the encoded form of one object: whole
 * elements (the by-value saves), raw fields (the pushBack primitives) and
 * headers of the caller's own element types (writePreamble). Everything is
 * appended at the end, little-endian on every host.
 *
 * Statuses: a failure is the failing service's status, unchanged, and stops
 * the operation; bytes already appended stay (no rollback). On success the
 * status is that of the last service call the operation made (noted below).
 */
#ifndef DIZAREV_OBJECT_SAVE_H
#define DIZAREV_OBJECT_SAVE_H

#include "dizarev_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- lifecycle -------------------------------------------------------- */

/** An empty buffer. Status of the vector's construct. */
QARCA_API int32_t qarca_archiveObjectSave_construct(qarca_archiveObjectSave* buffer);
/** A buffer holding a copy of source's bytes; on a failed copy the buffer is
 * left destructed. Status of the copy (0 when source is buffer). */
QARCA_API int32_t qarca_archiveObjectSave_constructCopy(qarca_archiveObjectSave* buffer,
                                                        const qarca_archiveObjectSave* source);
/** Replaces buffer's bytes with a copy of source's; 0 and nothing done when
 * source is buffer. Status of the vector's assign.
 *
 * Reusing a buffer: to build object after object in one buffer, empty it
 * before each by assigning it an empty buffer (one constructed once and left
 * empty). With the bundled rodave that keeps the buffer's storage, however
 * dizarev is built: once the buffer has held the largest object, no save
 * into it allocates, and only destruct releases the storage. Built with
 * DIZAREV_INLINE_SERVICES=OFF over another build of the family's libraries,
 * the assign empties the buffer all the same; whether its storage stays is
 * up to that library's vector assign. */
QARCA_API int32_t qarca_archiveObjectSave_assign(qarca_archiveObjectSave* buffer,
                                                 const qarca_archiveObjectSave* source);
/** Releases the bytes. Status of the vector's destruct. */
QARCA_API int32_t qarca_archiveObjectSave_destruct(qarca_archiveObjectSave* buffer);

/** Appends an element header: the preamble word (tag, with bit 31 set when flag
 * is nonzero; all 32 bits of tag are written) and a length word of 0, which
 * the caller sets once its payload is complete. */
QARCA_API int32_t qarca_archiveObjectSave_writePreamble(qarca_archiveObjectSave* buffer, int32_t flag, uint32_t tag);

/** Closes an element the caller framed with writePreamble: sets the length
 * word of the element whose header starts at byte offset elementStart of the
 * buffer to (buffer size - elementStart), little-endian. Note the buffer's
 * size before writePreamble and pass it here once the payload is complete;
 * elements may nest, each closed after the ones inside it.
 * qarca_failure, with nothing changed, when elementStart is negative or
 * fewer than 8 bytes lie between it and the end. On success the status of
 * the size query. */
QARCA_API int32_t qarca_archiveObjectSave_closeElement(qarca_archiveObjectSave* buffer, int32_t elementStart);

/* ---- raw fields (no header) ------------------------------------------- */

/** @{ */
/** One append per byte, least significant first; status of the last append. */
QARCA_API int32_t qarca_archiveObjectSave_pushBack_q_Int8(qarca_archiveObjectSave* buffer, const q_Int8* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_q_UInt8(qarca_archiveObjectSave* buffer, const q_UInt8* value);
/** One byte: 01 for any nonzero integer, else 00. */
QARCA_API int32_t qarca_archiveObjectSave_pushBack_q_Bool(qarca_archiveObjectSave* buffer, const q_Bool* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_q_Int16(qarca_archiveObjectSave* buffer, const q_Int16* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_q_UInt16(qarca_archiveObjectSave* buffer, const q_UInt16* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_TCHAR(qarca_archiveObjectSave* buffer, const qarca_TCHAR* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_q_Int32(qarca_archiveObjectSave* buffer, const q_Int32* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_q_UInt32(qarca_archiveObjectSave* buffer, const q_UInt32* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_q_Char32(qarca_archiveObjectSave* buffer, const q_Char32* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_q_UInt64(qarca_archiveObjectSave* buffer, const q_UInt64* value);
/** @} */
/** @{ */
/** The IEEE 754 bytes, moved through qsys_memory_copy first: a failed copy
 * appends nothing. */
QARCA_API int32_t qarca_archiveObjectSave_pushBack_float(qarca_archiveObjectSave* buffer, const float* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_double(qarca_archiveObjectSave* buffer, const double* value);
/** @} */
/** count bytes in one insertion; no count is written. 0 and nothing appended
 * when count <= 0. Status of the insertion. */
QARCA_API int32_t qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(qarca_archiveObjectSave* buffer,
                                                                       const q_UInt8* values, int32_t count);
/** 2 * count bytes: one resize, then written in place; no count is written.
 * 0 and nothing appended when count <= 0. Status of the begin query after
 * the resize; if that fails, the buffer keeps its new size. */
QARCA_API int32_t qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(qarca_archiveObjectSave* buffer,
                                                                        const q_UInt16* values, int32_t count);
/** @{ */
/** Member by member in memory order; stops at the first failing member. */
QARCA_API int32_t qarca_archiveObjectSave_pushBack_qstd_pair32(qarca_archiveObjectSave* buffer, const qstd_pair32* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_qstd_span32(qarca_archiveObjectSave* buffer, const qstd_span32* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_qstd_rect32(qarca_archiveObjectSave* buffer, const qstd_rect32* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_qstd_pairD(qarca_archiveObjectSave* buffer, const qstd_pairD* value);
QARCA_API int32_t qarca_archiveObjectSave_pushBack_qstd_rectD(qarca_archiveObjectSave* buffer, const qstd_rectD* value);
/** @} */

/* ---- whole elements (by value) ---------------------------------------- */

/** @{ */
/** Each appends one element: header (by-value bit set), payload, and then its
 * length word set in place. On success the status of the final size query of
 * the buffer. A failure leaves what was appended: part of the header, or the
 * header with length word 0 and part of the payload. The buffer must stay
 * below 2^31 bytes. A vector source must not be the buffer itself. */
QARCA_API int32_t qarca_archiveObjectSave_byValue_q_UInt8(qarca_archiveObjectSave* buffer, const q_UInt8* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_q_Int16(qarca_archiveObjectSave* buffer, const q_Int16* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_q_UInt16(qarca_archiveObjectSave* buffer, const q_UInt16* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_q_UInt32(qarca_archiveObjectSave* buffer, const q_UInt32* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_float(qarca_archiveObjectSave* buffer, const float* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_double(qarca_archiveObjectSave* buffer, const double* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_q_Bool(qarca_archiveObjectSave* buffer, const q_Bool* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_qstd_rect32(qarca_archiveObjectSave* buffer, const qstd_rect32* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_qstd_pair32(qarca_archiveObjectSave* buffer, const qstd_pair32* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_qstd_span32(qarca_archiveObjectSave* buffer, const qstd_span32* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_qstd_rectD(qarca_archiveObjectSave* buffer, const qstd_rectD* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_qstd_pairD(qarca_archiveObjectSave* buffer, const qstd_pairD* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_qstd_vector8(qarca_archiveObjectSave* buffer, const qstd_vector8* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_qstd_vector32s(qarca_archiveObjectSave* buffer,
                                                                 const qstd_vector32s* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_qstd_vectord(qarca_archiveObjectSave* buffer, const qstd_vectord* value);
QARCA_API int32_t qarca_archiveObjectSave_byValue_qstd_vectorChar32(qarca_archiveObjectSave* buffer,
                                                                    const qstd_vectorChar32* value);
/** @} */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIZAREV_OBJECT_SAVE_H */
