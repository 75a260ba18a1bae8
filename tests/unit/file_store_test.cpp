// Archives stored to files: round trips, UTF-16 paths, links, permissions
// (attributes and access lists on Windows), what is left compared with fopen
// and fwrite on a twin, devices and pipes, and a store that fails, is refused
// or is killed leaving the old archive whole.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <cfloat>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include "child_process.hpp"
#include "file_support.hpp"

#include "windows_security.hpp"  // after our headers (it says why)

namespace {

using namespace testing_support;

class FileStore : public ::testing::Test {
protected:
    TempDir dir;
    PathString path16(const std::string& name) const { return utf16(dir.path(name)); }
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
    EXPECT_EQ(view.begin, beginOf(bytes.handle) + 4);
    EXPECT_EQ(view.cursor, view.begin);
    values.expectLoaded(&view);

    // Popping every element ends exactly at the file's size minus the magic.
    ASSERT_STATUS(qarca_archiveLoad_setBuffer(&view, beginOf(bytes.handle)), 0);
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
    PathString utf16;
    std::string utf8;
};

class FileStorePaths : public FileStore, public ::testing::WithParamInterface<NamedPath> {};

// Each length of UTF-8 sequence at its edges, and surrogate pairs at theirs.
INSTANTIATE_TEST_SUITE_P(
    FileNames, FileStorePaths,
    ::testing::Values(NamedPath{"accents_and_emoji", TEST_PATH("\u00e9t\u00e9 \U0001F600.arc"),
                                "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.arc"},
                      NamedPath{"cafe_and_emoji", TEST_PATH("caf\u00e9-\U0001F600.arc"), "caf\xC3\xA9-\xF0\x9F\x98\x80.arc"},
                      NamedPath{"two_byte_edges", TEST_PATH("\u0080\u07FF"), "\xC2\x80\xDF\xBF"},
                      NamedPath{"three_byte_edges", TEST_PATH("\u0800\uFFFD\uFFFF"), "\xE0\xA0\x80\xEF\xBF\xBD\xEF\xBF\xBF"},
                      NamedPath{"lowest_pair", TEST_PATH("\U00010000"), "\xF0\x90\x80\x80"},
                      NamedPath{"highest_pair", TEST_PATH("\U0010FFFF"), "\xF4\x8F\xBF\xBF"},
                      NamedPath{"ascii_edge", TEST_PATH("\u007F~"), "\x7F~"}),
    [](const auto& test) { return std::string(test.param.what); });

TEST_P(FileStorePaths, StoreAndLoadUseTheUtf8Name) {
    ArchiveSave archive;
    fillArchive(archive, 10, 0x33);
    const PathString path = utf16(dir.root() + "/") + GetParam().utf16;
    ASSERT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, path.c_str()), 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{GetParam().utf8});
    EXPECT_EQ(readFile(dir.path(GetParam().utf8)), archive.bytes());

    Vector8 bytes;
    qarca_archiveLoad view;
    ASSERT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes, path.c_str()), 0);
    EXPECT_EQ(bytes.bytes(), archive.bytes());
}

// The narrow entry points take the same name in UTF-8 (on POSIX as bytes
// given, on Windows converted): the same file, the same bytes.
TEST_P(FileStorePaths, TheNarrowFunctionsTakeTheUtf8Name) {
    ArchiveSave archive;
    fillArchive(archive, 10, 0x34);
    const std::string path = dir.root() + "/" + GetParam().utf8;
    ASSERT_STATUS(qarca_archiveSave_storeFilenameUtf8(&archive.handle, path.c_str()), 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{GetParam().utf8});
    EXPECT_EQ(readFile(dir.path(GetParam().utf8)), archive.bytes());

    Vector8 bytes;
    qarca_archiveLoad view;
    ASSERT_STATUS(qarca_archiveLoad_loadFilenameUtf8(&view, &bytes, path.c_str()), 0);
    EXPECT_EQ(bytes.bytes(), archive.bytes());
    // And the UTF-16 loader finds what the narrow store wrote.
    Vector8 again;
    const PathString path16 = utf16(dir.root() + "/") + GetParam().utf16;
    ASSERT_STATUS(qarca_archiveLoad_loadFilename(&view, &again, path16.c_str()), 0);
    EXPECT_EQ(again.bytes(), archive.bytes());
}

// Narrow names that are not UTF-8: POSIX takes the bytes as they are, as
// fopen does; Windows refuses them before any system call.
struct NarrowName {
    const char* what;
    std::string bytes;
};

class FileNarrowNotUtf8 : public FileStore, public ::testing::WithParamInterface<NarrowName> {};

INSTANTIATE_TEST_SUITE_P(
    FileIllFormed, FileNarrowNotUtf8,
    ::testing::Values(NarrowName{"latin1", "caf\xE9.arc"}, NarrowName{"stray_continuation", "a\x80"},
                      NarrowName{"lead_at_end", "a.arc\xC3"}, NarrowName{"overlong_slash", "a\xC0\xAF"},
                      NarrowName{"overlong_three_bytes", "\xE0\x80\xAF"},
                      NarrowName{"surrogate", "\xED\xA0\x80"}, NarrowName{"past_10FFFF", "\xF4\x90\x80\x80"},
                      NarrowName{"lead_F5", "\xF5\x80\x80\x80"},
                      NarrowName{"short_four_byte", "\xF0\x9F\x98.arc"}),
    [](const auto& test) { return std::string(test.param.what); });

TEST_P(FileNarrowNotUtf8, IsTakenAsBytesOnPosixAndRefusedOnWindows) {
    const std::string path = dir.root() + "/" + GetParam().bytes;
    ArchiveSave archive;
    fillArchive(archive, 3, 0x35);
    Vector8 bytes{Bytes{9, 8, 7}};
    qarca_archiveLoad view = sentinelView();
#ifdef _WIN32
    EXPECT_STATUS(qarca_archiveSave_storeFilenameUtf8(&archive.handle, path.c_str()), qarca_fileOpenFailed);
    EXPECT_TRUE(dir.entries().empty());
    EXPECT_STATUS(qarca_archiveLoad_loadFilenameUtf8(&view, &bytes, path.c_str()), qarca_fileOpenFailed);
    EXPECT_EQ(bytes.bytes(), (Bytes{9, 8, 7}));
    EXPECT_TRUE(sameView(view, sentinelView()));
#else
    ASSERT_STATUS(qarca_archiveSave_storeFilenameUtf8(&archive.handle, path.c_str()), 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{GetParam().bytes});
    ASSERT_STATUS(qarca_archiveLoad_loadFilenameUtf8(&view, &bytes, path.c_str()), 0);
    EXPECT_EQ(bytes.bytes(), archive.bytes());
#endif
}

class FileBadPaths : public FileStore, public ::testing::WithParamInterface<NamedPath> {};

INSTANTIATE_TEST_SUITE_P(
    FileUnpaired, FileBadPaths,
    ::testing::Values(NamedPath{"high_at_end", PathString(TEST_PATH("a.arc")) + qarca_TCHAR(0xD800), ""},
                      NamedPath{"high_before_ascii", PathString(1, qarca_TCHAR(0xDBFF)) + TEST_PATH("x.arc"), ""},
                      NamedPath{"two_highs", PathString{qarca_TCHAR(0xD800), qarca_TCHAR(0xD800), TEST_PATH('x')}, ""},
                      NamedPath{"low_alone", PathString{TEST_PATH('x'), qarca_TCHAR(0xDC00), TEST_PATH('y')}, ""},
                      NamedPath{"low_then_high", PathString{qarca_TCHAR(0xDFFF), qarca_TCHAR(0xD800)}, ""}),
    [](const auto& test) { return std::string(test.param.what); });

TEST_P(FileBadPaths, CannotBeOpenedAndNothingIsCreated) {
    const PathString path = utf16(dir.root() + "/") + GetParam().utf16;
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
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, TEST_PATH("")), qarca_fileOpenFailed);
    EXPECT_STATUS(qarca_archiveSave_storeFilenameUtf8(&archive.handle, ""), qarca_fileOpenFailed);
    Vector8 bytes;
    qarca_archiveLoad view = sentinelView();
    EXPECT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes, TEST_PATH("")), qarca_fileOpenFailed);
    EXPECT_STATUS(qarca_archiveLoad_loadFilenameUtf8(&view, &bytes, ""), qarca_fileOpenFailed);
    EXPECT_TRUE(sameView(view, sentinelView()));
}

// Refused before any system call: one C runtime ends the process for a null path.
TEST_F(FileStore, ANullPathCannotBeOpened) {
    ArchiveSave archive;
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, nullptr), qarca_fileOpenFailed);
    EXPECT_STATUS(qarca_archiveSave_storeFilenameUtf8(&archive.handle, nullptr), qarca_fileOpenFailed);
    Vector8 bytes{Bytes{9, 8, 7}};
    qarca_archiveLoad view = sentinelView();
    EXPECT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes.handle, nullptr), qarca_fileOpenFailed);
    EXPECT_STATUS(qarca_archiveLoad_loadFilenameUtf8(&view, &bytes.handle, nullptr), qarca_fileOpenFailed);
    EXPECT_EQ(bytes.bytes(), (Bytes{9, 8, 7}));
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

// Symbolic links where they can be made: Windows needs a privilege (or
// developer mode) for them, and Wine makes none.
bool makeLink(const std::string& target, const std::string& link) {
    std::error_code error;
    std::filesystem::create_symlink(nativePath(target).make_preferred(), nativePath(link), error);
    return !error && std::filesystem::is_symlink(nativePath(link));
}

constexpr const char* kNoLinks = "no symbolic link can be made here (Windows needs a privilege for one; Wine makes none)";

TEST_F(FileStore, AChainOfLinksReplacesTheFileAtItsEndAndKeepsTheLinks) {
    std::filesystem::create_directory(dir.path("links"));
    std::filesystem::create_directory(dir.path("data"));
    writeFile(dir.path("data/real.arc"), Bytes(300, 0xEE));
    // outer -> (absolute) inner -> (relative to its own directory) ../data/real.arc
    if (!makeLink("../data/real.arc", dir.path("links/inner"))) GTEST_SKIP() << kNoLinks;
    ASSERT_TRUE(makeLink(dir.path("links/inner"), dir.path("outer")));
    ArchiveSave archive;
    fillArchive(archive, 20, 0x22);
    ASSERT_STATUS(store(archive, "outer"), 0);
    EXPECT_EQ(readFile(dir.path("data/real.arc")), archive.bytes());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("outer")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("links/inner")));
    EXPECT_EQ(std::filesystem::read_symlink(dir.path("links/inner")), nativePath("../data/real.arc").make_preferred());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"data", "links", "outer"}));
}

TEST_F(FileStore, ADanglingLinkCreatesItsTarget) {
    if (!makeLink("new.arc", dir.path("link"))) GTEST_SKIP() << kNoLinks;
    ArchiveSave archive;
    ASSERT_STATUS(store(archive, "link"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link")));
    EXPECT_EQ(readFile(dir.path("new.arc")), archive.bytes());
}

TEST_F(FileStore, ALinkLoopCannotBeOpened) {
    if (!makeLink("b", dir.path("a"))) GTEST_SKIP() << kNoLinks;
    ASSERT_TRUE(makeLink("a", dir.path("b")));
    ArchiveSave archive;
    EXPECT_STATUS(store(archive, "a"), qarca_fileOpenFailed);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b"}));
}

// What the old file says about who may do what stays with the path: its
// permission bits on POSIX, its attributes on Windows (and its DACL, below,
// where the file system keeps one of the file's own, which Wine's do not).
class FileStoreModes : public FileStore, public ::testing::WithParamInterface<uint32_t> {};
#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(FileAttributes, FileStoreModes,
                         ::testing::Values(FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

TEST_P(FileStoreModes, AReplacedFileKeepsItsAttributes) {
    const std::wstring path = nativePath(dir.path("a.arc")).wstring();
    writeFile(dir.path("a.arc"), Bytes(3, 0));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), GetParam()));
    ArchiveSave archive;
    ASSERT_STATUS(store(archive, "a.arc"), 0);
    constexpr DWORD kShown = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    EXPECT_EQ(GetFileAttributesW(path.c_str()) & kShown, GetParam());
    EXPECT_EQ(readFile(dir.path("a.arc")), archive.bytes());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

// An access list of its own (here: only its owner and the system, and
// nothing handed down from the directory) stays with the file.
TEST_F(FileStore, AReplacedFileKeepsItsAccessList) {
    const std::wstring path = nativePath(dir.path("a.arc")).wstring();
    writeFile(dir.path("a.arc"), Bytes(3, 0));
    ASSERT_TRUE(setDacl(path, L"D:P(A;;FA;;;OW)(A;;FA;;;SY)"));
    const std::wstring before = daclText(path);
    if (before.rfind(L"D:P", 0) != 0) GTEST_SKIP() << "this file system keeps no access list of a file's own (Wine's: "
                                                   << std::filesystem::path(before).string() << ")";
    ArchiveSave archive;
    ASSERT_STATUS(store(archive, "a.arc"), 0);
    EXPECT_EQ(daclText(path), before);
    EXPECT_EQ(readFile(dir.path("a.arc")), archive.bytes());
}
#else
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
#endif

class FileStoreUmask : public FileStore, public ::testing::WithParamInterface<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(FileMasks, FileStoreUmask, ::testing::Values(0, 022, 027, 077));

TEST_P(FileStoreUmask, ANewFileGetsTheModeFopenWouldGiveIt) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no umask: a new file takes the ACL its directory hands down, as with the C runtime";
#else
    const mode_t saved = umask(static_cast<mode_t>(GetParam()));
    ArchiveSave archive;
    const int32_t status = store(archive, "new.arc");
    umask(saved);
    ASSERT_STATUS(status, 0);
    struct stat info;
    ASSERT_EQ(stat(dir.path("new.arc").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(0666 & ~GetParam()));
#endif
}

// A read-only file on Windows; on POSIX one without write permission, for a
// caller without the privileges that override it.
TEST_F(FileStore, AFileItsCallerMayNotWriteIsLeftAlone) {
    writeFile(dir.path("a.arc"), Bytes{1, 2, 3});
    ArchiveSave archive;
    const PathString path = path16("a.arc");
#ifdef _WIN32
    const std::wstring native = nativePath(dir.path("a.arc")).wstring();
    ASSERT_TRUE(SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_READONLY));
    const int32_t status = qarca_archiveSave_storeFilename(&archive.handle, path.c_str());
    SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the directory can go
#else
    ASSERT_EQ(chmod(dir.path("a.arc").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.root().c_str(), 0777), 0);
    const int32_t status = inChild([&]() -> int32_t {
        // Privileges override the mode; drop them where there are any.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 1;
        return qarca_archiveSave_storeFilename(&archive.handle, path.c_str());
    });
#endif
    EXPECT_STATUS(status, qarca_fileOpenFailed);
    EXPECT_EQ(readFile(dir.path("a.arc")), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

class FileStoreSpecialTargets : public FileStore, public ::testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(FileKinds, FileStoreSpecialTargets, ::testing::Values("directory", "fifo"));

TEST_P(FileStoreSpecialTargets, OnlyARegularFileIsReplaced) {
    const std::string target = dir.path("target");
    if (std::string(GetParam()) == "directory") {
        ASSERT_TRUE(std::filesystem::create_directory(target));
    } else {
#ifdef _WIN32
        GTEST_SKIP() << "Windows has no FIFOs in its file system; its devices are written in place";
#else
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
#endif
    }
    const auto type = std::filesystem::symlink_status(target).type();
    ArchiveSave archive;
    EXPECT_STATUS(store(archive, "target"), qarca_fileOpenFailed);
    EXPECT_EQ(std::filesystem::symlink_status(target).type(), type);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
}

#ifndef _WIN32  // the POSIX twins, devices and pipes

// ---- as fopen(path, "wb") would --------------------------------------------

// What the store is compared with: the C runtime's write in place.
int32_t fopenAndWrite(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return qarca_fileOpenFailed;
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && whole ? 0 : qarca_fileWriteIncomplete;
}

constexpr uid_t kNobody = 65534;

// "old" in a file of that owner and mode (the mode last: a change of owner
// clears set-ID bits).
void makeFile(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    writeFile(path, hex("6F 6C 64"));
    ASSERT_EQ(chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A command of the acl and attr tools, on the test's own ASCII paths.
void tool(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Whether the file system under dir keeps POSIX ACLs, and user attributes.
bool keepsAcls(const std::string& dir) {
    const std::string probe = dir + "/acl.probe";
    writeFile(probe, {});
    const bool kept = std::system(("setfacl -m u:65534:r " + probe + " 2>/dev/null").c_str()) == 0;
    std::filesystem::remove(probe);
    return kept;
}

bool keepsUserAttributes(const std::string& dir) {
    const std::string probe = dir + "/attribute.probe";
    writeFile(probe, {});
    const bool kept = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    std::filesystem::remove(probe);
    return kept;
}

// How the store is to have written the file: by a new inode that took its
// name, through the old inode, or into a file that did not exist.
enum class Route { replaced, inPlace, created };
enum Needs : unsigned { kNothing = 0, kAcls = 1, kUserAttributes = 2, kInodeFlags = 4 };

// Whether the file system under dir lets this caller give a file (or a
// directory) these inode flags.
bool keepsInodeFlags(const std::string& dir, unsigned flags, bool onDirectory) {
    const std::string probe = dir + "/flags.probe";
    if (onDirectory) {
        mkdir(probe.c_str(), 0755);
    } else {
        writeFile(probe, {});
    }
    const unsigned before = inodeFlagsOf(probe);
    const bool kept = setInodeFlags(probe, before | flags);
    setInodeFlags(probe, before);
    std::filesystem::remove(probe);
    return kept;
}

// The file at a.arc before the store.
struct OldFile {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

struct TwinCase {
    const char* name;
    Caller caller;
    Route route;
    std::optional<OldFile> file = std::nullopt;          // none: no a.arc
    mode_t directoryMode = 0755;                         // set last, once all is built
    void (*extra)(const std::string& dir) = nullptr;     // ACLs, attributes, links
    unsigned needs = kNothing;
    const char* path = "a.arc";    // what the store and fopen are given, inside the directory
    const char* target = "a.arc";  // the file that path reaches
    unsigned fileFlags = 0;        // inode flags the target is given
    unsigned directoryFlags = 0;   // and the directory, once all else is built
};

const TwinCase kTwinCases[] = {
    // The owning group may only read; the named group 0 may write, so the
    // mask, which the mode's group bits show, is rw-.
    {.name = "acl_and_user_attribute", .caller = Caller::root, .route = Route::replaced,
     .file = OldFile{kNobody, kNobody, 0640},
     .extra =
         [](const std::string& d) {
             tool("setfacl -m g:0:rw- " + d + "/a.arc");
             tool("setfattr -n user.origin -v twin " + d + "/a.arc");
         },
     .needs = kAcls | kUserAttributes},
    {.name = "acl_mask_narrower_than_its_entries", .caller = Caller::root, .route = Route::replaced,
     .file = OldFile{0, 0, 0660},
     .extra = [](const std::string& d) { tool("setfacl -m u:65534:rwx,g:65534:rw-,m::r-- " + d + "/a.arc"); },
     .needs = kAcls},
    // The temporary is born with the directory's default ACL; the old file has none.
    {.name = "old_file_without_the_directory_default_acl", .caller = Caller::root, .route = Route::replaced,
     .file = OldFile{0, 0, 0644},
     .extra = [](const std::string& d) { tool("setfacl -d -m g:65534:rwx " + d); },
     .needs = kAcls},
    {.name = "new_file_takes_the_directory_default_acl", .caller = Caller::root, .route = Route::created,
     .extra = [](const std::string& d) { tool("setfacl -d -m g:65534:rw- " + d); },
     .needs = kAcls},
    {.name = "new_file", .caller = Caller::root, .route = Route::created},
    {.name = "hard_links", .caller = Caller::root, .route = Route::inPlace, .file = OldFile{0, 0, 0644},
     .extra = [](const std::string& d) { ASSERT_EQ(link((d + "/a.arc").c_str(), (d + "/b.arc").c_str()), 0); }},
    {.name = "file_of_another_owner", .caller = Caller::root, .route = Route::replaced,
     .file = OldFile{kNobody, kNobody, 0604}},
    {.name = "set_group_id_file", .caller = Caller::root, .route = Route::inPlace,
     .file = OldFile{kNobody, kNobody, 02755}},
    {.name = "existing_file_in_a_0555_directory", .caller = Caller::nobody, .route = Route::inPlace,
     .file = OldFile{kNobody, kNobody, 0644}, .directoryMode = 0555},
    {.name = "new_file_in_a_0733_drop_box", .caller = Caller::nobody, .route = Route::created,
     .directoryMode = 0733},
    {.name = "own_file_in_a_0733_drop_box", .caller = Caller::nobody, .route = Route::inPlace,
     .file = OldFile{kNobody, kNobody, 0600}, .directoryMode = 0733},
    {.name = "file_in_a_0733_drop_box_as_root", .caller = Caller::root, .route = Route::replaced,
     .file = OldFile{kNobody, kNobody, 0600}, .directoryMode = 0733},
    // An ordinary caller cannot hand a file to another owner.
    {.name = "group_writable_file_of_another_owner", .caller = Caller::nobody, .route = Route::inPlace,
     .file = OldFile{0, kNobody, 0664}, .directoryMode = 0777},
    // Written by its unprivileged owner, the file loses the bit, as the kernel has it.
    {.name = "set_user_id_file_of_its_caller", .caller = Caller::nobody, .route = Route::inPlace,
     .file = OldFile{kNobody, kNobody, 04755}, .directoryMode = 0777},
    {.name = "own_file_in_a_sticky_directory", .caller = Caller::nobody, .route = Route::replaced,
     .file = OldFile{kNobody, kNobody, 0644}, .directoryMode = 01777},
    // Root of a user namespace maps no other user, so fchown cannot give
    // the file back to its owner: the file is written in place.
    {.name = "file_of_an_unmapped_owner_in_a_user_namespace", .caller = Caller::namespaceRoot,
     .route = Route::inPlace, .file = OldFile{1000, 1000, 0666}},
    // Flags that say how the file is kept go with it; so do flags the
    // directory hands down that the file lacks.
    {.name = "inode_flags_sync_noatime_nodump", .caller = Caller::root, .route = Route::replaced,
     .file = OldFile{0, 0, 0644}, .needs = kInodeFlags, .fileFlags = FS_SYNC_FL | FS_NOATIME_FL | FS_NODUMP_FL},
    {.name = "own_inode_flag_of_an_ordinary_caller", .caller = Caller::nobody, .route = Route::replaced,
     .file = OldFile{kNobody, kNobody, 0644}, .directoryMode = 0777, .needs = kInodeFlags,
     .fileFlags = FS_NODUMP_FL},
    {.name = "directory_hands_down_a_flag_the_file_lacks", .caller = Caller::root, .route = Route::replaced,
     .file = OldFile{0, 0, 0644}, .needs = kInodeFlags, .directoryFlags = FS_NODUMP_FL},
    // Data journalling is for the privileged to give: no new file is given it.
    {.name = "inode_flag_no_new_file_takes", .caller = Caller::root, .route = Route::inPlace,
     .file = OldFile{0, 0, 0644}, .needs = kInodeFlags, .fileFlags = FS_JOURNAL_DATA_FL},
    // Entries of an append-only directory cannot be removed or renamed: a
    // temporary could take no name and never go.
    {.name = "append_only_directory", .caller = Caller::root, .route = Route::inPlace,
     .file = OldFile{0, 0, 0644}, .needs = kInodeFlags, .directoryFlags = FS_APPEND_FL},
    {.name = "link_to_the_file", .caller = Caller::root, .route = Route::replaced,
     .extra =
         [](const std::string& d) {
             makeFile(d + "/real.arc", kNobody, 0, 0640);
             ASSERT_EQ(symlink("real.arc", (d + "/a.arc").c_str()), 0);
         },
     .target = "real.arc"},
    {.name = "chain_of_links_into_another_directory", .caller = Caller::root, .route = Route::replaced,
     .extra =
         [](const std::string& d) {
             ASSERT_EQ(mkdir((d + "/data").c_str(), 0755), 0);
             makeFile(d + "/data/real.arc", 0, 0, 0644);
             ASSERT_EQ(symlink("data/real.arc", (d + "/inner").c_str()), 0);
             ASSERT_EQ(symlink((d + "/inner").c_str(), (d + "/a.arc").c_str()), 0);
         },
     .target = "data/real.arc"},
};

class FileStoreAsFopen : public FileStore, public ::testing::WithParamInterface<TwinCase> {};
INSTANTIATE_TEST_SUITE_P(Twins, FileStoreAsFopen, ::testing::ValuesIn(kTwinCases), RowName());

// The same setup is built twice; the store writes one, fopen and fwrite the
// other, as the same caller. Everything anyone could see of the two trees
// must then agree: content, mode, owner, ACLs, attributes, links, names (so
// no temporary either). Only the way there differs, and is checked too.
TEST_P(FileStoreAsFopen, LeavesWhatFopenAndFwriteLeave) {
    const TwinCase& row = GetParam();
    if (!canBecome(row.caller)) GTEST_SKIP() << "this machine does not let a test run as that caller";
    if ((row.needs & kAcls) != 0 && !keepsAcls(dir.root()))
        GTEST_SKIP() << "the file system under " << dir.root() << " keeps no POSIX ACLs";
    if ((row.needs & kUserAttributes) != 0 && !keepsUserAttributes(dir.root()))
        GTEST_SKIP() << "the file system under " << dir.root() << " keeps no user attributes";
    if ((row.needs & kInodeFlags) != 0 && (!keepsInodeFlags(dir.root(), row.fileFlags, false) ||
                                           !keepsInodeFlags(dir.root(), row.directoryFlags, true)))
        GTEST_SKIP() << "the file system under " << dir.root() << " does not let this test set those inode flags";
    ASSERT_EQ(chmod(dir.root().c_str(), 0755), 0);  // other callers reach the twins
    const std::string stored = dir.path("store");
    const std::string written = dir.path("fopen");
    // An append-only directory cannot be emptied: its flags go at the end.
    struct Unflag {
        std::vector<std::string> directories;
        ~Unflag() {
            for (const std::string& directory : directories) setInodeFlags(directory, 0);
        }
    } unflag;
    for (const std::string& twin : {stored, written}) {
        ASSERT_EQ(mkdir(twin.c_str(), 0755), 0);
        if (row.file) makeFile(twin + "/a.arc", row.file->owner, row.file->group, row.file->mode);
        if (row.extra != nullptr) row.extra(twin);
        if (HasFatalFailure()) return;
        const std::string target = twin + "/" + row.target;
        if (row.fileFlags != 0) {
            ASSERT_TRUE(setInodeFlags(target, inodeFlagsOf(target) | row.fileFlags));
        }
        ASSERT_EQ(chmod(twin.c_str(), row.directoryMode), 0);
        if (row.directoryFlags != 0) {
            unflag.directories.push_back(twin);
            ASSERT_TRUE(setInodeFlags(twin, inodeFlagsOf(twin) | row.directoryFlags));
        }
    }
    const ino_t before = inodeOf(stored + "/" + row.target);

    ArchiveSave archive;
    fillArchive(archive, 100, 0x42);
    const Bytes bytes = archive.bytes();
    const PathString path = utf16(stored + "/" + row.path);
    const std::string twinPath = written + "/" + row.path;
    EXPECT_EQ(asCaller(row.caller, [&] { return qarca_archiveSave_storeFilename(&archive.handle, path.c_str()); }), 0);
    EXPECT_EQ(asCaller(row.caller, [&] { return fopenAndWrite(twinPath, bytes); }), 0);

    EXPECT_EQ(readFile(stored + "/" + row.target), bytes);
    EXPECT_EQ(treeStateOf(stored), treeStateOf(written));
    const ino_t after = inodeOf(stored + "/" + row.target);
    switch (row.route) {
        case Route::replaced:
            EXPECT_NE(after, before) << "written in place, though it could be replaced whole";
            break;
        case Route::inPlace:
            EXPECT_EQ(after, before) << "replaced, though the new file could not carry all the old had";
            break;
        case Route::created:
            EXPECT_EQ(before, ino_t{0});
            break;
    }
}

// ---- files reached through a descriptor ------------------------------------

// A path that leads to a file through a descriptor this process holds
// (%d stands for its number): the store must write that file, in place, as
// fopen does, so that the holder of the descriptor sees the archive; a new
// file at the name would never reach it.
struct DescriptorPath {
    const char* name;
    const char* pattern;  // what the store is given; "link" is a symbolic link to /dev/fd/N
    int number;           // the descriptor's number, or -1 for the next free one
};

class FileStoreThroughDescriptor : public FileStore, public ::testing::WithParamInterface<DescriptorPath> {};
INSTANTIATE_TEST_SUITE_P(FileLinks, FileStoreThroughDescriptor,
                         ::testing::Values(DescriptorPath{"proc_self_fd", "/proc/self/fd/%d", -1},
                                           DescriptorPath{"dev_fd", "/dev/fd/%d", -1},
                                           DescriptorPath{"dev_stdout", "/dev/stdout", 1},
                                           DescriptorPath{"dev_stderr", "/dev/stderr", 2},
                                           DescriptorPath{"link_to_dev_fd", "link", -1}),
                         RowName());

TEST_P(FileStoreThroughDescriptor, WritesTheFileTheDescriptorHolds) {
    const DescriptorPath& row = GetParam();
    ArchiveSave archive;
    fillArchive(archive, 100, 0x42);
    const Bytes bytes = archive.bytes();
    const std::string stored = dir.path("store");
    const std::string written = dir.path("fopen");
    // In a child, the twin's descriptor at the row's number; the store or
    // fopen through the path; what the descriptor then reads from the start.
    const auto through = [&](const std::string& twin, bool byStore) {
        return inChild([&]() -> int32_t {
            const int held = open((twin + "/a.arc").c_str(), O_RDWR | O_CLOEXEC);
            if (held < 0) return INT32_MIN + 1;
            const int saved = row.number >= 0 ? dup(row.number) : -1;
            std::fflush(nullptr);
            const int fd = row.number >= 0 ? dup2(held, row.number) : held;
            char path[64];
            std::snprintf(path, sizeof path, row.pattern, fd);
            std::string given = path;
            if (given == "link") {
                std::snprintf(path, sizeof path, "/dev/fd/%d", fd);
                if (symlink(path, (twin + "/link").c_str()) != 0) return INT32_MIN + 2;
                given = twin + "/link";
            }
            const int32_t status = byStore ? qarca_archiveSave_storeFilename(&archive.handle, utf16(given).c_str())
                                           : fopenAndWrite(given, bytes);
            if (saved >= 0) dup2(saved, row.number);
            Bytes seen(bytes.size() + 1);
            const ssize_t got = pread(held, seen.data(), seen.size(), 0);
            seen.resize(got < 0 ? 0 : static_cast<size_t>(got));
            EXPECT_EQ(seen, bytes) << "the descriptor's holder does not see the archive";
            return status;
        });
    };
    for (const std::string& twin : {stored, written}) {
        ASSERT_EQ(mkdir(twin.c_str(), 0755), 0);
        writeFile(twin + "/a.arc", Bytes(500, 0x5A));
    }
    const ino_t before = inodeOf(stored + "/a.arc");
    EXPECT_STATUS(through(stored, true), 0);
    EXPECT_STATUS(through(written, false), 0);
    EXPECT_EQ(inodeOf(stored + "/a.arc"), before);
    EXPECT_EQ(readFile(stored + "/a.arc"), bytes);
    EXPECT_EQ(treeStateOf(stored), treeStateOf(written));
}

// A path whose directory part goes through a magic link (the working
// directory, the root, a descriptor of a directory, as /proc shows them) is
// a path like any other: the file at its end is replaced whole, since no
// descriptor holds it; only a last component reaches a descriptor's file.
struct MagicDirectory {
    const char* name;
    const char* pattern;  // %s: the directory's path; %d: a descriptor of it, or this process's id
    bool byDescriptor;    // %d is a descriptor of the directory, else the process's id
    bool inDirectory;     // the child works in the directory
};

// Without openat2 (older kernels, and qemu's user mode) the store cannot tell
// a descriptor link from a directory reached through one: it takes every
// path under /dev or /proc for a descriptor link, as its header says.
bool kernelTellsMagicLinks() {
#ifdef SYS_openat2
    errno = 0;
    return syscall(SYS_openat2, AT_FDCWD, nullptr, size_t{0}) == -1 && errno != ENOSYS;
#else
    return false;
#endif
}

class FileStoreMagicDirectory : public FileStore, public ::testing::WithParamInterface<MagicDirectory> {
protected:
    void SetUp() override {
        if (!kernelTellsMagicLinks()) GTEST_SKIP() << "no openat2 here: magic links cannot be told apart";
        FileStore::SetUp();
    }
};
INSTANTIATE_TEST_SUITE_P(FileLinks, FileStoreMagicDirectory,
                         ::testing::Values(MagicDirectory{"proc_self_cwd", "/proc/self/cwd/a.arc", false, true},
                                           MagicDirectory{"proc_pid_cwd", "/proc/%d/cwd/a.arc", false, true},
                                           MagicDirectory{"proc_self_root", "/proc/self/root%s/a.arc", false, false},
                                           MagicDirectory{"dev_fd_of_a_directory", "/dev/fd/%d/a.arc", true, false},
                                           MagicDirectory{"proc_self_fd_of_a_directory", "/proc/self/fd/%d/a.arc",
                                                          true, false}),
                         RowName());

TEST_P(FileStoreMagicDirectory, IsReplacedWholeAsAnyPath) {
    const MagicDirectory& row = GetParam();
    const std::string file = dir.path("a.arc");
    writeFile(file, Bytes(500, 0x5A));
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const ino_t before = inodeOf(file);
    ArchiveSave archive;
    fillArchive(archive, 100, 0x42);
    EXPECT_STATUS(inChild([&]() -> int32_t {
                      const int held = open(dir.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                      if (held < 0 || (row.inDirectory && chdir(dir.root().c_str()) != 0)) return INT32_MIN + 1;
                      char path[PATH_MAX];
                      if (std::strstr(row.pattern, "%s") != nullptr)
                          std::snprintf(path, sizeof path, row.pattern, dir.root().c_str());
                      else
                          std::snprintf(path, sizeof path, row.pattern, row.byDescriptor ? held : int(getpid()));
                      return qarca_archiveSave_storeFilenameUtf8(&archive.handle, path);
                  }),
                  0);
    EXPECT_EQ(readFile(file), archive.bytes());
    EXPECT_NE(inodeOf(file), before) << "written in place, as though a descriptor held the file";
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

// ---- a lease --------------------------------------------------------------

// Another process holds a lease on the file (a read lease, which a writer
// breaks; a write lease, which a reader breaks) and gives it up when told,
// as lease holders do. Opening must wait for that, as fopen's open does,
// not fail at once.
pid_t holdLease(const std::string& path, int lease) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        static int held = -1;
        held = open(path.c_str(), lease == F_RDLCK ? O_RDONLY : O_RDWR);
        struct sigaction onBreak {};
        onBreak.sa_handler = [](int) { fcntl(held, F_SETLEASE, F_UNLCK); };
        sigaction(SIGIO, &onBreak, nullptr);
        const char taken = held >= 0 && fcntl(held, F_SETLEASE, lease) == 0 ? 1 : 0;
        if (write(ready[1], &taken, 1) != 1 || taken == 0) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char taken = 0;
    const bool held = child > 0 && read(ready[0], &taken, 1) == 1 && taken == 1;
    close(ready[0]);
    if (child > 0 && !held) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

void release(pid_t holder) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

TEST_F(FileStore, AStoreWaitsForALeaseAsFopenDoes) {
    ArchiveSave archive;
    fillArchive(archive, 100, 0x42);
    const Bytes bytes = archive.bytes();
    for (const bool byStore : {true, false}) {
        SCOPED_TRACE(byStore ? "the store" : "fopen and fwrite");
        const std::string path = dir.path(byStore ? "store.arc" : "fopen.arc");
        writeFile(path, Bytes(500, 0x5A));
        const pid_t holder = holdLease(path, F_RDLCK);
        if (holder < 0) GTEST_SKIP() << "the file system under " << dir.root() << " gives this test no lease";
        const int32_t status = byStore ? store(archive, "store.arc") : fopenAndWrite(path, bytes);
        release(holder);
        EXPECT_STATUS(status, 0);
        EXPECT_EQ(readFile(path), bytes);
    }
    EXPECT_EQ(stateOf(dir.path("store.arc")).content, stateOf(dir.path("fopen.arc")).content);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fopen.arc", "store.arc"}));
}

TEST_F(FileStore, ALoadWaitsForALeaseAsFopenDoes) {
    const Bytes archive = hex("15 DA A3 BA 02 00 00 80 09 00 00 00 2A");
    writeFile(dir.path("a.arc"), archive);
    for (const bool byLoad : {true, false}) {
        SCOPED_TRACE(byLoad ? "the load" : "fopen and fread");
        const pid_t holder = holdLease(dir.path("a.arc"), F_WRLCK);
        if (holder < 0) GTEST_SKIP() << "the file system under " << dir.root() << " gives this test no lease";
        Bytes got;
        if (byLoad) {
            Vector8 vector;
            qarca_archiveLoad view;
            EXPECT_STATUS(qarca_archiveLoad_loadFilename(&view, &vector.handle, path16("a.arc").c_str()), 0);
            got = vector.bytes();
        } else {
            FILE* file = std::fopen(dir.path("a.arc").c_str(), "rb");
            EXPECT_NE(file, nullptr);
            got.resize(archive.size() + 1);
            if (file != nullptr) {
                got.resize(std::fread(got.data(), 1, got.size(), file));
                std::fclose(file);
            }
        }
        release(holder);
        EXPECT_EQ(got, archive);
    }
}

// ---- what a replacement does not carry ----------------------------------------

// Attributes of the trusted namespace are for privileged software: a caller
// without CAP_SYS_ADMIN can neither list nor read them, so it cannot tell
// whether a file has any, nor give them to a new file. Writing every
// ordinary caller's file in place for their sake would cost every store its
// atomic replacement; the store replaces the file, and the new one lacks
// them. The one difference from fopen's twin, as the header says.
TEST_F(FileStore, TrustedAttributesAnOrdinaryCallerCannotSeeAreNotCarried) {
    if (!canBecome(Caller::nobody)) GTEST_SKIP() << "this machine does not let a test run as another user";
    ASSERT_EQ(chmod(dir.root().c_str(), 0755), 0);
    const std::string stored = dir.path("store");
    const std::string written = dir.path("fopen");
    for (const std::string& twin : {stored, written}) {
        ASSERT_EQ(mkdir(twin.c_str(), 0777), 0);
        ASSERT_EQ(chmod(twin.c_str(), 0777), 0);
        makeFile(twin + "/a.arc", kNobody, kNobody, 0644);
        if (setxattr((twin + "/a.arc").c_str(), "trusted.note", "kept", 4, 0) != 0)
            GTEST_SKIP() << "the file system under " << dir.root() << " keeps no trusted attributes";
    }
    ArchiveSave archive;
    fillArchive(archive, 100, 0x42);
    const Bytes bytes = archive.bytes();
    const PathString path = utf16(stored + "/a.arc");
    EXPECT_EQ(asCaller(Caller::nobody, [&] { return qarca_archiveSave_storeFilename(&archive.handle, path.c_str()); }), 0);
    EXPECT_EQ(asCaller(Caller::nobody, [&] { return fopenAndWrite(written + "/a.arc", bytes); }), 0);
    FileState expected = stateOf(written + "/a.arc");
    EXPECT_EQ(expected.attributes.erase("trusted.note"), 1u);
    EXPECT_EQ(stateOf(stored + "/a.arc"), expected);
}

// The store names the file by the path it was given, following a symbolic
// link as its last component itself: without /proc, too, the file at the
// end of the link is replaced whole, and the link stays a link.
TEST_F(FileStore, WithoutProcALinkAsTheLastComponentIsFollowed) {
    const auto hideProc = [] {
        return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") == 0;
    };
    if (exitCodeInChild([&] { _exit(hideProc() ? 0 : 1); }) != 0)
        GTEST_SKIP() << "this machine does not let a test hide /proc in a mount namespace of its own";
    ArchiveSave archive;
    fillArchive(archive, 100, 0x42);
    const Bytes bytes = archive.bytes();
    for (const std::string twin : {"store", "fopen"}) {
        ASSERT_EQ(mkdir(dir.path(twin).c_str(), 0755), 0);
        writeFile(dir.path(twin + "/real.arc"), Bytes(500, 0x5A));
        ASSERT_EQ(symlink("real.arc", dir.path(twin + "/a.arc").c_str()), 0);
    }
    const ino_t before = inodeOf(dir.path("store/real.arc"));
    const PathString path = path16("store/a.arc");
    EXPECT_STATUS(inChild([&]() -> int32_t {
                      if (!hideProc()) return INT32_MIN + 1;
                      return qarca_archiveSave_storeFilename(&archive.handle, path.c_str());
                  }),
                  0);
    EXPECT_STATUS(fopenAndWrite(dir.path("fopen/a.arc"), bytes), 0);
    EXPECT_NE(inodeOf(dir.path("store/real.arc")), before);
    EXPECT_EQ(readFile(dir.path("store/real.arc")), bytes);
    EXPECT_EQ(treeStateOf(dir.path("store")), treeStateOf(dir.path("fopen")));
}

// Devices and pipes are written as fopen writes them; nothing takes their place.
TEST_F(FileStore, TheNullDeviceIsWrittenAndStaysADevice) {
    ArchiveSave archive;
    fillArchive(archive, 100, 0x42);
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, TEST_PATH("/dev/null")), 0);
    struct stat status;
    ASSERT_EQ(stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    for (const auto& entry : std::filesystem::directory_iterator("/dev"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("null.")) << entry.path();
}

TEST_F(FileStore, AFifoWithAReaderGetsTheWholeArchive) {
    const std::string fifo = dir.path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ArchiveSave archive;
    fillArchive(archive, 1000, 0x42);  // well within what a pipe holds
    EXPECT_STATUS(store(archive, "pipe"), 0);
    Bytes received(archive.bytes().size() + 1);
    EXPECT_EQ(read(reader, received.data(), received.size()), static_cast<ssize_t>(archive.bytes().size()));
    close(reader);
    received.resize(archive.bytes().size());
    EXPECT_EQ(received, archive.bytes());
    EXPECT_EQ(std::filesystem::symlink_status(fifo).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"pipe"});
}

#endif

#ifdef _WIN32  // the same rules in Windows' terms
// What a swap would lose is written in place, as the C runtime writes it: a
// device stays the device, a pipe's reader gets the archive, and every name
// of a linked file sees it.
TEST_F(FileStore, ADeviceIsWrittenInPlace) {
    ArchiveSave archive;
    fillArchive(archive, 1000, 0x44);
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, TEST_PATH("NUL")), 0);
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(FileStore, ANamedPipeWithAReaderGetsTheWholeArchive) {
    const std::string name = "\\\\.\\pipe\\dizarev-store-" + std::to_string(GetCurrentProcessId());
    const HANDLE reader = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 65536, 65536, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ArchiveSave archive;
    fillArchive(archive, 1000, 0x42);  // well within what the pipe holds
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, utf16(name).c_str()), 0);
    Bytes received(archive.bytes().size() + 1);
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(reader, received.data(), static_cast<DWORD>(received.size()), &got, nullptr));
    CloseHandle(reader);
    received.resize(got);
    EXPECT_EQ(received, archive.bytes());
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(FileStore, AFileWithTwoLinksIsWrittenInPlaceForBoth) {
    writeFile(dir.path("a.arc"), Bytes(500, 0xEE));
    std::filesystem::create_hard_link(nativePath(dir.path("a.arc")), nativePath(dir.path("b.arc")));
    ArchiveSave archive;
    fillArchive(archive, 20, 0x22);
    ASSERT_STATUS(store(archive, "a.arc"), 0);
    EXPECT_EQ(readFile(dir.path("a.arc")), archive.bytes());
    EXPECT_EQ(readFile(dir.path("b.arc")), archive.bytes());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.arc", "b.arc"}));
}

// Another process holds the old file open. One that shares deletion (as
// this library's load does) does not stand in the way where the system
// renames with POSIX semantics, and goes on reading the old bytes; where it
// does not (Wine, older Windows), no rename goes over a held file, and the
// swap fails after a few tries, as for a holder that does not share deletion
// (the C runtime's fopen, say); one that does not share writing either
// keeps the file from being opened, as it would keep fopen. The old file
// stays whole.
struct HeldFile {
    const char* name;
    DWORD share;
    int32_t status;  // where a rename can go over a file held by one who shares deletion
};

// Whether a rename with POSIX semantics goes over a file that is held open
// by one who shares its deletion, here.
bool renamesOverHeldFiles(const TempDir& dir) {
    const std::wstring held = nativePath(dir.path("held.probe")).wstring();
    const std::wstring moved = nativePath(dir.path("moved.probe")).wstring();
    writeFile(dir.path("held.probe"), {});
    writeFile(dir.path("moved.probe"), {});
    const HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE mover = CreateFileW(moved.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + held.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->Flags = 0x1 | 0x2;  // replace if it exists, POSIX semantics
    rename->FileNameLength = static_cast<DWORD>(held.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, held.c_str(), held.size() * sizeof(wchar_t));
    const bool renamed = SetFileInformationByHandle(mover, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), rename,
                                                    static_cast<DWORD>(buffer.size()));
    CloseHandle(mover);
    CloseHandle(holder);
    std::error_code ignored;
    std::filesystem::remove(nativePath(dir.path("held.probe")), ignored);
    std::filesystem::remove(nativePath(dir.path("moved.probe")), ignored);
    return renamed;
}

class FileStoreHeldOpen : public FileStore, public ::testing::WithParamInterface<HeldFile> {};
INSTANTIATE_TEST_SUITE_P(
    FileReaders, FileStoreHeldOpen,
    ::testing::Values(HeldFile{"shares_deletion", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0},
                      HeldFile{"shares_reading_and_writing", FILE_SHARE_READ | FILE_SHARE_WRITE, qarca_fileWriteIncomplete},
                      HeldFile{"shares_nothing", 0, qarca_fileOpenFailed}),
    RowName());

TEST_P(FileStoreHeldOpen, TheOldFileIsReplacedWholeOrKeptWhole) {
    const Bytes old(300, 0x5A);
    writeFile(dir.path("a.arc"), old);
    const HANDLE reader = CreateFileW(nativePath(dir.path("a.arc")).wstring().c_str(), GENERIC_READ, GetParam().share,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ArchiveSave archive;
    fillArchive(archive, 100, 0x77);
    const int32_t status =
        GetParam().status == 0 && !renamesOverHeldFiles(dir) ? qarca_fileWriteIncomplete : GetParam().status;
    EXPECT_STATUS(store(archive, "a.arc"), status);
    Bytes seen(old.size() + 1);
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(reader, seen.data(), static_cast<DWORD>(seen.size()), &got, nullptr));
    seen.resize(got);
    EXPECT_EQ(seen, old) << "the reader reads the file it opened";
    CloseHandle(reader);
    EXPECT_EQ(readFile(dir.path("a.arc")), status == 0 ? archive.bytes() : old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}
#endif

// ---- failing and killed stores --------------------------------------------

#ifndef _WIN32  // a process's file-size limit and mounts of its own are POSIX's; FileStoreFullDisk serves both

// CI runs as root, where permissions stop no write; a file size limit does.
// The store must see the limit before it writes: with SIGXFSZ at its
// default a write past the limit ends the process, and a library may not
// change how signals are handled.
struct SizeLimitCase {
    const char* name;
    rlim_t limit;        // kArchiveSize: exactly the archive's size
    bool signalIgnored;  // else at its default, which ends the process
    bool existing;       // an old file at the path, or none
};

constexpr rlim_t kArchiveSize = 4 + 12 + 65536;

class FileStoreSizeLimit : public FileStore, public ::testing::WithParamInterface<SizeLimitCase> {};
INSTANTIATE_TEST_SUITE_P(FileLimits, FileStoreSizeLimit,
                         ::testing::Values(SizeLimitCase{"zero", 0, true, true}, SizeLimitCase{"one", 1, true, true},
                                           SizeLimitCase{"page", 4096, true, true},
                                           SizeLimitCase{"one_short_of_64_KiB", 65535, true, true},
                                           SizeLimitCase{"zero_signal_at_default", 0, false, true},
                                           SizeLimitCase{"one_byte_short_signal_at_default", kArchiveSize - 1, false, true},
                                           SizeLimitCase{"new_file_signal_at_default", 4096, false, false},
                                           SizeLimitCase{"the_archives_own_size", kArchiveSize, false, true}),
                         RowName());

TEST_P(FileStoreSizeLimit, AnArchivePastTheLimitLeavesTheOldFileAndNoTemporary) {
    const SizeLimitCase& row = GetParam();
    const Bytes old(100, 0x5A);
    if (row.existing) writeFile(dir.path("a.arc"), old);
    ArchiveSave archive;
    fillArchive(archive, 65536, 0x77);
    ASSERT_EQ(archive.bytes().size(), kArchiveSize);
    const PathString path = path16("a.arc");
    const int32_t status = inChild([&] {
        if (row.signalIgnored) signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{row.limit, row.limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        return qarca_archiveSave_storeFilename(&archive.handle, path.c_str());
    });
    if (row.limit >= kArchiveSize) {
        EXPECT_STATUS(status, 0);
        EXPECT_EQ(readFile(dir.path("a.arc")), archive.bytes());
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
    } else if (row.existing) {
        EXPECT_STATUS(status, qarca_fileWriteIncomplete);
        EXPECT_EQ(readFile(dir.path("a.arc")), old);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
    } else {
        EXPECT_STATUS(status, qarca_fileWriteIncomplete);
        EXPECT_TRUE(dir.entries().empty());
    }
}

// A file system of 32 KiB at dir, seen only by this process and its
// children (a mount namespace of its own). False where that is not allowed.
bool mountSmallFileSystem(const std::string& dir) {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=32k") == 0;
}

TEST_F(FileStore, AFileSystemThatFillsUpLeavesTheOldFileAndNoTemporary) {
    const std::string full = dir.path("full");
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    if (exitCodeInChild([&] { _exit(mountSmallFileSystem(full) ? 0 : 1); }) != 0)
        GTEST_SKIP() << "this machine does not let a test mount a file system of its own";
    EXPECT_IN_CHILD([&] {
        ASSERT_TRUE(mountSmallFileSystem(full));
        const Bytes old(100, 0x5A);
        writeFile(full + "/a.arc", old);
        ArchiveSave archive;
        fillArchive(archive, 64 * 1024, 0x77);
        EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, utf16(full + "/a.arc").c_str()),
                  qarca_fileWriteIncomplete);
        EXPECT_EQ(readFile(full + "/a.arc"), old);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(full))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"a.arc"});
    });
}

// A full file system of 1 MiB and 64 inodes, holding an archive of 100 KB:
// a store of 600 KB cannot be written whole, and whatever runs out first
// (the space, the last descriptor, the last inode) the old archive stays.
enum class Shortage { space, descriptors, inodes };
struct FullCase {
    const char* name;
    Shortage shortage;
};

class FileStoreFullFileSystem : public FileStore, public ::testing::WithParamInterface<FullCase> {};
INSTANTIATE_TEST_SUITE_P(FileShortages, FileStoreFullFileSystem,
                         ::testing::Values(FullCase{"descriptors_free", Shortage::space},
                                           FullCase{"one_descriptor_free", Shortage::descriptors},
                                           FullCase{"no_free_inode", Shortage::inodes}),
                         RowName());

TEST_P(FileStoreFullFileSystem, KeepsTheOldArchive) {
    const std::string full = dir.path("full");
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    const auto mountIt = [&] {
        return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m,nr_inodes=64") == 0;
    };
    if (geteuid() != 0 || exitCodeInChild([&] { _exit(mountIt() ? 0 : 1); }) != 0)
        GTEST_SKIP() << "mounting a file system of its own needs root and a mount namespace";
    ArchiveSave old, large;
    fillArchive(old, 100 * 1000, 0x5A);
    fillArchive(large, 600 * 1000, 0x77);
    const Shortage shortage = GetParam().shortage;
    EXPECT_IN_CHILD([&] {
        ASSERT_TRUE(mountIt());
        const std::string path = full + "/a.arc";
        ASSERT_STATUS(qarca_archiveSave_storeFilename(&old.handle, utf16(path).c_str()), 0);
        // Room for less than the new archive.
        writeFile(full + "/filler", Bytes(700 * 1000, 0));
        std::vector<int> held;
        if (shortage == Shortage::descriptors) {
            const rlimit limit{64, 64};
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
            for (int fd; (fd = dup(0)) >= 0;) held.push_back(fd);
            ASSERT_FALSE(held.empty());
            close(held.back());
            held.pop_back();
        }
        if (shortage == Shortage::inodes) {
            for (int i = 0;; ++i) {
                const int fd = open((full + "/inode." + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                if (fd < 0) break;
                close(fd);
            }
        }
        const size_t descriptors = shortage == Shortage::descriptors ? 0 : openDescriptors();
        EXPECT_STATUS(qarca_archiveSave_storeFilename(&large.handle, utf16(path).c_str()), qarca_fileWriteIncomplete);
        for (const int fd : held) close(fd);
        if (shortage != Shortage::descriptors) {
            EXPECT_EQ(openDescriptors(), descriptors);
        }
        EXPECT_TRUE(readFile(path) == old.bytes()) << "the path holds " << readFile(path).size() << " other bytes";
        for (const auto& entry : std::filesystem::directory_iterator(full))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    });
}

// A file mounted on the name (a bind mount of one file, as containers get
// them) cannot be renamed away: it is written in place, as fopen writes it,
// and the file under the mount is not touched.
TEST_F(FileStore, AFileMountedOnTheNameIsWrittenInPlace) {
    const auto mountIt = [&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        for (const char* twin : {"store", "fopen"})
            if (mount(dir.path(std::string(twin) + "/mounted.arc").c_str(), dir.path(std::string(twin) + "/a.arc").c_str(),
                      nullptr, MS_BIND, nullptr) != 0)
                return false;
        return true;
    };
    for (const std::string twin : {"store", "fopen"}) {
        ASSERT_EQ(mkdir(dir.path(twin).c_str(), 0755), 0);
        writeFile(dir.path(twin + "/a.arc"), Bytes(300, 0x5A));
        writeFile(dir.path(twin + "/mounted.arc"), Bytes(500, 0x6B));
    }
    if (geteuid() != 0 || exitCodeInChild([&] { _exit(mountIt() ? 0 : 1); }) != 0)
        GTEST_SKIP() << "mounting needs root and a mount namespace";
    ArchiveSave archive;
    fillArchive(archive, 100, 0x42);
    const Bytes bytes = archive.bytes();
    const ino_t before = inodeOf(dir.path("store/mounted.arc"));
    EXPECT_IN_CHILD([&] {
        ASSERT_TRUE(mountIt());
        EXPECT_STATUS(store(archive, "store/a.arc"), 0);
        EXPECT_STATUS(fopenAndWrite(dir.path("fopen/a.arc"), bytes), 0);
    });
    EXPECT_EQ(inodeOf(dir.path("store/mounted.arc")), before);
    EXPECT_EQ(readFile(dir.path("store/mounted.arc")), bytes);
    EXPECT_EQ(treeStateOf(dir.path("store")), treeStateOf(dir.path("fopen")));
}

TEST_F(FileStore, ADeviceThatRefusesTheBytesFailsTheStore) {
    ArchiveSave archive;
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, TEST_PATH("/dev/full")), qarca_fileWriteIncomplete);
    struct stat status;
    ASSERT_EQ(stat("/dev/full", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

#endif

// A disk that fills while the archive is written: the ctest entry
// unit_tests_full_disk runs this test in a process that may write no more
// than DIZAREV_TEST_WRITE_LIMIT bytes to a file (under Wine, Windows calls
// then meet the full disk as they would on Windows: a short write, then
// none). The archive needs half as much again.
class FileStoreFullDisk : public FileStore, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(FileDisk, FileStoreFullDisk, ::testing::Bool(),
                         [](const auto& test) { return std::string(test.param ? "replacing" : "creating"); });

TEST_P(FileStoreFullDisk, AStoreCutShortLeavesTheOldFileAndNoTemporary) {
    const char* limit = std::getenv("DIZAREV_TEST_WRITE_LIMIT");
    if (limit == nullptr) GTEST_SKIP() << "runs under a file-size limit, as the ctest entry unit_tests_full_disk";
    const size_t room = std::strtoull(limit, nullptr, 10);
    ASSERT_GT(room, 0u);
    const Bytes old(100, 0x5A);
    const bool replacing = GetParam();
    if (replacing) writeFile(dir.path("a.arc"), old);
    ArchiveSave archive;
    fillArchive(archive, room + room / 2, 0x77);
    EXPECT_STATUS(store(archive, "a.arc"), qarca_fileWriteIncomplete);
    if (replacing) {
        EXPECT_EQ(readFile(dir.path("a.arc")), old);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
    } else {
        EXPECT_TRUE(dir.entries().empty());
    }
}

// A child stores two archives of different sizes over the same path, turn
// about, and is killed at random moments once it has begun: the path holds
// one of them whole every time. Temporaries of killed stores may stay behind.
TEST_F(FileStore, AKilledStoreLeavesOneWholeArchive) {
    ArchiveSave small, large;
    fillArchive(small, 64 * 1024, 0xAA);
    fillArchive(large, 200 * 1024, 0xBB);
    ASSERT_STATUS(store(small, "data.arc"), 0);
    const PathString path = path16("data.arc");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, 20000);

    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        // The child marks its start, since starting one may take a while (Windows starts it afresh).
        const std::string started = dir.path("started." + std::to_string(round));
        RunningChild child([&] {
            writeFile(started, {});
            for (unsigned i = 0;; ++i)
                qarca_archiveSave_storeFilename(i % 2 == 0 ? &large.handle : &small.handle, path.c_str());
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!std::filesystem::exists(nativePath(started))) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "round " << round << ": the child never started";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A child of this test replays the earlier rounds before its own: no waiting there.
        if (!inChildProcess()) std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        child.kill();
        const Bytes now = readFile(dir.path("data.arc"));
        ASSERT_TRUE(now == small.bytes() || now == large.bytes()) << "round " << round << ": " << now.size() << " bytes";
    }
    for (const std::string& name : dir.entries()) {
        if (name == "data.arc" || name.starts_with("started.")) continue;
        EXPECT_TRUE(name.starts_with("data.arc.") && name.ends_with(".tmp")) << name;
    }
}

}  // namespace
