// Archives built in memory and read back through archive views.
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "type_lists.hpp"

namespace {

using namespace testing_support;

// Checks archives built wholly in memory, first as raw bytes and then as values read back. The
// save side appends elements to a buffer that starts with the four magic bytes, and the load side
// is a view that borrows such a buffer and moves a cursor through it. An element is a tag word, a
// length word that counts its own eight header bytes, and the payload, so the expected sizes and
// positions below are sums of those parts. Positions count from just after the magic, which is why
// totals are compared with the buffer size minus 4. The typed suites repeat the same checks for
// each element kind in their lists.
const char* const kMagic = "15 DA A3 BA";

TEST(ArchiveSave, NewArchiveIsTheMagicAlone) {
    ArchiveSave archive;
    int32_t size = 0;
    EXPECT_STATUS(qarca_archiveSave_getSize(&archive, &size), 0);
    EXPECT_EQ(size, 4);
    const uint8_t* first = nullptr;
    size = 0;
    // The size is set back to 0 first, so the 4 bytes compared below can come only from this call.
    EXPECT_STATUS(qarca_archiveSave_getBuffer(&archive.handle, &first, &size), 0);
    EXPECT_EQ(toHex(Bytes(first, first + size)), kMagic);
}

TEST(ArchiveSave, ElementsFollowTheMagicInCallOrder) {
    ArchiveSave archive;
    qstd_pair32 pair{1, -2};
    qstd_rect32 rect{1, 2, 3, 4};
    ASSERT_STATUS(qarca_archiveSave_byValue_qstd_pair32(&archive, &pair), 0);
    ASSERT_STATUS(qarca_archiveSave_byValue_qstd_rect32(&archive, &rect), 0);
    // Each length word covers header and payload: 8 + 2 * 4 = 16 (10 hex) for the pair, 8 + 4 * 4
    // = 24 (18 hex) for the rectangle. Words are little-endian, so -2 appears as FE FF FF FF.
    EXPECT_EQ(toHex(archive.bytes()), std::string(kMagic) +
                                          " 22 00 00 80 10 00 00 00 01 00 00 00 FE FF FF FF"
                                          " 21 00 00 80 18 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00");
    int32_t size = 0;
    qarca_archiveSave_getSize(&archive, &size);
    EXPECT_EQ(size, 4 + 16 + 24);
}

TEST(ArchiveSave, CopiesAreIndependentAndSelfAssignKeepsTheBytes) {
    ArchiveSave source;
    q_UInt32 v = 7;
    qarca_archiveSave_byValue_q_UInt32(&source, &v);
    // A bare handle and not the ArchiveSave wrapper, so the test has to destruct it itself at the
    // end.
    qarca_archiveSave copy;
    ASSERT_STATUS(qarca_archiveSave_constructCopy(&copy, &source.handle), 0);
    EXPECT_EQ(bytesOf(copy.bytes), source.bytes());
    qarca_archiveSave_byValue_q_UInt32(&copy, &v);
    // Still 4 + 12 bytes: one q_UInt32 element is 8 of header and 4 of value. The copy took a
    // second one and stands at 4 + 12 + 12 = 28, so the two share no storage.
    EXPECT_EQ(source.bytes().size(), 16u);
    EXPECT_EQ(bytesOf(copy.bytes).size(), 28u);
    // Source and target are the same object here; an assign that cleared its target before copying
    // would lose the 16 bytes.
    EXPECT_STATUS(qarca_archiveSave_assign(&source.handle, &source.handle), 0);
    EXPECT_EQ(source.bytes().size(), 16u);
    EXPECT_STATUS(qarca_archiveSave_assign(&source.handle, &copy), 0);
    EXPECT_EQ(source.bytes(), bytesOf(copy.bytes));
    EXPECT_STATUS(qarca_archiveSave_destruct(&copy), 0);
}

// By-value saves and appended object buffers give the same bytes, and every
// tagged type comes back through the archive's loaders.
template <class Kind>
class ArchiveElements : public ::testing::Test {};
TYPED_TEST_SUITE(ArchiveElements, FixedElementKinds, ElementName);

TYPED_TEST(ArchiveElements, BothWaysOfBuildingAgreeAndReadBack) {
    using Api = ElementApi<TypeParam>;
    const auto values = Samples<TypeParam>::values();
    ArchiveSave byValue, appended;
    ObjectSave object;
    for (const auto& v : values) {
        ASSERT_STATUS(Api::archiveSave(&byValue, &v), 0);
        ASSERT_SUCCEEDS(Api::objectSave(&object, &v));
    }
    // The object buffer carries the elements without a magic; appending puts all of them behind
    // the archive's own magic in one step.
    ASSERT_STATUS(qarca_archiveSave_appendObject(&appended, &object.handle), 0);
    EXPECT_EQ(byValue.bytes(), appended.bytes());

    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    ASSERT_STATUS(qarca_archiveLoad_assignFromSave(&view, &byValue.handle), 0);
    for (const auto& expected : values) {
        typename TypeParam::Value back;
        EXPECT_STATUS(Api::archiveLoad(&view, &back), 0);
        // Compared by bits because == would take 0.0 for -0.0 and would call a NaN different from
        // itself.
        EXPECT_TRUE(sameBits(back, expected));
    }
    int32_t position = 0;
    qarca_archiveLoad_getPosition(&view, &position);
    // The loads together must have consumed every byte after the magic, neither stopping short nor
    // stepping past the end.
    EXPECT_EQ(position, static_cast<int32_t>(byValue.bytes().size()) - 4);
}

// The archive's element is the object save buffer's element, whatever room
// the archive had left: fills on both sides of the inline store and of the
// first growths, where an element fits whole, fits in part, or does not fit.
template <class Kind>
void expectTheSameElementAtEveryFill(const typename Kind::Value& value) {
    using Api = ElementApi<Kind>;
    // The reference element is built once in a buffer of its own, so its bytes cannot depend on
    // how full the archive is.
    ObjectSave element;
    // Positive statuses count as success too, so only a negative one stops the test.
    ASSERT_GE(Api::objectSave(&element, &value), 0);
    for (int32_t fill = 0; fill <= 200; ++fill) {
        SCOPED_TRACE(fill);
        ArchiveSave archive;
        // At fill 0 nothing is appended, which leaves the archive with its magic alone.
        if (fill > 0) {
            ObjectSave filler;
            // The filler need not form a valid element, since this archive is compared byte for
            // byte and is not read back.
            const Bytes bytes(static_cast<size_t>(fill), 0xA5);
            ASSERT_EQ(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&filler, bytes.data(), fill), 0);
            ASSERT_EQ(qarca_archiveSave_appendObject(&archive, &filler.handle), 0);
        }
        // Taken from the archive after filling, so the comparison also shows that growing kept the
        // earlier bytes.
        const Bytes before = archive.bytes();
        ASSERT_EQ(Api::archiveSave(&archive, &value), 0);
        Bytes expected = before;
        const Bytes added = element.bytes();
        expected.insert(expected.end(), added.begin(), added.end());
        ASSERT_EQ(toHex(archive.bytes()), toHex(expected));
    }
}

TYPED_TEST(ArchiveElements, EveryFillGivesTheObjectSaveElement) {
    expectTheSameElementAtEveryFill<TypeParam>(Samples<TypeParam>::values().back());
}

template <class Kind>
class ArchiveVectors : public ::testing::Test {};
TYPED_TEST_SUITE(ArchiveVectors, VectorElementKinds, ElementName);

TYPED_TEST(ArchiveVectors, EveryFillGivesTheObjectSaveElement) {
    using Owner = TestVector<typename TypeParam::Value>;
    const auto samples = Samples<typename TypeParam::Element>::values();
    // The sizes run from an empty vector, which still has to give an element, up to 40 values.
    for (const size_t n : {size_t{0}, size_t{1}, size_t{9}, size_t{40}}) {
        SCOPED_TRACE(n);
        std::vector<typename Owner::Element> values;
        // The samples repeat in turn when n exceeds their number: with four of them, value 5 would
        // be samples[1]. The list must not be empty, or the remainder would divide by zero.
        for (size_t i = 0; i < n; ++i) values.push_back(samples[i % samples.size()]);
        Owner source(values);
        expectTheSameElementAtEveryFill<TypeParam>(source.handle);
    }
}

// A byte vector that is the archive's own bytes is saved as they were
// before the call: the element holds the magic and what followed it.
TEST(ArchiveSave, AVectorOfTheArchivesOwnBytes) {
    // At 12 bytes an element after the magic, the archive holds 4, 28, 64 and 484 bytes when it is
    // asked to save itself.
    for (const q_UInt32 elements : {0u, 2u, 5u, 40u}) {
        SCOPED_TRACE(elements);
        ArchiveSave archive;
        for (q_UInt32 i = 0; i < elements; ++i) ASSERT_EQ(qarca_archiveSave_byValue_q_UInt32(&archive, &i), 0);
        const Bytes before = archive.bytes();
        // Source and destination are one vector. The call has to settle the source's size and
        // bytes before its own growth changes or moves them, or the element would include part of
        // itself.
        ASSERT_EQ(qarca_archiveSave_byValue_qstd_vector8(&archive, &archive.handle.bytes), 0);
        // The reference comes from a separate vector with the bytes of the snapshot, where nothing
        // overlaps.
        Vector8 copy(before);
        ObjectSave element;
        ASSERT_EQ(qarca_archiveObjectSave_byValue_qstd_vector8(&element, &copy.handle), 0);
        Bytes expected = before;
        const Bytes added = element.bytes();
        expected.insert(expected.end(), added.begin(), added.end());
        EXPECT_EQ(toHex(archive.bytes()), toHex(expected));
    }
}

TEST(ArchiveLoad, SetBufferTestsTheMagic) {
    const Bytes empty = hex(kMagic);
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    ASSERT_STATUS(qarca_archiveLoad_setBuffer(&view, empty.data()), 0);
    int32_t position = -1;
    qarca_archiveLoad_getPosition(&view, &position);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(view.begin, empty.data() + 4);

    // The rows are a last byte off by one, all zeros, the magic in reverse byte order, and only
    // the first byte right. setBuffer is given no length, so each row supplies the full four
    // bytes.
    for (const char* wrong : {"15 DA A3 BB", "00 00 00 00", "BA A3 DA 15", "15 00 00 00"}) {
        const Bytes bytes = hex(wrong);
        qarca_archiveLoad fresh;
        qarca_archiveLoad_construct(&fresh);
        EXPECT_STATUS(qarca_archiveLoad_setBuffer(&fresh, bytes.data()), qarca_bufferNotArchive) << wrong;
        // A refused buffer leaves the view as construction made it, pointing nowhere.
        EXPECT_EQ(fresh.begin, nullptr);
        EXPECT_EQ(fresh.cursor, nullptr);
    }
}

TEST(ArchiveLoad, SaveArchiveShorterThanTheMagicIsNoArchive) {
    for (int64_t size : {0, 2, 3}) {
        ArchiveSave archive;
        // Shortens the archive's vector directly, cutting into the magic that a new archive starts
        // with.
        qstd_vector8_resize(&archive.handle.bytes, size);
        qarca_archiveLoad view;
        qarca_archiveLoad_construct(&view);
        EXPECT_STATUS(qarca_archiveLoad_assignFromSave(&view, &archive.handle), qarca_saveBufferNotArchive) << size;
        EXPECT_EQ(view.cursor, nullptr);
    }
    // The other side of the limit: exactly four bytes, the magic alone, is an archive with no
    // elements.
    ArchiveSave fresh;
    qarca_archiveLoad view;
    EXPECT_STATUS(qarca_archiveLoad_assignFromSave(&view, &fresh.handle), 0);
    int32_t position = -1;
    qarca_archiveLoad_getPosition(&view, &position);
    EXPECT_EQ(position, 0);
}

TEST(ArchiveLoad, FailedDecodeHasAlreadyTakenTheElement) {
    ArchiveSave archive;
    q_UInt16 v = 5;
    q_Bool t = 1;
    qarca_archiveSave_byValue_q_UInt16(&archive, &v);
    qarca_archiveSave_byValue_q_Bool(&archive, &t);
    qarca_archiveLoad view;
    qarca_archiveLoad_assignFromSave(&view, &archive.handle);
    // The 99 is a marker that shows whether the failed load wrote to its output.
    q_Int16 wrong = 99;
    EXPECT_STATUS(qarca_archiveLoad_byValue_q_Int16(&view, &wrong), qarca_elementTypeMismatch);
    EXPECT_EQ(wrong, 99);
    int32_t position = 0;
    qarca_archiveLoad_getPosition(&view, &position);
    // The cursor has passed the whole q_UInt16 element, 8 + 2 bytes, although its decode failed. A
    // caller who wants to try another type must copy the view beforehand.
    EXPECT_EQ(position, 10);
    q_Bool back = 0;
    EXPECT_STATUS(qarca_archiveLoad_byValue_q_Bool(&view, &back), 0);
    EXPECT_EQ(back, 1);
    qarca_archiveLoad_getPosition(&view, &position);
    // 10 plus the q_Bool element's 8 + 1 bytes: the failure did not disturb the next element.
    EXPECT_EQ(position, 19);
}

TEST(ArchiveLoad, PopSetsTheElementViewAndStepsByTheLengthWord) {
    // Two elements behind the magic: 18 hex = 24 bytes, a header and 16 of payload, then one of 9.
    // The pops should therefore end at 24 and 24 + 9 = 33.
    const Bytes bytes = hex("15 DA A3 BA 77 00 00 00 18 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"
                            " 09 00 00 80 09 00 00 00 01");
    qarca_archiveLoad view;
    ASSERT_STATUS(qarca_archiveLoad_setBuffer(&view, bytes.data()), 0);
    qarca_archiveLoad mark;
    qarca_archiveLoad_constructCopy(&mark, &view);
    qarca_archiveObjectLoad element;
    EXPECT_STATUS(qarca_archiveLoad_popFrontArchiveObjectLoad(&view, &element), 0);
    EXPECT_EQ(element.begin, bytes.data() + 4);
    EXPECT_EQ(element.cursor, bytes.data() + 4);
    int32_t position = 0;
    qarca_archiveLoad_getPosition(&view, &position);
    EXPECT_EQ(position, 24);
    EXPECT_STATUS(qarca_archiveLoad_popFrontArchiveObjectLoad(&view, &element), 0);
    qarca_archiveLoad_getPosition(&view, &position);
    EXPECT_EQ(position, 33);

    // The bookmark made before the two pops brings the first element back.
    qarca_archiveLoad_getPosition(&mark, &position);
    EXPECT_EQ(position, 0);
    EXPECT_STATUS(qarca_archiveLoad_assign(&view, &mark), 0);
    qarca_archiveLoad_popFrontArchiveObjectLoad(&view, &element);
    EXPECT_EQ(element.begin, bytes.data() + 4);

    // Assigning across buffers keeps the target in its own bytes.
    const Bytes other = bytes;
    qarca_archiveLoad second;
    qarca_archiveLoad_setBuffer(&second, other.data());
    EXPECT_STATUS(qarca_archiveLoad_assign(&second, &view), 0);
    EXPECT_EQ(second.begin, other.data() + 4);
    // Only the distance travels: the source view stood 24 bytes past its begin, so the target
    // stands at 4 + 24 = 28 in its own buffer.
    EXPECT_EQ(second.cursor, other.data() + 28);
    EXPECT_STATUS(qarca_archiveLoad_destruct(&second), 0);
    EXPECT_EQ(second.cursor, nullptr);
}

// A byte vector loaded into the vector that holds the archive's bytes (a
// caller reusing the vector its file was loaded into): the resize only
// shortens it, and the elements, read from behind where they land, come out
// as they were saved. Runs small and large enough for the two ranges to
// overlap, in the inline store and on the heap.
TEST(ArchiveLoad, AVectorLoadedIntoTheVectorThatHoldsTheArchive) {
    for (const size_t count : {20u, 300u}) {
        SCOPED_TRACE(count);
        Bytes values(count);
        // Neighbouring bytes differ and the values wrap at 256 (index 36 gives 253, index 37 gives
        // 4), so elements copied from the wrong offset would show.
        for (size_t i = 0; i < count; ++i) values[i] = static_cast<uint8_t>(i * 7 + 1);
        Vector8 source(values);
        ArchiveSave archive;
        ASSERT_STATUS(qarca_archiveSave_byValue_qstd_vector8(&archive, &source.handle), 0);
        Vector8 owner(archive.bytes());
        const uint8_t* first = nullptr;
        ASSERT_SUCCEEDS(qstd_vector8_getBeginConst(&owner.handle, &first));
        qarca_archiveLoad view;
        // The view points into owner's storage, which the next call overwrites; the view must not
        // be read after that.
        ASSERT_STATUS(qarca_archiveLoad_setBuffer(&view, first), 0);
        // The payload starts after 4 + 12 bytes. With 20 elements it moves from bytes 16 to 35
        // down to 0 to 19, so source and target overlap in 16 to 19 and the copy must allow for
        // it.
        EXPECT_STATUS(qarca_archiveLoad_byValue_qstd_vector8(&view, &owner.handle), 0);
        EXPECT_EQ(toHex(owner.bytes()), toHex(values));
    }
}

TEST(ArchiveLoad, VectorsRoundTripThroughTheArchive) {
    Vector8 bytes(hex("00 01 FE FF"));
    Vector32s ints({std::numeric_limits<int32_t>::min(), -1, 0, std::numeric_limits<int32_t>::max()});
    VectorD doubles({0.1, -0.0, std::numeric_limits<double>::infinity()});
    VectorChar32 chars({U'a', U'\U0010FFFF'});
    ArchiveSave archive;
    ASSERT_STATUS(qarca_archiveSave_byValue_qstd_vector8(&archive, &bytes.handle), 0);
    ASSERT_STATUS(qarca_archiveSave_byValue_qstd_vector32s(&archive, &ints.handle), 0);
    ASSERT_STATUS(qarca_archiveSave_byValue_qstd_vectord(&archive, &doubles.handle), 0);
    ASSERT_STATUS(qarca_archiveSave_byValue_qstd_vectorChar32(&archive, &chars.handle), 0);
    qarca_archiveLoad view;
    ASSERT_STATUS(qarca_archiveLoad_assignFromSave(&view, &archive.handle), 0);
    Vector8 bytesBack;
    Vector32s intsBack;
    VectorD doublesBack;
    VectorChar32 charsBack;
    // The loads must follow the order of the saves, since each takes the element at the cursor and
    // checks its type.
    EXPECT_STATUS(qarca_archiveLoad_byValue_qstd_vector8(&view, &bytesBack.handle), 0);
    EXPECT_STATUS(qarca_archiveLoad_byValue_qstd_vector32s(&view, &intsBack.handle), 0);
    EXPECT_STATUS(qarca_archiveLoad_byValue_qstd_vectord(&view, &doublesBack.handle), 0);
    EXPECT_STATUS(qarca_archiveLoad_byValue_qstd_vectorChar32(&view, &charsBack.handle), 0);
    EXPECT_EQ(bytesBack.bytes(), bytes.bytes());
    EXPECT_EQ(intsBack.values(), ints.values());
    EXPECT_EQ(charsBack.values(), chars.values());
    const auto d = doublesBack.values();
    ASSERT_EQ(d.size(), 3u);
    // == would accept 0.0 here, so the sign of the zero is checked by its bits.
    EXPECT_TRUE(sameBits(d[1], -0.0));
    int32_t position = 0;
    qarca_archiveLoad_getPosition(&view, &position);
    EXPECT_EQ(position, static_cast<int32_t>(archive.bytes().size()) - 4);
}

}  // namespace
