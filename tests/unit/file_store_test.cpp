// Archives stored to files: round trips, UTF-16 paths, links, permissions
// (attributes on Windows), and a store that fails, is refused or is killed
// leaving the old archive whole.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cfloat>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <random>
#include <thread>

#include "file_support.hpp"

// After our headers: these declare a global `byte` that rodave.h's names would shadow.
#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>
#endif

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
        ASSERT_EQ(qarca_archiveSave_byValue_q_UInt8(&archive, &u8), 0);
        ASSERT_EQ(qarca_archiveSave_byValue_q_Int16(&archive, &i16), 0);
        ASSERT_EQ(qarca_archiveSave_byValue_q_UInt16(&archive, &u16), 0);
        ASSERT_EQ(qarca_archiveSave_byValue_q_UInt32(&archive, &u32), 0);
        ASSERT_EQ(qarca_archiveSave_byValue_float(&archive, &f), 0);
        ASSERT_EQ(qarca_archiveSave_byValue_double(&archive, &d), 0);
        ASSERT_EQ(qarca_archiveSave_byValue_q_Bool(&archive, &b), 0);
        ASSERT_EQ(qarca_archiveSave_byValue_qstd_rect32(&archive, &rect), 0);
        ASSERT_EQ(qarca_archiveSave_byValue_qstd_pair32(&archive, &pair), 0);
        ASSERT_EQ(qarca_archiveSave_byValue_qstd_span32(&archive, &span), 0);
        ASSERT_EQ(qarca_archiveSave_byValue_qstd_rectD(&archive, &rectD), 0);
        ASSERT_EQ(qarca_archiveSave_byValue_qstd_pairD(&archive, &pairD), 0);
        ASSERT_GE(qarca_archiveSave_byValue_qstd_vector8(&archive, &v8.handle), 0);
        ASSERT_GE(qarca_archiveSave_byValue_qstd_vector32s(&archive, &v32.handle), 0);
        ASSERT_GE(qarca_archiveSave_byValue_qstd_vectord(&archive, &vd.handle), 0);
        ASSERT_GE(qarca_archiveSave_byValue_qstd_vectorChar32(&archive, &vc.handle), 0);
    }

    template <class T, class Load>
    static void expectNext(qarca_archiveLoad* view, Load load, const T& expected) {
        T back{};
        ASSERT_GE(load(view, &back), 0);
        EXPECT_EQ(std::memcmp(&back, &expected, sizeof(T)), 0);
    }

    template <class V, class Load>
    static void expectNextVector(qarca_archiveLoad* view, Load load, V& expected) {
        V back;
        ASSERT_GE(load(view, &back.handle), 0);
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
        ASSERT_GE(qarca_archiveLoad_byValue_qstd_vector8(view, &back8), 0);
        EXPECT_EQ(back8.bytes(), v8.bytes());
        expectNextVector(view, qarca_archiveLoad_byValue_qstd_vector32s, v32);
        expectNextVector(view, qarca_archiveLoad_byValue_qstd_vectord, vd);
        expectNextVector(view, qarca_archiveLoad_byValue_qstd_vectorChar32, vc);
    }
};

// An archive of one byte vector of `payload` bytes, each byte `fill`.
void fillArchive(ArchiveSave& archive, size_t payload, uint8_t fill) {
    Vector8 bytes{Bytes(payload, fill)};
    ASSERT_GE(qarca_archiveSave_byValue_qstd_vector8(&archive, &bytes.handle), 0);
}

// ---- round trips ---------------------------------------------------------

TEST_F(FileStore, EveryTaggedTypeRoundTrips) {
    ArchiveSave archive;
    EveryType values;
    values.save(archive);
    ASSERT_EQ(store(archive, "every.arc"), 0);
    EXPECT_EQ(readFile(dir.path("every.arc")), archive.bytes());

    Vector8 bytes;
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    ASSERT_EQ(qarca_archiveLoad_loadFilename(&view, &bytes, path16("every.arc").c_str()), 0);
    ASSERT_EQ(bytes.bytes(), archive.bytes());
    EXPECT_EQ(view.begin, qstd_vector8_data_inline(&bytes.handle) + 4);
    EXPECT_EQ(view.cursor, view.begin);
    values.expectLoaded(&view);

    // Popping every element ends exactly at the file's size minus the magic.
    ASSERT_EQ(qarca_archiveLoad_setBuffer(&view, qstd_vector8_data_inline(&bytes.handle)), 0);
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
    ASSERT_EQ(store(archive, "empty.arc"), 0);
    EXPECT_EQ(toHex(readFile(dir.path("empty.arc"))), "15 DA A3 BA");
    Vector8 bytes;
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    ASSERT_EQ(qarca_archiveLoad_loadFilename(&view, &bytes, path16("empty.arc").c_str()), 0);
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
                      NamedPath{"cafe_and_emoji", u"caf\u00e9-\U0001F600.arc", "caf\xC3\xA9-\xF0\x9F\x98\x80.arc"},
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
    ASSERT_EQ(qarca_archiveSave_storeFilename(&archive.handle, path.c_str()), 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{GetParam().utf8});
    EXPECT_EQ(readFile(dir.path(GetParam().utf8)), archive.bytes());

    Vector8 bytes;
    qarca_archiveLoad view;
    ASSERT_EQ(qarca_archiveLoad_loadFilename(&view, &bytes, path.c_str()), 0);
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
    EXPECT_EQ(qarca_archiveSave_storeFilename(&archive.handle, path.c_str()), qarca_fileOpenFailed);
    EXPECT_TRUE(dir.entries().empty());

    Vector8 bytes{Bytes{9, 8, 7}};
    qarca_archiveLoad view = sentinelView();
    EXPECT_EQ(qarca_archiveLoad_loadFilename(&view, &bytes, path.c_str()), qarca_fileOpenFailed);
    EXPECT_EQ(bytes.bytes(), (Bytes{9, 8, 7}));
    EXPECT_TRUE(sameView(view, sentinelView()));
}

TEST_F(FileStore, AnEmptyPathCannotBeOpened) {
    ArchiveSave archive;
    EXPECT_EQ(qarca_archiveSave_storeFilename(&archive.handle, u""), qarca_fileOpenFailed);
    Vector8 bytes;
    qarca_archiveLoad view = sentinelView();
    EXPECT_EQ(qarca_archiveLoad_loadFilename(&view, &bytes, u""), qarca_fileOpenFailed);
    EXPECT_TRUE(sameView(view, sentinelView()));
}

TEST_F(FileStore, AMissingDirectoryFailsAndCreatesNothing) {
    ArchiveSave archive;
    EXPECT_EQ(store(archive, "missing/x.arc"), qarca_fileOpenFailed);
    EXPECT_TRUE(dir.entries().empty());
}

// ---- replacing -----------------------------------------------------------

TEST_F(FileStore, StoringOverALongerFileLeavesExactlyTheNewBytes) {
    writeFile(dir.path("a.arc"), Bytes(10000, 0xEE));
    ArchiveSave archive;
    fillArchive(archive, 5, 0x11);
    ASSERT_EQ(store(archive, "a.arc"), 0);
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
    ASSERT_EQ(store(archive, "outer"), 0);
    EXPECT_EQ(readFile(dir.path("data/real.arc")), archive.bytes());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("outer")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("links/inner")));
    EXPECT_EQ(std::filesystem::read_symlink(dir.path("links/inner")), nativePath("../data/real.arc").make_preferred());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"data", "links", "outer"}));
}

// POSIX follows the link to the name it points at. Windows cannot tell where
// a dangling link points without reading its reparse data, so it leaves the
// link alone rather than put a plain file in its place.
TEST_F(FileStore, ADanglingLinkCreatesItsTarget) {
    if (!makeLink("new.arc", dir.path("link"))) GTEST_SKIP() << kNoLinks;
    ArchiveSave archive;
#ifdef _WIN32
    EXPECT_EQ(store(archive, "link"), qarca_fileOpenFailed);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link")));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"link"});
#else
    ASSERT_EQ(store(archive, "link"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link")));
    EXPECT_EQ(readFile(dir.path("new.arc")), archive.bytes());
#endif
}

TEST_F(FileStore, ALinkLoopCannotBeOpened) {
    if (!makeLink("b", dir.path("a"))) GTEST_SKIP() << kNoLinks;
    ASSERT_TRUE(makeLink("a", dir.path("b")));
    ArchiveSave archive;
    EXPECT_EQ(store(archive, "a"), qarca_fileOpenFailed);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b"}));
}

// What the old file says about who may do what stays with the path: its
// permission bits on POSIX, its attributes on Windows (ReplaceFileW keeps
// its ACL as well, which Wine's files do not have).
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
    ASSERT_EQ(store(archive, "a.arc"), 0);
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
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;FA;;;SY)", SDDL_REVISION_1,
                                                                     &wanted, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(wanted);
    const auto daclText = [&] {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        PACL ignored = nullptr;
        if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &ignored,
                                  nullptr, &descriptor) != ERROR_SUCCESS)
            return std::wstring(L"(unreadable)");
        wchar_t* text = nullptr;
        ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr);
        std::wstring out = text == nullptr ? L"(none)" : text;
        LocalFree(text);
        LocalFree(descriptor);
        return out;
    };
    const std::wstring before = daclText();
    if (before.rfind(L"D:P", 0) != 0) GTEST_SKIP() << "this file system keeps no access list of a file's own (Wine's: "
                                                   << std::filesystem::path(before).string() << ")";
    ArchiveSave archive;
    ASSERT_EQ(store(archive, "a.arc"), 0);
    EXPECT_EQ(daclText(), before);
    EXPECT_EQ(readFile(dir.path("a.arc")), archive.bytes());
}
#else
INSTANTIATE_TEST_SUITE_P(FileBits, FileStoreModes, ::testing::Values(0600, 0640, 0604, 0755, 02750));

TEST_P(FileStoreModes, AReplacedFileKeepsItsPermissionBits) {
    writeFile(dir.path("a.arc"), Bytes(3, 0));
    ASSERT_EQ(chmod(dir.path("a.arc").c_str(), GetParam()), 0);
    ArchiveSave archive;
    ASSERT_EQ(store(archive, "a.arc"), 0);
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
    ASSERT_EQ(status, 0);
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
    const std::u16string path = path16("a.arc");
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
    EXPECT_EQ(status, qarca_fileOpenFailed);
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
    EXPECT_EQ(store(archive, "target"), qarca_fileOpenFailed);
    EXPECT_EQ(std::filesystem::symlink_status(target).type(), type);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
}

#ifdef _WIN32
// What a swap would lose is written in place, as the C runtime writes it: a
// device stays the device, and every name of a linked file sees the archive.
TEST_F(FileStore, ADeviceIsWrittenInPlace) {
    ArchiveSave archive;
    fillArchive(archive, 1000, 0x44);
    EXPECT_EQ(qarca_archiveSave_storeFilename(&archive.handle, u"NUL"), 0);
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(FileStore, AFileWithTwoLinksIsWrittenInPlaceForBoth) {
    writeFile(dir.path("a.arc"), Bytes(500, 0xEE));
    std::filesystem::create_hard_link(nativePath(dir.path("a.arc")), nativePath(dir.path("b.arc")));
    ArchiveSave archive;
    fillArchive(archive, 20, 0x22);
    ASSERT_EQ(store(archive, "a.arc"), 0);
    EXPECT_EQ(readFile(dir.path("a.arc")), archive.bytes());
    EXPECT_EQ(readFile(dir.path("b.arc")), archive.bytes());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.arc", "b.arc"}));
}

// Another process holds the old file open. One that shares deletion (as
// this library's load does) does not stand in the way, and goes on reading
// the old bytes; one that does not (the C runtime's fopen, say) makes the
// swap fail after a few tries, and the old file stays whole.
struct HeldFile {
    const char* name;
    DWORD share;
    int32_t status;
};

class FileStoreHeldOpen : public FileStore, public ::testing::WithParamInterface<HeldFile> {};
INSTANTIATE_TEST_SUITE_P(
    FileReaders, FileStoreHeldOpen,
    ::testing::Values(HeldFile{"shares_deletion", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0},
                      HeldFile{"shares_reading_and_writing", FILE_SHARE_READ | FILE_SHARE_WRITE, qarca_fileWriteIncomplete},
                      HeldFile{"shares_nothing", 0, qarca_fileWriteIncomplete}),
    RowName());

TEST_P(FileStoreHeldOpen, TheOldFileIsReplacedWholeOrKeptWhole) {
    const Bytes old(300, 0x5A);
    writeFile(dir.path("a.arc"), old);
    const HANDLE reader = CreateFileW(nativePath(dir.path("a.arc")).wstring().c_str(), GENERIC_READ, GetParam().share,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ArchiveSave archive;
    fillArchive(archive, 100, 0x77);
    EXPECT_EQ(store(archive, "a.arc"), GetParam().status);
    Bytes seen(old.size() + 1);
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(reader, seen.data(), static_cast<DWORD>(seen.size()), &got, nullptr));
    seen.resize(got);
    EXPECT_EQ(seen, old) << "the reader reads the file it opened";
    CloseHandle(reader);
    EXPECT_EQ(readFile(dir.path("a.arc")), GetParam().status == 0 ? archive.bytes() : old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}
#endif

// ---- failing and killed stores --------------------------------------------

// CI runs as root, where permissions stop no write; a file size limit does.
// Windows has none that a process can set for itself: there a full disk is
// FileStoreFullDisk's part.
class FileStoreSizeLimit : public FileStore, public ::testing::WithParamInterface<uint64_t> {};
INSTANTIATE_TEST_SUITE_P(FileLimits, FileStoreSizeLimit, ::testing::Values(0, 1, 4096, 65535));

TEST_P(FileStoreSizeLimit, AWriteCutShortLeavesTheOldFileAndNoTemporary) {
#ifdef _WIN32
    GTEST_SKIP() << "no process limits its own file size on Windows; FileStoreFullDisk fills the disk instead";
#else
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
    EXPECT_EQ(status, qarca_fileWriteIncomplete);
    EXPECT_EQ(readFile(dir.path("a.arc")), old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
#endif
}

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
    EXPECT_EQ(store(archive, "a.arc"), qarca_fileWriteIncomplete);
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
    ASSERT_EQ(store(small, "data.arc"), 0);
    const std::u16string path = path16("data.arc");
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
