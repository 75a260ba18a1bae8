/* dizarev: whole archives in memory, and storing them to files.
 *
 * A qarca_archiveSave holds the archive magic (15 DA A3 BA) followed by whole
 * elements back to back. Its sizes include the 4 magic bytes. Fill it by
 * appending object save buffers, or with the by-value saves, each of which
 * builds its element in a temporary and adds it only when it is whole.
 */
#ifndef DIZAREV_ARCHIVE_SAVE_H
#define DIZAREV_ARCHIVE_SAVE_H

#include "dizarev_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An archive of the 4 magic bytes. Status of the fourth push; when a push
 * fails, its status, with the vector released again. */
QARCA_API int32_t qarca_archiveSave_construct(qarca_archiveSave* archive);
/* A copy of source; on a failed copy the archive is left destructed. */
QARCA_API int32_t qarca_archiveSave_constructCopy(qarca_archiveSave* archive, const qarca_archiveSave* source);
/* archive's bytes become a copy of source's (assigning to itself changes nothing). */
QARCA_API int32_t qarca_archiveSave_assign(qarca_archiveSave* archive, const qarca_archiveSave* source);
QARCA_API int32_t qarca_archiveSave_destruct(qarca_archiveSave* archive);
/* Appends all bytes of object at the end; object is unchanged. */
QARCA_API int32_t qarca_archiveSave_appendObject(qarca_archiveSave* archive, const qarca_archiveObjectSave* object);
/* The address of the first byte (valid until the archive next changes) and
 * the size, magic included. Status of the size query. */
QARCA_API int32_t qarca_archiveSave_getBuffer(const qarca_archiveSave* archive, const uint8_t** first, int32_t* size);
QARCA_API int32_t qarca_archiveSave_getSize(const qarca_archiveSave* archive, int32_t* size);
/* Writes the whole archive to the file at path (null-terminated UTF-16),
 * replacing it. The archive goes to a temporary file beside the target
 * ("<name>.<hex digits>.tmp"), which is synced and then renamed over it: the
 * old content is replaced only once the new one is wholly on disk, so on any
 * failure the file at path is as it was and no temporary file remains (a
 * crash may leave one, never a part-written path). A path naming a symbolic
 * link replaces the file at the end of its chain (a dangling link creates
 * its target); the links stay. A replaced file keeps its permission bits
 * (and, for a privileged caller, its owner); a new one gets the mode fopen
 * would give it. Other hard links to a replaced file keep the old content.
 * qarca_fileOpenFailed when the file cannot be created (a missing directory,
 * a directory the caller cannot write, a path that is not valid UTF-16) or
 * is not to be replaced (not a regular file, or one the caller may not
 * write); qarca_fileWriteIncomplete when the bytes do not all reach the
 * disk, reported also when only the final sync of the directory fails,
 * though the path then holds the new archive. On success the status of the
 * size query. On Windows the same holds in its terms: the new file takes the
 * old one's attributes, creation time and access list; a read-only file is
 * not replaced (qarca_fileOpenFailed), nor is a dangling symbolic link; a
 * device (NUL) and a file with other hard links are written in place; a
 * reader that shares deletion (as qarca_archiveLoad_loadFilename does) does
 * not stop the swap, and one that does not makes it fail after a brief retry
 * (qarca_fileWriteIncomplete), the file as it was. */
QARCA_API int32_t qarca_archiveSave_storeFilename(const qarca_archiveSave* archive, const qarca_TCHAR* path);

/* Each appends one by-value element holding *value, exactly as the object
 * save buffer's by-value save of the same suffix writes it. Nothing is added
 * on failure. Status of the append. */
QARCA_API int32_t qarca_archiveSave_byValue_q_Bool(qarca_archiveSave* archive, const q_Bool* value);
QARCA_API int32_t qarca_archiveSave_byValue_q_Int16(qarca_archiveSave* archive, const q_Int16* value);
QARCA_API int32_t qarca_archiveSave_byValue_q_UInt16(qarca_archiveSave* archive, const q_UInt16* value);
QARCA_API int32_t qarca_archiveSave_byValue_q_UInt32(qarca_archiveSave* archive, const q_UInt32* value);
QARCA_API int32_t qarca_archiveSave_byValue_q_UInt8(qarca_archiveSave* archive, const q_UInt8* value);
QARCA_API int32_t qarca_archiveSave_byValue_double(qarca_archiveSave* archive, const double* value);
QARCA_API int32_t qarca_archiveSave_byValue_float(qarca_archiveSave* archive, const float* value);
QARCA_API int32_t qarca_archiveSave_byValue_qstd_pair32(qarca_archiveSave* archive, const qstd_pair32* value);
QARCA_API int32_t qarca_archiveSave_byValue_qstd_pairD(qarca_archiveSave* archive, const qstd_pairD* value);
QARCA_API int32_t qarca_archiveSave_byValue_qstd_rect32(qarca_archiveSave* archive, const qstd_rect32* value);
QARCA_API int32_t qarca_archiveSave_byValue_qstd_rectD(qarca_archiveSave* archive, const qstd_rectD* value);
QARCA_API int32_t qarca_archiveSave_byValue_qstd_span32(qarca_archiveSave* archive, const qstd_span32* value);
QARCA_API int32_t qarca_archiveSave_byValue_qstd_vector32s(qarca_archiveSave* archive, const qstd_vector32s* value);
QARCA_API int32_t qarca_archiveSave_byValue_qstd_vector8(qarca_archiveSave* archive, const qstd_vector8* value);
QARCA_API int32_t qarca_archiveSave_byValue_qstd_vectorChar32(qarca_archiveSave* archive,
                                                              const qstd_vectorChar32* value);
QARCA_API int32_t qarca_archiveSave_byValue_qstd_vectord(qarca_archiveSave* archive, const qstd_vectord* value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIZAREV_ARCHIVE_SAVE_H */
