// The rectangle's measure, store and load passes over a caller's buffer.
#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "test_support.hpp"

namespace {

using testing_support::Bytes;
using testing_support::hex;
using testing_support::toHex;

// The tests run one call in its measure, store and load modes and check the status, the rectangle,
// the buffer and the running byte count after each. The bytes are a 28-byte mini archive: 4 magic
// bytes and one by-value rect32 element of 24. Success adds 28 to the count, while a refused or
// failed call must leave every sentinel value as it was. Rectangles are compared through the array
// made here, which brings equality for all four fields at once.
std::array<int32_t, 4> fieldsOf(const qstd_rect32& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// The fields are chosen to expose mistakes in encoding: a negative value, four different bytes
// that show their order, and the int32 minimum, whose only set bit is the sign.
const qstd_rect32 kRect{1, -2, 0x12345678, INT32_MIN};
const Bytes kMiniArchive = hex("15 DA A3 BA 21 00 00 80 18 00 00 00 01 00 00 00 FE FF FF FF 78 56 34 12 00 00 00 80");
// No field of kRect is -9, so any field that a load writes from kMiniArchive is visible.
const qstd_rect32 kUntouched{-9, -9, -9, -9};

int32_t transfer(qstd_rect32* rect, int32_t mode, uint8_t* buffer, int32_t* byteCount) {
    return qarca_archiveMode_qstd_rect32(rect, mode, buffer, byteCount);
}

TEST(RectMode, MeasureAddsTheMiniArchiveSizeWithoutABuffer) {
    struct Case {
        int32_t before;
        int32_t after;
    };
    // The last case wraps like an int32 rather than overflowing.
    for (const Case& c : {Case{100, 128}, Case{0, 28}, Case{-28, 0}, Case{INT32_MAX, INT32_MIN + 27}}) {
        // The call takes a pointer to a non-const rectangle in every mode, so the constant is
        // copied first, and the copy is checked afterwards.
        qstd_rect32 rect = kRect;
        int32_t byteCount = c.before;
        EXPECT_EQ(transfer(&rect, qarca_archiveModeGetSize, nullptr, &byteCount), 0);
        EXPECT_EQ(byteCount, c.after) << "from " << c.before;
        EXPECT_EQ(fieldsOf(rect), fieldsOf(kRect));
    }
}

TEST(RectMode, StoreWritesTheMiniArchiveAndNoMore) {
    qstd_rect32 rect = kRect;
    // 28 bytes for the archive and 12 more that must keep their EE, which reveals a write past the
    // end.
    Bytes buffer(40, 0xEE);
    // Starting at 5 shows that the count is only added to: it ends at 33, yet the bytes land at
    // the start of the buffer, not at offset 5.
    int32_t byteCount = 5;
    EXPECT_EQ(transfer(&rect, qarca_archiveModeStore, buffer.data(), &byteCount), 0);
    EXPECT_EQ(byteCount, 33);
    EXPECT_EQ(toHex(Bytes(buffer.begin(), buffer.begin() + 28)), toHex(kMiniArchive));
    EXPECT_EQ(Bytes(buffer.begin() + 28, buffer.end()), Bytes(12, 0xEE));
}

TEST(RectMode, LoadReadsTheMiniArchive) {
    Bytes buffer = kMiniArchive;
    qstd_rect32 rect = kUntouched;
    int32_t byteCount = 7;
    EXPECT_EQ(transfer(&rect, qarca_archiveModeLoad, buffer.data(), &byteCount), 0);
    EXPECT_EQ(fieldsOf(rect), fieldsOf(kRect));
    EXPECT_EQ(byteCount, 35);
    EXPECT_EQ(buffer, kMiniArchive);
}

// The way the modes are meant to be used: one caller's three passes over several values.
TEST(RectMode, ThreePassesLayOutSeveralRectangles) {
    qstd_rect32 rects[] = {kRect, {0, 0, 640, 480}, {-1, -1, -1, -1}};
    int32_t size = 0;
    for (qstd_rect32& rect : rects) ASSERT_GE(transfer(&rect, qarca_archiveModeGetSize, nullptr, &size), 0);
    ASSERT_EQ(size, 3 * 28);

    Bytes buffer(static_cast<size_t>(size));
    int32_t written = 0;
    // The caller moves the pointer, since the call does not apply the count as an offset. The
    // three stores go to offsets 0, 28 and 56 because each one has advanced the count by then.
    for (qstd_rect32& rect : rects)
        ASSERT_GE(transfer(&rect, qarca_archiveModeStore, buffer.data() + written, &written), 0);
    EXPECT_EQ(written, size);

    int32_t read = 0;
    for (const qstd_rect32& expected : rects) {
        // Reset for each pass, so a load that wrote nothing cannot pass on the fields of the
        // previous rectangle.
        qstd_rect32 back = kUntouched;
        ASSERT_GE(transfer(&back, qarca_archiveModeLoad, buffer.data() + read, &read), 0);
        EXPECT_EQ(fieldsOf(back), fieldsOf(expected));
    }
    EXPECT_EQ(read, size);
}

struct RefusedCase {
    const char* name;
    const char* bytes;
    int32_t status;
};

TEST(RectMode, LoadRefusesAnythingButAByValueRect) {
    // The first two buffers end after the magic, so they must be refused before anything behind it
    // is read. The last row has the same type number 0x21 and a full payload, but its tag word is
    // 0x00008021, with bit 31 clear, so it differs only in how the element is held.
    const RefusedCase cases[] = {
        {"no magic", "00 00 00 00", qarca_modeBufferNotArchive},
        {"last magic byte differs", "15 DA A3 BB", qarca_modeBufferNotArchive},
        {"a pair32 element", "15 DA A3 BA 22 00 00 80 10 00 00 00 01 00 00 00 02 00 00 00", qarca_elementTypeMismatch},
        {"a rect32 by reference",
         "15 DA A3 BA 21 80 00 00 18 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00",
         qarca_elementNotByValue},
    };
    for (const RefusedCase& c : cases) {
        Bytes buffer = hex(c.bytes);
        qstd_rect32 rect = kUntouched;
        // Stays at 11 in each row: a refused load does not advance the count, so the caller's
        // position remains valid.
        int32_t byteCount = 11;
        EXPECT_STATUS(transfer(&rect, qarca_archiveModeLoad, buffer.data(), &byteCount), c.status) << c.name;
        EXPECT_EQ(fieldsOf(rect), fieldsOf(kUntouched)) << c.name;
        EXPECT_EQ(byteCount, 11) << c.name;
    }
}

TEST(RectMode, OtherModesDoNothing) {
    for (int32_t mode : {0, 4, -1, INT32_MIN, INT32_MAX}) {
        // All pointers are null and the result is still 0, so the mode has to be examined before
        // any pointer is.
        EXPECT_EQ(transfer(nullptr, mode, nullptr, nullptr), 0) << mode;
        qstd_rect32 rect = kRect;
        Bytes buffer(28, 0xEE);
        int32_t byteCount = 3;
        EXPECT_EQ(transfer(&rect, mode, buffer.data(), &byteCount), 0) << mode;
        EXPECT_EQ(fieldsOf(rect), fieldsOf(kRect));
        EXPECT_EQ(buffer, Bytes(28, 0xEE));
        EXPECT_EQ(byteCount, 3);
    }
}

struct NullCase {
    int32_t mode;
    bool nullRect;
    bool nullBuffer;
    bool nullByteCount;
};

// A mode fails on a null pointer it needs and touches none of the others.
TEST(RectMode, NullPointerThatTheModeNeedsFails) {
    // Measuring with a null buffer is not in the list because that mode does not need one. Storing
    // and loading need all three pointers.
    const NullCase cases[] = {
        {qarca_archiveModeGetSize, true, false, false}, {qarca_archiveModeGetSize, false, false, true},
        {qarca_archiveModeStore, true, false, false},   {qarca_archiveModeStore, false, true, false},
        {qarca_archiveModeStore, false, false, true},   {qarca_archiveModeLoad, true, false, false},
        {qarca_archiveModeLoad, false, true, false},    {qarca_archiveModeLoad, false, false, true},
    };
    for (const NullCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " null rect " << c.nullRect << " buffer "
                                        << c.nullBuffer << " byteCount " << c.nullByteCount);
        qstd_rect32 rect = kUntouched;
        // A valid archive, so a load can fail only because of the null pointer. A store would also
        // be noticed, as the rectangle of -9s encodes to other bytes than these.
        Bytes buffer = kMiniArchive;
        int32_t byteCount = 13;
        EXPECT_STATUS(transfer(c.nullRect ? nullptr : &rect, c.mode, c.nullBuffer ? nullptr : buffer.data(),
                               c.nullByteCount ? nullptr : &byteCount),
                      qarca_failure);
        EXPECT_EQ(fieldsOf(rect), fieldsOf(kUntouched));
        EXPECT_EQ(buffer, kMiniArchive);
        EXPECT_EQ(byteCount, 13);
    }
}

}  // namespace
