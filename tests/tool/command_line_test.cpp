// The command line itself: usage errors exit 2, --help and --version exit
// 0, and "-" is standard input and output.
#include <gtest/gtest.h>

#include <algorithm>

#include "file_support.hpp"
#include "tool_support.hpp"

namespace {

using namespace tool_testing;

// Runs the tool with given arguments and standard input, and judges it by its exit status and by
// what it wrote to each of its two output streams. Wrong usage is a table of rows fed to one
// parameterised test; help, version, escaping and file access have tests of their own. Those that
// need files make them in a temporary directory, and archives are built from the hex of their
// elements.
struct UsageRow {
    std::string name;
    std::vector<std::string> args;
    std::string said;  // a part of what goes to standard error
};

class UsageError : public ::testing::TestWithParam<UsageRow> {};

// Standard output must stay empty, since it can carry the tool's data. Only a part of the message
// is matched, so the text around it may change freely.
TEST_P(UsageError, IsTwo) {
    const Outcome outcome = runTool(GetParam().args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(GetParam().said), std::string::npos) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Args, UsageError,
    ::testing::Values(UsageRow{"nothing", {}, "A subcommand is required"},
                      UsageRow{"unknown_command", {"list", "a.arc"}, "unknown command \"list\"; the commands are dump, check and pack"},
                      UsageRow{"unknown_option", {"dump", "--hex", "a.arc"}, "--hex"},
                      UsageRow{"dump_without_file", {"dump"}, "FILE is required"},
                      UsageRow{"dump_of_two_files", {"dump", "a.arc", "b.arc"}, "b.arc"},
                      UsageRow{"check_without_file", {"check"}, "FILE is required"},
                      UsageRow{"pack_without_output", {"pack", "in.json"}, "--output is required"},
                      UsageRow{"pack_without_input", {"pack", "-o", "out.arc"}, "IN.json is required"}),
    testing_support::RowName{});

TEST(CommandLine, HelpSaysWherePositionsCountFrom) {
    // The first list spells out its type so that the loop can deduce it; the plain braces after it
    // are then converted to the same type.
    for (const auto& args : {std::vector<std::string>{"--help"}, {"dump", "--help"}, {"check", "--help"}}) {
        const Outcome outcome = runTool(args);
        EXPECT_EQ(outcome.status, 0) << args.front();
        EXPECT_NE(outcome.out.find("Positions count from the first element, right after the 4-byte magic"),
                  std::string::npos)
            << outcome.out;
    }
}

TEST(CommandLine, HelpOfPackAndDumpTellsTheJson) {
    for (const char* command : {"dump", "pack"}) {
        const Outcome outcome = runTool({command, "--help"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NE(outcome.out.find(R"("trailing":"00000000")"), std::string::npos) << outcome.out;
    }
}

TEST(CommandLine, VersionIsTheToolsAndTheLibrarys) {
    const Outcome outcome = runTool({"--version"});
    EXPECT_EQ(outcome.status, 0);
    // The number holds two decimal digits each for minor and patch: 10203 would read as 1.2.3. The
    // tool's own version is a separate string, so the two may differ.
    const int32_t library = qarca_versionNumber();
    EXPECT_EQ(outcome.out, std::string("dizarev ") + DIZAREV_VERSION_STRING + " (library " +
                               std::to_string(library / 10000) + "." + std::to_string(library / 100 % 100) + "." +
                               std::to_string(library % 100) + ")\n");
}

// File names and arguments reach every message with their control
// characters escaped (as JSON escapes them; bytes that are not UTF-8 as
// \xHH), so that a name cannot retitle or clear the terminal, or forge a
// line of the tool's.
TEST(CommandLine, MessagesEscapeTheControlCharactersOfNamesAndArguments) {
    testing_support::TempDir dir;
    // The literal is split before 2J because a hex escape takes every hex digit that follows, and
    // would read \x9B2 as one character. C2 9B is the UTF-8 form of the control character U+009B,
    // while FF alone is not UTF-8.
    const std::string name = "\x1B]0;owned\x07\xC2\x9B" "2J\x7F\xFF\ndizarev: forged";
    const std::string shown = R"(\u001b]0;owned\u0007\u009b2J\u007f\xFF\ndizarev: forged)";
    const std::string json = dir.path("in.json");
    // This input is valid, so that the pack row using it gets as far as its output path, which
    // lies in a directory that does not exist.
    testing_support::writeFile(json, bytesOf(R"([{"type":"q_UInt8","value":7}])"));
    struct Row {
        std::vector<std::string> args;
        std::string said;  // a part of standard error
        // The count catches a newline let through from the name, as it would add a line to the one
        // of a file error or the two of a usage error.
        size_t lines;
    };
    const Row rows[] = {
        {{"dump", dir.path(name)}, "dizarev dump: " + dir.path(shown) + ": ", 1},
        {{"check", dir.path(name)}, "dizarev check: " + dir.path(shown) + ": ", 1},
        {{"pack", dir.path(name), "-o", "-"}, "dizarev pack: " + dir.path(shown) + ": ", 1},
        {{"pack", json, "-o", dir.path("none/" + name)}, "dizarev pack: " + dir.path("none/" + shown) + ": ", 1},
        {{name}, "dizarev: unknown command \"" + shown + "\"; the commands are", 2},
        {{"dump", "a.arc", name}, shown, 2},
        {{"dump", "--" + name, "a.arc"}, "--" + shown, 2},
    };
    for (const Row& row : rows) {
        const Outcome outcome = runTool(row.args);
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_NE(outcome.err.find(row.said), std::string::npos) << outcome.err;
        // Newlines have to pass this check, since every row expects at least one; the count below
        // deals with them.
        EXPECT_EQ(controlCharacterIn(outcome.err), std::string::npos) << outcome.err;
        EXPECT_EQ(static_cast<size_t>(std::count(outcome.err.begin(), outcome.err.end(), '\n')), row.lines)
            << outcome.err;
    }
}

#ifndef _WIN32  // Windows file names hold no control characters
TEST(CommandLine, CheckEscapesTheNameItPrintsOnStandardOutput) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir.path("\x1B[2J.arc"), archiveOf("02 00 00 80 09 00 00 00 07"));
    const Outcome outcome = runTool({"check", dir.path("\x1B[2J.arc")});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The 13 bytes are the 4 of the magic and the 9 of the element, whose length word counts its
    // own 8-byte header.
    EXPECT_EQ(outcome.out, dir.path(R"(\u001b[2J.arc)") + ": ok (1 element, 13 bytes)\n");
}
#endif

// A missing file is told as the system tells it, and never as a bad element.
TEST(CommandLine, DumpOfAMissingFileIsTwoWithTheSystemsReason) {
    testing_support::TempDir dir;
    const Outcome outcome = runTool({"dump", dir.path("none.arc")});
    EXPECT_EQ(outcome.status, 2);
    // The whole text is compared, so a position or an element in the message would fail the test.
    EXPECT_EQ(outcome.err, "dizarev dump: " + dir.path("none.arc") + ": No such file or directory\n");
}

TEST(CommandLine, DumpReadsAFileAsItReadsStandardInput) {
    testing_support::TempDir dir;
    const Bytes archive = archiveOf("02 00 00 80 09 00 00 00 07");
    testing_support::writeFile(dir.path("a.arc"), archive);
    for (const char* flag : {"--all", "--json"}) {
        const Outcome fromFile = runTool({"dump", flag, dir.path("a.arc")});
        EXPECT_EQ(fromFile.status, 0);
        // Equal output also means that neither form mentions where the archive came from.
        EXPECT_EQ(fromFile.out, runTool({"dump", flag, "-"}, textOf(archive)).out);
    }
}

}  // namespace
