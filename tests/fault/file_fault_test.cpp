// The file store and load when a service call fails or succeeds with a
// positive status: the status is passed on, no file is left open, nothing is
// created, and the view is never set over bytes that are not whole. And the
// store when the files change under it: it writes no file but the one it
// opened, and where the name no longer holds that one, it opens the path
// again.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>

#include <cstdlib>
#include <functional>
#include <map>
#include <tuple>

#ifndef _WIN32
#include <sys/xattr.h>
#include <unistd.h>
#endif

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
    void TearDown() override {
        onStage = nullptr;
        FaultTest::TearDown();
    }

    // Stores an archive of one q_UInt32 to `name`, doing `act` when the
    // store first reaches `stage` (every time it does, with `always`).
    // Returns the store's status; `acted` says how often it acted.
    int32_t storeActing(const std::string& name, StoreStage stage, const std::function<void()>& act,
                        bool always = false) {
        acted = 0;
        onStage = [&](StoreStage reached) {
            if (reached != stage || (acted > 0 && !always)) return;
            ++acted;
            act();
        };
        const int32_t status = qarca_archiveSave_storeFilename(&archiveToStore.handle, path16(name).c_str());
        onStage = nullptr;
        EXPECT_GT(acted, 0) << "the store never reached the stage";
        return status;
    }
    Bytes stored() const { return archiveToStore.bytes(); }
    int acted = 0;

    FileFault() {
        const q_UInt32 value = 0xA5A5A5A5u;
        EXPECT_GE(qarca_archiveSave_byValue_q_UInt32(&archiveToStore, &value), 0);
    }

private:
    ArchiveSave archiveToStore;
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

#ifndef _WIN32

void exchange(const std::string& a, const std::string& b) {
    ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << a << " " << b;
}
#endif

// `holder` is the name that is to hold the archive: the path's, where the
// store finds another file or none once the name no longer holds the one it
// opened (it opens the path again); the opened file's own name, in the
// directory the store holds, where the change comes after the store found
// that name. `holderOnceOpened`, when set, for a change made right after the open.
struct Interference {
    const char* name;
    const char* path;  // what the store is given
    void (*act)(const TempDir& dir);
    const char* holder;
    const char* holderOnceOpened = nullptr;
};

// Windows has no exchange of two names, and no links here.
const Interference kInterferences[] = {
    {"another_file_takes_the_name", "sub/a.arc",
     [](const TempDir& d) { moveOver(d.path("sub/victim.arc"), d.path("sub/a.arc")); }, "sub/a.arc"},
#ifndef _WIN32
    {"names_exchanged", "sub/a.arc", [](const TempDir& d) { exchange(d.path("sub/a.arc"), d.path("sub/victim.arc")); },
     "sub/a.arc"},
#endif
    {"file_moved_away", "sub/a.arc", [](const TempDir& d) { moveOver(d.path("sub/a.arc"), d.path("sub/moved.arc")); },
     "sub/a.arc"},
#ifndef _WIN32
    {"directories_exchanged", "sub/a.arc", [](const TempDir& d) { exchange(d.path("sub"), d.path("other")); },
     "other/a.arc", "sub/a.arc"},
    {"link_turned_to_another_file", "link",
     [](const TempDir& d) {
         ASSERT_EQ(symlink("sub/victim.arc", d.path("link.new").c_str()), 0);
         ASSERT_EQ(rename(d.path("link.new").c_str(), d.path("link").c_str()), 0);
     },
     "sub/a.arc", "sub/victim.arc"},
    {"link_exchanged_with_the_file", "link", [](const TempDir& d) { exchange(d.path("link"), d.path("sub/a.arc")); },
     "link"},
#endif
};

// A file as the file system knows it (its inode; on Windows its file index),
// and what a test compares of the others: all of it on POSIX, the bytes on Windows.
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
using Seen = Bytes;
Seen seenOf(const std::string& path) { return readFile(path); }
#else
using Identity = ino_t;
Identity identityOf(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}
using Seen = FileState;
Seen seenOf(const std::string& path) { return stateOf(path); }
#endif

// Each entry below root by identity (links included, not followed).
std::map<Identity, std::string> entriesByIdentity(const std::string& root) {
    std::map<Identity, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(nativePath(root)))
        if (const Identity identity = identityOf(utf8Of(entry.path())); identity != 0)
            entries[identity] = utf8Of(entry.path());
    return entries;
}

class FileFaultInterference : public FileFault,
                              public ::testing::WithParamInterface<std::tuple<Interference, StoreStage>> {};

// On Windows, once opened, the file's own handle keeps its name from changing.
#ifdef _WIN32
const StoreStage kStages[] = {StoreStage::beforeExchange};
#else
const StoreStage kStages[] = {StoreStage::opened, StoreStage::beforeExchange, StoreStage::checked};
#endif

std::string stageName(StoreStage stage) {
    switch (stage) {
        case StoreStage::opened: return "_once_opened";
        case StoreStage::beforeExchange: return "_before_the_exchange";
        case StoreStage::checked: return "_once_the_name_is_checked";
    }
    return "_at_another_stage";
}

INSTANTIATE_TEST_SUITE_P(FileChanges, FileFaultInterference,
                         ::testing::Combine(::testing::ValuesIn(kInterferences), ::testing::ValuesIn(kStages)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + stageName(std::get<1>(test.param));
                         });

// Whatever happens to the names, the archive replaces the file at one name
// (the path's, opened again, or the opened file's own), and every other
// file keeps its inode and its bytes; the opened file, where it no longer
// holds that name, is not written either.
TEST_P(FileFaultInterference, TheArchiveTakesOneNameAndNoOtherFileChanges) {
    const auto& [interference, stage] = GetParam();
    Layout::build(dir);
    if (HasFatalFailure()) return;
    // Links and directories are the interference's own to change.
    const Identity opened = identityOf(utf8Of(std::filesystem::canonical(nativePath(dir.path(interference.path)))));
    std::map<Identity, Seen> before;
    for (const auto& [identity, path] : entriesByIdentity(dir.root()))
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(nativePath(path))))
            before[identity] = seenOf(path);
    const std::string holder = dir.path(stage == StoreStage::opened && interference.holderOnceOpened != nullptr
                                            ? interference.holderOnceOpened
                                            : interference.holder);

    Identity replaced = 0;  // the file at the holder's name once the change is made
    EXPECT_STATUS(storeActing(interference.path, stage,
                              [&, act = interference.act] {
                                  act(dir);
                                  replaced = identityOf(holder);
                              }),
                  0);
    if (HasFailure()) return;

    const std::map<Identity, std::string> after = entriesByIdentity(dir.root());
    for (const auto& [identity, state] : before) {
        const auto found = after.find(identity);
        if (identity == replaced) {
            EXPECT_EQ(found, after.end()) << "the file at " << holder << " was not replaced whole";
        } else if (identity == opened && found != after.end() && nativePath(found->second) == nativePath(holder)) {
            // The opened file, removed by the change: Linux gives its freed
            // inode number to a new file, here the store's.
        } else if (found != after.end()) {
            EXPECT_EQ(seenOf(found->second), state) << found->second;
        } else {
            EXPECT_EQ(identity, opened) << "a file that held " << ::testing::PrintToString(state) << " is gone";
        }
    }
    std::vector<std::string> holders;
    for (const auto& [identity, path] : after) {
        EXPECT_FALSE(path.ends_with(".tmp")) << path;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(nativePath(path))) &&
            readFile(path) == stored())
            holders.push_back(utf8Of(nativePath(path).lexically_normal()));  // one separator on Windows too
    }
    EXPECT_EQ(holders, std::vector<std::string>{utf8Of(nativePath(holder).lexically_normal())});
}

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
// The name no longer holds the opened file: the path is opened again (and
// created, as fopen would), and the new file keeps its bytes.
TEST_F(FileFault, AFileMadeAfterTheOpenedOneIsDeletedKeepsItsBytes) {
    Layout::build(dir);
    if (HasFatalFailure()) return;
    const Bytes fresh = hex("6E 65 77 21");
    EXPECT_SUCCEEDS(storeActing("sub/a.arc", StoreStage::beforeExchange, [&] {
        std::error_code error;
        ASSERT_TRUE(std::filesystem::remove(nativePath(dir.path("sub/a.arc")), error)) << error.message();
        writeFile(dir.path("sub/new.arc"), fresh);
    }));
    EXPECT_EQ(readFile(dir.path("sub/new.arc")), fresh);
    EXPECT_EQ(readFile(dir.path("sub/a.arc")), stored());
}

#ifndef _WIN32

// ---- what the file is given while a store runs --------------------------------

// A change made to the old file while the store runs, up to the exchange:
// the new file has it, as fopen's write into the old file would have kept
// it. Each row: what a.arc is given first (false: this machine cannot give
// it), and the change.
struct Change {
    const char* name;
    bool (*prepare)(const std::string& file);
    void (*change)(const std::string& file);
};

bool shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }
bool nothing(const std::string&) { return true; }
bool asRoot(const std::string&) { return geteuid() == 0; }
bool aclsKept(const std::string& file) { return shell("setfacl -m u:65534:r-- " + file) && shell("setfacl -b " + file); }
bool anAclEntry(const std::string& file) { return shell("setfacl -m u:65534:rw- " + file); }
bool attributesKept(const std::string& file) {
    return setxattr(file.c_str(), "user.probe", "1", 1, 0) == 0 && removexattr(file.c_str(), "user.probe") == 0;
}
bool anAttribute(const std::string& file) { return setxattr(file.c_str(), "user.origin", "before", 6, 0) == 0; }
bool flagsKept(const std::string& file) {
    const unsigned before = inodeFlagsOf(file);
    return setInodeFlags(file, before | FS_NODUMP_FL) && setInodeFlags(file, before);
}

const Change kChanges[] = {
    {"chmod_0600", nothing, [](const std::string& f) { ASSERT_EQ(chmod(f.c_str(), 0600), 0); }},
    {"chmod_0666", nothing, [](const std::string& f) { ASSERT_EQ(chmod(f.c_str(), 0666), 0); }},
    {"chown_to_another_user", asRoot, [](const std::string& f) { ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0); }},
    {"acl_entry_given", aclsKept, [](const std::string& f) { ASSERT_TRUE(shell("setfacl -m u:65534:r-- " + f)); }},
    {"acl_entry_revoked", anAclEntry, [](const std::string& f) { ASSERT_TRUE(shell("setfacl -x u:65534 " + f)); }},
    {"attribute_added", attributesKept,
     [](const std::string& f) { ASSERT_EQ(setxattr(f.c_str(), "user.added", "new", 3, 0), 0); }},
    {"attribute_value_changed", anAttribute,
     [](const std::string& f) { ASSERT_EQ(setxattr(f.c_str(), "user.origin", "after", 5, 0), 0); }},
    {"attribute_removed", anAttribute, [](const std::string& f) { ASSERT_EQ(removexattr(f.c_str(), "user.origin"), 0); }},
    {"inode_flag_given", flagsKept,
     [](const std::string& f) { ASSERT_TRUE(setInodeFlags(f, inodeFlagsOf(f) | FS_NODUMP_FL)); }},
};

// Before the store's turn, and within it once the name is checked.
const StoreStage kChangeStages[] = {StoreStage::beforeExchange, StoreStage::checked};

class FileFaultChange : public FileFault, public ::testing::WithParamInterface<std::tuple<Change, StoreStage>> {};

INSTANTIATE_TEST_SUITE_P(FileChanges, FileFaultChange,
                         ::testing::Combine(::testing::ValuesIn(kChanges), ::testing::ValuesIn(kChangeStages)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + stageName(std::get<1>(test.param));
                         });

TEST_P(FileFaultChange, MadeDuringAStoreIsKept) {
    const auto& [row, stage] = GetParam();
    const std::string file = dir.path("a.arc");
    writeFile(file, hex("6F 6C 64"));
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    if (!row.prepare(file)) GTEST_SKIP() << "this machine cannot give " << file << " what the row needs";
    const ino_t before = inodeOf(file);
    FileState changed;
    EXPECT_STATUS(storeActing("a.arc", stage,
                              [&, change = row.change] {
                                  change(file);
                                  changed = stateOf(file);
                              }),
                  0);
    changed.content = stored();
    EXPECT_EQ(stateOf(file), changed);
    EXPECT_NE(inodeOf(file), before) << "written in place, though it could be replaced whole";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

// A hard link made while the store runs: both names get the archive, as
// fopen's write into the one file would give them (the old file, at the
// link, is written in place after the exchange).
TEST_F(FileFault, ALinkMadeDuringAStoreGetsTheArchive) {
    for (const StoreStage stage : kChangeStages) {
        SCOPED_TRACE(stageName(stage));
        for (const std::string& name : dir.entries()) std::filesystem::remove(dir.path(name));
        writeFile(dir.path("a.arc"), hex("6F 6C 64"));
        EXPECT_SUCCEEDS(storeActing("a.arc", stage, [&] {
            ASSERT_EQ(link(dir.path("a.arc").c_str(), dir.path("b.arc").c_str()), 0);
        }));
        EXPECT_EQ(readFile(dir.path("a.arc")), stored());
        EXPECT_EQ(readFile(dir.path("b.arc")), stored());
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.arc", "b.arc"}));
    }
}

// ---- what the store finds at the name -------------------------------------------

// A directory put at the name while the store runs (the file moved away
// first) is no file the store opened: it stays there as it is, with what it
// holds, the store fails, the file it opened keeps its bytes, and no
// temporary is left.
TEST_F(FileFault, ADirectoryPutAtTheNameStaysThereAndTheStoreFails) {
    for (const StoreStage stage : {StoreStage::opened, StoreStage::beforeExchange, StoreStage::checked}) {
        SCOPED_TRACE(stageName(stage));
        for (const std::string& name : dir.entries()) std::filesystem::remove_all(dir.path(name));
        writeFile(dir.path("a.arc"), hex("6F 6C 64"));
        const size_t descriptors = openDescriptors();
        EXPECT_STATUS(storeActing("a.arc", stage,
                                  [&] {
                                      ASSERT_EQ(rename(dir.path("a.arc").c_str(), dir.path("moved.arc").c_str()), 0);
                                      ASSERT_EQ(mkdir(dir.path("a.arc").c_str(), 0755), 0);
                                      writeFile(dir.path("a.arc/inside"), hex("69 6E"));
                                  }),
                      qarca_fileWriteIncomplete);
        EXPECT_EQ(openDescriptors(), descriptors);
        EXPECT_TRUE(std::filesystem::is_directory(dir.path("a.arc")));
        EXPECT_EQ(readFile(dir.path("a.arc/inside")), hex("69 6E"));
        EXPECT_EQ(readFile(dir.path("moved.arc")), hex("6F 6C 64"));
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.arc", "moved.arc"}));
    }
}

// A name that holds another file every time the store looks: the store
// tries a few times, then fails with the last of them whole at the name.
TEST_F(FileFault, AStoreThatNeverFindsItsFileAtTheNameGivesUp) {
    writeFile(dir.path("a.arc"), hex("6F 6C 64"));
    const auto other = [&] { return Bytes{0x6F, 0x74, static_cast<uint8_t>(acted)}; };
    EXPECT_STATUS(storeActing(
                      "a.arc", StoreStage::checked,
                      [&] {
                          writeFile(dir.path("other"), other());
                          ASSERT_EQ(rename(dir.path("other").c_str(), dir.path("a.arc").c_str()), 0);
                      },
                      true),
                  qarca_fileWriteIncomplete);
    EXPECT_EQ(acted, 8);
    EXPECT_EQ(readFile(dir.path("a.arc")), other());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

#endif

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
