/** @file
 * dizarev: whole archives in memory, and storing them to files.
 *
 * A qarca_archiveSave holds the archive magic (15 DA A3 BA) followed by whole
 * elements back to back. Its sizes include the 4 magic bytes. Fill it by
 * appending object save buffers, or with the by-value saves. The archive
 * receives only whole elements: a by-value save writes its element straight
 * onto the archive's end where the archive has room for it (taking back what
 * it wrote should the rest fail), and otherwise builds it in a temporary that
 * is appended only when it is whole. Either way a failed by-value save leaves
 * the archive as it was.
 */
#ifndef DIZAREV_ARCHIVE_SAVE_H
#define DIZAREV_ARCHIVE_SAVE_H

#include "dizarev_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** An archive of the 4 magic bytes. Status of the fourth push; when a push
 * fails, its status, with the vector released again. */
QARCA_API int32_t qarca_archiveSave_construct(qarca_archiveSave* archive);
/** A copy of source; on a failed copy the archive is left destructed. */
QARCA_API int32_t qarca_archiveSave_constructCopy(qarca_archiveSave* archive, const qarca_archiveSave* source);
/** archive's bytes become a copy of source's (assigning to itself changes nothing). */
QARCA_API int32_t qarca_archiveSave_assign(qarca_archiveSave* archive, const qarca_archiveSave* source);
/** Releases the bytes. Status of the vector's destruct. */
QARCA_API int32_t qarca_archiveSave_destruct(qarca_archiveSave* archive);
/** Appends all bytes of object at the end; object is unchanged. */
QARCA_API int32_t qarca_archiveSave_appendObject(qarca_archiveSave* archive, const qarca_archiveObjectSave* object);
/** @{ */
/** The address of the first byte (valid until the archive next changes) and
 * the size, magic included. Status of the size query. */
QARCA_API int32_t qarca_archiveSave_getBuffer(const qarca_archiveSave* archive, const uint8_t** first, int32_t* size);
QARCA_API int32_t qarca_archiveSave_getSize(const qarca_archiveSave* archive, int32_t* size);
/** @} */
/** Writes the whole archive to the file at path (null-terminated UTF-16).
 *
 * Stores to one path, from any threads and processes, take effect one after
 * another: at every moment the path holds one whole archive (or the old
 * content); a store that returns success had its archive at the path; and
 * the archive the path keeps is that of a store that completed its exchange
 * of names, never that of a store that failed before it. A store never
 * writes into, cuts or removes a file it did not open: when the name no
 * longer holds the file it opened (another store's archive, or any file or
 * directory someone put there), it opens the path again and tries once more
 * with the archive already written, 8 tries in all, then fails
 * (qarca_fileWriteIncomplete) with the name holding that other file as it
 * is and no temporary left. A store that is killed may leave its temporary
 * ("<name>.<hex digits>.tmp") behind, never a cut file at the name.
 *
 * The path is opened as fopen(path, "wb") opens it, so the system alone
 * decides whether the caller may write there: symbolic links are followed,
 * with the checks the kernel makes for any write, and a missing file is
 * created with the mode and default ACL that fopen would give it. A file
 * under a lease is waited for, as fopen waits. That file, and no other, then
 * receives the archive in one of two ways, chosen by what the file and its
 * directory are, never by a failure that passes:
 *
 * - Replaced whole: the archive goes to a temporary beside the file
 *   ("<name>.<hex digits>.tmp") that is given the file's owner, group, mode,
 *   ACLs, every extended attribute the caller can list and its inode flags
 *   (chattr's S, A, d, c, C and the like), checked to have them, synced, and
 *   exchanged with the file's name in one step. The name holds the old
 *   content (empty for a file this call created) or the new archive, whole,
 *   at every moment, also across a crash (which may leave the temporary
 *   behind, holding the old content or part of the new). Links leading to
 *   the file stay links. Right after the exchange the owner, group, mode,
 *   ACLs, attributes and flags are read again from the old file and given to
 *   the new one, rights taken away before any are given, so that a chmod, a
 *   chown, an ACL change or an attribute made while the store runs is kept;
 *   one made between the exchange and that read, to a file that no longer
 *   holds the name, is not, and for that moment the new file has what the
 *   old one had when the store opened it. A hard link made to the file while
 *   the store runs gets the archive too: the old file is then written in
 *   place, as fopen would write it, and the name gets the new file.
 *   Extended attributes the caller cannot list (the trusted namespace, for
 *   a caller without CAP_SYS_ADMIN) cannot be told apart from none, and the
 *   new file lacks them. From the look at the name to the removal of the old
 *   file, stores of this library to names in one directory take turns (an
 *   flock on the directory, on file systems that keep such locks); a store
 *   that cannot have its turn within about 2 seconds (another process holds
 *   that lock) fails with the file as it was.
 *   What held the old file keeps the old file, which no longer has the name:
 *   fcntl and flock locks on it no longer guard the path, a writer that holds
 *   it open (O_APPEND or not) writes its later bytes to it, not to the
 *   archive, and a shared mapping of it keeps the old bytes.
 * - Written in place, as fopen and fwrite would write it, exactly when:
 *   - the file is no regular file (a device, or a FIFO; one without a
 *     reader is refused, not waited for);
 *   - the path's last component reaches it through a descriptor
 *     (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/PID/fd/N, or a link to
 *     one), so that the descriptor's holder gets the archive (on kernels
 *     without openat2, any path under /dev or /proc is taken for one); a
 *     directory reached through such a link (/proc/self/cwd/x, /dev/fd/N/x
 *     with N a directory) is a directory like any other;
 *   - it has other hard links, set-user-ID or set-group-ID bits or file
 *     capabilities (which the system then clears as for any write), or an
 *     inode flag no new file can be given (data journalling, say), when it
 *     is opened or when the exchange is made;
 *   - the caller cannot give a new file its owner (another user's file
 *     written by an ordinary user, root in a user namespace or on a file
 *     system that squashes root), or the system refuses to give the new file
 *     an attribute, flag or mode the old one has (EPERM, EACCES, EINVAL,
 *     ENOTSUP), or sets one otherwise than given (twice: a value that
 *     changes while it is copied is copied again);
 *   - its directory is append-only or immutable, cannot be opened (a 0733
 *     drop box) or searched, or refuses the temporary (EACCES, EPERM, EROFS:
 *     a 0555 directory, a read-only mount);
 *   - a file is mounted on its name (a bind mount of one file), which no
 *     rename can move (on kernels before 5.8, which cannot say so, only when
 *     it comes from another file system; else the store fails);
 *   - the file system cannot exchange two names (EINVAL, ENOSYS, EXDEV).
 *   The file keeps its inode, and so its names, owner, ACLs and attributes;
 *   it is cut to nothing and rewritten, so a failure or crash part way
 *   leaves it holding part of the archive, and a load meanwhile may find
 *   part of it.
 *
 * Any other failure of a store that replaces the file (no memory, no
 * descriptor, no space or quota, an I/O error, a busy file, a failed
 * exchange) returns qarca_fileWriteIncomplete with the file exactly as it
 * was, the temporary removed and no descriptor left open (but for one case:
 * having put back a file that someone renamed to the name after the check,
 * a store that then cannot look whether the temporary's name holds its own
 * file again leaves that name alone).
 *
 * The bytes are synced to the disk before success is returned (pipes and
 * character devices, which cannot be synced, excepted).
 * qarca_fileOpenFailed when the path cannot be opened as fopen would fail
 * (no such directory, no permission, a directory, a FIFO without a reader,
 * a path that is not valid UTF-16); nothing is created then.
 * qarca_fileWriteIncomplete when the archive is larger than the process's
 * file-size limit (refused before anything is created or written, since a
 * write past it would raise SIGXFSZ), or when a call fails as above; a file
 * written in place may then hold part of the archive. Reported also when
 * the exchange is done but the old file cannot be removed (it stays under
 * the temporary's name), the directory cannot be synced, or a link made
 * meanwhile cannot be written whole: the path then holds the new archive.
 * On success the status of the size query.
 *
 * On Windows the same rules hold in its terms. An existing file is opened as
 * _wfopen(path, L"wb") opens it, so a read-only file, a directory, one the
 * ACL keeps the caller from writing and one held by a process that does not
 * share writing are refused. A missing file is written as a temporary and
 * named only once whole, and only while the name is still free, so a failure
 * leaves nothing. A file replaced whole has the archive written to the
 * temporary first; then, in the name's turn (a named mutex per directory and
 * name that this library's stores in the session share, waited for at most
 * 30 seconds, then the store fails; free at once when its holder dies), the
 * name is opened again, and only if it still holds the opened file does the
 * temporary get that file's attributes, creation time, owner and DACL as
 * they are then, and take the name at once in one rename; a change made to
 * the file after that look, in the microseconds before the rename, is not
 * kept, and a file that another program puts at the name in that moment is
 * replaced. Each new try after the name was found taken writes its temporary
 * afresh. The rename has POSIX semantics where the system has them (NTFS
 * since Windows 10 1809): it takes the name also while processes that share
 * deletion hold the old file (qarca_archiveLoad_loadFilename does), which go
 * on reading the old bytes. Elsewhere (Wine, FAT, older Windows), and while
 * a process that does not share deletion holds the old file, the rename is
 * tried again for a moment and then fails (qarca_fileWriteIncomplete) with
 * the file as it was; no swap that leaves the name empty for a moment
 * (ReplaceFileW) is used. What held the old file keeps the old file: a
 * byte-range lock on it no longer guards the name, and a process that holds
 * it open sharing its deletion reads, writes and maps the old bytes. Written
 * in place exactly when: a device (NUL, a pipe), a file with other hard
 * links (when it is opened, or when it is looked at again: a link made while
 * the store runs gets the archive too), a dangling symbolic link (its target
 * is created), a file whose security the caller may not read, whose owner a
 * new file would not have or whose DACL or attributes a new file cannot be
 * given (access denied), and a file in a directory the caller may not create
 * in; but for devices and dangling links, in the name's turn and only while
 * the name still holds the opened file. Any other failure (a full disk, no
 * handle or memory left, a failed rename) fails the store with the file as
 * it was and no temporary left. Windows has no file-size limit to check
 * first. */
QARCA_API int32_t qarca_archiveSave_storeFilename(const qarca_archiveSave* archive, const qarca_TCHAR* path);
/** storeFilename with a null-terminated narrow path, such as a C program's
 * argv[1]: on POSIX the bytes as given, as fopen takes them; on Windows
 * UTF-8, converted to UTF-16 (ill-formed UTF-8 is refused with
 * qarca_fileOpenFailed before any system call). Everything else, statuses
 * included, as storeFilename. Windows gives main() its arguments in the ANSI
 * code page, which is UTF-8 only where the program's manifest makes it so;
 * elsewhere take them from wmain() and use storeFilename. */
QARCA_API int32_t qarca_archiveSave_storeFilenameUtf8(const qarca_archiveSave* archive, const char* path);

/** @{ */
/** Each appends one by-value element holding *value, exactly as the object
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
/** @} */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIZAREV_ARCHIVE_SAVE_H */
