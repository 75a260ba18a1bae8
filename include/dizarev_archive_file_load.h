/** @file
 * dizarev: reading archive files of any size, one element at a time.
 *
 * A qarca_archiveFileLoad reads an archive from a file, a pipe or any other
 * stream, in memory bounded by a fixed buffer (1 MiB) plus the largest
 * element: the file itself has no bound, only each element stays below
 * 2 GiB. The buffer grows to a large element at once where a regular file
 * holds its bytes; from a stream it doubles as the bytes arrive (a large
 * element may then take half as much again while it grows), so that a
 * length word alone never costs memory that the bytes do not back. The magic
 * is tested when it is opened; each element is then verified as
 * qarca_archiveLoad_verifyBuffer verifies the elements of an archive in
 * memory before it is handed out, so the object view it gives may be walked
 * and loaded at once. Positions are 64-bit and count, as the views of whole
 * archives count them, from the first element (a position plus 4 is the
 * element's offset from the magic).
 *
 * The caller provides the handle's storage; construct it before any other
 * call and destruct it once.
 */
#ifndef DIZAREV_ARCHIVE_FILE_LOAD_H
#define DIZAREV_ARCHIVE_FILE_LOAD_H

#include "dizarev_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A file or stream as the platform opens it: a descriptor on POSIX, a HANDLE
 * on Windows. */
#if defined(_WIN32)
typedef void* qarca_nativeFile;
#else
typedef int qarca_nativeFile;
#endif

/** A reader of an archive file. Its fields are the library's: read none. */
typedef struct qarca_archiveFileLoad {
    int64_t bufferOffset; /**< position of buffer[0], counted from the first element */
    int64_t capacity;     /**< bytes of buffer */
    int64_t taken;        /**< bytes of buffer already handed out */
    int64_t filled;       /**< bytes of buffer that hold the file's bytes */
    int64_t fileSize;     /**< a regular file's measured size, -1 for a stream */
    uint8_t* buffer;      /**< null until the first open */
    intptr_t file;        /**< the descriptor or HANDLE read, -1 when none */
    int32_t owned;        /**< nonzero: opened by the reader, closed with it */
    int32_t status;       /**< 0 while reading; else what every take returns again */
} qarca_archiveFileLoad;

/* ---- lifecycle -------------------------------------------------------- */

/** A reader with nothing open; 0. */
QARCA_API int32_t qarca_archiveFileLoad_construct(qarca_archiveFileLoad* reader);
/** Closes a file the reader opened (never one it was given) and releases its
 * buffer; 0. */
QARCA_API int32_t qarca_archiveFileLoad_destruct(qarca_archiveFileLoad* reader);

/* ---- opening ---------------------------------------------------------- */

/** Opens the file at path (null-terminated UTF-16) and reads its magic; the
 * reader closes it again when it is opened anew or destructed. Whatever the
 * reader had open before is closed first. 0, with the reader on the first
 * element. qarca_fileOpenFailed (nothing open); qarca_bufferNotArchive when
 * the file begins otherwise or ends within the magic, qarca_fileReadIncomplete
 * when a read fails, or a failure of the memory service: the file closed
 * again. A FIFO or a device is read as a stream, each read waiting for bytes
 * as a read of the system waits; opening one never waits for a writer. On
 * Windows the file is opened sharing reading, writing and deletion. */
QARCA_API int32_t qarca_archiveFileLoad_openFilename(qarca_archiveFileLoad* reader, const qarca_TCHAR* path);
/** openFilename with a null-terminated narrow path, converted as
 * qarca_archiveLoad_loadFilenameUtf8 converts it. */
QARCA_API int32_t qarca_archiveFileLoad_openFilenameUtf8(qarca_archiveFileLoad* reader, const char* path);
/** The same over a file or pipe already open for reading, read from where it
 * stands; the reader never closes it, and the caller keeps it open until the
 * reader is opened anew or destructed. A descriptor in non-blocking mode
 * that has no bytes ready fails the read (qarca_fileReadIncomplete). */
QARCA_API int32_t qarca_archiveFileLoad_openFile(qarca_archiveFileLoad* reader, qarca_nativeFile file);

/* ---- taking elements -------------------------------------------------- */

/** Reads and verifies the next element and sets element's begin and cursor on
 * it; *position (when position is not null) receives its position. The
 * bytes stay valid until the next take, open or destruct. 0. At the end of
 * the file after a whole element, qarca_endOfData with *position at the end.
 * qarca_elementMalformed with the element's position when the file ends
 * inside it, its length word is below 8 or 2 GiB or more, or its payload is
 * not whole for its type (as verifyBuffer refuses it); qarca_fileReadIncomplete
 * when a read fails (errno, or GetLastError, as it left them), with the
 * position of the element being read; a failure of the memory service.
 * After any status other than 0, every later take returns it again, with the
 * same position. A reader with nothing open gives qarca_fileOpenFailed. */
QARCA_API int32_t qarca_archiveFileLoad_popFrontArchiveObjectLoad(qarca_archiveFileLoad* reader,
                                                                  qarca_archiveObjectLoad* element,
                                                                  int64_t* position);
/** The bytes read but not taken, from the next element on (*first null
 * when there are none); 0. After qarca_elementMalformed they are those of the
 * element at fault that were read: the whole of an element the verifier
 * refused, all that the file held of one it ends inside, the first bytes of
 * one whose length word is 2 GiB or more; after qarca_bufferNotArchive at
 * open, what the file began with. Valid until the next open, take or
 * destruct. */
QARCA_API int32_t qarca_archiveFileLoad_getUntaken(const qarca_archiveFileLoad* reader, const uint8_t** first,
                                                   int64_t* count);
/** The position of the next element to take: bytes of elements taken so
 * far; 0. */
QARCA_API int32_t qarca_archiveFileLoad_getPosition(const qarca_archiveFileLoad* reader, int64_t* position);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIZAREV_ARCHIVE_FILE_LOAD_H */
