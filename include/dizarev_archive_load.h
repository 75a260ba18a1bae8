/** @file
 * dizarev: reading whole archives from memory and files.
 *
 * A qarca_archiveLoad is set over an archive's bytes (setBuffer,
 * assignFromSave, loadFilename), which test the magic and place it on the
 * first element. Elements are then taken from the front, as object views or
 * straight into values. The view has no end: the caller stops when the
 * position reaches the archive's size minus 4.
 *
 * Bytes from outside the program (files, networks, other programs) must be
 * verified with qarca_archiveLoad_verifyBuffer before they are walked: the
 * view trusts every length word it reads.
 */
#ifndef DIZAREV_ARCHIVE_LOAD_H
#define DIZAREV_ARCHIVE_LOAD_H

#include "dizarev_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- lifecycle and positions (always 0) ------------------------------- */

/** @{ */
/** Both addresses null. */
QARCA_API int32_t qarca_archiveLoad_construct(qarca_archiveLoad* view);
QARCA_API int32_t qarca_archiveLoad_destruct(qarca_archiveLoad* view);
/** @} */
/** A bookmark: begin null, cursor holding source's position. */
QARCA_API int32_t qarca_archiveLoad_constructCopy(qarca_archiveLoad* view, const qarca_archiveLoad* source);
/** view moves to source's position within view's own bytes. */
QARCA_API int32_t qarca_archiveLoad_assign(qarca_archiveLoad* view, const qarca_archiveLoad* source);
/** Bytes of elements already taken (cursor - begin). */
QARCA_API int32_t qarca_archiveLoad_getPosition(const qarca_archiveLoad* view, int32_t* position);

/* ---- setting the view ------------------------------------------------- */

/** Places the view on the first element of the archive at first; 0, or
 * qarca_bufferNotArchive with the view unchanged. The buffer must hold at
 * least 4 bytes; its size is not taken, so untrusted bytes are verified first. */
QARCA_API int32_t qarca_archiveLoad_setBuffer(qarca_archiveLoad* view, const uint8_t* first);
/** The same over a save archive's bytes; status of its begin query, or
 * qarca_saveBufferNotArchive (a save archive of fewer than 4 bytes is none),
 * after which the view must be set again before use. */
QARCA_API int32_t qarca_archiveLoad_assignFromSave(qarca_archiveLoad* view, const qarca_archiveSave* archive);
/** Reads the whole file at path (null-terminated UTF-16) into bytes and sets
 * the view over it; 0. qarca_fileOpenFailed (bytes and view untouched);
 * qarca_fileReadIncomplete when the file cannot be measured (not a regular
 * file: a directory, a pipe, a device; or 2 GiB or more; bytes and view
 * untouched) or delivers fewer bytes than measured (view untouched, bytes
 * hold what arrived, zero-filled to the measured size); a failure of the
 * vector (view untouched); or qarca_bufferNotArchive (bytes hold the file,
 * view untouched; a file of fewer than 4 bytes is none). A pipe is never
 * waited on. The file is closed again whatever the result. On Windows it is
 * opened sharing reading, writing and deletion, so that a load never stops
 * a store. */
QARCA_API int32_t qarca_archiveLoad_loadFilename(qarca_archiveLoad* view, qstd_vector8* bytes, const qarca_TCHAR* path);
/** loadFilename with a null-terminated narrow path, converted as
 * qarca_archiveSave_storeFilenameUtf8 converts it (on Windows, ill-formed
 * UTF-8 gives qarca_fileOpenFailed before any system call, bytes and view
 * untouched). Everything else as loadFilename. */
QARCA_API int32_t qarca_archiveLoad_loadFilenameUtf8(qarca_archiveLoad* view, qstd_vector8* bytes, const char* path);

/* ---- taking elements -------------------------------------------------- */

/** Sets element's begin and cursor on the next element and moves the view
 * past it by its length word; tests nothing; 0. */
QARCA_API int32_t qarca_archiveLoad_popFrontArchiveObjectLoad(qarca_archiveLoad* view, qarca_archiveObjectLoad* element);

/** @{ */
/** Each takes the next element and decodes it with the object view's by-value
 * loader of the same suffix, returning its status. The element is taken
 * before it is decoded: after a failed decode the view already stands past
 * it (keep a bookmark to try another type). */
QARCA_API int32_t qarca_archiveLoad_byValue_q_Bool(qarca_archiveLoad* view, q_Bool* value);
QARCA_API int32_t qarca_archiveLoad_byValue_q_Int16(qarca_archiveLoad* view, q_Int16* value);
QARCA_API int32_t qarca_archiveLoad_byValue_q_UInt16(qarca_archiveLoad* view, q_UInt16* value);
QARCA_API int32_t qarca_archiveLoad_byValue_q_UInt32(qarca_archiveLoad* view, q_UInt32* value);
QARCA_API int32_t qarca_archiveLoad_byValue_q_UInt8(qarca_archiveLoad* view, q_UInt8* value);
QARCA_API int32_t qarca_archiveLoad_byValue_double(qarca_archiveLoad* view, double* value);
QARCA_API int32_t qarca_archiveLoad_byValue_float(qarca_archiveLoad* view, float* value);
QARCA_API int32_t qarca_archiveLoad_byValue_qstd_pair32(qarca_archiveLoad* view, qstd_pair32* value);
QARCA_API int32_t qarca_archiveLoad_byValue_qstd_pairD(qarca_archiveLoad* view, qstd_pairD* value);
QARCA_API int32_t qarca_archiveLoad_byValue_qstd_rect32(qarca_archiveLoad* view, qstd_rect32* value);
QARCA_API int32_t qarca_archiveLoad_byValue_qstd_rectD(qarca_archiveLoad* view, qstd_rectD* value);
QARCA_API int32_t qarca_archiveLoad_byValue_qstd_span32(qarca_archiveLoad* view, qstd_span32* value);
QARCA_API int32_t qarca_archiveLoad_byValue_qstd_vector32s(qarca_archiveLoad* view, qstd_vector32s* value);
QARCA_API int32_t qarca_archiveLoad_byValue_qstd_vector8(qarca_archiveLoad* view, qstd_vector8* value);
QARCA_API int32_t qarca_archiveLoad_byValue_qstd_vectorChar32(qarca_archiveLoad* view, qstd_vectorChar32* value);
QARCA_API int32_t qarca_archiveLoad_byValue_qstd_vectord(qarca_archiveLoad* view, qstd_vectord* value);
/** @} */

/* ---- verification of untrusted bytes ---------------------------------- */

/** 0 when bytes[0..size) is a whole archive: the magic, then elements as
 * qarca_archiveObjectLoad_verifyElements accepts them. When it returns 0,
 * walking the elements with popFrontArchiveObjectLoad until the position
 * reaches size - 4, and calling any by-value loader on any of them, never
 * reads outside the bytes. Otherwise a failure: qarca_bufferNotArchive with
 * *badPosition 0 for a missing magic, qarca_elementMalformed with the
 * position (counted after the magic) of the first element at fault. */
QARCA_API int32_t qarca_archiveLoad_verifyBuffer(const uint8_t* bytes, int32_t size, int32_t* badPosition);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIZAREV_ARCHIVE_LOAD_H */
