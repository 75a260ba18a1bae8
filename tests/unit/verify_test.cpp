// Verification accepts exactly the archives the loaders can read in bounds.
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "type_table.hpp"
#include "verify_cases.hpp"

namespace {

using namespace testing_support;

class Verify : public ::testing::TestWithParam<VerifyCase> {};

// Gives the same elements to both entry points, once behind the magic and once bare. Both must
// report the same position, so the archive form may not add the magic's 4 bytes to it.
TEST_P(Verify, ArchiveAndElementRunAgree) {
    const Bytes elements = hex(GetParam().elements);
    Bytes archive = hex("15 DA A3 BA");
    archive.insert(archive.end(), elements.begin(), elements.end());
    // No row expects -1, so a refusal that leaves the position unwritten fails the comparison.
    int32_t bad = -1;
    EXPECT_STATUS(qarca_archiveLoad_verifyBuffer(archive.data(), static_cast<int32_t>(archive.size()), &bad),
                  GetParam().status);
    if (GetParam().status != 0) {
        EXPECT_EQ(bad, GetParam().badPosition);
    }
    // Reset, or the first call's position could pass for the second's.
    bad = -1;
    EXPECT_STATUS(qarca_archiveObjectLoad_verifyElements(elements.data(), static_cast<int32_t>(elements.size()), &bad),
                  GetParam().status);
    if (GetParam().status != 0) {
        EXPECT_EQ(bad, GetParam().badPosition);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Verify, ::testing::ValuesIn(kVerifyCases), RowName());

TEST(VerifyMagic, AnythingButTheMagicIsNoArchive) {
    // Covers a magic that is absent, cut short or wrong in its last byte, and a wrong one followed
    // by a sound bool element, which must not rescue the buffer.
    for (const char* bytes : {"", "15", "15 DA A3", "15 DA A3 BB", "00 00 00 00 09 00 00 80 09 00 00 00 01"}) {
        const Bytes b = hex(bytes);
        int32_t bad = -1;
        EXPECT_STATUS(qarca_archiveLoad_verifyBuffer(b.data(), static_cast<int32_t>(b.size()), &bad),
                      qarca_bufferNotArchive)
            << bytes;
        EXPECT_EQ(bad, 0);
    }
    int32_t bad = -1;
    // A null pointer with a negative size must come back as a status, not be read.
    EXPECT_STATUS(qarca_archiveObjectLoad_verifyElements(nullptr, -1, &bad), qarca_elementMalformed);
}

// Whatever the library writes, it accepts; and cutting any archive short is refused.
TEST(VerifyWritten, AcceptsEveryArchiveTheLibraryWritesAndNoTruncation) {
    ArchiveSave archive;
    const qstd_rectD rect{1, 2, 3, 4};
    const q_Bool t = 1;
    Vector32s ints({1, 2, 3});
    VectorD doubles;
    // The order and sizes of these saves fix the boundaries listed in the truncation loop below;
    // change them together.
    qarca_archiveSave_byValue_qstd_rectD(&archive, &rect);
    qarca_archiveSave_byValue_q_Bool(&archive, &t);
    qarca_archiveSave_byValue_qstd_vector32s(&archive, &ints.handle);
    qarca_archiveSave_byValue_qstd_vectord(&archive, &doubles.handle);
    ObjectSave custom;  // a caller's own element framing a nested run
    qarca_archiveObjectSave_writePreamble(&custom, 1, 0x1234);
    qarca_archiveObjectSave_byValue_q_Bool(&custom, &t);
    Bytes nested = custom.bytes();
    // Sets the low byte of the length word, now that the payload is in: 8 for the header plus 9
    // for the bool is 17, which fits in one byte.
    nested[4] = static_cast<uint8_t>(nested.size());
    Vector8 wrapped(nested);
    ObjectSave raw;
    qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&raw, nested.data(), static_cast<int32_t>(nested.size()));
    qarca_archiveSave_appendObject(&archive, &raw.handle);
    const Bytes bytes = archive.bytes();
    int32_t bad = -1;
    ASSERT_STATUS(qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &bad), 0);
    // Past its 8-byte header, the custom element's payload must verify as an element run of its
    // own.
    EXPECT_STATUS(
        qarca_archiveObjectLoad_verifyElements(nested.data() + 8, static_cast<int32_t>(nested.size()) - 8, &bad), 0);
    // Starts at 4 because a shorter cut would break the magic and give another status.
    for (size_t cut = 4; cut < bytes.size(); ++cut) {
        const int32_t status = qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(cut), &bad);
        // A cut between elements leaves a shorter but sound archive. The sizes are rectD 8 + 32 =
        // 40, bool 9, three 32-bit integers 8 + 4 + 12 = 24 and the empty vector 8 + 4 = 12. The
        // custom element ends at the full size, which the loop does not reach.
        const bool atBoundary = cut == 4 || cut == 4 + 40 || cut == 4 + 40 + 9 || cut == 4 + 40 + 9 + 24 ||
                                cut == 4 + 40 + 9 + 24 + 12;
        EXPECT_STATUS(status, atBoundary ? 0 : qarca_elementMalformed) << cut;
    }
}

}  // namespace
