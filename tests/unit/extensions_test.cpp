// The interface's extensions: status names, the version, and closing an
// element the caller framed itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.hpp"

namespace {

using namespace testing_support;

// Checks three additions to the interface: the text for a status code, the version number, and
// closing an element whose header the caller wrote. Status names are driven by a table of rows,
// each giving a status and the exact text expected for it. The version test ties the number
// reported at run time to the header macros. The closing tests write headers with writePreamble
// and then call closeElement with the offset where the element starts, which fills in the length
// word from there to the buffer's present end.
struct NameCase {
    const char* name;
    int32_t status;
    const char* expected;
};

// Zero and positive values all read as success, a failure code gives its constant's spelling, and
// a negative value that is no known code gives a fixed text.
const NameCase kNames[] = {
    {"zero", 0, "success"},
    {"positive", 0x2A, "success"},
    {"largest positive", INT32_MAX, "success"},
    {"failure", qarca_failure, "qarca_failure"},
    {"not by value", qarca_elementNotByValue, "qarca_elementNotByValue"},
    {"type mismatch", qarca_elementTypeMismatch, "qarca_elementTypeMismatch"},
    {"slot taken", qarca_registrySlotTaken, "qarca_registrySlotTaken"},
    {"slot empty", qarca_registrySlotEmpty, "qarca_registrySlotEmpty"},
    {"save buffer", qarca_saveBufferNotArchive, "qarca_saveBufferNotArchive"},
    {"buffer", qarca_bufferNotArchive, "qarca_bufferNotArchive"},
    {"open", qarca_fileOpenFailed, "qarca_fileOpenFailed"},
    {"write", qarca_fileWriteIncomplete, "qarca_fileWriteIncomplete"},
    {"malformed", qarca_elementMalformed, "qarca_elementMalformed"},
    {"read", qarca_fileReadIncomplete, "qarca_fileReadIncomplete"},
    {"end of data", qarca_endOfData, "qarca_endOfData"},
    {"mode buffer", qarca_modeBufferNotArchive, "qarca_modeBufferNotArchive"},
    {"out of memory", qstd_statusOutOfMemory, "qstd_statusOutOfMemory"},
    {"invalid argument", qstd_statusInvalidArgument, "qstd_statusInvalidArgument"},
    {"size overflow", qstd_statusSizeOverflow, "qstd_statusSizeOverflow"},
    {"not initialized", qstd_statusNotInitialized, "qstd_statusNotInitialized"},
    {"minus one", -1, "unknown status"},
    {"the gap between two codes", static_cast<int32_t>(0x80000D84), "unknown status"},
    {"most negative but one", INT32_MIN + 1, "unknown status"},
};

class StatusName : public ::testing::TestWithParam<NameCase> {};

TEST_P(StatusName, IsTheConstantsSpelling) {
    const char* name = qarca_statusName(GetParam().status);
    // Unknown statuses must give a string as well, so a caller can print the result without
    // testing it; the assertion also keeps a null from the comparison below.
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusName, ::testing::ValuesIn(kNames), RowName{});

TEST(Version, RuntimeNumberMatchesTheHeaders) {
    // The left side comes from the library as it runs and the right from the headers this test was
    // built with, so a mismatched pair fails here.
    EXPECT_EQ(qarca_versionNumber(), DIZAREV_VERSION_NUMBER);
    // Two decimal digits each for minor and patch: a version 1.2.3 would give 10203.
    EXPECT_EQ(DIZAREV_VERSION_NUMBER,
              DIZAREV_VERSION_MAJOR * 10000 + DIZAREV_VERSION_MINOR * 100 + DIZAREV_VERSION_PATCH);
    const std::string text = std::to_string(DIZAREV_VERSION_MAJOR) + "." + std::to_string(DIZAREV_VERSION_MINOR) +
                             "." + std::to_string(DIZAREV_VERSION_PATCH);
    EXPECT_EQ(text, DIZAREV_VERSION_STRING);
}

// An element framed by hand, with a nested element inside it, closed inner
// first: both length words right, everything else as written.
TEST(CloseElement, ClosesNestedCallerFramedElements) {
    ObjectSave buffer;
    // One byte in front puts the outer element at offset 1, so a length measured from the buffer's
    // start would come out wrong.
    const q_UInt8 lead = 0xAB;
    ASSERT_SUCCEEDS(qarca_archiveObjectSave_pushBack_q_UInt8(&buffer, &lead));
    const int32_t outer = 1;
    ASSERT_SUCCEEDS(qarca_archiveObjectSave_writePreamble(&buffer, 1, 0x1234));
    const q_UInt32 value = 0x12345678;
    ASSERT_SUCCEEDS(qarca_archiveObjectSave_byValue_q_UInt32(&buffer, &value));
    // 1 lead byte + 8 of outer header + 12 for the q_UInt32 element.
    const int32_t nestedStart = 21;
    ASSERT_SUCCEEDS(qarca_archiveObjectSave_writePreamble(&buffer, 0, 0x99));
    const q_UInt16 half = 0xBEEF;
    ASSERT_SUCCEEDS(qarca_archiveObjectSave_pushBack_q_UInt16(&buffer, &half));
    // The length runs from the given start to the buffer's end, 31 - 21 = 10 here, so an element
    // has to be closed before anything that follows it is written.
    EXPECT_STATUS(qarca_archiveObjectSave_closeElement(&buffer, nestedStart), 0);
    // The outer length takes in the nested element, header included: 31 - 1 = 30, or 1E hex.
    EXPECT_STATUS(qarca_archiveObjectSave_closeElement(&buffer, outer), 0);
    EXPECT_EQ(toHex(buffer.bytes()), toHex(hex("AB  34 12 00 80 1E 00 00 00"
                                               "  06 00 00 80 0C 00 00 00 78 56 34 12"
                                               "  99 00 00 00 0A 00 00 00 EF BE")));
    const Bytes bytes = buffer.bytes();
    // The view starts at the outer element, past the lead byte, so the length read back is
    // everything but that byte.
    qarca_archiveObjectLoad view = viewOver(bytes, 1);
    int32_t isValue = 0, tag = 0;
    uint32_t length = 0;
    qarca_archiveObjectLoad_readPreamble(&view, &isValue, &tag, &length);
    EXPECT_EQ(length, bytes.size() - 1);
}

// Refused before anything is written: the bytes stay as they were.
TEST(CloseElement, RefusesAStartWithoutRoomForAHeader) {
    // The buffer below holds two bare headers, 16 bytes, so 8 is the last start with room for one.
    // Start 9 leaves 7 bytes, and at INT32_MAX adding 8 would overflow a 32-bit sum, so the check
    // cannot be made that way.
    const struct {
        const char* name;
        int32_t start;
    } refused[] = {{"negative", -1}, {"most negative", INT32_MIN}, {"seven bytes before the end", 9},
                   {"at the end", 16}, {"past the end", 17}, {"largest", INT32_MAX}};
    for (const auto& row : refused) {
        // A new buffer for each row, so a write made by one refused call could not affect the next
        // row.
        ObjectSave buffer;
        ASSERT_SUCCEEDS(qarca_archiveObjectSave_writePreamble(&buffer, 1, 7));
        ASSERT_SUCCEEDS(qarca_archiveObjectSave_writePreamble(&buffer, 1, 8));
        const Bytes before = buffer.bytes();
        EXPECT_STATUS(qarca_archiveObjectSave_closeElement(&buffer, row.start), qarca_failure) << row.name;
        EXPECT_EQ(buffer.bytes(), before) << row.name;
    }
    ObjectSave buffer;
    ASSERT_SUCCEEDS(qarca_archiveObjectSave_writePreamble(&buffer, 1, 7));
    // The smallest element that can be closed: 8 bytes from start 0, giving a length of 8 and no
    // payload.
    EXPECT_STATUS(qarca_archiveObjectSave_closeElement(&buffer, 0), 0) << "exactly a header";
    EXPECT_EQ(buffer.bytes(), hex("07 00 00 80 08 00 00 00"));
}

}  // namespace
