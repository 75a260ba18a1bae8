// Files through the C++ interface: std::filesystem::path made UTF-16 for the
// C calls, names outside ASCII kept exactly, names that are no UTF-8 refused
// rather than bent into another name, and file contents verified before the
// view over them is handed out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cpp_support.hpp"
#include "file_support.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// One row of the name table. The path is built from utf8 and the same bytes are expected back from
// the folder listing; name only labels the row, so failures print readable text.
struct NameCase {
    const char* name;
    const char* utf8;
    friend void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }
};

// The rows cover UTF-8 sequences of one to four bytes. The literal after \x9F is split because a
// hex escape takes every hex digit that follows, and the "e" would be read as part of it.
const NameCase kNames[] = {
    {"ascii", "plain.arc"},
    {"latin", "gr\xC3\xBC\xC3\x9F" "e.arc"},
    {"cjk", "\xE6\x97\xA5\xE6\x9C\xAC.arc"},
    {"astral, a surrogate pair in UTF-16", "\xF0\x9F\x98\x80 smile.arc"},
    {"spaces and dots", "a b. .arc"},
};

class PathNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PathNames, StoreAndLoadKeepTheNameExactly) {
    TempDir dir;
    // A char8_t string is taken as UTF-8 on every platform, while a plain char string would go
    // through the code page on Windows.
    const fs::path path = fs::path(dir.root()) / fs::path(std::u8string(reinterpret_cast<const char8_t*>(GetParam().utf8)));
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(qstd_rect32{1, 2, 3, 4}).ok());
    ASSERT_TRUE(archive.save(std::vector<uint8_t>{9, 8}).ok());
    ASSERT_EQ(archive.store(path), dizarev::Status());

    // Comparing the whole listing catches a name stored in another form as well as a stray second
    // file.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{GetParam().utf8});
    EXPECT_EQ(readFile(path.string()), bytesOf(take(archive.bytes())));
    for (const bool verified : {true, false}) {
        auto file = verified ? dizarev::loadArchive(path) : dizarev::loadArchive(path, dizarev::unverified);
        ASSERT_TRUE(file.ok()) << file.status().name();
        // Each call to view() must reach the same cursor: the rectangle is loaded first, the next
        // call continues at the byte vector, and the last finds the end.
        EXPECT_EQ(take(file->view().load<qstd_rect32>()).bottom, 4);
        EXPECT_EQ(take(file->view().load<std::vector<uint8_t>>()), (std::vector<uint8_t>{9, 8}));
        EXPECT_TRUE(file->view().atEnd());
    }
}

INSTANTIATE_TEST_SUITE_P(Names, PathNames, ::testing::ValuesIn(kNames), RowName{});

// Each of these names, bent to a valid name, would reach another file: the
// decoy is made beside it under that other name.
struct RefusedCase {
    const char* name;
    // A std::string with an explicit length, since a const char* would end at the null: "kept",
    // the null and "gone.arc" make 13 bytes.
    std::string path;
    std::string decoy;
    friend void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }
};

// Each decoy is what a lenient conversion would produce. Bad sequences become U+FFFD (EF BF BD),
// the null cuts the name to "kept", and C1 81 decodes to (1 << 6) | 1 = 0x41, "A".
const RefusedCase kRefused[] = {
    {"a byte that is no UTF-8", "\xFF.arc", "\xEF\xBF\xBD.arc"},
    {"a null inside the name", std::string("kept\0gone.arc", 13), "kept"},
    {"a surrogate written as UTF-8", "\xED\xA0\x80.arc", "\xEF\xBF\xBD.arc"},
    {"an overlong form", "\xC1\x81.arc", "A.arc"},
    {"a sequence cut short", "\xE6\x97.arc", "\xEF\xBF\xBD.arc"},
};

class RefusedPaths : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPaths, AreNotOpened) {
#ifdef _WIN32
    if (GetParam().path.find('\0') == std::string::npos)
        GTEST_SKIP() << "a Windows path is UTF-16 already: a narrow name is read in the code page, and no byte of it "
                        "is refused (unpaired surrogates are, as FileBadPaths shows)";
#endif
    TempDir dir;
    auto archive = take(dizarev::ArchiveSave::create());
    // The decoy must exist before the loads: a bent name would then open it and succeed, instead
    // of failing merely because no file is there.
    ASSERT_TRUE(archive.store(dir.path(GetParam().decoy)).ok());
    const fs::path path = fs::path(dir.root()) / GetParam().path;

    EXPECT_STREQ(archive.store(path).name(), "qarca_fileOpenFailed");
    EXPECT_STREQ(dizarev::loadArchive(path).status().name(), "qarca_fileOpenFailed");
    EXPECT_STREQ(dizarev::loadArchive(path, dizarev::unverified).status().name(), "qarca_fileOpenFailed");
    // The refused store must not have left a file under any other name.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{GetParam().decoy});
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedPaths, ::testing::ValuesIn(kRefused), RowName{});

TEST(FileLoad, VerifiesWhatItReadsUnlessToldNotTo) {
    TempDir dir;
    // A q_UInt32 element whose length word runs past the file.
    writeFile(dir.path("cut.arc"), hex("15 DA A3 BA  06 00 00 80 0D 00 00 00 78 56 34 12"));
    // The length word says 13, but only 12 of the file's 16 bytes follow the magic.
    EXPECT_STREQ(dizarev::loadArchive(dir.path("cut.arc")).status().name(), "qarca_elementMalformed");
    auto trusted = dizarev::loadArchive(dir.path("cut.arc"), dizarev::unverified);
    ASSERT_TRUE(trusted.ok());
    // The size counts the whole file, magic included.
    EXPECT_EQ(take(trusted->bytes().size()), 16);

    writeFile(dir.path("other.arc"), hex("15 DA A3 BB"));
    EXPECT_STREQ(dizarev::loadArchive(dir.path("other.arc")).status().name(), "qarca_bufferNotArchive");
    EXPECT_STREQ(dizarev::loadArchive(dir.path("missing.arc")).status().name(), "qarca_fileOpenFailed");
    // A folder gives a read failure, not the open failure of a missing file.
    EXPECT_STREQ(dizarev::loadArchive(dir.root()).status().name(), "qarca_fileReadIncomplete");
}

// The loaded bytes live with their handle: moving the result keeps the view.
TEST(FileLoad, AMovedResultKeepsItsView) {
    TempDir dir;
    writeFile(dir.path("small.arc"), hex("15 DA A3 BA  09 00 00 80 09 00 00 00 01"));
    auto file = dizarev::loadArchive(dir.path("small.arc"));
    ASSERT_TRUE(file.ok());
    std::vector<dizarev::LoadedArchive> kept;
    kept.push_back(std::move(*file));
    // Reserving after the push makes the vector relocate its element, so the handle is moved a
    // second time before its view is used.
    kept.reserve(8);
    EXPECT_TRUE(take(kept[0].view().load<bool>()));
    EXPECT_TRUE(kept[0].view().atEnd());
}

}  // namespace
