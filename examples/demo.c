/* dizarev demo: writes one value of every type into an archive, shows the
 * bytes of each element, stores the archive to a file, loads it back and
 * reads every value again, type-checked. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dizarev.h"

/* The program carries one value of each kind through a full round trip and uses each step's result
   in the next. Values are appended to one growing archive, and after each append the buffer is
   fetched again so that only the new bytes are printed. The stored file is read into a separate
   byte vector, which the load view then points into, so that vector has to outlive the view. Reads
   must follow the order of the saves, because each load takes the next element and tests its type.
   A negative status from a checked call ends the process, so later steps can rely on earlier ones. */
static void check(int32_t status, const char* what) {
    /* Only the sign is tested, so a positive status passes as a success just like 0. */
    if (status < 0) {
        fprintf(stderr, "demo: %s failed: %s\n", what, qarca_statusName(status));
        exit(1);
    }
}

static void showBytes(const char* label, const uint8_t* bytes, int32_t size) {
    /* The label is padded to 18 columns so the bytes line up; the longest one, qstd_vectorChar32,
       has 17 characters. */
    printf("%-18s", label);
    for (int32_t i = 0; i < size; ++i) printf(" %02X", bytes[i]);
    printf("\n");
}

int main(void) {
    const q_Bool flag = 1;
    const q_UInt8 byte = 0xAB;
    const q_Int16 small = -2;
    const q_UInt16 word = 0xBEEF;
    const q_UInt32 number = 0x12345678;
    const float single = 1.5f;
    const double real = -0.125;
    const qstd_rect32 rect = {1, 2, 3, 4};
    const qstd_pair32 pair = {1, -2};
    const qstd_span32 span = {10, 20};
    const qstd_rectD rectD = {0.5, 1.5, 2.5, 3.5};
    const qstd_pairD pairD = {-1.0, 1.0};
    qstd_vector8 bytes;
    qstd_vector32s ints;
    qstd_vectord doubles;
    qstd_vectorChar32 chars;
    uint8_t* b;
    int32_t* i32;
    double* d;
    qstd_char32* c;
    qarca_archiveSave archive;
    const uint8_t* first;
    /* previous starts at 4 to skip the magic, which is printed on its own before the first value
       is saved. */
    int32_t size, previous = 4, position = 0;
    qarca_archiveLoad view;
    qstd_vector8 file;
    static const qarca_TCHAR path[] = u"demo.arc";

    /* The caller's vectors. */
    qstd_vector8_construct(&bytes, 0);
    qstd_vector8_resize(&bytes, 3);
    /* The begin pointer is taken after the resize, since changing the size may move the elements
       and leave an older pointer invalid. */
    qstd_vector8_getBegin(&bytes, &b);
    b[0] = 'd', b[1] = 'z', b[2] = 'v';
    qstd_vector32s_construct(&ints, 0);
    qstd_vector32s_resize(&ints, 2);
    qstd_vector32s_getBegin(&ints, &i32);
    i32[0] = 1, i32[1] = 2;
    qstd_vectord_construct(&doubles, 0);
    qstd_vectord_resize(&doubles, 1);
    qstd_vectord_getBegin(&doubles, &d);
    d[0] = 3.25;
    qstd_vectorChar32_construct(&chars, 0);
    qstd_vectorChar32_resize(&chars, 2);
    qstd_vectorChar32_getBegin(&chars, &c);
    c[0] = 0x263A, c[1] = 0x1F600;

    check(qarca_archiveSave_construct(&archive), "construct");
    /* A newly constructed archive already holds its magic, so this prints 4 bytes although nothing
       has been saved yet. */
    check(qarca_archiveSave_getBuffer(&archive, &first, &size), "getBuffer");
    showBytes("magic", first, size);

/* Saves one value, then prints just what it added. The buffer is queried after each save because
   growth may move it. For the 3-byte vector, size - previous is 15: an 8-byte header, a 4-byte
   count and 3 values. The macro expands to several statements and brings its own semicolons. */
#define SAVE(suffix, value)                                                     \
    check(qarca_archiveSave_byValue_##suffix(&archive, value), "save " #suffix); \
    check(qarca_archiveSave_getBuffer(&archive, &first, &size), "getBuffer");    \
    showBytes(#suffix, first + previous, size - previous);                       \
    previous = size;

    /* This order is the archive's order, so a value added or moved here needs the same change in
       the LOAD list. */
    SAVE(q_Bool, &flag)
    SAVE(q_UInt8, &byte)
    SAVE(q_Int16, &small)
    SAVE(q_UInt16, &word)
    SAVE(q_UInt32, &number)
    SAVE(float, &single)
    SAVE(double, &real)
    SAVE(qstd_rect32, &rect)
    SAVE(qstd_pair32, &pair)
    SAVE(qstd_span32, &span)
    SAVE(qstd_rectD, &rectD)
    SAVE(qstd_pairD, &pairD)
    SAVE(qstd_vector8, &bytes)
    SAVE(qstd_vector32s, &ints)
    SAVE(qstd_vectord, &doubles)
    SAVE(qstd_vectorChar32, &chars)
#undef SAVE

    check(qarca_archiveSave_storeFilename(&archive, path), "storeFilename");
    /* size still comes from the last getBuffer, so it counts the magic too; the verification and
       the end test below use it again. */
    printf("stored %d bytes in demo.arc\n", size);

    qstd_vector8_construct(&file, 0);
    qarca_archiveLoad_construct(&view);
    check(qarca_archiveLoad_loadFilename(&view, &file, path), "loadFilename");
    check(qstd_vector8_getBeginConst(&file, &first), "getBeginConst");
    /* Verification comes before any load, since the loaders trust the length words they meet. On
       failure position receives the place of the bad element; later it is reused for the read
       position. */
    check(qarca_archiveLoad_verifyBuffer(first, size, &position), "verifyBuffer");

    {
        q_Bool flag2;
        q_UInt8 byte2;
        q_Int16 small2;
        q_UInt16 word2;
        q_UInt32 number2;
        float single2;
        double real2;
        qstd_rect32 rect2;
        qstd_pair32 pair2;
        qstd_span32 span2;
        qstd_rectD rectD2;
        qstd_pairD pairD2;
        qstd_vector8 bytes2;
        qstd_vector32s ints2;
        qstd_vectord doubles2;
        qstd_vectorChar32 chars2;
        /* The vector loaders fill a vector that already exists, so each one is constructed before
           its load. */
        qstd_vector8_construct(&bytes2, 0);
        qstd_vector32s_construct(&ints2, 0);
        qstd_vectord_construct(&doubles2, 0);
        qstd_vectorChar32_construct(&chars2, 0);

        /* The wrong type is refused, and the element is consumed: step back with a bookmark. */
        {
            qarca_archiveLoad mark;
            q_UInt32 wrong;
            /* The mark has to be taken before the failing read, while the view still stands on the
               first element. */
            qarca_archiveLoad_constructCopy(&mark, &view);
            /* The status is printed instead of going through check, because a failure is the
               expected result here and check would exit. */
            printf("reading the first element as q_UInt32 gives %s\n",
                   qarca_statusName(qarca_archiveLoad_byValue_q_UInt32(&view, &wrong)));
            /* Without this step back, the q_Bool load below would meet the q_UInt8 element and
               fail its type test. */
            qarca_archiveLoad_assign(&view, &mark);
        }

#define LOAD(suffix, value) check(qarca_archiveLoad_byValue_##suffix(&view, value), "load " #suffix);
        LOAD(q_Bool, &flag2)
        LOAD(q_UInt8, &byte2)
        LOAD(q_Int16, &small2)
        LOAD(q_UInt16, &word2)
        LOAD(q_UInt32, &number2)
        LOAD(float, &single2)
        LOAD(double, &real2)
        LOAD(qstd_rect32, &rect2)
        LOAD(qstd_pair32, &pair2)
        LOAD(qstd_span32, &span2)
        LOAD(qstd_rectD, &rectD2)
        LOAD(qstd_pairD, &pairD2)
        LOAD(qstd_vector8, &bytes2)
        LOAD(qstd_vector32s, &ints2)
        LOAD(qstd_vectord, &doubles2)
        LOAD(qstd_vectorChar32, &chars2)
#undef LOAD
        qarca_archiveLoad_getPosition(&view, &position);
        {
            const uint8_t* vb;
            const int32_t* vi;
            const double* vd;
            const qstd_char32* vc;
            /* The begin pointers are fetched once all loads are done, because a load sets the
               vector's size and may move its elements. */
            qstd_vector8_getBeginConst(&bytes2, &vb);
            qstd_vector32s_getBeginConst(&ints2, &vi);
            qstd_vectord_getBeginConst(&doubles2, &vd);
            qstd_vectorChar32_getBeginConst(&chars2, &vc);
            printf("read back: %d 0x%02X %d 0x%04X 0x%08X %g %g rect(%d %d %d %d) pair(%d %d) span(%d %d)\n",
                   flag2, byte2, small2, word2, (unsigned)number2, single2, real2, rect2.left, rect2.top,
                   rect2.right, rect2.bottom, pair2.first, pair2.second, span2.start, span2.length);
            printf("           rectD(%g %g %g %g) pairD(%g %g) \"%c%c%c\" [%d %d] [%g] [U+%04X U+%05X]\n",
                   rectD2.left, rectD2.top, rectD2.right, rectD2.bottom, pairD2.first, pairD2.second, vb[0],
                   vb[1], vb[2], vi[0], vi[1], vd[0], (unsigned)vc[0], (unsigned)vc[1]);
            /* position counts bytes after the magic, so a complete read ends at size - 4 and not
               at size. */
            printf("position %d of %d: every element read\n", position, size - 4);
            /* Exact comparison suits the floating-point values because their bits are stored
               unchanged. memcmp suits the rectangle because it is made of integers. */
            if (flag2 != flag || byte2 != byte || small2 != small || word2 != word || number2 != number ||
                single2 != single || real2 != real || memcmp(&rect2, &rect, sizeof rect) != 0 ||
                position != size - 4) {
                fprintf(stderr, "demo: a value did not come back\n");
                return 1;
            }
        }
        qstd_vector8_destruct(&bytes2);
        qstd_vector32s_destruct(&ints2);
        qstd_vectord_destruct(&doubles2);
        qstd_vectorChar32_destruct(&chars2);
    }

    /* The file's bytes go only now, after the last use of the view that points into them. */
    qstd_vector8_destruct(&file);
    qarca_archiveSave_destruct(&archive);
    qstd_vector8_destruct(&bytes);
    qstd_vector32s_destruct(&ints);
    qstd_vectord_destruct(&doubles);
    qstd_vectorChar32_destruct(&chars);
    return 0;
}
