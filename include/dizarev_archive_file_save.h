/** @file
 * dizarev: writing archive files of any size, one element at a time.
 *
 * A qarca_archiveFileSave writes an archive to a file in memory bounded by a
 * fixed buffer (1 MiB) plus the largest element saved by value: the elements
 * gather in the buffer, which goes to the file with one write as it fills,
 * and an object save buffer larger than what the buffer has room for is
 * written straight from the caller's bytes. The file has no bound; each
 * element stays below 2 GiB.
 *
 * The file is reached exactly as qarca_archiveSave_storeFilename reaches it,
 * by the same code and by the same rules (see that function's comment): it
 * is opened when the writer is, and the road the store would take is taken
 * then, and told by qarca_archiveFileSave_getRoad:
 *   - qarca_fileRoadWhole: the elements go to a temporary beside the file,
 *     which takes the file's name at the commit, synced, with the store's
 *     promise: the name holds the old file or the new archive whole, never a
 *     part. Abandoned (or destructed without a commit, or failed), the
 *     temporary is removed and the old file stays exactly as it was.
 *   - qarca_fileRoadInPlace: the file is one the store writes in place (the
 *     store's list: other hard links, privileges the kernel strips, an owner
 *     or attribute a new file cannot be given, a directory that refuses the
 *     temporary...). It is cut to nothing at the open, as fopen's "wb" cuts
 *     it, and what is written is out at once: abandoned, it holds the magic
 *     and the elements that had gone out of the buffer by then (whole
 *     elements but after a failed write), and nothing can bring the old
 *     content back.
 *   - qarca_fileRoadStream: a pipe, a device or a file reached through a
 *     descriptor (/dev/stdout): the bytes that have gone out are the
 *     reader's; abandoned, the buffer's bytes are not written.
 *
 * On Windows, replaced whole, the file is not held open between the open and
 * the commit (its handle would stand in the way of other stores' renames):
 * the commit takes the store's turn, and a file that another store or
 * writer put at the name meanwhile is the one replaced, as long as it too
 * can be replaced whole (one regular file, one link, not read-only);
 * otherwise the commit fails (qarca_fileWriteIncomplete) with that file kept.
 * A file created by the writer takes its name only while the name is still
 * free.
 *
 * After any failure every later call returns the same status, the file
 * given up as an abandon gives it up. RLIMIT_FSIZE is checked before each
 * write (qarca_fileWriteIncomplete rather than SIGXFSZ), since the size is
 * not known up front. Sizes are 64-bit.
 *
 * The caller provides the handle's storage; construct it before any other
 * call and destruct it once. A handle is used by one thread at a time.
 */
#ifndef DIZAREV_ARCHIVE_FILE_SAVE_H
#define DIZAREV_ARCHIVE_FILE_SAVE_H

#include "dizarev_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The roads to a file, as qarca_archiveFileSave_getRoad tells them. */
enum {
    qarca_fileRoadNone = -1,   /**< nothing open */
    qarca_fileRoadWhole = 0,   /**< a temporary, taking the name whole at the commit */
    qarca_fileRoadInPlace = 1, /**< the file itself, cut at the open */
    qarca_fileRoadStream = 2   /**< a pipe, a device, a descriptor's file */
};

/** A writer of an archive file. Its fields are the library's: read none. */
typedef struct qarca_archiveFileSave {
    qarca_archiveSave pending; /**< bytes not yet written: the magic (until the first write), then elements */
    int64_t written;           /**< bytes written to the file so far */
    void* output;              /**< the open file, null when none */
    int32_t road;              /**< a qarca_fileRoad value */
    int32_t status;            /**< 0 while open; else what every later call returns */
} qarca_archiveFileSave;

/* ---- lifecycle -------------------------------------------------------- */

/** A writer with nothing open: 0, or a failure of the memory service (the
 * buffer is had at the first open). */
QARCA_API int32_t qarca_archiveFileSave_construct(qarca_archiveFileSave* writer);
/** Abandons what is open (as qarca_archiveFileSave_abandon) and releases the
 * buffer; the status of the release. */
QARCA_API int32_t qarca_archiveFileSave_destruct(qarca_archiveFileSave* writer);

/* ---- opening ---------------------------------------------------------- */

/** Opens the file at path (null-terminated UTF-16) as the store opens it and
 * takes its road; what was open before is abandoned first. 0, with the
 * magic waiting in the buffer. qarca_fileOpenFailed when the path cannot be
 * opened (as for the store: nothing is created), qarca_fileWriteIncomplete
 * when a call fails on the way (the old file as it was, nothing left), or a
 * failure of the memory service. */
QARCA_API int32_t qarca_archiveFileSave_openFilename(qarca_archiveFileSave* writer, const qarca_TCHAR* path);
/** openFilename with a null-terminated narrow path, converted as
 * qarca_archiveSave_storeFilenameUtf8 converts it. */
QARCA_API int32_t qarca_archiveFileSave_openFilenameUtf8(qarca_archiveFileSave* writer, const char* path);
/** The road the open file takes (a qarca_fileRoad value, qarca_fileRoadNone
 * when nothing is open); 0. */
QARCA_API int32_t qarca_archiveFileSave_getRoad(const qarca_archiveFileSave* writer, int32_t* road);

/* ---- appending -------------------------------------------------------- */

/** Appends the elements an object save buffer holds, as
 * qarca_archiveSave_appendObject appends them. 0, or a write's failure
 * (qarca_fileWriteIncomplete) or the memory service's; qarca_fileOpenFailed
 * when nothing is open. */
QARCA_API int32_t qarca_archiveFileSave_appendObject(qarca_archiveFileSave* writer,
                                                     const qarca_archiveObjectSave* object);

/** Appends the elements that bytes[0..size) holds (a run of elements
 * without magic, such as an object save buffer's bytes or an archive's
 * after its magic) exactly as qarca_archiveFileSave_appendObject appends an
 * object save buffer holding them: into the buffer, or, as large as the
 * buffer or larger, written straight from bytes. The bytes are taken as
 * they are, not verified. 0, or a status as appendObject's; qarca_failure,
 * with nothing changed, when size is negative (before anything else). */
QARCA_API int32_t qarca_archiveFileSave_appendElements(qarca_archiveFileSave* writer, const uint8_t* bytes,
                                                       int32_t size);

/** @{ */
/** Each appends one by-value element holding *value, exactly as
 * qarca_archiveSave's by-value save of the same suffix writes it. Statuses
 * as appendObject's. */
QARCA_API int32_t qarca_archiveFileSave_byValue_q_Bool(qarca_archiveFileSave* writer, const q_Bool* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_q_Int16(qarca_archiveFileSave* writer, const q_Int16* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_q_UInt16(qarca_archiveFileSave* writer, const q_UInt16* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_q_UInt32(qarca_archiveFileSave* writer, const q_UInt32* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_q_UInt8(qarca_archiveFileSave* writer, const q_UInt8* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_double(qarca_archiveFileSave* writer, const double* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_float(qarca_archiveFileSave* writer, const float* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_qstd_pair32(qarca_archiveFileSave* writer, const qstd_pair32* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_qstd_pairD(qarca_archiveFileSave* writer, const qstd_pairD* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_qstd_rect32(qarca_archiveFileSave* writer, const qstd_rect32* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_qstd_rectD(qarca_archiveFileSave* writer, const qstd_rectD* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_qstd_span32(qarca_archiveFileSave* writer, const qstd_span32* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_qstd_vector32s(qarca_archiveFileSave* writer,
                                                               const qstd_vector32s* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_qstd_vector8(qarca_archiveFileSave* writer, const qstd_vector8* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_qstd_vectorChar32(qarca_archiveFileSave* writer,
                                                                  const qstd_vectorChar32* value);
QARCA_API int32_t qarca_archiveFileSave_byValue_qstd_vectord(qarca_archiveFileSave* writer, const qstd_vectord* value);
/** @} */

/** The bytes written to the file so far plus those in the buffer: the size
 * the archive has once committed (after a commit, the size it had); 0, or
 * the failure of the buffer's size query. */
QARCA_API int32_t qarca_archiveFileSave_getSize(const qarca_archiveFileSave* writer, int64_t* size);

/* ---- ending ----------------------------------------------------------- */

/** Writes what the buffer holds and ends the file: on the whole road synced,
 * then the name exchanged, exactly as the store ends (0 with the new
 * archive at the name, or a failure with the old file as it was, the
 * temporary removed; the store's few cases that report a failure once the
 * name holds the new archive hold here too); in place or to a stream,
 * synced where the file can be, and closed. Nothing is open afterwards. A
 * failure of the memory service's release, the archive being in, is
 * reported too.
 * qarca_fileOpenFailed when nothing is open, or the status of an earlier
 * failure. */
QARCA_API int32_t qarca_archiveFileSave_commit(qarca_archiveFileSave* writer);
/** Gives the file up without writing the buffer: on the whole road the
 * temporary is removed and the old file stays as it was (should the system
 * refuse the removal, an I/O error say, the temporary stays beside it); in
 * place and to a stream, what has been written stays. Every descriptor is closed; nothing
 * is open afterwards. 0. */
QARCA_API int32_t qarca_archiveFileSave_abandon(qarca_archiveFileSave* writer);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIZAREV_ARCHIVE_FILE_SAVE_H */
