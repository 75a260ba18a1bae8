// The committed golden archives against the library: each verifies, reads
// back value for value as golden_cases states, and is what the library
// writes for those values today, byte for byte. The files are never
// regenerated here: a failure means the format changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "golden_files.hpp"
#include "golden_cases.hpp"
#include "dizarev.hpp"

namespace {

using testing_support::Bytes;
using testing_support::toHex;

class GoldenArchive : public ::testing::TestWithParam<golden::Archive> {
protected:
    Bytes committed() const { return golden::committed(GetParam().name, ".arc"); }
};

TEST_P(GoldenArchive, ReadsBackValueForValue) {
    const Bytes bytes = committed();
    ASSERT_GE(bytes.size(), 4u) << "missing " << golden::committedPath(GetParam().name, ".arc");
    int32_t bad = -1;
    ASSERT_EQ(qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &bad), 0)
        << qarca_statusName(qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &bad))
        << " at position " << bad;
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    ASSERT_EQ(qarca_archiveLoad_setBuffer(&view, bytes.data()), 0);
    const auto& items = GetParam().items;
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].read(&view), "") << "item " << i << ", " << items[i].what;
    int32_t position = -1;
    qarca_archiveLoad_getPosition(&view, &position);
    EXPECT_EQ(position, static_cast<int32_t>(bytes.size()) - 4) << "every element read, and nothing after";
}

TEST_P(GoldenArchive, IsWhatTheLibraryWritesForItsValues) {
    testing_support::ArchiveSave save;
    ASSERT_GE(golden::writeAll(GetParam(), &save), 0);
    EXPECT_EQ(toHex(save.bytes()), toHex(committed()));
    // The C++ face holds the same bytes when it takes them from the C handle.
    const auto copied = dizarev::ArchiveSave::copyOf(save.handle);
    ASSERT_TRUE(copied);
    const auto bytes = copied->bytes();
    EXPECT_EQ(toHex(Bytes(bytes->begin(), bytes->end())), toHex(committed()));
}

INSTANTIATE_TEST_SUITE_P(Committed, GoldenArchive, ::testing::ValuesIn(golden::archives()),
                         testing_support::RowName{});

// A file added without a row would be checked by nothing.
TEST(GoldenFolder, HoldsTheArchivesOfTheTableAndTheirJson) {
    std::set<std::string> expected;
    for (const auto& archive : golden::archives()) expected.insert({archive.name + ".arc", archive.name + ".json"});
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(DIZAREV_GOLDEN_DIR))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
}

}  // namespace
