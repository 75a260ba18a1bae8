// Verification accepts exactly the archives the loaders can read in bounds.
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "type_table.hpp"

namespace {

using namespace testing_support;

// One row drives both verifiers. badPosition counts from the first element, not from the magic, so
// the same number holds for an archive and for a bare run of elements. It is compared only in rows
// whose status is not 0.
struct VerifyCase {
    const char* name;
    const char* elements;  // bytes after the magic
    int32_t status;
    int32_t badPosition;
};

// An element starts with an 8-byte header: a preamble word, then a length word that counts the
// header too, both little-endian. "vector32s of 2" therefore has length 0x14 = 20: 8 for the
// header, 4 for the count, 2 * 4 for the values. In the overflow row the count 0x20000000 times 8
// is 2^32, which is 0 in 32 bits, so a 32-bit product would make the length word 12 look
// sufficient. "second element at fault" expects 9 because the sound bool before it takes 9 bytes.
const VerifyCase kCases[] = {
    {"empty archive", "", 0, 0},
    {"bool", "09 00 00 80 09 00 00 00 01", 0, 0},
    {"bool with a longer length word", "09 00 00 80 0C 00 00 00 01 00 00 00", 0, 0},
    {"empty vector8", "41 00 00 80 0C 00 00 00 00 00 00 00", 0, 0},
    {"vector32s of 2", "42 00 00 80 14 00 00 00 02 00 00 00 01 00 00 00 02 00 00 00", 0, 0},
    {"caller's tag, any payload", "77 00 00 00 0A 00 00 00 AA BB", 0, 0},
    {"reference bit: framing only", "09 80 00 80 08 00 00 00", 0, 0},
    {"unknown tag in a known group", "0A 00 00 80 08 00 00 00", 0, 0},
    {"high bits do not hide a known tag", "09 00 01 00 08 00 00 00", qarca_elementMalformed, 0},
    {"truncated header", "09 00 00 80 09 00", qarca_elementMalformed, 0},
    {"length word below 8", "77 00 00 00 07 00 00 00", qarca_elementMalformed, 0},
    {"length word of 0", "77 00 00 00 00 00 00 00", qarca_elementMalformed, 0},
    {"length word past the end", "77 00 00 00 10 00 00 00 00", qarca_elementMalformed, 0},
    {"length word near 2^32", "77 00 00 00 FC FF FF FF", qarca_elementMalformed, 0},
    {"bool without its byte", "09 00 00 80 08 00 00 00", qarca_elementMalformed, 0},
    {"double one byte short", "08 00 00 80 0F 00 00 00 00 00 00 00 00 00 F0", qarca_elementMalformed, 0},
    {"rectD one byte short",
     "24 00 00 80 27 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
     " 00 00",
     qarca_elementMalformed, 0},
    {"vector without its count", "42 00 00 80 0A 00 00 00 00 00", qarca_elementMalformed, 0},
    {"vector count below 0", "41 00 00 80 0C 00 00 00 FF FF FF FF", qarca_elementMalformed, 0},
    {"vector count past its element", "42 00 00 80 14 00 00 00 03 00 00 00 01 00 00 00 02 00 00 00",
     qarca_elementMalformed, 0},
    {"vector count that overflows when multiplied", "43 00 00 80 0C 00 00 00 00 00 00 20", qarca_elementMalformed, 0},
    {"second element at fault", "09 00 00 80 09 00 00 00 01 09 00 00 80 08 00 00 00", qarca_elementMalformed, 9},
    {"trailing bytes shorter than a header", "09 00 00 80 09 00 00 00 01 00 00", qarca_elementMalformed, 9},
};

class Verify : public ::testing::TestWithParam<VerifyCase> {};

// The magic is put in front for the first call and left out for the second. Both must give the
// same status and the same position, which shows that the archive verifier does not count the
// magic in its positions.
TEST_P(Verify, ArchiveAndElementRunAgree) {
    const Bytes elements = hex(GetParam().elements);
    Bytes archive = hex("15 DA A3 BA");
    archive.insert(archive.end(), elements.begin(), elements.end());
    int32_t bad = -1;
    EXPECT_STATUS(qarca_archiveLoad_verifyBuffer(archive.data(), static_cast<int32_t>(archive.size()), &bad),
                  GetParam().status);
    if (GetParam().status != 0) {
        EXPECT_EQ(bad, GetParam().badPosition);
    }
    // Reset so that a position left by the first call cannot pass for one reported by the second.
    bad = -1;
    EXPECT_STATUS(qarca_archiveObjectLoad_verifyElements(elements.data(), static_cast<int32_t>(elements.size()), &bad),
                  GetParam().status);
    if (GetParam().status != 0) {
        EXPECT_EQ(bad, GetParam().badPosition);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Verify, ::testing::ValuesIn(kCases), RowName());

TEST(VerifyMagic, AnythingButTheMagicIsNoArchive) {
    // The inputs are nothing at all, a magic cut short, a magic with a wrong last byte, and zeros
    // in its place. The last one carries a well-formed bool element, so it must be refused for its
    // first 4 bytes alone.
    for (const char* bytes : {"", "15", "15 DA A3", "15 DA A3 BB", "00 00 00 00 09 00 00 80 09 00 00 00 01"}) {
        const Bytes b = hex(bytes);
        int32_t bad = -1;
        EXPECT_STATUS(qarca_archiveLoad_verifyBuffer(b.data(), static_cast<int32_t>(b.size()), &bad),
                      qarca_bufferNotArchive)
            << bytes;
        // The position starts at -1, so 0 here shows that the call wrote it.
        EXPECT_EQ(bad, 0);
    }
    int32_t bad = -1;
    // A null run with a negative size must come back as malformed, without the pointer being read.
    EXPECT_STATUS(qarca_archiveObjectLoad_verifyElements(nullptr, -1, &bad), qarca_elementMalformed);
}

// Whatever the library writes, it accepts; and cutting any archive short is refused.
TEST(VerifyWritten, AcceptsEveryArchiveTheLibraryWritesAndNoTruncation) {
    // The order of the saves below fixes the boundaries used in the truncation loop: rect takes 8
    // + 4 * 8 = 40 bytes, the bool 9, three ints 8 + 4 + 12 = 24, and the empty vector 8 + 4 = 12.
    ArchiveSave archive;
    const qstd_rectD rect{1, 2, 3, 4};
    const q_Bool t = 1;
    Vector32s ints({1, 2, 3});
    VectorD doubles;
    qarca_archiveSave_byValue_qstd_rectD(&archive, &rect);
    qarca_archiveSave_byValue_q_Bool(&archive, &t);
    qarca_archiveSave_byValue_qstd_vector32s(&archive, &ints.handle);
    qarca_archiveSave_byValue_qstd_vectord(&archive, &doubles.handle);
    ObjectSave custom;  // a caller's own element framing a nested run
    qarca_archiveObjectSave_writePreamble(&custom, 1, 0x1234);
    qarca_archiveObjectSave_byValue_q_Bool(&custom, &t);
    Bytes nested = custom.bytes();
    // Offset 4 is the low byte of the length word. The element is 17 bytes, 8 of header and 9 for
    // the bool inside, so one byte is enough; a nested run that takes it past 255 would need the
    // higher bytes set as well.
    nested[4] = static_cast<uint8_t>(nested.size());
    Vector8 wrapped(nested);
    ObjectSave raw;
    qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&raw, nested.data(), static_cast<int32_t>(nested.size()));
    qarca_archiveSave_appendObject(&archive, &raw.handle);
    const Bytes bytes = archive.bytes();
    int32_t bad = -1;
    ASSERT_STATUS(qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &bad), 0);
    // The caller's tag is checked for framing only, so the archive's verdict says nothing about
    // the bool inside. Skipping the 8-byte header verifies that inner run on its own.
    EXPECT_STATUS(
        qarca_archiveObjectLoad_verifyElements(nested.data() + 8, static_cast<int32_t>(nested.size()) - 8, &bad), 0);
    // Starts at 4 because a shorter cut loses part of the magic and gets a different status. A cut
    // where an element ends (4, 44, 53, 77 or 89 bytes) leaves a shorter but sound archive; a cut
    // anywhere else splits an element.
    for (size_t cut = 4; cut < bytes.size(); ++cut) {
        const int32_t status = qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(cut), &bad);
        const bool atBoundary = cut == 4 || cut == 4 + 40 || cut == 4 + 40 + 9 || cut == 4 + 40 + 9 + 24 ||
                                cut == 4 + 40 + 9 + 24 + 12;
        EXPECT_STATUS(status, atBoundary ? 0 : qarca_elementMalformed) << cut;
    }
}

}  // namespace
