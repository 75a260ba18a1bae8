/* A plain C11 caller: builds an archive, reads it back, checks the bytes. */
#include <stdio.h>
#include <string.h>

#include "dizarev.h"

/* Returns 1 so that a check in main can report and leave in one statement, ending the program with
   a nonzero status at the first mismatch. */
static int fail(const char* what) {
    fprintf(stderr, "c_api_test: %s\n", what);
    return 1;
}

int main(void) {
    qarca_archiveSave archive;
    qstd_pair32 pair = {1, -2};
    /* Four leading bytes, then one element: a 4-byte tag, a 4-byte length (0x10) and the pair as
       little-endian 32-bit values, -2 being FE FF FF FF. The length counts the tag and itself: 4 +
       4 + 8 = 16. */
    const uint8_t expected[20] = {0x15, 0xDA, 0xA3, 0xBA, 0x22, 0x00, 0x00, 0x80, 0x10, 0x00,
                                  0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF};
    const uint8_t* bytes = NULL;
    int32_t size = 0;
    qarca_archiveLoad view;
    qstd_pair32 back = {0, 0};
    qarca_archiveObjectLoad element;
    int32_t isValue = 0, tag = 0;
    uint32_t length = 0;

    if (qarca_archiveSave_construct(&archive) < 0) return fail("construct");
    if (qarca_archiveSave_byValue_qstd_pair32(&archive, &pair) < 0) return fail("save");
    if (qarca_archiveSave_getBuffer(&archive, &bytes, &size) < 0) return fail("getBuffer");
    /* The size is compared first, so memcmp runs only when there are 20 bytes to read. */
    if (size != 20 || memcmp(bytes, expected, sizeof expected) != 0) return fail("bytes");
    qarca_archiveLoad_construct(&view);
    if (qarca_archiveLoad_assignFromSave(&view, &archive) < 0) return fail("assignFromSave");
    /* A walker names the tag it meets; a copy of the view keeps the cursor. */
    {
        qarca_archiveLoad peek = view;
        if (qarca_archiveLoad_popFrontArchiveObjectLoad(&peek, &element) < 0 ||
            qarca_archiveObjectLoad_readPreamble(&element, &isValue, &tag, &length) < 0)
            return fail("preamble");
        if (!isValue || tag != qarca_tag_qstd_pair32 || length != 16) return fail("tag");
    }
    /* Only peek has moved past the element, so view still stands before it. */
    if (qarca_archiveLoad_byValue_qstd_pair32(&view, &back) < 0) return fail("load");
    if (back.first != 1 || back.second != -2) return fail("value");
    qarca_archiveLoad_destruct(&view);
    qarca_archiveSave_destruct(&archive);
    puts("c_api_test: archive written and read back");
    return 0;
}
