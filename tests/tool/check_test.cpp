// check: each file ok with its counts, or the element at fault and what is
// wrong with it; exit 0 when all are sound, 1 when one is not, 2 when a file
// cannot be read, with the system's reason.
#include <gtest/gtest.h>

#include "file_support.hpp"
#include "tool_support.hpp"

namespace {

using namespace tool_testing;

// One unsound archive and the complaint it must bring. `archive` is the whole input, magic
// included, which lets the first rows spoil the magic itself.
struct FaultRow {
    std::string name;
    Bytes archive;
    std::string said;  // after "-: "
};

// Carries no state of its own; each row arrives through GetParam().
class CheckFault : public ::testing::TestWithParam<FaultRow> {};

// The bytes go in through standard input, so the report names the file "-".
TEST_P(CheckFault, NamesTheStatusAndWhatIsWrong) {
    const Outcome checked = runTool({"check", "-"}, textOf(GetParam().archive));
    EXPECT_EQ(checked.status, 1);
    // The whole output is compared, so a second line or a changed word fails too. A fault is a
    // result of the check and belongs on standard output; standard error must stay empty.
    EXPECT_EQ(checked.out, "-: " + GetParam().said + "\n");
    EXPECT_EQ(checked.err, "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, CheckFault, ::testing::Values(
    FaultRow{"other_magic", hex("15 DA A3 BB"),
             "qarca_bufferNotArchive (it begins 15 DA A3 BB, not with the archive magic 15 DA A3 BA)"},
    FaultRow{"shorter_than_the_magic", hex("15 DA"),
             "qarca_bufferNotArchive (it holds 2 bytes, fewer than the archive magic 15 DA A3 BA)"},
    FaultRow{"header_cut_short", archiveOf("02 00 00 80 09 00 00 00 07  09 00 00"),
             "element at position 9: qarca_elementMalformed (only 3 bytes remain, fewer than the 8 of an element "
             "header)"},
    FaultRow{"length_below_the_header", archiveOf("09 00 00 80 04 00 00 00 01"),
             "element at position 0: qarca_elementMalformed (its length word 4 is below 8, the size of the header)"},
    FaultRow{"length_past_the_end", archiveOf("34 12 00 80 64 00 00 00 01"),
             "element at position 0: qarca_elementMalformed (its length word 100 reaches past the end: 9 bytes "
             "remain)"},
    FaultRow{"payload_shorter_than_its_type", archiveOf("21 00 00 80 0C 00 00 00 01 00 00 00"),
             "element at position 0: qarca_elementMalformed (a qstd_rect32 element needs 24 bytes; its length "
             "word is 12)"},
    FaultRow{"vector_without_count", archiveOf("44 00 00 80 0A 00 00 00 01 00"),
             "element at position 0: qarca_elementMalformed (a qstd_vectorChar32 element needs 12 bytes for its "
             "header and count; its length word is 10)"},
    FaultRow{"vector_count_negative", archiveOf("43 00 00 80 0C 00 00 00 FF FF FF FF"),
             "element at position 0: qarca_elementMalformed (its qstd_vectord count -1 is negative)"},
    FaultRow{"vector_count_past_its_length", archiveOf("42 00 00 80 10 00 00 00 03 00 00 00 01 00 00 00"),
             "element at position 0: qarca_elementMalformed (its qstd_vector32s count 3 needs 24 bytes; its "
             "length word is 16)"}), testing_support::RowName{});
// clang-format on

TEST(Check, SaysOkWithTheCountsOfElementsAndBytes) {
    // Two elements whose length words, 9 and 10, include their headers. With the 4 bytes of the
    // magic that makes the 23 bytes expected below.
    const Outcome checked =
        runTool({"check", "-"}, textOf(archiveOf("02 00 00 80 09 00 00 00 07  04 00 00 80 0A 00 00 00 08 00")));
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, "-: ok (2 elements, 23 bytes)\n");
    // One element takes the singular: 4 bytes of magic and 9 of element make 13.
    EXPECT_EQ(runTool({"check", "-"}, textOf(archiveOf("02 00 00 80 09 00 00 00 07"))).out,
              "-: ok (1 element, 13 bytes)\n");
    // A magic with nothing after it is a sound archive of no elements, not a fault.
    EXPECT_EQ(runTool({"check", "-"}, textOf(archiveOf(""))).out, "-: ok (0 elements, 4 bytes)\n");
}

// One line per file, in order; the exit status is that of the worst.
class CheckFiles : public ::testing::Test {
protected:
    // The unsound file is a lone 8-byte header whose length word, 4, is smaller than the header
    // itself.
    void SetUp() override {
        testing_support::writeFile(sound_, archiveOf("02 00 00 80 09 00 00 00 07"));
        testing_support::writeFile(unsound_, archiveOf("02 00 00 80 04 00 00 00"));
    }
    // Must stay above the paths: members are initialized in the order they are declared, and each
    // path is made by calling dir_.
    testing_support::TempDir dir_;
    const std::string sound_ = dir_.path("sound.arc");
    const std::string unsound_ = dir_.path("unsound.arc");
    // Never written by SetUp, so opening it has to fail.
    const std::string missing_ = dir_.path("missing.arc");
};

// The same file named twice gets two lines; repeated arguments are not merged.
TEST_F(CheckFiles, AllSoundIsZero) {
    const Outcome checked = runTool({"check", sound_, sound_});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, sound_ + ": ok (1 element, 13 bytes)\n" + sound_ + ": ok (1 element, 13 bytes)\n");
}

// The unsound file comes first, so the line for the sound one shows that a fault does not end the
// run.
TEST_F(CheckFiles, OneUnsoundIsOneAndTheOthersAreStillChecked) {
    const Outcome checked = runTool({"check", unsound_, sound_});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, unsound_ +
                               ": element at position 0: qarca_elementMalformed (its length word 4 is below 8, the "
                               "size of the header)\n" +
                               sound_ + ": ok (1 element, 13 bytes)\n");
}

// A file that cannot be read is no bad archive: its reason is the system's.
TEST_F(CheckFiles, AMissingFileIsTwoWithTheSystemsReason) {
    // The order matters. The unsound file alone would give 1, so a result of 2 shows that the
    // unreadable file outranks it, and the sound file placed last shows that checking goes on
    // after a failed read.
    const Outcome checked = runTool({"check", unsound_, missing_, sound_});
    EXPECT_EQ(checked.status, 2);
    EXPECT_EQ(checked.err, "dizarev check: " + missing_ + ": No such file or directory\n");
    // The unreadable file is reported on standard error only, with no verdict among the results.
    EXPECT_EQ(checked.out.find(missing_), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find(sound_ + ": ok"), std::string::npos) << checked.out;
}

// A directory exists but can't be read as a file, so it must end like a missing one, with 2 rather
// than the 1 of a bad archive.
TEST_F(CheckFiles, ADirectoryIsTwoWithTheSystemsReason) {
    const Outcome checked = runTool({"check", dir_.root()});
    EXPECT_EQ(checked.status, 2);
    // The same words on Windows, where opening a directory fails outright.
    EXPECT_EQ(checked.err, "dizarev check: " + dir_.root() + ": Is a directory\n");
}

}  // namespace
