/** @file
 * dizarev: the object load view.
 *
 * A qarca_archiveObjectLoad reads raw fields and elements back from bytes the
 * caller owns, type for type as the object save buffer wrote them. The view
 * has no end: before reading bytes that came from outside the program, verify
 * them (qarca_archiveObjectLoad_verifyElements, qarca_archiveLoad_verifyBuffer).
 *
 * No failure undoes an earlier step: the cursor is not put back and the
 * output is not reset.
 */
#ifndef DIZAREV_OBJECT_LOAD_H
#define DIZAREV_OBJECT_LOAD_H

#include "dizarev_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- lifecycle (always 0) --------------------------------------------- */

/** @{ */
/** Both addresses null. */
QARCA_API int32_t qarca_archiveObjectLoad_construct(qarca_archiveObjectLoad* view);
QARCA_API int32_t qarca_archiveObjectLoad_destruct(qarca_archiveObjectLoad* view);
/** @} */
/** A bookmark: begin null, cursor holding source's read position (cursor -
 * begin). It addresses no bytes; carry it back with assign. */
QARCA_API int32_t qarca_archiveObjectLoad_constructCopy(qarca_archiveObjectLoad* view,
                                                        const qarca_archiveObjectLoad* source);
/** view's cursor becomes view's begin plus source's read position; nothing
 * when source is view. */
QARCA_API int32_t qarca_archiveObjectLoad_assign(qarca_archiveObjectLoad* view, const qarca_archiveObjectLoad* source);

/** Reads the 8-byte header at the cursor: isValue 1 when the reference bit
 * (bit 15) is clear, tag the low 15 bits, length the length word. Bits 16 to
 * 31 are ignored. Moves the cursor 8 bytes; tests nothing; 0. */
QARCA_API int32_t qarca_archiveObjectLoad_readPreamble(qarca_archiveObjectLoad* view, int32_t* isValue, int32_t* tag,
                                                       uint32_t* length);

/* ---- raw fields ------------------------------------------------------- */

/** @{ */
/** Integers: little-endian, any alignment; 0. 16-bit patterns are stored as
 * they come. q_Bool stores exactly 1 or 0 into the whole 32-bit output. */
QARCA_API int32_t qarca_archiveObjectLoad_popFront_q_Bool(qarca_archiveObjectLoad* view, q_Bool* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_q_Int8(qarca_archiveObjectLoad* view, q_Int8* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_q_UInt8(qarca_archiveObjectLoad* view, q_UInt8* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_q_Int16(qarca_archiveObjectLoad* view, q_Int16* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_q_UInt16(qarca_archiveObjectLoad* view, q_UInt16* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_TCHAR(qarca_archiveObjectLoad* view, qarca_TCHAR* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_q_Int32(qarca_archiveObjectLoad* view, q_Int32* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_q_UInt32(qarca_archiveObjectLoad* view, q_UInt32* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_q_Char32(qarca_archiveObjectLoad* view, q_Char32* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_q_UInt64(qarca_archiveObjectLoad* view, q_UInt64* value);
/** @} */
/** @{ */
/** The field bytes through qsys_memory_copy; status of the copy. The cursor
 * moves past the field even when the copy fails. */
QARCA_API int32_t qarca_archiveObjectLoad_popFront_float(qarca_archiveObjectLoad* view, float* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_double(qarca_archiveObjectLoad* view, double* value);
/** @} */
/** count bytes copied straight from the cursor; status of the copy, the
 * cursor moved only when it succeeded. 0 and nothing done when count < 1. */
QARCA_API int32_t qarca_archiveObjectLoad_popFront_q_UInt8ArrayNoSize_(qarca_archiveObjectLoad* view, q_UInt8* values,
                                                                       int32_t count);
/** count little-endian 16-bit values; 0. Nothing done when count < 1. */
QARCA_API int32_t qarca_archiveObjectLoad_popFront_q_UInt16ArrayNoSize_(qarca_archiveObjectLoad* view,
                                                                        q_UInt16* values, int32_t count);
/** @{ */
/** Member by member in memory order; stops at the first negative status
 * (only double members can fail) and otherwise returns the last one's. */
QARCA_API int32_t qarca_archiveObjectLoad_popFront_qstd_pair32(qarca_archiveObjectLoad* view, qstd_pair32* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_qstd_span32(qarca_archiveObjectLoad* view, qstd_span32* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_qstd_rect32(qarca_archiveObjectLoad* view, qstd_rect32* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_qstd_pairD(qarca_archiveObjectLoad* view, qstd_pairD* value);
QARCA_API int32_t qarca_archiveObjectLoad_popFront_qstd_rectD(qarca_archiveObjectLoad* view, qstd_rectD* value);
/** @} */

/* ---- whole elements (by value) ---------------------------------------- */

/** @{ */
/** Each reads the element at the cursor S: the header (the cursor is then at
 * S + 8), refuses a set reference bit (qarca_elementNotByValue) before a
 * different tag (qarca_elementTypeMismatch), decodes the payload in place and
 * leaves the cursor at S + the length word, skipping any bytes beyond the
 * payload. A failure while decoding returns at once, the cursor after the
 * field that failed. Vector loaders resize the caller's vector once to the
 * element's count (a negative count fails in the resize) and decode into its
 * storage; with a count of 0 they return the status of the begin query. */
QARCA_API int32_t qarca_archiveObjectLoad_byValue_q_UInt8(qarca_archiveObjectLoad* view, q_UInt8* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_q_Int16(qarca_archiveObjectLoad* view, q_Int16* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_q_UInt16(qarca_archiveObjectLoad* view, q_UInt16* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_q_UInt32(qarca_archiveObjectLoad* view, q_UInt32* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_float(qarca_archiveObjectLoad* view, float* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_double(qarca_archiveObjectLoad* view, double* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_q_Bool(qarca_archiveObjectLoad* view, q_Bool* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_qstd_rect32(qarca_archiveObjectLoad* view, qstd_rect32* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_qstd_pair32(qarca_archiveObjectLoad* view, qstd_pair32* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_qstd_span32(qarca_archiveObjectLoad* view, qstd_span32* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_qstd_rectD(qarca_archiveObjectLoad* view, qstd_rectD* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_qstd_pairD(qarca_archiveObjectLoad* view, qstd_pairD* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_qstd_vector8(qarca_archiveObjectLoad* view, qstd_vector8* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_qstd_vector32s(qarca_archiveObjectLoad* view, qstd_vector32s* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_qstd_vectord(qarca_archiveObjectLoad* view, qstd_vectord* value);
QARCA_API int32_t qarca_archiveObjectLoad_byValue_qstd_vectorChar32(qarca_archiveObjectLoad* view,
                                                                    qstd_vectorChar32* value);
/** @} */

/* ---- verification of untrusted bytes ---------------------------------- */

/** 0 when bytes[0..size) is a run of whole elements: each length word at least
 * 8 and within the bytes, and each by-value element of the library's sixteen
 * tags holding the payload its tag calls for (a vector count of at least 0 and
 * no more elements than its length word holds). Elements of other tags, and
 * elements with the reference bit set, are checked for their framing only.
 * When it returns 0, reading the elements one after another with the by-value
 * loaders never reads outside the bytes. Otherwise qarca_elementMalformed,
 * with the offset of the first element at fault in *badPosition. Allocates
 * nothing. */
QARCA_API int32_t qarca_archiveObjectLoad_verifyElements(const uint8_t* bytes, int32_t size, int32_t* badPosition);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIZAREV_OBJECT_LOAD_H */
