// Archives stored to files: round trips, UTF-16 paths, links, permissions,
// and a store that fails or is killed leaving the old archive whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <random>

#include "file_support.hpp"

namespace {

using namespace testing_support;

class FileStore : public ::testing::Test {
protected:
    TempDir dir;
    std::u16string path16(const std::string& name) const { return utf16(dir.path(name)); }
    int32_t store(const ArchiveSave& archive, const std::string& name) const {
        return qarca_archiveSave_storeFilename(&archive.handle, path16(name).c_str());
    }
};

// One value of every tagged type, saved and checked in the same order.
struct EveryType {
    q_UInt8 u8 = 0xA5;
    q_Int16 i16 = -12345;
    q_UInt16 u16 = 54321;
    q_UInt32 u32 = 0xDEADBEEFu;
    float f = -1.5f;
    double d = 6.02214076e23;
    q_Bool b = 1;
    qstd_rect32 rect{-1, 2, INT32_MIN, INT32_MAX};
    qstd_pair32 pair{7, -8};
    qstd_span32 span{9, 10};
    qstd_rectD rectD{0.5, -0.25, DBL_MAX, -DBL_MIN};
    qstd_pairD pairD{3.25, -4.5};
    Vector8 v8{Bytes{1, 2, 3, 250}};
    Vector32s v32{{-1, INT32_MAX, 0}};
    VectorD vd{{1.0 / 3, -0.0}};
    VectorChar32 vc{{U'a', U'\u00e9', U'\U0001F600'}};
    static constexpr int kElements = 16;

    void save(ArchiveSave& archive) {
        ASSERT_STATUS(qarca_archiveSave_byValue_q_UInt8(&archive, &u8), 0);
        ASSERT_STATUS(qarca_archiveSave_byValue_q_Int16(&archive, &i16), 0);
        ASSERT_STATUS(qarca_archiveSave_byValue_q_UInt16(&archive, &u16), 0);
        ASSERT_STATUS(qarca_archiveSave_byValue_q_UInt32(&archive, &u32), 0);
        ASSERT_STATUS(qarca_archiveSave_byValue_float(&archive, &f), 0);
        ASSERT_STATUS(qarca_archiveSave_byValue_double(&archive, &d), 0);
        ASSERT_STATUS(qarca_archiveSave_byValue_q_Bool(&archive, &b), 0);
        ASSERT_STATUS(qarca_archiveSave_byValue_qstd_rect32(&archive, &rect), 0);
        ASSERT_STATUS(qarca_archiveSave_byValue_qstd_pair32(&archive, &pair), 0);
        ASSERT_STATUS(qarca_archiveSave_byValue_qstd_span32(&archive, &span), 0);
        ASSERT_STATUS(qarca_archiveSave_byValue_qstd_rectD(&archive, &rectD), 0);
        ASSERT_STATUS(qarca_archiveSave_byValue_qstd_pairD(&archive, &pairD), 0);
        ASSERT_SUCCEEDS(qarca_archiveSave_byValue_qstd_vector8(&archive, &v8.handle));
        ASSERT_SUCCEEDS(qarca_archiveSave_byValue_qstd_vector32s(&archive, &v32.handle));
        ASSERT_SUCCEEDS(qarca_archiveSave_byValue_qstd_vectord(&archive, &vd.handle));
        ASSERT_SUCCEEDS(qarca_archiveSave_byValue_qstd_vectorChar32(&archive, &vc.handle));
    }

    template <class T, class Load>
    static void expectNext(qarca_archiveLoad* view, Load load, const T& expected) {
        T back{};
        ASSERT_SUCCEEDS(load(view, &back));
        EXPECT_EQ(std::memcmp(&back, &expected, sizeof(T)), 0);
    }

    template <class V, class Load>
    static void expectNextVector(qarca_archiveLoad* view, Load load, V& expected) {
        V back;
        ASSERT_SUCCEEDS(load(view, &back.handle));
        EXPECT_EQ(back.values(), expected.values());
    }

    void expectLoaded(qarca_archiveLoad* view) {
        expectNext(view, qarca_archiveLoad_byValue_q_UInt8, u8);
        expectNext(view, qarca_archiveLoad_byValue_q_Int16, i16);
        expectNext(view, qarca_archiveLoad_byValue_q_UInt16, u16);
        expectNext(view, qarca_archiveLoad_byValue_q_UInt32, u32);
        expectNext(view, qarca_archiveLoad_byValue_float, f);
        expectNext(view, qarca_archiveLoad_byValue_double, d);
        expectNext(view, qarca_archiveLoad_byValue_q_Bool, b);
        expectNext(view, qarca_archiveLoad_byValue_qstd_rect32, rect);
        expectNext(view, qarca_archiveLoad_byValue_qstd_pair32, pair);
        expectNext(view, qarca_archiveLoad_byValue_qstd_span32, span);
        expectNext(view, qarca_archiveLoad_byValue_qstd_rectD, rectD);
        expectNext(view, qarca_archiveLoad_byValue_qstd_pairD, pairD);
        Vector8 back8;
        ASSERT_SUCCEEDS(qarca_archiveLoad_byValue_qstd_vector8(view, &back8));
        EXPECT_EQ(back8.bytes(), v8.bytes());
        expectNextVector(view, qarca_archiveLoad_byValue_qstd_vector32s, v32);
        expectNextVector(view, qarca_archiveLoad_byValue_qstd_vectord, vd);
        expectNextVector(view, qarca_archiveLoad_byValue_qstd_vectorChar32, vc);
    }
};

// An archive of one byte vector of `payload` bytes, each byte `fill`.
void fillArchive(ArchiveSave& archive, size_t payload, uint8_t fill) {
    Vector8 bytes{Bytes(payload, fill)};
    ASSERT_SUCCEEDS(qarca_archiveSave_byValue_qstd_vector8(&archive, &bytes.handle));
}

// ---- round trips ---------------------------------------------------------

TEST_F(FileStore, EveryTaggedTypeRoundTrips) {
    ArchiveSave archive;
    EveryType values;
    values.save(archive);
    ASSERT_STATUS(store(archive, "every.arc"), 0);
    EXPECT_EQ(readFile(dir.path("every.arc")), archive.bytes());

    Vector8 bytes;
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    ASSERT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes, path16("every.arc").c_str()), 0);
    ASSERT_EQ(bytes.bytes(), archive.bytes());
    EXPECT_EQ(view.begin, qstd_vector8_data_inline(&bytes.handle) + 4);
    EXPECT_EQ(view.cursor, view.begin);
    values.expectLoaded(&view);

    // Popping every element ends exactly at the file's size minus the magic.
    ASSERT_STATUS(qarca_archiveLoad_setBuffer(&view, qstd_vector8_data_inline(&bytes.handle)), 0);
    for (int i = 0; i < EveryType::kElements; ++i) {
        qarca_archiveObjectLoad element;
        qarca_archiveLoad_popFrontArchiveObjectLoad(&view, &element);
    }
    int32_t position = -1;
    qarca_archiveLoad_getPosition(&view, &position);
    EXPECT_EQ(position, static_cast<int32_t>(archive.bytes().size()) - 4);
}

TEST_F(FileStore, AnArchiveOfTheMagicAloneRoundTrips) {
    ArchiveSave archive;
    ASSERT_STATUS(store(archive, "empty.arc"), 0);
    EXPECT_EQ(toHex(readFile(dir.path("empty.arc"))), "15 DA A3 BA");
    Vector8 bytes;
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    ASSERT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes, path16("empty.arc").c_str()), 0);
    int32_t position = -1;
    qarca_archiveLoad_getPosition(&view, &position);
    EXPECT_EQ(position, 0);
}

// ---- paths ---------------------------------------------------------------

struct NamedPath {
    const char* what;
    std::u16string utf16;
    std::string utf8;
};

class FileStorePaths : public FileStore, public ::testing::WithParamInterface<NamedPath> {};

// Each length of UTF-8 sequence at its edges, and surrogate pairs at theirs.
INSTANTIATE_TEST_SUITE_P(
    FileNames, FileStorePaths,
    ::testing::Values(NamedPath{"accents_and_emoji", u"\u00e9t\u00e9 \U0001F600.arc",
                                "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.arc"},
                      NamedPath{"two_byte_edges", u"\u0080\u07FF", "\xC2\x80\xDF\xBF"},
                      NamedPath{"three_byte_edges", u"\u0800\uFFFD\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBD\xEF\xBF\xBF"},
                      NamedPath{"lowest_pair", u"\U00010000", "\xF0\x90\x80\x80"},
                      NamedPath{"highest_pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
                      NamedPath{"ascii_edge", u"\u007F~", "\x7F~"}),
    [](const auto& test) { return std::string(test.param.what); });

TEST_P(FileStorePaths, StoreAndLoadUseTheUtf8Name) {
    ArchiveSave archive;
    fillArchive(archive, 10, 0x33);
    const std::u16string path = utf16(dir.root() + "/") + GetParam().utf16;
    ASSERT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, path.c_str()), 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{GetParam().utf8});
    EXPECT_EQ(readFile(dir.path(GetParam().utf8)), archive.bytes());

    Vector8 bytes;
    qarca_archiveLoad view;
    ASSERT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes, path.c_str()), 0);
    EXPECT_EQ(bytes.bytes(), archive.bytes());
}

class FileBadPaths : public FileStore, public ::testing::WithParamInterface<NamedPath> {};

INSTANTIATE_TEST_SUITE_P(
    FileUnpaired, FileBadPaths,
    ::testing::Values(NamedPath{"high_at_end", std::u16string(u"a.arc") + char16_t(0xD800), ""},
                      NamedPath{"high_before_ascii", std::u16string(1, char16_t(0xDBFF)) + u"x.arc", ""},
                      NamedPath{"two_highs", std::u16string{char16_t(0xD800), char16_t(0xD800), u'x'}, ""},
                      NamedPath{"low_alone", std::u16string{u'x', char16_t(0xDC00), u'y'}, ""},
                      NamedPath{"low_then_high", std::u16string{char16_t(0xDFFF), char16_t(0xD800)}, ""}),
    [](const auto& test) { return std::string(test.param.what); });

TEST_P(FileBadPaths, CannotBeOpenedAndNothingIsCreated) {
    const std::u16string path = utf16(dir.root() + "/") + GetParam().utf16;
    ArchiveSave archive;
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, path.c_str()), qarca_fileOpenFailed);
    EXPECT_TRUE(dir.entries().empty());

    Vector8 bytes{Bytes{9, 8, 7}};
    qarca_archiveLoad view = sentinelView();
    EXPECT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes, path.c_str()), qarca_fileOpenFailed);
    EXPECT_EQ(bytes.bytes(), (Bytes{9, 8, 7}));
    EXPECT_TRUE(sameView(view, sentinelView()));
}

TEST_F(FileStore, AnEmptyPathCannotBeOpened) {
    ArchiveSave archive;
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, u""), qarca_fileOpenFailed);
    Vector8 bytes;
    qarca_archiveLoad view = sentinelView();
    EXPECT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes, u""), qarca_fileOpenFailed);
    EXPECT_TRUE(sameView(view, sentinelView()));
}

TEST_F(FileStore, AMissingDirectoryFailsAndCreatesNothing) {
    ArchiveSave archive;
    EXPECT_STATUS(store(archive, "missing/x.arc"), qarca_fileOpenFailed);
    EXPECT_TRUE(dir.entries().empty());
}

// ---- replacing -----------------------------------------------------------

TEST_F(FileStore, StoringOverALongerFileLeavesExactlyTheNewBytes) {
    writeFile(dir.path("a.arc"), Bytes(10000, 0xEE));
    ArchiveSave archive;
    fillArchive(archive, 5, 0x11);
    ASSERT_STATUS(store(archive, "a.arc"), 0);
    EXPECT_EQ(readFile(dir.path("a.arc")), archive.bytes());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

TEST_F(FileStore, AChainOfLinksReplacesTheFileAtItsEndAndKeepsTheLinks) {
    std::filesystem::create_directory(dir.path("links"));
    std::filesystem::create_directory(dir.path("data"));
    writeFile(dir.path("data/real.arc"), Bytes(300, 0xEE));
    // outer -> (absolute) inner -> (relative to its own directory) ../data/real.arc
    ASSERT_EQ(symlink("../data/real.arc", dir.path("links/inner").c_str()), 0);
    ASSERT_EQ(symlink(dir.path("links/inner").c_str(), dir.path("outer").c_str()), 0);
    ArchiveSave archive;
    fillArchive(archive, 20, 0x22);
    ASSERT_STATUS(store(archive, "outer"), 0);
    EXPECT_EQ(readFile(dir.path("data/real.arc")), archive.bytes());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("outer")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("links/inner")));
    EXPECT_EQ(std::filesystem::read_symlink(dir.path("links/inner")), "../data/real.arc");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"data", "links", "outer"}));
}

TEST_F(FileStore, ADanglingLinkCreatesItsTarget) {
    ASSERT_EQ(symlink("new.arc", dir.path("link").c_str()), 0);
    ArchiveSave archive;
    ASSERT_STATUS(store(archive, "link"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link")));
    EXPECT_EQ(readFile(dir.path("new.arc")), archive.bytes());
}

TEST_F(FileStore, ALinkLoopCannotBeOpened) {
    ASSERT_EQ(symlink("b", dir.path("a").c_str()), 0);
    ASSERT_EQ(symlink("a", dir.path("b").c_str()), 0);
    ArchiveSave archive;
    EXPECT_STATUS(store(archive, "a"), qarca_fileOpenFailed);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b"}));
}

class FileStoreModes : public FileStore, public ::testing::WithParamInterface<mode_t> {};
INSTANTIATE_TEST_SUITE_P(FileBits, FileStoreModes, ::testing::Values(0600, 0640, 0604, 0755, 02750));

TEST_P(FileStoreModes, AReplacedFileKeepsItsPermissionBits) {
    writeFile(dir.path("a.arc"), Bytes(3, 0));
    ASSERT_EQ(chmod(dir.path("a.arc").c_str(), GetParam()), 0);
    ArchiveSave archive;
    ASSERT_STATUS(store(archive, "a.arc"), 0);
    struct stat status;
    ASSERT_EQ(stat(dir.path("a.arc").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, GetParam());
    EXPECT_EQ(readFile(dir.path("a.arc")), archive.bytes());
}

class FileStoreUmask : public FileStore, public ::testing::WithParamInterface<mode_t> {};
INSTANTIATE_TEST_SUITE_P(FileMasks, FileStoreUmask, ::testing::Values(0, 022, 027, 077));

TEST_P(FileStoreUmask, ANewFileGetsTheModeFopenWouldGiveIt) {
    const mode_t saved = umask(GetParam());
    ArchiveSave archive;
    const int32_t status = store(archive, "new.arc");
    umask(saved);
    ASSERT_STATUS(status, 0);
    struct stat info;
    ASSERT_EQ(stat(dir.path("new.arc").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(0666 & ~GetParam()));
}

TEST_F(FileStore, AFileItsCallerMayNotWriteIsLeftAlone) {
    writeFile(dir.path("a.arc"), Bytes{1, 2, 3});
    ASSERT_EQ(chmod(dir.path("a.arc").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.root().c_str(), 0777), 0);
    ArchiveSave archive;
    const std::u16string path = path16("a.arc");
    const int32_t status = inChild([&]() -> int32_t {
        // Privileges override the mode; drop them where there are any.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 1;
        return qarca_archiveSave_storeFilename(&archive.handle, path.c_str());
    });
    EXPECT_STATUS(status, qarca_fileOpenFailed);
    EXPECT_EQ(readFile(dir.path("a.arc")), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

class FileStoreSpecialTargets : public FileStore, public ::testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(FileKinds, FileStoreSpecialTargets, ::testing::Values("directory", "fifo"));

TEST_P(FileStoreSpecialTargets, OnlyARegularFileIsReplaced) {
    const std::string target = dir.path("target");
    if (std::string(GetParam()) == "directory")
        ASSERT_TRUE(std::filesystem::create_directory(target));
    else
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    const auto type = std::filesystem::symlink_status(target).type();
    ArchiveSave archive;
    EXPECT_STATUS(store(archive, "target"), qarca_fileOpenFailed);
    EXPECT_EQ(std::filesystem::symlink_status(target).type(), type);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
}

// ---- failing and killed stores --------------------------------------------

// CI runs as root, where permissions stop no write; a file size limit does.
class FileStoreSizeLimit : public FileStore, public ::testing::WithParamInterface<rlim_t> {};
INSTANTIATE_TEST_SUITE_P(FileLimits, FileStoreSizeLimit, ::testing::Values(0, 1, 4096, 65535));

TEST_P(FileStoreSizeLimit, AWriteCutShortLeavesTheOldFileAndNoTemporary) {
    const Bytes old(100, 0x5A);
    writeFile(dir.path("a.arc"), old);
    ArchiveSave archive;
    fillArchive(archive, 65536, 0x77);
    const std::u16string path = path16("a.arc");
    const int32_t status = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{GetParam(), GetParam()};
        setrlimit(RLIMIT_FSIZE, &limit);
        return qarca_archiveSave_storeFilename(&archive.handle, path.c_str());
    });
    EXPECT_STATUS(status, qarca_fileWriteIncomplete);
    EXPECT_EQ(readFile(dir.path("a.arc")), old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

// A child stores two archives of different sizes over the same path, turn
// about, and is killed at random moments: the path holds one of them whole
// every time. Temporaries of killed stores may stay behind.
TEST_F(FileStore, AKilledStoreLeavesOneWholeArchive) {
    ArchiveSave small, large;
    fillArchive(small, 64 * 1024, 0xAA);
    fillArchive(large, 200 * 1024, 0xBB);
    ASSERT_STATUS(store(small, "data.arc"), 0);
    const std::u16string path = path16("data.arc");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<useconds_t> delay(0, 20000);

    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 0;; ++i)
                qarca_archiveSave_storeFilename(i % 2 == 0 ? &large.handle : &small.handle, path.c_str());
        }
        usleep(delay(random));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const Bytes now = readFile(dir.path("data.arc"));
        ASSERT_TRUE(now == small.bytes() || now == large.bytes()) << "round " << round << ": " << now.size() << " bytes";
    }
    for (const std::string& name : dir.entries()) {
        if (name == "data.arc") continue;
        EXPECT_TRUE(name.starts_with("data.arc.") && name.ends_with(".tmp")) << name;
    }
}

}  // namespace
