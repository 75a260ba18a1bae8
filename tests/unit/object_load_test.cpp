// The object load view reads back what the save buffer wrote, tests headers
// in the right order and leaves the cursor where the format says.
#include <gtest/gtest.h>

#include <limits>

#include "test_support.hpp"
#include "type_lists.hpp"

namespace {

using namespace testing_support;

// The fixture is empty because the kind carries everything: its Value type, its samples and,
// through RawApi, the matching push and pop functions.
template <class Kind>
class RawFieldRoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE(RawFieldRoundTrip, RawFieldKinds, RawFieldName);

// All samples written one after another, then popped back at odd offsets.
TYPED_TEST(RawFieldRoundTrip, ReadsBackEveryBitAtAnyAlignment) {
    using Api = RawApi<TypeParam>;
    const auto values = Samples<TypeParam>::values();
    ObjectSave buffer;
    // One leading byte shifts all that follows by one, so with values of two, four or eight bytes
    // every pop starts at an odd offset. The view starts at offset 1 to step over it.
    q_UInt8 misalign = 0x77;
    qarca_archiveObjectSave_pushBack_q_UInt8(&buffer, &misalign);
    for (const auto& v : values) ASSERT_SUCCEEDS(Api::push(&buffer, &v));
    const Bytes bytes = buffer.bytes();
    qarca_archiveObjectLoad view = viewOver(bytes, 1);
    for (const auto& expected : values) {
        typename TypeParam::Value back;
        // Filling the output with a pattern first makes a pop that writes too few bytes show up in
        // the comparison.
        std::memset(&back, 0xA5, sizeof back);
        EXPECT_STATUS(Api::pop(&view, &back), 0);
        EXPECT_TRUE(sameBits(back, expected)) << Api::name;
    }
    // The cursor must land exactly on the end, which shows that the pops together consumed as many
    // bytes as the pushes wrote.
    EXPECT_EQ(offsetOf(view, bytes), static_cast<ptrdiff_t>(bytes.size()));
}

template <class Kind>
class ElementRoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE(ElementRoundTrip, FixedElementKinds, ElementName);

TYPED_TEST(ElementRoundTrip, EachElementLoadsBackAndEndsAtItsLengthWord) {
    using Api = ElementApi<TypeParam>;
    const auto values = Samples<TypeParam>::values();
    ObjectSave buffer;
    for (const auto& v : values) ASSERT_SUCCEEDS(Api::objectSave(&buffer, &v));
    const Bytes bytes = buffer.bytes();
    // An element is an 8 byte header, preamble then length word, followed by its payload. A 2 byte
    // payload therefore takes 10 bytes.
    const size_t elementSize = 8 + TypeParam::size;
    ASSERT_EQ(bytes.size(), values.size() * elementSize);
    qarca_archiveObjectLoad view = viewOver(bytes);
    for (size_t i = 0; i < values.size(); ++i) {
        typename TypeParam::Value back;
        std::memset(&back, 0xA5, sizeof back);
        EXPECT_STATUS(Api::objectLoad(&view, &back), 0);
        EXPECT_TRUE(sameBits(back, values[i])) << Api::name << " sample " << i;
        // Checking the cursor after every element, not just at the end, ties a wrong advance to
        // the sample that caused it. With 10 byte elements the expected offsets run 10, 20, 30.
        EXPECT_EQ(offsetOf(view, bytes), static_cast<ptrdiff_t>((i + 1) * elementSize));
    }
}

// A loader refuses every other tagged type, and tags of no type, leaving the
// cursor 8 bytes in and its output untouched.
TYPED_TEST(ElementRoundTrip, RefusesTheOtherTagsAndLeavesTheOutput) {
    using Api = ElementApi<TypeParam>;
    std::vector<uint32_t> tags = allTags();
    tags.insert(tags.end(), {1u, 0x7FFFu});
    for (uint32_t tag : tags) {
        // The loader's own tag would be accepted, so it is left out of the refusals.
        if (tag == Api::tag) continue;
        Bytes bytes(64, 0);
        // The tag goes in little endian: 0x7FFF becomes FF 7F. Bit 15 stays clear for tags up to
        // that value, so the loader gets past the reference test and refuses because of the tag.
        // The length word of 64 matches the whole buffer.
        bytes[0] = static_cast<uint8_t>(tag);
        bytes[1] = static_cast<uint8_t>(tag >> 8);
        bytes[3] = 0x80;
        bytes[4] = 64;
        qarca_archiveObjectLoad view = viewOver(bytes);
        typename TypeParam::Value out;
        std::memset(&out, 0x5C, sizeof out);
        const auto before = out;
        EXPECT_STATUS(Api::objectLoad(&view, &out), qarca_elementTypeMismatch) << tag;
        // A refusal has consumed the header but no payload. A caller who wants to try another type
        // must put the cursor back first.
        EXPECT_EQ(offsetOf(view, bytes), 8);
        EXPECT_TRUE(sameBits(out, before));
    }
}

// The reference bit is tested before the tag, and bits 16 to 31 never.
struct HeaderCase {
    // The first four bytes as hex, lowest byte first. Bits 0 to 14 hold the tag and bit 15 marks a
    // reference.
    const char* preamble;
    int32_t status;
};
class BoolHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(BoolHeader, OnlyTheLowSixteenBitsCount) {
    // The length word of 9 is the 8 byte header plus the one payload byte, 01, which should load
    // as 1.
    const Bytes bytes = hex(std::string(GetParam().preamble) + " 09 00 00 00 01");
    qarca_archiveObjectLoad view = viewOver(bytes);
    // The pattern fills the whole output and is neither 0 nor 1, so an untouched value can be told
    // from a loaded one.
    q_Bool out = 0x5C5C5C5C;
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_q_Bool(&view, &out), GetParam().status);
    if (GetParam().status == 0) {
        EXPECT_EQ(out, 1);
        EXPECT_EQ(offsetOf(view, bytes), 9);
    } else {
        EXPECT_EQ(out, 0x5C5C5C5C);
        EXPECT_EQ(offsetOf(view, bytes), 8);
    }
}

// The first four cases vary only the high half and all load. 09 80 has the right tag but bit 15
// set, and 02 80 is wrong in both ways yet reports the reference. 09 01 is tag 0x0109, which would
// pass if only the low byte were compared.
INSTANTIATE_TEST_SUITE_P(Cases, BoolHeader,
                         ::testing::Values(HeaderCase{"09 00 00 80", 0}, HeaderCase{"09 00 00 00", 0},
                                           HeaderCase{"09 00 FF 7F", 0}, HeaderCase{"09 00 FF FF", 0},
                                           HeaderCase{"09 80 00 80", qarca_elementNotByValue},
                                           HeaderCase{"02 80 00 80", qarca_elementNotByValue},
                                           HeaderCase{"02 00 00 80", qarca_elementTypeMismatch},
                                           HeaderCase{"09 01 00 80", qarca_elementTypeMismatch}));

TEST(ObjectLoadPayload, BoolReadsAnyNonzeroByteAsOneIntoTheWholeOutput) {
    for (const auto& [byte, expected] : {std::pair{"00", 0}, {"01", 1}, {"02", 1}, {"FF", 1}}) {
        const Bytes bytes = hex(std::string("09 00 00 80 09 00 00 00 ") + byte);
        qarca_archiveObjectLoad view = viewOver(bytes);
        // All bits start set, so a loader that stored just the low byte would leave the upper ones
        // behind and fail the comparison.
        q_Bool out = -1;
        EXPECT_STATUS(qarca_archiveObjectLoad_byValue_q_Bool(&view, &out), 0);
        EXPECT_EQ(out, expected) << byte;
        // Offset 8 skips the header, since popFront reads the bare payload byte. The new starting
        // value has a zero low byte under set upper bits, which catches a partial write even when
        // 0 is expected.
        view = viewOver(bytes, 8);
        out = 0x7FFFFF00;
        EXPECT_STATUS(qarca_archiveObjectLoad_popFront_q_Bool(&view, &out), 0);
        EXPECT_EQ(out, expected) << byte;
    }
}

TEST(ObjectLoadPayload, SixteenBitPatternsAreStoredAsTheyCome) {
    Bytes bytes = hex("03 00 00 80 0A 00 00 00 FE FF");
    qarca_archiveObjectLoad view = viewOver(bytes);
    q_Int16 signedOut = 0;
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_q_Int16(&view, &signedOut), 0);
    EXPECT_EQ(signedOut, -2);
    // Only the tag changes, from 3 to 4. The same payload FE FF is 0xFFFE, read as -2 when signed
    // and 65534 when unsigned. The view is rebuilt because the first load moved its cursor.
    bytes[0] = 0x04;
    view = viewOver(bytes);
    q_UInt16 unsignedOut = 0;
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_q_UInt16(&view, &unsignedOut), 0);
    EXPECT_EQ(unsignedOut, 65534);
}

TEST(ObjectLoadPayload, LongerLengthWordSkipsTheRest) {
    // The first length word is 0x14, or 20, while header and value fill only 12 bytes. The eight
    // EE bytes are surplus, and a second element starts at offset 20.
    const Bytes bytes = hex("06 00 00 80 14 00 00 00 78 56 34 12 EE EE EE EE EE EE EE EE 09 00 00 80 09 00 00 00 01");
    qarca_archiveObjectLoad view = viewOver(bytes);
    q_UInt32 value = 0;
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_q_UInt32(&view, &value), 0);
    EXPECT_EQ(value, 0x12345678u);
    // The cursor follows the length word counted from the element's start, not the size of the
    // value. That is what lets the next load find its header.
    EXPECT_EQ(offsetOf(view, bytes), 20);
    q_Bool next = 0;
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_q_Bool(&view, &next), 0);
    EXPECT_EQ(next, 1);
}

TEST(ObjectLoadVectors, ReplaceTheCallersContentWithTheElements) {
    // The length 0x0F is 8 bytes of header, 4 of count and 3 of elements.
    const Bytes bytes = hex("41 00 00 80 0F 00 00 00 03 00 00 00 0A 0B 0C");
    // The vector starts longer than the incoming data, so appending or failing to shrink would
    // show in the result.
    Vector8 out(Bytes(100, 0xEE));
    qarca_archiveObjectLoad view = viewOver(bytes);
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_qstd_vector8(&view, &out.handle), 0);
    EXPECT_EQ(toHex(out.bytes()), "0A 0B 0C");
    EXPECT_EQ(offsetOf(view, bytes), 15);
}

template <class Kind>
class VectorRoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE(VectorRoundTrip, VectorElementKinds, ElementName);

TYPED_TEST(VectorRoundTrip, EmptyAndFullVectorsComeBack) {
    using Kind = TypeParam;
    using Owner = TestVector<typename Kind::Value>;
    using Api = ElementApi<Kind>;
    const auto samples = Samples<typename Kind::Element>::values();
    std::vector<typename Owner::Element> many;
    // The samples repeat in turn until there are 300 elements, however few samples the kind has.
    for (int i = 0; i < 300; ++i) many.push_back(samples[i % samples.size()]);
    for (const auto& values : {std::vector<typename Owner::Element>{}, many}) {
        Owner source(values);
        ObjectSave buffer;
        ASSERT_SUCCEEDS(Api::objectSave(&buffer, &source.handle));
        const Bytes bytes = buffer.bytes();
        // An empty vector still takes 12 bytes: the header and a count of zero.
        ASSERT_EQ(bytes.size(), 12 + values.size() * sizeof(typename Owner::Element));
        // Seven elements are already present, so the empty case passes only if the load clears
        // them.
        Owner back(std::vector<typename Owner::Element>(7));
        qarca_archiveObjectLoad view = viewOver(bytes);
        EXPECT_STATUS(Api::objectLoad(&view, &back.handle), 0);
        const auto got = back.values();
        // This has to stop the test on a mismatch, because the loop below indexes both vectors by
        // the expected size.
        ASSERT_EQ(got.size(), values.size());
        for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(sameBits(got[i], values[i])) << i;
        EXPECT_EQ(offsetOf(view, bytes), static_cast<ptrdiff_t>(bytes.size()));
    }
}

TYPED_TEST(VectorRoundTrip, NegativeCountFailsInTheResize) {
    using Owner = TestVector<typename TypeParam::Value>;
    using Api = ElementApi<TypeParam>;
    Bytes bytes = hex("00 00 00 80 0C 00 00 00 FF FF FF FF");
    // Only the low tag byte is patched in, so this header works for tags below 256. The count
    // after it is -1.
    bytes[0] = static_cast<uint8_t>(Api::tag);
    Owner out(std::vector<typename Owner::Element>(3));
    qarca_archiveObjectLoad view = viewOver(bytes);
    EXPECT_STATUS(Api::objectLoad(&view, &out.handle), qstd_statusInvalidArgument);
    // The count has been consumed when the resize refuses it, hence 8 + 4. The three elements the
    // vector held before remain.
    EXPECT_EQ(offsetOf(view, bytes), 12);
    EXPECT_EQ(out.values().size(), 3u);
}

TEST(ObjectLoadPrimitives, ArraysWithCountBelowOneDoNothing) {
    const Bytes bytes = hex("01 02 03 04");
    // Zero and negative counts both succeed, reading nothing and writing nothing.
    for (int32_t count : {0, -5}) {
        qarca_archiveObjectLoad view = viewOver(bytes);
        q_UInt8 b[2] = {9, 9};
        q_UInt16 w[2] = {9, 9};
        EXPECT_STATUS(qarca_archiveObjectLoad_popFront_q_UInt8ArrayNoSize_(&view, b, count), 0);
        EXPECT_STATUS(qarca_archiveObjectLoad_popFront_q_UInt16ArrayNoSize_(&view, w, count), 0);
        EXPECT_EQ(offsetOf(view, bytes), 0);
        EXPECT_EQ(b[0], 9);
        EXPECT_EQ(w[0], 9);
    }
}

TEST(ObjectLoadPrimitives, ArraysReadTheirRuns) {
    // Arrays are bare runs with no header or count, so the caller supplies the length. The words
    // start at odd offset 3 and are little endian, 34 12 giving 0x1234; 3 + 2 * 2 bytes end at 7.
    const Bytes bytes = hex("01 02 03 34 12 CD AB");
    qarca_archiveObjectLoad view = viewOver(bytes);
    q_UInt8 b[3] = {};
    q_UInt16 w[2] = {};
    EXPECT_STATUS(qarca_archiveObjectLoad_popFront_q_UInt8ArrayNoSize_(&view, b, 3), 0);
    EXPECT_STATUS(qarca_archiveObjectLoad_popFront_q_UInt16ArrayNoSize_(&view, w, 2), 0);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(w[0], 0x1234);
    EXPECT_EQ(w[1], 0xABCD);
    EXPECT_EQ(offsetOf(view, bytes), 7);
}

// Reading the preamble only reports and refuses nothing: a reference, an unknown tag or a length
// of 0 still returns success. For FF FF the reference bit is split off, leaving tag 0x7FFF.
TEST(ObjectLoadHeader, ReadPreambleReportsAndIgnoresTheHighBits) {
    struct {
        const char* bytes;
        int32_t isValue;
        int32_t tag;
        uint32_t length;
    } cases[] = {{"22 00 00 80 10 00 00 00", 1, 34, 16},
                 {"22 80 00 80 10 00 00 00", 0, 34, 16},
                 {"FF FF FF FF FF FF FF FF", 0, 0x7FFF, 0xFFFFFFFFu},
                 {"34 12 AB 00 00 00 00 00", 1, 0x1234, 0}};
    for (const auto& c : cases) {
        const Bytes bytes = hex(c.bytes);
        qarca_archiveObjectLoad view = viewOver(bytes);
        // The starting values differ from every expected result, so an output left unwritten
        // fails.
        int32_t isValue = -1, tag = -1;
        uint32_t length = 1;
        EXPECT_STATUS(qarca_archiveObjectLoad_readPreamble(&view, &isValue, &tag, &length), 0);
        EXPECT_EQ(isValue, c.isValue) << c.bytes;
        EXPECT_EQ(tag, c.tag) << c.bytes;
        EXPECT_EQ(length, c.length) << c.bytes;
        EXPECT_EQ(offsetOf(view, bytes), 8);
    }
}

TEST(ObjectLoadPositions, BookmarkCarriesAPositionIntoAnotherViewsBytes) {
    const Bytes bytes(32, 0);
    qarca_archiveObjectLoad view{bytes.data(), bytes.data() + 12};
    qarca_archiveObjectLoad bookmark{bytes.data(), bytes.data()};
    // The copy keeps no address. Its begin becomes null and its cursor holds the distance 12 as a
    // pointer value, so it can't be read from until it is assigned to a real view.
    EXPECT_STATUS(qarca_archiveObjectLoad_constructCopy(&bookmark, &view), 0);
    EXPECT_EQ(bookmark.begin, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bookmark.cursor), 12u);

    const Bytes other(32, 0);
    qarca_archiveObjectLoad target{other.data() + 4, other.data() + 30};
    // Assigning keeps the target's own begin and adds the stored distance to it: 4 + 12 = 16. The
    // target's earlier cursor at 30 plays no part.
    EXPECT_STATUS(qarca_archiveObjectLoad_assign(&target, &bookmark), 0);
    EXPECT_EQ(target.begin, other.data() + 4);
    EXPECT_EQ(target.cursor, other.data() + 16);

    // Assigning a view to itself changes nothing, as its distance of 12 is applied to the same
    // begin. Copy constructing it onto itself loses the position and leaves both pointers null.
    EXPECT_STATUS(qarca_archiveObjectLoad_assign(&target, &target), 0);
    EXPECT_EQ(target.cursor, other.data() + 16);
    EXPECT_STATUS(qarca_archiveObjectLoad_constructCopy(&target, &target), 0);
    EXPECT_EQ(target.begin, nullptr);
    EXPECT_EQ(target.cursor, nullptr);
}

TEST(ObjectLoadPositions, BookmarkRetriesAnElementAsAnotherType) {
    const Bytes bytes = hex("04 00 00 80 0A 00 00 00 FE FF");
    qarca_archiveObjectLoad view = viewOver(bytes);
    qarca_archiveObjectLoad mark;
    // The mark must be taken before the first attempt, since the refused load leaves the cursor at
    // 8, past the header. It may start uninitialized because the copy sets both of its fields.
    qarca_archiveObjectLoad_constructCopy(&mark, &view);
    q_Int16 wrong = 0;
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_q_Int16(&view, &wrong), qarca_elementTypeMismatch);
    // This moves the cursor back to the header, so the second loader can test the same tag again.
    qarca_archiveObjectLoad_assign(&view, &mark);
    q_UInt16 right = 0;
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_q_UInt16(&view, &right), 0);
    EXPECT_EQ(right, 65534);
    EXPECT_STATUS(qarca_archiveObjectLoad_destruct(&view), 0);
    EXPECT_EQ(view.begin, nullptr);
    EXPECT_EQ(view.cursor, nullptr);
}

}  // namespace
