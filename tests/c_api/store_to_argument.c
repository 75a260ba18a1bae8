/* A C program that names its archive on the command line: stores to argv[1]
 * through the narrow path, loads it back through the same and checks the
 * bytes. Built against the installed package with either include form. */
#include <stdio.h>
#include <string.h>

#ifdef DIZAREV_PREFIXED_INCLUDE
#include <dizarev/dizarev.h>
#else
#include "dizarev.h"
#endif

/* Prints the library's name for the status and returns 1, which main passes on as the exit status;
   a wrong command line exits with 2 instead. */
static int fail(const char* what, int32_t status) {
    fprintf(stderr, "store_to_argument: %s: %s\n", what, qarca_statusName(status));
    return 1;
}

int main(int argc, char** argv) {
    qarca_archiveSave archive;
    qarca_archiveLoad view;
    qstd_vector8 file;
    const uint8_t* stored = NULL;
    const uint8_t* loaded = NULL;
    int32_t storedSize = 0, loadedSize = 0, bad = 0, status;
    q_UInt32 value = 0xC0FFEE, back = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: store_to_argument FILE\n");
        return 2;
    }
    if ((status = qarca_archiveSave_construct(&archive)) < 0) return fail("construct", status);
    if ((status = qarca_archiveSave_byValue_q_UInt32(&archive, &value)) < 0) return fail("save", status);
    if ((status = qarca_archiveSave_storeFilenameUtf8(&archive, argv[1])) < 0) return fail("store", status);
    /* The bytes still held by the archive are the reference that the file's content is compared
       with below. */
    if ((status = qarca_archiveSave_getBuffer(&archive, &stored, &storedSize)) < 0) return fail("getBuffer", status);

    /* The vector receives the file's bytes and must exist before the load; it is destroyed only
       after the view. */
    if ((status = qstd_vector8_construct(&file, 0)) < 0) return fail("vector", status);
    qarca_archiveLoad_construct(&view);
    if ((status = qarca_archiveLoad_loadFilenameUtf8(&view, &file, argv[1])) < 0) return fail("load", status);
    /* The || stops at the first failing call, so status still holds that call's result when it is
       reported. */
    if ((status = qstd_vector8_getBeginConst(&file, &loaded)) < 0 ||
        (status = qstd_vector8_getSize(&file, &loadedSize)) < 0)
        return fail("vector", status);
    /* Equal sizes are established before memcmp, which therefore stays inside both buffers. A
       mismatch has no library status of its own, so -1 is passed. */
    if (loadedSize != storedSize || memcmp(loaded, stored, (size_t)storedSize) != 0) return fail("bytes", -1);
    /* Unlike the calls around it, this one passes only on exactly 0, so a positive result fails
       too. */
    if ((status = qarca_archiveLoad_verifyBuffer(loaded, loadedSize, &bad)) != 0) return fail("verify", status);
    if ((status = qarca_archiveLoad_byValue_q_UInt32(&view, &back)) < 0) return fail("load value", status);
    if (back != value) return fail("value", -1);

    qarca_archiveLoad_destruct(&view);
    qstd_vector8_destruct(&file);
    qarca_archiveSave_destruct(&archive);
    printf("stored and loaded %s\n", argv[1]);
    return 0;
}
