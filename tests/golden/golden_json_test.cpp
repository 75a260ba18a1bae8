// The committed golden archives against the tool: dump --json prints the
// committed JSON beside each, and pack turns that JSON back into the
// committed bytes.
#include <gtest/gtest.h>

#include "dump.hpp"
#include "golden_files.hpp"
#include "golden_cases.hpp"
#include "pack.hpp"

namespace {

using testing_support::Bytes;
using testing_support::toHex;

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class GoldenJson : public ::testing::TestWithParam<golden::Archive> {};

TEST_P(GoldenJson, DumpPrintsTheCommittedJson) {
    const Bytes archive = golden::committed(GetParam().name, ".arc");
    std::string json;
    ASSERT_GE(dizarev::cli::dumpToString(archive, dizarev::cli::Form{true, false}, json), 0);
    EXPECT_EQ(json, textOf(golden::committed(GetParam().name, ".json")));
}

TEST_P(GoldenJson, PackOfTheCommittedJsonGivesTheCommittedBytes) {
    dizarev::cli::ArchiveBuffer packed;
    ASSERT_TRUE(packed.made());
    const auto failure = dizarev::cli::pack(textOf(golden::committed(GetParam().name, ".json")), packed);
    ASSERT_FALSE(failure) << *failure;
    const auto bytes = packed.bytes();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(toHex(Bytes(bytes->begin(), bytes->end())), toHex(golden::committed(GetParam().name, ".arc")));
}

INSTANTIATE_TEST_SUITE_P(Committed, GoldenJson, ::testing::ValuesIn(golden::archives()), testing_support::RowName{});

}  // namespace
