// Failures through the C++ interface: the C status reaches the caller with
// its name, as a Status, inside a Result, or, when asked for, as an
// exception; bytes from outside are verified before a view is set over
// them; and the thin registry and rectangle wrappers pass statuses on.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cpp_support.hpp"

namespace {

using namespace testing_support;

TEST(Status, CarriesTheCodeAndItsName) {
    const dizarev::Status failure(qarca_elementTypeMismatch);
    EXPECT_FALSE(failure.ok());
    EXPECT_FALSE(failure);
    EXPECT_STATUS(failure.code(), qarca_elementTypeMismatch);
    EXPECT_STREQ(failure.name(), "qarca_elementTypeMismatch");
    const dizarev::Status positive(0x2A);
    EXPECT_TRUE(positive.ok());
    EXPECT_STREQ(positive.name(), "success");
    EXPECT_STREQ(dizarev::Status().name(), "success");
    EXPECT_EQ(dizarev::versionNumber(), DIZAREV_VERSION_NUMBER);
}

// A loader of the wrong type, at each level: the status and its name, and
// an in-place output left as it was.
TEST(LoadFailure, ATypeMismatchReachesTheCallerByName) {
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(q_UInt32{7}).ok());
    auto view = take(dizarev::ArchiveLoad::over(archive));
    const auto start = view.bookmark();

    const dizarev::Result<float> asFloat = view.load<float>();
    EXPECT_FALSE(asFloat.ok());
    EXPECT_STREQ(asFloat.status().name(), "qarca_elementTypeMismatch");
    EXPECT_EQ(asFloat.valueOr(-1.0f), -1.0f);

    view.restore(start);
    auto element = take(view.next());
    qstd_rect32 rect{9, 9, 9, 9};
    EXPECT_STREQ(element.load(rect).name(), "qarca_elementTypeMismatch");
    EXPECT_EQ(rect.left, 9);
    EXPECT_EQ(rect.bottom, 9);

    view.restore(start);
    EXPECT_STREQ(view.load<std::vector<double>>().status().name(), "qarca_elementTypeMismatch");
}

TEST(LoadFailure, AReferenceElementIsNotByValue) {
    const Bytes bytes = hex("09 80 00 80 09 00 00 00 01");
    auto view = take(dizarev::ObjectLoad::over(bytes));
    EXPECT_STREQ(view.load<bool>().status().name(), "qarca_elementNotByValue");
}

TEST(ThrowingForm, ThrowsOnlyWhenAskedWithTheNameInWhat) {
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(true).ok());
    auto view = take(dizarev::ArchiveLoad::over(archive));
    const auto start = view.bookmark();

    dizarev::Result<double> failed = view.load<double>();  // no throw: the failure is a value
    try {
        (void)failed.value();
        ADD_FAILURE() << "value() of a failure did not throw";
    } catch (const dizarev::Error& error) {
        EXPECT_STATUS(error.status().code(), qarca_elementTypeMismatch);
        EXPECT_NE(std::string(error.what()).find("qarca_elementTypeMismatch"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("0x80000D83"), std::string::npos) << error.what();
    }
    EXPECT_THROW(dizarev::Status(qarca_fileOpenFailed).orThrow(), dizarev::Error);
    EXPECT_NO_THROW(dizarev::Status(5).orThrow());
    view.restore(start);
    EXPECT_NO_THROW(EXPECT_TRUE(view.load<bool>().value()));
}

// Bytes from outside: a verified view refuses them with the status the
// verifier gives; the unverified form takes them as they are.
struct CorruptCase {
    const char* name;
    const char* bytes;
    const char* status;
    int32_t badPosition;
    friend void PrintTo(const CorruptCase& row, std::ostream* out) { *out << row.name; }
};

const CorruptCase kCorrupt[] = {
    {"no magic", "15 DA A3 BB", "qarca_bufferNotArchive", 0},
    {"too short for the magic", "15 DA", "qarca_bufferNotArchive", 0},
    {"a length word past the end", "15 DA A3 BA  06 00 00 80 0D 00 00 00 78 56 34 12", "qarca_elementMalformed", 0},
    {"a length word below 8", "15 DA A3 BA  09 00 00 80 09 00 00 00 01  09 00 00 80 04 00 00 00",
     "qarca_elementMalformed", 9},
    {"a vector count past its element", "15 DA A3 BA  42 00 00 80 10 00 00 00 02 00 00 00 01 00 00 00",
     "qarca_elementMalformed", 0},
    {"a negative vector count", "15 DA A3 BA  41 00 00 80 0C 00 00 00 FF FF FF FF", "qarca_elementMalformed", 0},
    {"a header cut short", "15 DA A3 BA  09 00 00 80 09", "qarca_elementMalformed", 0},
};

class OutsideBytes : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(OutsideBytes, AreRefusedUnlessTrusted) {
    const Bytes bytes = hex(GetParam().bytes);
    EXPECT_STREQ(dizarev::ArchiveLoad::over(bytes).status().name(), GetParam().status);
    int32_t bad = -1;
    EXPECT_STREQ(dizarev::verifyArchive(bytes, &bad).name(), GetParam().status);
    EXPECT_EQ(bad, GetParam().badPosition);
    if (bytes.size() >= 4) {
        const std::span<const uint8_t> elements = std::span<const uint8_t>(bytes).subspan(4);
        EXPECT_STREQ(dizarev::ObjectLoad::over(elements).status().name(),
                     std::strcmp(GetParam().status, "qarca_bufferNotArchive") == 0 ? "success" : GetParam().status);
    }
    // Trusted, the same bytes are taken as long as there is a magic to test.
    const char* trusted = bytes.size() < 4 || bytes[3] != 0xBA ? "qarca_bufferNotArchive" : "success";
    EXPECT_STREQ(dizarev::ArchiveLoad::over(bytes, dizarev::unverified).status().name(), trusted);
}

INSTANTIATE_TEST_SUITE_P(Corruptions, OutsideBytes, ::testing::ValuesIn(kCorrupt), RowName{});

// A type index of this executable's own, far from what other suites use.
constexpr int32_t kIndex = 4000;

int32_t constructNumber(void* object) {
    *static_cast<int32_t*>(object) = 42;
    return 0;
}
int32_t loadReturnsPositive(void*, void*) { return 7; }

TEST(Registry, PassesStatusesAndRecordsOn) {
    using dizarev::Registry;
    const Registry::Record empty = Registry::emptyRecord();
    EXPECT_EQ(empty.constructFunction, nullptr);
    EXPECT_EQ(empty.objectSize, 0);
    EXPECT_STREQ(Registry::lookup(kIndex).status().name(), "qarca_registrySlotEmpty");

    ASSERT_TRUE(Registry::install(kIndex, constructNumber, loadReturnsPositive, 4).ok());
    EXPECT_STREQ(Registry::install(kIndex, constructNumber, nullptr, 4).name(), "qarca_registrySlotTaken");
    const Registry::Record record = take(Registry::lookup(kIndex));
    EXPECT_EQ(record.constructFunction, &constructNumber);
    EXPECT_EQ(record.objectSize, 4);

    void* object = take(Registry::constructObject(kIndex));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(object), 42);
    EXPECT_SUCCEEDS(qsys_memory_free_internal(object));
    EXPECT_EQ(Registry::loadObject(kIndex, nullptr, nullptr).code(), 7);

    Registry::Record copied = record;
    copied.loadFunction = nullptr;
    ASSERT_TRUE(Registry::install(kIndex + 1, copied).ok());
    EXPECT_STREQ(Registry::loadObject(kIndex + 1, nullptr, nullptr).name(), "qarca_registrySlotEmpty");
    EXPECT_STREQ(Registry::constructObject(-1).status().name(), "qarca_registrySlotEmpty");
}

TEST(RectModes, MeasureStoreAndLoadThroughACallersBuffer) {
    const qstd_rect32 rect{1, -2, 0x12345678, INT32_MIN};
    int32_t count = 100;
    ASSERT_TRUE(dizarev::measureRect(rect, count).ok());
    EXPECT_EQ(count, 100 + dizarev::kRectArchiveSize);

    std::array<uint8_t, 30> buffer{};
    buffer.fill(0xEE);
    count = 0;
    ASSERT_TRUE(dizarev::storeRect(rect, buffer, count).ok());
    EXPECT_EQ(count, 28);
    EXPECT_EQ(buffer[28], 0xEE);
    count = 0;
    const qstd_rect32 back = take(dizarev::loadRect(buffer, count));
    EXPECT_EQ(count, 28);
    EXPECT_TRUE(sameBits(back, rect));

    // A buffer too small for the 28 bytes is refused before the C call could overrun it.
    count = 0;
    EXPECT_STREQ(dizarev::storeRect(rect, std::span<uint8_t>(buffer).first(27), count).name(), "qarca_failure");
    EXPECT_STREQ(dizarev::loadRect(std::span<const uint8_t>(buffer).first(27), count).status().name(),
                 "qarca_modeBufferNotArchive");
    EXPECT_EQ(count, 0);
    buffer[4] = 0x22;  // the element is now a qstd_pair32
    EXPECT_STREQ(dizarev::loadRect(buffer, count).status().name(), "qarca_elementTypeMismatch");
    buffer[0] = 0;
    EXPECT_STREQ(dizarev::loadRect(buffer, count).status().name(), "qarca_modeBufferNotArchive");
    EXPECT_EQ(count, 0);
}

}  // namespace
