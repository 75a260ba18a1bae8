// The file store and load when a service call fails or succeeds with a
// positive status: the status is passed on, no file is left open, nothing is
// created, and the view is never set over bytes that are not whole. And the
// store when the files change under it: it writes the file it opened, and
// never replaces another.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>

#include <functional>
#include <map>
#include <tuple>

#include "os/file_replace.hpp"
#include "fault_support.hpp"
#include "file_support.hpp"
#include "windows_security.hpp"  // after our headers (it says why)

namespace {

using dizarev::file::StoreStage;

// What the test does when a store reaches a stage; empty between tests.
std::function<void(StoreStage)> onStage;

}  // namespace

// The failure-injection build of the library calls this at each stage of a
// store (on Windows it finds it among the program's exports).
#ifdef _WIN32
#define DIZAREV_TEST_EXPORT __declspec(dllexport)
#else
#define DIZAREV_TEST_EXPORT __attribute__((visibility("default")))
#endif
extern "C" DIZAREV_TEST_EXPORT void dizarev_fileStoreStage(int stage) {
    if (onStage) onStage(static_cast<StoreStage>(stage));
}

namespace {

using namespace testing_support;

class FileFault : public FaultTest {
protected:
    TempDir dir;
    PathString path16(const std::string& name) const { return utf16(dir.path(name)); }
};

struct Injection {
    const char* what;
    qstd_faultOperation operation;
    int32_t status;    // injected into the operation's first call
    int32_t expected;  // what the file operation returns
};

std::string nameOf(const ::testing::TestParamInfo<Injection>& info) { return info.param.what; }

void inject(const Injection& injection) {
    if (injection.status < 0)
        qstd_fault_failCall(injection.operation, 1, injection.status);
    else
        qstd_fault_succeedCall(injection.operation, 1, injection.status);
}

// ---- store -----------------------------------------------------------------

class FileFaultStore : public FileFault, public ::testing::WithParamInterface<Injection> {};

// The begin and size queries come before the file: a failure of either
// creates nothing. Success returns the size query's status.
INSTANTIATE_TEST_SUITE_P(
    FileCalls, FileFaultStore,
    ::testing::Values(Injection{"begin_fails", qstd_fault_vector8_getBeginConst, kInjected, kInjected},
                      Injection{"size_fails", qstd_fault_vector8_getSize, kInjected, kInjected},
                      Injection{"begin_positive", qstd_fault_vector8_getBeginConst, kPositive, 0},
                      Injection{"size_positive", qstd_fault_vector8_getSize, kPositive, kPositive}),
    nameOf);

TEST_P(FileFaultStore, PassesTheStatusOn) {
    ArchiveSave archive;
    const q_UInt32 value = 5;
    ASSERT_SUCCEEDS(qarca_archiveSave_byValue_q_UInt32(&archive, &value));
    const size_t descriptors = openDescriptors();
    inject(GetParam());
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, path16("a.arc").c_str()), GetParam().expected);
    EXPECT_EQ(qstd_fault_fired(), 1);
    qstd_fault_reset();
    EXPECT_EQ(openDescriptors(), descriptors);
    if (GetParam().expected < 0) {
        EXPECT_TRUE(dir.entries().empty());
    } else {
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
        EXPECT_EQ(readFile(dir.path("a.arc")), archive.bytes());
    }
}

// ---- the files changing under a store ---------------------------------------

// sub/a.arc is the file the store opens; sub/victim.arc and other/a.arc are
// files it must never replace; link leads to sub/a.arc (where links can be
// made: Windows asks a privilege for them, and Wine makes none).
struct Layout {
    static void build(const TempDir& dir) {
        ASSERT_TRUE(std::filesystem::create_directory(nativePath(dir.path("sub"))));
        ASSERT_TRUE(std::filesystem::create_directory(nativePath(dir.path("other"))));
        writeFile(dir.path("sub/a.arc"), hex("6F 6C 64"));
        writeFile(dir.path("sub/victim.arc"), hex("76 69 63 74 69 6D"));
        writeFile(dir.path("other/a.arc"), hex("6F 74 68 65 72"));
#ifndef _WIN32
        ASSERT_EQ(symlink("sub/a.arc", dir.path("link").c_str()), 0);
#endif
    }
};

void moveOver(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    ASSERT_FALSE(error) << from << " -> " << to << ": " << error.message();
}

#ifndef _WIN32  // Windows' rules for a name that changes hands: FileFaultNameChanges below

void exchange(const std::string& a, const std::string& b) {
    ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << a << " " << b;
}

struct Interference {
    const char* name;
    const char* path;  // what the store is given
    void (*act)(const TempDir& dir);
};

const Interference kInterferences[] = {
    {"another_file_takes_the_name", "sub/a.arc",
     [](const TempDir& d) { moveOver(d.path("sub/victim.arc"), d.path("sub/a.arc")); }},
    {"names_exchanged", "sub/a.arc", [](const TempDir& d) { exchange(d.path("sub/a.arc"), d.path("sub/victim.arc")); }},
    {"file_moved_away", "sub/a.arc", [](const TempDir& d) { moveOver(d.path("sub/a.arc"), d.path("sub/moved.arc")); }},
    {"directories_exchanged", "sub/a.arc", [](const TempDir& d) { exchange(d.path("sub"), d.path("other")); }},
    {"link_turned_to_another_file", "link",
     [](const TempDir& d) {
         ASSERT_EQ(symlink("sub/victim.arc", d.path("link.new").c_str()), 0);
         ASSERT_EQ(rename(d.path("link.new").c_str(), d.path("link").c_str()), 0);
     }},
    {"link_exchanged_with_the_file", "link", [](const TempDir& d) { exchange(d.path("link"), d.path("sub/a.arc")); }},
};

#endif

// A file as the file system knows it: its file index on Windows, its inode on POSIX.
#ifdef _WIN32
using Identity = uint64_t;

Identity identityOf(const std::string& path) {
    const HANDLE file = CreateFileW(nativePath(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &information);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return known ? (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow : 0;
}
#else
using Identity = ino_t;
Identity identityOf(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// What a test compares of the other files: all of it.
using Seen = FileState;
Seen seenOf(const std::string& path) { return stateOf(path); }

// Each entry below root by identity (links included, not followed).
std::map<Identity, std::string> entriesByIdentity(const std::string& root) {
    std::map<Identity, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(nativePath(root)))
        if (const Identity identity = identityOf(utf8Of(entry.path())); identity != 0)
            entries[identity] = utf8Of(entry.path());
    return entries;
}

class FileFaultInterference : public FileFault,
                              public ::testing::WithParamInterface<std::tuple<Interference, StoreStage>> {
protected:
    void TearDown() override {
        onStage = nullptr;
        FileFault::TearDown();
    }
};

const StoreStage kStages[] = {StoreStage::opened, StoreStage::beforeExchange};

INSTANTIATE_TEST_SUITE_P(FileChanges, FileFaultInterference,
                         ::testing::Combine(::testing::ValuesIn(kInterferences), ::testing::ValuesIn(kStages)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) +
                                    (std::get<1>(test.param) == StoreStage::opened ? "_once_opened"
                                                                                   : "_before_the_exchange");
                         });

// Whatever happens to the names, the archive goes into the file the kernel
// opened (in place, or by a replacement at the name that file has then),
// and every other file keeps its inode and its bytes.
TEST_P(FileFaultInterference, OnlyTheOpenedFileGetsTheArchive) {
    const auto& [interference, stage] = GetParam();
    Layout::build(dir);
    if (HasFatalFailure()) return;
    // Links and directories are the interference's own to change.
    const Identity opened = identityOf(utf8Of(std::filesystem::canonical(nativePath(dir.path(interference.path)))));
    std::map<Identity, Seen> others;
    for (const auto& [identity, path] : entriesByIdentity(dir.root()))
        if (identity != opened && std::filesystem::is_regular_file(std::filesystem::symlink_status(nativePath(path))))
            others[identity] = seenOf(path);

    bool acted = false;
    onStage = [&, stage = stage, act = interference.act](StoreStage reached) {
        if (reached != stage || acted) return;
        acted = true;
        act(dir);
    };
    ArchiveSave archive;
    const q_UInt32 value = 0xA5A5A5A5u;
    ASSERT_SUCCEEDS(qarca_archiveSave_byValue_q_UInt32(&archive, &value));
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, path16(interference.path).c_str()), 0);
    onStage = nullptr;
    ASSERT_TRUE(acted) << "the store never reached the stage";

    const std::map<Identity, std::string> after = entriesByIdentity(dir.root());
    for (const auto& [identity, state] : others) {
        const auto found = after.find(identity);
        ASSERT_NE(found, after.end()) << "a file that held " << ::testing::PrintToString(state) << " is gone";
        EXPECT_EQ(seenOf(found->second), state) << found->second;
    }
    // The opened file, where it can still be reached, holds the archive, and
    // no other file does; where it cannot, one new file at most holds it.
    std::vector<std::string> holders;
    for (const auto& [identity, path] : after) {
        EXPECT_FALSE(path.ends_with(".tmp")) << path;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(nativePath(path))) &&
            readFile(path) == archive.bytes())
            holders.push_back(path);
    }
    if (after.contains(opened))
        EXPECT_EQ(holders, std::vector<std::string>{after.at(opened)});
    else
        EXPECT_LE(holders.size(), 1u);
}

#endif

#ifdef _WIN32

// Windows renames over whatever file a name holds, so a store looks at the
// name again in its turn, just before the rename. A name that then holds
// another file, or none, is looked at afresh, as by a new store: the file
// found there is the one replaced, and the one first opened keeps its bytes
// wherever it went. What cannot be opened as fopen opens it (a directory)
// fails the store, which then touches nothing. What the file has by then
// (attributes, DACL, another link) is what the archive gets.
struct NameChange {
    const char* name;
    void (*before)(const TempDir& dir);  // before the store, or null
    void (*act)(const TempDir& dir);     // once the temporary is whole
    int32_t status;
    void (*check)(const TempDir& dir, const Bytes& archive);
    bool victimMoves = false;  // sub/victim.arc is what act puts at the name
};

void PrintTo(const NameChange& change, std::ostream* out) { *out << change.name; }

std::wstring wideOf(const std::string& path) { return nativePath(path).wstring(); }

void setAttributes(const std::string& path, DWORD attributes) {
    ASSERT_TRUE(SetFileAttributesW(wideOf(path).c_str(), attributes)) << path;
}

constexpr DWORD kShown = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr const wchar_t* kNarrowDacl = L"D:P(A;;FA;;;OW)(A;;FA;;;SY)";

const NameChange kNameChanges[] = {
    {"another_file_takes_the_name", nullptr,
     [](const TempDir& d) { moveOver(d.path("sub/victim.arc"), d.path("sub/a.arc")); }, 0,
     [](const TempDir& d, const Bytes& archive) {
         EXPECT_EQ(readFile(d.path("sub/a.arc")), archive);
         EXPECT_EQ(TempDir::entriesOf(d.path("sub")), std::vector<std::string>{"a.arc"});
     },
     true},
    {"file_moved_away", nullptr, [](const TempDir& d) { moveOver(d.path("sub/a.arc"), d.path("sub/moved.arc")); }, 0,
     [](const TempDir& d, const Bytes& archive) {
         EXPECT_EQ(readFile(d.path("sub/a.arc")), archive);
         EXPECT_EQ(readFile(d.path("sub/moved.arc")), hex("6F 6C 64"));
     }},
    {"a_directory_takes_the_name", nullptr,
     [](const TempDir& d) {
         moveOver(d.path("sub/a.arc"), d.path("sub/moved.arc"));
         ASSERT_TRUE(std::filesystem::create_directory(nativePath(d.path("sub/a.arc"))));
     },
     qarca_fileWriteIncomplete,
     [](const TempDir& d, const Bytes&) {
         EXPECT_TRUE(std::filesystem::is_directory(nativePath(d.path("sub/a.arc"))));
         EXPECT_EQ(TempDir::entriesOf(d.path("sub/a.arc")), std::vector<std::string>{});
         EXPECT_EQ(readFile(d.path("sub/moved.arc")), hex("6F 6C 64"));
         EXPECT_EQ(TempDir::entriesOf(d.path("sub")), (std::vector<std::string>{"a.arc", "moved.arc", "victim.arc"}));
     }},
    {"a_link_is_made", nullptr,
     [](const TempDir& d) {
         std::filesystem::create_hard_link(nativePath(d.path("sub/a.arc")), nativePath(d.path("sub/link.arc")));
     },
     0,
     [](const TempDir& d, const Bytes& archive) {
         EXPECT_EQ(readFile(d.path("sub/a.arc")), archive);
         EXPECT_EQ(readFile(d.path("sub/link.arc")), archive);
         EXPECT_EQ(identityOf(d.path("sub/a.arc")), identityOf(d.path("sub/link.arc")));
     }},
    {"attributes_given", nullptr, [](const TempDir& d) { setAttributes(d.path("sub/a.arc"), kShown); }, 0,
     [](const TempDir& d, const Bytes& archive) {
         EXPECT_EQ(GetFileAttributesW(wideOf(d.path("sub/a.arc")).c_str()) & kShown, kShown);
         EXPECT_EQ(readFile(d.path("sub/a.arc")), archive);
     }},
    {"attributes_taken", [](const TempDir& d) { setAttributes(d.path("sub/a.arc"), kShown); },
     [](const TempDir& d) { setAttributes(d.path("sub/a.arc"), FILE_ATTRIBUTE_NORMAL); }, 0,
     [](const TempDir& d, const Bytes& archive) {
         EXPECT_EQ(GetFileAttributesW(wideOf(d.path("sub/a.arc")).c_str()) & kShown, 0u);
         EXPECT_EQ(readFile(d.path("sub/a.arc")), archive);
     }},
    {"access_list_narrowed", nullptr, [](const TempDir& d) { ASSERT_TRUE(setDacl(wideOf(d.path("sub/a.arc")), kNarrowDacl)); },
     0,
     [](const TempDir& d, const Bytes& archive) {
         EXPECT_EQ(readFile(d.path("sub/a.arc")), archive);
         const std::wstring now = daclText(wideOf(d.path("sub/a.arc")));
         if (now.rfind(L"D:P", 0) != 0 && daclText(wideOf(d.path("sub/victim.arc"))).rfind(L"D:P", 0) != 0)
             GTEST_SKIP() << "this file system keeps no access list of a file's own";
         EXPECT_EQ(now, L"D:P(A;;FA;;;OW)(A;;FA;;;SY)");
     }},
};

class FileFaultNameChanges : public FileFault, public ::testing::WithParamInterface<NameChange> {
protected:
    void TearDown() override {
        onStage = nullptr;
        FileFault::TearDown();
    }
};
INSTANTIATE_TEST_SUITE_P(FileChanges, FileFaultNameChanges, ::testing::ValuesIn(kNameChanges), RowName());

TEST_P(FileFaultNameChanges, TheNameIsLookedAtAgainJustBeforeTheRename) {
    const NameChange& change = GetParam();
    Layout::build(dir);
    if (HasFatalFailure()) return;
    if (change.before != nullptr) change.before(dir);
    bool acted = false;
    onStage = [&](StoreStage reached) {
        if (reached != StoreStage::beforeExchange || acted) return;
        acted = true;
        change.act(dir);
    };
    ArchiveSave archive;
    const q_UInt32 value = 0xA5A5A5A5u;
    ASSERT_SUCCEEDS(qarca_archiveSave_byValue_q_UInt32(&archive, &value));
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, path16("sub/a.arc").c_str()), change.status);
    onStage = nullptr;
    ASSERT_TRUE(acted) << "the store never reached the stage";
    if (!change.victimMoves) {
        EXPECT_EQ(readFile(dir.path("sub/victim.arc")), hex("76 69 63 74 69 6D"));
    }
    EXPECT_EQ(readFile(dir.path("other/a.arc")), hex("6F 74 68 65 72"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(nativePath(dir.root())))
        EXPECT_FALSE(utf8Of(entry.path()).ends_with(".tmp")) << utf8Of(entry.path());
    change.check(dir, archive.bytes());
}

// A name that holds another file every time the store looks: the store
// tries a few times, then fails with the last of them whole at the name.
TEST_F(FileFault, AStoreThatNeverFindsItsFileAtTheNameGivesUp) {
    writeFile(dir.path("a.arc"), hex("6F 6C 64"));
    uint8_t acted = 0;
    const auto other = [&] { return Bytes{0x6F, 0x74, acted}; };
    onStage = [&](StoreStage reached) {
        if (reached != StoreStage::beforeExchange) return;
        ++acted;
        writeFile(dir.path("other"), other());
        moveOver(dir.path("other"), dir.path("a.arc"));
    };
    ArchiveSave archive;
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, path16("a.arc").c_str()), qarca_fileWriteIncomplete);
    onStage = nullptr;
    EXPECT_EQ(acted, 8);
    EXPECT_EQ(readFile(dir.path("a.arc")), other());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

#endif

// The opened file deleted before the exchange, and a new file made beside it:
// Linux gives the freed inode number to the next new file, and Wine's file
// indexes are inode numbers, so the new file may have the opened one's index.
// The archive goes with the deleted file; the new one keeps its bytes.
TEST_F(FileFault, AFileMadeAfterTheOpenedOneIsDeletedKeepsItsBytes) {
    Layout::build(dir);
    if (HasFatalFailure()) return;
    const Bytes fresh = hex("6E 65 77 21");
    bool acted = false;
    onStage = [&](StoreStage reached) {
        if (reached != StoreStage::beforeExchange || acted) return;
        acted = true;
        std::error_code error;
        ASSERT_TRUE(std::filesystem::remove(nativePath(dir.path("sub/a.arc")), error)) << error.message();
        writeFile(dir.path("sub/new.arc"), fresh);
    };
    ArchiveSave archive;
    const q_UInt32 value = 0xA5A5A5A5u;
    ASSERT_SUCCEEDS(qarca_archiveSave_byValue_q_UInt32(&archive, &value));
    EXPECT_SUCCEEDS(qarca_archiveSave_storeFilename(&archive.handle, path16("sub/a.arc").c_str()));
    onStage = nullptr;
    ASSERT_TRUE(acted) << "the store never reached the stage";
    EXPECT_EQ(readFile(dir.path("sub/new.arc")), fresh);
}

// ---- load ------------------------------------------------------------------

class FileFaultLoad : public FileFault, public ::testing::WithParamInterface<Injection> {
protected:
    const Bytes archive = hex("15 DA A3 BA 02 00 00 80 09 00 00 00 2A");
};

// A failed vector call returns its status with the view unchanged; the
// load's own success is 0 whatever the vector's calls returned.
INSTANTIATE_TEST_SUITE_P(
    FileCalls, FileFaultLoad,
    ::testing::Values(Injection{"resize_fails", qstd_fault_vector8_resize, kInjected, kInjected},
                      Injection{"begin_fails", qstd_fault_vector8_getBegin, kInjected, kInjected},
                      Injection{"resize_positive", qstd_fault_vector8_resize, kPositive, 0},
                      Injection{"begin_positive", qstd_fault_vector8_getBegin, kPositive, 0}),
    nameOf);

TEST_P(FileFaultLoad, PassesTheStatusOnAndClosesTheFile) {
    writeFile(dir.path("a.arc"), archive);
    Vector8 bytes{Bytes{9, 8, 7}};
    qarca_archiveLoad view = sentinelView();
    const size_t descriptors = openDescriptors();
    inject(GetParam());
    EXPECT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes.handle, path16("a.arc").c_str()), GetParam().expected);
    EXPECT_EQ(qstd_fault_fired(), 1);
    qstd_fault_reset();
    EXPECT_EQ(openDescriptors(), descriptors);
    if (GetParam().expected < 0) {
        EXPECT_TRUE(sameView(view, sentinelView()));
    } else {
        EXPECT_EQ(bytes.bytes(), archive);
        EXPECT_EQ(view.begin, beginOf(bytes.handle) + 4);
    }
    // A failed resize changes nothing; after a failed begin query the vector
    // has the file's size but not its bytes.
    if (GetParam().operation == qstd_fault_vector8_resize && GetParam().expected < 0) {
        EXPECT_EQ(bytes.bytes(), (Bytes{9, 8, 7}));
    }
}

TEST_F(FileFault, ALoadThatCannotHaveTheStorageFailsAndClosesTheFile) {
    writeFile(dir.path("big.arc"), Bytes(4096, 0x15));
    Vector8 bytes;
    qarca_archiveLoad view = sentinelView();
    const size_t descriptors = openDescriptors();
    qstd_fault_setByteBudget(qstd_fault_bytesHeld() + 100);
    EXPECT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes.handle, path16("big.arc").c_str()),
                  qstd_statusOutOfMemory);
    qstd_fault_reset();
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(sameView(view, sentinelView()));
    EXPECT_TRUE(bytes.bytes().empty());
}

// The store makes exactly its two queries of the archive; the load exactly
// its resize and begin query.
TEST_F(FileFault, EachOperationMakesOnlyItsOwnServiceCalls) {
    ArchiveSave archive;
    qstd_fault_reset();
    ASSERT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, path16("a.arc").c_str()), 0);
    EXPECT_EQ(qstd_fault_callCount(qstd_faultAny), 2);
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_getBeginConst), 1);
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_getSize), 1);

    Vector8 bytes;
    qarca_archiveLoad view;
    qstd_fault_reset();
    ASSERT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes.handle, path16("a.arc").c_str()), 0);
    EXPECT_EQ(qstd_fault_callCount(qstd_faultAny), 2);
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_resize), 1);
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_getBegin), 1);
}

}  // namespace
