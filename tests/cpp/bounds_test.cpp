// Views that know their end: no read of any kind leaves the bytes (under
// AddressSanitizer a read past them is a crash, so each row is a read that
// once left them), a failed Result is never a value, and failures about
// files and verification say which file and where.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpp_support.hpp"
#include "file_support.hpp"

namespace {

using namespace testing_support;

// Bytes in a heap block of exactly their size, so that a read past them
// lands outside the block.
struct Exact {
    explicit Exact(const Bytes& bytes) : block(new uint8_t[bytes.size()]), size(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), block.get());
    }
    std::span<const uint8_t> span() const { return {block.get(), size}; }
    std::unique_ptr<uint8_t[]> block;
    size_t size;
};

struct BoundCase {
    const char* name;
    const char* bytes;  // elements, without magic
    std::function<dizarev::Status(dizarev::ObjectLoad&)> read;
    int32_t expected;
    int32_t positionAfter = 0;  // a whole element that fails to decode is taken, as by the C loaders
    friend void PrintTo(const BoundCase& row, std::ostream* out) { *out << row.name; }
};

const BoundCase kBounds[] = {
    {"an element load at the end", "", [](auto& v) { return v.template load<q_UInt32>().status(); }, qarca_endOfData},
    {"a header cut short", "06 00 00 80", [](auto& v) { return v.template load<q_UInt32>().status(); },
     qarca_endOfData},
    {"a length word past the end", "06 00 00 80 0C 00 00 00 01 02",
     [](auto& v) { return v.template load<q_UInt32>().status(); }, qarca_endOfData},
    {"a length word below the header", "06 00 00 80 04 00 00 00 01 02 03 04",
     [](auto& v) { return v.template load<q_UInt32>().status(); }, qarca_elementMalformed},
    {"a vector into std::vector past the end", "43 00 00 80 20 00 00 00 03 00 00 00",
     [](auto& v) { return v.template load<std::vector<double>>().status(); }, qarca_endOfData},
    {"a vector count past its element", "43 00 00 80 0C 00 00 00 03 00 00 00",
     [](auto& v) { return v.template load<std::vector<double>>().status(); }, qarca_elementMalformed, 12},
    {"a vector count past its element into a stand-in vector", "43 00 00 80 0C 00 00 00 03 00 00 00",
     [](auto& v) { return v.template load<dizarev::DoubleVector>().status(); }, qarca_elementMalformed},
    {"a scalar payload cut short", "06 00 00 80 0A 00 00 00 01 02",
     [](auto& v) { return v.template load<q_UInt32>().status(); }, qarca_elementMalformed},
    {"a raw field past the end", "01 02 03", [](auto& v) { return v.template loadField<q_UInt32>().status(); },
     qarca_endOfData},
    {"a raw array past the end", "01 02 03",
     [](auto& v) {
         std::array<uint8_t, 4> out{};
         return v.loadField(out);
     },
     qarca_endOfData},
    {"a header read at the end", "", [](auto& v) { return v.readPreamble().status(); }, qarca_endOfData},
    {"the next element past the end", "09 00 00 80 10 00 00 00 01", [](auto& v) { return v.next().status(); },
     qarca_endOfData},
};

class Bounded : public ::testing::TestWithParam<BoundCase> {};

TEST_P(Bounded, AReadThatWouldLeaveTheBytesIsRefused) {
    const Exact bytes(hex(GetParam().bytes));
    auto view = dizarev::ObjectLoad::over(bytes.span(), dizarev::unverified);
    EXPECT_STATUS(GetParam().read(view).code(), GetParam().expected);
    EXPECT_EQ(view.position(), GetParam().positionAfter);
}

INSTANTIATE_TEST_SUITE_P(Reads, Bounded, ::testing::ValuesIn(kBounds), RowName{});

// The case that was found: a verified archive read one element too far.
TEST(Bounded, AnArchiveViewStopsAtTheLastElement) {
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(std::vector<double>(100, 0.5)).ok());
    const Exact bytes(bytesOf(take(archive.bytes())));
    auto view = take(dizarev::ArchiveLoad::over(bytes.span()));
    EXPECT_EQ(take(view.load<std::vector<double>>()).size(), 100u);
    EXPECT_TRUE(view.atEnd());
    EXPECT_STATUS(view.load<q_UInt32>().status().code(), qarca_endOfData);
    EXPECT_STATUS(view.next().status().code(), qarca_endOfData);
    EXPECT_STATUS(view.peek().status().code(), qarca_endOfData);

    // The same over the archive itself, and an element view's own end.
    auto own = take(dizarev::ArchiveLoad::over(archive));
    auto element = take(own.next());
    ASSERT_TRUE(element.load<dizarev::DoubleVector>().ok());
    EXPECT_STATUS(element.load<double>().status().code(), qarca_endOfData);
    EXPECT_STATUS(dizarev::ArchiveLoad().load<bool>().status().code(), qarca_endOfData);
    EXPECT_STATUS(dizarev::ObjectLoad().loadField<bool>().status().code(), qarca_endOfData);
}

// Unverified bytes whose last length word reaches past them: the element
// before it loads, that one is refused.
TEST(Bounded, AnUnverifiedArchiveStopsAtALengthWordPastItsEnd) {
    const Exact bytes(hex("15 DA A3 BA  09 00 00 80 09 00 00 00 01  06 00 00 80 40 00 00 00 78 56 34 12"));
    auto view = take(dizarev::ArchiveLoad::over(bytes.span(), dizarev::unverified));
    EXPECT_TRUE(take(view.load<bool>()));
    EXPECT_STATUS(view.load<q_UInt32>().status().code(), qarca_endOfData);
    EXPECT_EQ(view.position(), 9);
}

TEST(FailedResult, IsNeverAValue) {
    dizarev::Result<qstd_pair32> failed(dizarev::Status(qarca_elementTypeMismatch));
    EXPECT_THROW((void)*failed, dizarev::Error);
    EXPECT_THROW((void)failed->first, dizarev::Error);
    EXPECT_THROW((void)failed.value(), dizarev::Error);
    EXPECT_THROW((void)*std::move(failed), dizarev::Error);
    const dizarev::Result<qstd_pair32>& same = failed;
    EXPECT_THROW((void)same->second, dizarev::Error);
}

TEST(FailureContext, AFileFailureNamesThePathAndTheSystemsReason) {
    TempDir dir;
    const std::string missing = dir.path("missing.arc");
    const auto file = dizarev::loadArchive(missing);
    EXPECT_STATUS(file.status().code(), qarca_fileOpenFailed);
    const std::string reason = std::make_error_code(std::errc::no_such_file_or_directory).message();
    EXPECT_EQ(file.status().context(), missing + ": " + reason);
    try {
        (void)file.value();
        ADD_FAILURE() << "no throw";
    } catch (const dizarev::Error& error) {
        EXPECT_EQ(std::string(error.what()), "dizarev: qarca_fileOpenFailed (0x80000D8A): " + missing + ": " + reason);
        EXPECT_EQ(error.status().context(), file.status().context());
    }

    // A folder is no archive file; a store into a missing folder says so.
    const auto folder = dizarev::loadArchive(dir.root());
    EXPECT_STATUS(folder.status().code(), qarca_fileReadIncomplete);
    EXPECT_NE(folder.status().context().find(dir.root()), std::string::npos) << folder.status().message();
    EXPECT_GT(folder.status().context().size(), dir.root().size() + 2) << "a reason after the path";
    auto archive = take(dizarev::ArchiveSave::create());
    const dizarev::Status stored = archive.store(dir.path("no/such/folder/a.arc"));
    EXPECT_FALSE(stored.ok());
    EXPECT_NE(stored.message().find(dir.path("no/such/folder/a.arc") + ": "), std::string::npos) << stored.message();
}

TEST(FailureContext, AVerifyFailureGivesThePositionAndTheFile) {
    TempDir dir;
    // The second element's length word runs past the file.
    const Bytes bytes = hex("15 DA A3 BA  09 00 00 80 09 00 00 00 01  06 00 00 80 0D 00 00 00 78 56 34 12");
    writeFile(dir.path("cut.arc"), bytes);
    const auto file = dizarev::loadArchive(dir.path("cut.arc"));
    EXPECT_STATUS(file.status().code(), qarca_elementMalformed);
    EXPECT_EQ(file.status().position(), 9);
    EXPECT_EQ(file.status().message(), "qarca_elementMalformed (0x80000D8C) at position 9: " + dir.path("cut.arc"));

    const auto view = dizarev::ArchiveLoad::over(bytes);
    EXPECT_EQ(view.status().position(), 9);
    EXPECT_EQ(dizarev::verifyElements(std::span<const uint8_t>(bytes).subspan(4)).position(), 9);
    EXPECT_EQ(dizarev::Status(qarca_endOfData).position(), std::nullopt);
}

}  // namespace
