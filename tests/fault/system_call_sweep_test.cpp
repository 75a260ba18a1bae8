// The file store when a system call fails: every call a store makes, failed
// in turn with each errno it may meet. A passing failure (no memory, no
// descriptor, no space, an I/O error) fails the store with the old file
// exactly as it was; only a refusal by nature (the directory may not be
// created in, the owner cannot be given, the names cannot be exchanged)
// writes it in place, whole. No temporary stays behind, and no descriptor
// stays open. Also with the files changed under the store when it enters a
// call (a mode, an attribute or a link given the file, another file renamed
// to its name), where the old file is what the change left at the name. The
// load, likewise, with the caller's vector and view.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dizarev.hpp"
#include "fault_support.hpp"
#include "file_support.hpp"
#include "os/posix_io.hpp"

namespace {

using Call = dizarev::file::sys::Call;
constexpr int kCalls = static_cast<int>(Call::count);

// The table the library's calls go through: each counted, in order, and the
// n-th of all of them (1-based) failed with an errno when one is armed. A
// setup may change the files when the store first enters a call of a kind
// (before that call is made, or failed).
struct SystemCalls {
    std::vector<Call> made;
    int64_t failAt = 0;
    int error = 0;
    bool fired = false;
    int exchanges = 0;            // renameat2 calls entered so far: odd, the names have changed hands
    std::vector<int> exchangesBefore;
    Call trigger = Call::count;
    std::function<void()> change;
    bool changed = false;

    void reset(int64_t at = 0, int with = 0) {
        made.clear();
        exchangesBefore.clear();
        failAt = at;
        error = with;
        fired = false;
        exchanges = 0;
        changed = false;
    }
    int enter(Call call) {
        made.push_back(call);
        exchangesBefore.push_back(exchanges);
        if (call == Call::renameat2) ++exchanges;
        if (change && !changed && call == trigger) {
            changed = true;
            change();
        }
        if (static_cast<int64_t>(made.size()) != failAt) return 0;
        fired = true;
        return error;
    }
};

SystemCalls table;
bool counting = false;

}  // namespace

extern "C" __attribute__((visibility("default"))) int dizarev_systemCallFault(int call) {
    if (!counting || call < 0 || call >= kCalls) return 0;
    return table.enter(static_cast<Call>(call));
}

namespace {

using namespace testing_support;

// ---- what each failure must leave ---------------------------------------------

enum class Promise {
    oldKept,        // a failure status; the old file as it was (bytes and inode); nothing else
    replaced,       // success; the new archive at the path (the call was retried, or served otherwise)
    inPlace,        // success; the new archive written into the old inode (a refusal by nature)
    partial,        // a failure status on the in-place road: the old inode, holding any part of the archive
    newUnsynced,    // a failure status once the name has changed hands: the new archive at the path
    oldUnderTemporary,  // as newUnsynced, and the old file could not be removed from the temporary's name
    newUnderTemporary,  // a failure status; the old file at the path, and the new archive under a temporary's
                        // name, which the store could not prove its own after putting the old file back
};

const char* nameOf(Promise promise) {
    switch (promise) {
        case Promise::oldKept: return "the old file kept";
        case Promise::replaced: return "replaced whole";
        case Promise::inPlace: return "written in place";
        case Promise::partial: return "in place, cut short";
        case Promise::newUnsynced: return "the new archive, directory unsynced";
        case Promise::oldUnderTemporary: return "the new archive, the old one left under the temporary's name";
        case Promise::newUnderTemporary: return "the old file put back, the new archive left under a temporary's name";
    }
    return "?";
}

// The errnos tried on every call, and those that some calls meet by nature.
const int kPassing[] = {EMFILE, ENFILE, ENOMEM, ENOSPC, EDQUOT, EIO, EPERM, EBUSY};
bool interruptible(Call call) {
    switch (call) {
        case Call::open:
        case Call::openat2:
        case Call::openat:
        case Call::read:
        case Call::write:
        case Call::ftruncate:
        case Call::fsync:
        case Call::close:
        case Call::flock:
            return true;
        default:
            return false;
    }
}
std::vector<int> natural(Call call) {
    switch (call) {
        case Call::openat2: return {ENOSYS};
        case Call::openat: return {EACCES, EROFS};
        case Call::open: return {EACCES};
        case Call::renameat2: return {EINVAL, ENOSYS, EXDEV};
        case Call::fchown:
        case Call::fsetxattr:
        case Call::fremovexattr:
        case Call::fchmod:
        case Call::setflags: return {EINVAL, EOPNOTSUPP};
        case Call::flistxattr:
        case Call::getflags: return {ENOTSUP};
        // No locks on this file system; the turn is another's for a moment.
        case Call::flock: return {ENOLCK, EINVAL, EOPNOTSUPP, EWOULDBLOCK};
        default: return {};
    }
}
std::vector<int> errnosFor(Call call) {
    std::vector<int> errors(std::begin(kPassing), std::end(kPassing));
    if (interruptible(call)) errors.push_back(EINTR);
    for (const int error : natural(call)) errors.push_back(error);
    return errors;
}

// The promise of a store whose call (the n-th of a successful run: which one
// it is shows by its kind and whether the names had changed hands) fails.
// `replacing` says the store replaces the file whole when nothing fails.
Promise promiseOf(bool replacing, Call call, bool afterExchange, int error) {
    // Repeated; a written file's close has released it, synced before.
    if (error == EINTR) return replacing ? Promise::replaced : Promise::inPlace;
    if (!replacing) {
        // Written in place: what comes before the cut leaves the file alone.
        switch (call) {
            case Call::openat2:  // the plain open serves
                return error == EPERM || error == ENOSYS ? Promise::inPlace : Promise::oldKept;
            case Call::open:
            case Call::fstat:
            case Call::ftruncate:
                return Promise::oldKept;
            case Call::write:
                return Promise::partial;
            default:  // sync, close: the archive is there, unconfirmed
                return Promise::partial;
        }
    }
    // Before the exchange and after it: what the new file cannot be given
    // (after it, the old file is put back) has the old file written in
    // place; a file system without attributes or flags has none to give.
    switch (call) {
        case Call::fchown:
        case Call::fsetxattr:
        case Call::fremovexattr:
        case Call::fchmod:
        case Call::setflags:
            return error == EPERM || error == EINVAL || error == EOPNOTSUPP ? Promise::inPlace : Promise::oldKept;
        case Call::flistxattr:
        case Call::getflags:
            return error == ENOTSUP ? Promise::replaced : Promise::oldKept;
        default:
            break;
    }
    if (afterExchange) {
        switch (call) {
            case Call::unlinkat: return Promise::oldUnderTemporary;
            case Call::fsync: return Promise::newUnsynced;
            case Call::ftruncate:  // a link made during the store, written in place after the exchange
            case Call::write:
            case Call::lseek:  // the writer's archive, read back from the new file for that
            case Call::read: return Promise::newUnsynced;
            case Call::close: return Promise::replaced;  // a descriptor given up: its close says nothing
            case Call::flock: return Promise::replaced;  // the turn's end: the directory's close ends it
            // Putting back what a rename put at the name: the new archive
            // stays at the name, the other file under the temporary's.
            case Call::renameat2: return Promise::oldUnderTemporary;
            // The look at what was displaced, and at what it has now, or the
            // carrying of that to the new file: the exchange is undone.
            default: return Promise::oldKept;
        }
    }
    switch (call) {
        case Call::openat2:
            // Without openat2 (ENOSYS, or a filter's EPERM) the plain open serves.
            return error == EPERM || error == ENOSYS ? Promise::replaced : Promise::oldKept;
        case Call::openat:  // the directory or the temporary: one the caller may not read, or create in
            return error == EACCES || error == EPERM || error == EROFS ? Promise::inPlace : Promise::oldKept;
        case Call::renameat2:
            return error == EINVAL || error == ENOSYS || error == EXDEV ? Promise::inPlace : Promise::oldKept;
        case Call::close:  // a descriptor given up (an earlier try's): its close says nothing
            return Promise::replaced;
        case Call::flock:  // served without a lock, or after a nap
            return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == EWOULDBLOCK
                       ? Promise::replaced
                       : Promise::oldKept;
        default:
            return Promise::oldKept;
    }
}

// ---- the setups ---------------------------------------------------------------

// How many calls of the kind of calls[at] were made, up to it, since the
// names last changed hands.
int sinceExchange(const std::vector<Call>& calls, const std::vector<int>& exchangesBefore, size_t at) {
    int nth = 0;
    for (size_t i = at + 1; i-- > 0 && exchangesBefore[i] == exchangesBefore[at];) nth += calls[i] == calls[at] ? 1 : 0;
    return nth;
}

// Where a call's failure lands that the table above cannot tell from the
// call and the phase: `nth` counts the calls of its kind since the names
// last changed hands. The usual promise, unless the setup says otherwise.
using Adjust = Promise (*)(Call call, int exchangesBefore, int nth, Promise usual);

struct Layout {
    const char* name;
    bool replacing;            // replaced whole when nothing fails
    bool (*build)(const std::string& path);  // false: this machine cannot build it
    int exchanges = 1;         // renameat2 calls of a store that nothing fails
    // Made to the files when the store first enters this call (the sweep's
    // "old file" is then what the path holds after it).
    Call trigger = Call::count;
    void (*change)(const std::string& path) = nullptr;
    Adjust adjust = nullptr;
};

const Bytes kOld(300, 0x5A);
const Bytes kOther(200, 0x4F);

bool plainFile(const std::string& path) {
    writeFile(path, kOld);
    return true;
}

// Another owner's file with an attribute and an inode flag: the owner, the
// attribute and the flag are each given to the temporary.
bool dressedFile(const std::string& path) {
    writeFile(path, kOld);
    if (geteuid() != 0 || chown(path.c_str(), 65534, 65534) != 0) return false;
    if (setxattr(path.c_str(), "user.origin", "sweep", 5, 0) != 0) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool flagged = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_NODUMP_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) close(fd);
    return flagged;
}

// A second link keeps the file from being replaced: written in place.
bool linkedFile(const std::string& path) {
    writeFile(path, kOld);
    return link(path.c_str(), (path + ".link").c_str()) == 0;
}

// Beside the file, another that a rename puts at its name during the store.
bool fileAndAnother(const std::string& path) {
    writeFile(path, kOld);
    writeFile(path + ".other", kOther);
    return true;
}
void anotherTakesTheName(const std::string& path) { ASSERT_EQ(rename((path + ".other").c_str(), path.c_str()), 0); }

// Put back what a rename put at the name between the check and the
// exchange, the store must prove the temporary's name holds its own file
// again before it removes it: when that look fails, the name is left.
// A file system that cannot exchange the names finds the other file at the
// name, and opens the path again rather than write the file it opened.
Promise atTheExchange(Call call, int exchangesBefore, int nth, Promise usual) {
    if (exchangesBefore == 2 && nth == 1 && (call == Call::fstat || call == Call::statx))
        return Promise::newUnderTemporary;
    if (call == Call::renameat2 && exchangesBefore == 0 && usual == Promise::inPlace) return Promise::replaced;
    return usual;
}

const Layout kSetups[] = {
    {"plain_file", true, plainFile},
    {"file_with_owner_attribute_and_flag", true, dressedFile},
    {"file_with_two_links", false, linkedFile, 0},
    // The store's turn, the check, and what the file has at the exchange.
    {"file_given_another_mode_during_the_store", true, plainFile, 1, Call::flock,
     [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0600), 0); }},
    {"file_given_an_attribute_during_the_store", true, dressedFile, 1, Call::flock,
     [](const std::string& path) { ASSERT_EQ(setxattr(path.c_str(), "user.added", "new", 3, 0), 0); }},
    {"file_linked_during_the_store", true, plainFile, 1, Call::flock,
     [](const std::string& path) { ASSERT_EQ(link(path.c_str(), (path + ".added").c_str()), 0); }},
    // The name found holding another file: the path is opened again. Once
    // opened, the file that lost its name is not written either.
    {"another_file_at_the_name_once_opened", true, fileAndAnother, 1, Call::fstat, anotherTakesTheName},
    {"another_file_at_the_name_at_the_check", true, fileAndAnother, 1, Call::flock, anotherTakesTheName},
    // ... or found so after the exchange, which is undone first.
    {"another_file_at_the_name_at_the_exchange", true, fileAndAnother, 3, Call::renameat2, anotherTakesTheName,
     atTheExchange},
};

using Store = int32_t (*)(const ArchiveSave& archive, const PathString& path);

class SystemCallSweep : public FaultTest, public ::testing::WithParamInterface<Layout> {
protected:
    void sweep(Store storeArchive);
    void TearDown() override {
        counting = false;
        table.reset();
        FaultTest::TearDown();
    }
    TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(Stores, SystemCallSweep, ::testing::ValuesIn(kSetups),
                         [](const auto& test) { return std::string(test.param.name); });

std::string errnoName(int error) {
    switch (error) {
#define NAME(e) \
    case e:     \
        return #e;
        NAME(EMFILE) NAME(ENFILE) NAME(ENOMEM) NAME(ENOSPC) NAME(EDQUOT) NAME(EIO) NAME(EPERM) NAME(EBUSY)
        NAME(EINTR) NAME(EACCES) NAME(EROFS) NAME(EINVAL) NAME(ENOSYS) NAME(EXDEV) NAME(EOPNOTSUPP)
        NAME(ENOLCK) NAME(EWOULDBLOCK)
#undef NAME
        default:
            return std::to_string(error);
    }
}

// What run returns, run with the system calls counted and the failAt-th of
// them (1-based; 0: none) failed with error.
template <class Run>
auto counted(Run&& run, int64_t failAt = 0, int error = 0) {
    table.reset(failAt, error);
    counting = true;
    auto result = run();
    counting = false;
    return result;
}

// Every call of a run that nothing failed, failed in turn with each errno it
// may meet: check(at, error) under a trace that names them, until a row fails
// (one row's account is enough to read).
template <class Check>
void eachFailure(const std::vector<Call>& calls, Check check) {
    for (size_t at = 0; at < calls.size(); ++at) {
        for (const int error : errnosFor(calls[at])) {
            SCOPED_TRACE(std::string("call ") + std::to_string(at + 1) + " (" +
                         dizarev::file::sys::nameOf(calls[at]) + ") fails with " + errnoName(error));
            check(at, error);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Stores the archive at path: the store itself, or the file writer opened,
// given the archive's elements and committed.

int32_t storeWhole(const ArchiveSave& archive, const PathString& path) {
    return qarca_archiveSave_storeFilename(&archive.handle, path.c_str());
}

int32_t storeThroughWriter(const ArchiveSave& archive, const PathString& path) {
    const Bytes bytes = archive.bytes();
    ObjectSave elements;
    uint8_t* first = nullptr;
    if (qstd_vector8_resize(&elements.handle.bytes, static_cast<int64_t>(bytes.size() - 4)) != 0 ||
        qstd_vector8_getBegin(&elements.handle.bytes, &first) != 0)
        return qarca_failure;
    std::memcpy(first, bytes.data() + 4, bytes.size() - 4);
    qarca_archiveFileSave writer;
    int32_t status = qarca_archiveFileSave_construct(&writer);
    if (status == 0) status = qarca_archiveFileSave_openFilename(&writer, path.c_str());
    if (status == 0) status = qarca_archiveFileSave_appendObject(&writer, &elements.handle);
    if (status == 0) status = qarca_archiveFileSave_commit(&writer);
    qarca_archiveFileSave_destruct(&writer);
    return status;
}

// The writer given the archive's elements from the caller's bytes, as the
// C++ face's store gives them.
int32_t storeElementsThroughWriter(const ArchiveSave& archive, const PathString& path) {
    const Bytes bytes = archive.bytes();
    qarca_archiveFileSave writer;
    int32_t status = qarca_archiveFileSave_construct(&writer);
    if (status == 0) status = qarca_archiveFileSave_openFilename(&writer, path.c_str());
    if (status == 0)
        status = qarca_archiveFileSave_appendElements(&writer, bytes.data() + 4, static_cast<int32_t>(bytes.size() - 4));
    if (status == 0) status = qarca_archiveFileSave_commit(&writer);
    qarca_archiveFileSave_destruct(&writer);
    return status;
}

// The C++ face's own store of the same bytes.
int32_t storeThroughCpp(const ArchiveSave& archive, const PathString& path) {
    const auto copy = dizarev::ArchiveSave::copyOf(archive.handle);
    if (!copy) return copy.status().code();
    return copy->store(std::filesystem::path(std::u16string(path.begin(), path.end()))).code();
}

TEST_P(SystemCallSweep, NoPassingFailureCostsTheOldFile) { sweep(storeWhole); }

// The writer takes the store's very steps: the same calls, the same promises
// (where the file turns out to be written in place at the exchange, it
// reads the archive back from the temporary, and those reads fail as writes).
TEST_P(SystemCallSweep, NoPassingFailureOfTheWriterCostsTheOldFile) { sweep(storeThroughWriter); }
TEST_P(SystemCallSweep, NoPassingFailureOfTheWriterFromBytesCostsTheOldFile) { sweep(storeElementsThroughWriter); }
TEST_P(SystemCallSweep, NoPassingFailureOfTheCppStoreCostsTheOldFile) { sweep(storeThroughCpp); }

// A writer given up (abandoned, or failed on the way) before its commit,
// whichever call fails: the old file exactly as it was, nothing beside it,
// no descriptor open; but where a refusal by nature sent the writer in place
// (as it would the store), which the road it told says: the file then holds
// what was written before it was given up. A temporary whose removal the
// system refuses stays, alone.
TEST_P(SystemCallSweep, AnAbandonedWriterLeavesTheOldFileWhateverFails) {
    const Layout& setup = GetParam();
    if (!setup.replacing || setup.change != nullptr) GTEST_SKIP() << "the file is written in place, or changed";
    const std::string path = dir.path("a.arc");
    const PathString path16 = utf16(path);
    const auto fresh = [&]() -> bool {
        for (const std::string& name : dir.entries()) std::filesystem::remove(dir.path(name));
        return setup.build(path);
    };
    if (!fresh()) GTEST_SKIP() << "this machine cannot build the setup";
    const std::vector<std::string> names = dir.entries();
    ObjectSave element;
    Vector8 payload{Bytes(3u << 20, 0x33)};  // larger than the writer's block: written at once
    ASSERT_SUCCEEDS(qarca_archiveObjectSave_byValue_qstd_vector8(&element.handle, &payload.handle));
    int32_t road = qarca_fileRoadNone;
    const auto abandonOne = [&] {
        qarca_archiveFileSave writer;
        qarca_archiveFileSave_construct(&writer);
        int32_t status = qarca_archiveFileSave_openFilename(&writer, path16.c_str());
        qarca_archiveFileSave_getRoad(&writer, &road);
        if (status == 0) status = qarca_archiveFileSave_appendObject(&writer, &element.handle);
        qarca_archiveFileSave_abandon(&writer);
        qarca_archiveFileSave_destruct(&writer);
        return status;
    };
    ASSERT_STATUS(counted(abandonOne), 0);
    const std::vector<Call> calls = table.made;
    // The call at `at` failed with error; past the calls, nothing fails.
    const auto check = [&](size_t at, int error) {
        ASSERT_TRUE(fresh());
        const ino_t built = inodeOf(path);
        const size_t descriptors = openDescriptors();
        road = qarca_fileRoadNone;
        counted(abandonOne, at < calls.size() ? static_cast<int64_t>(at + 1) : 0, error);
        EXPECT_EQ(openDescriptors(), descriptors);
        if (road != qarca_fileRoadInPlace) {
            EXPECT_EQ(readFile(path), kOld);
        }
        EXPECT_EQ(inodeOf(path), built);
        // A removal the system refuses leaves the temporary, and only it.
        std::vector<std::string> left = dir.entries();
        const auto temporaries = std::erase_if(left, [](const std::string& name) { return name.ends_with(".tmp"); });
        EXPECT_EQ(left, names);
        EXPECT_EQ(temporaries, at < calls.size() && calls[at] == Call::unlinkat ? 1u : 0u);
    };
    eachFailure(calls, check);
    if (HasFailure()) return;
    SCOPED_TRACE("nothing fails");
    check(calls.size(), 0);
}

void SystemCallSweep::sweep(Store storeArchive) {
    const Layout& setup = GetParam();
    const std::string path = dir.path("a.arc");
    ArchiveSave archive;
    Vector8 payload{Bytes(1000, 0x77)};
    ASSERT_SUCCEEDS(qarca_archiveSave_byValue_qstd_vector8(&archive, &payload.handle));
    const PathString path16 = utf16(path);
    const Bytes wanted = archive.bytes();

    // Fresh: the directory holds the setup alone.
    const auto fresh = [&]() -> bool {
        for (const std::string& name : dir.entries()) std::filesystem::remove(dir.path(name));
        return setup.build(path);
    };
    if (!fresh()) GTEST_SKIP() << "this machine cannot build the setup (root, user attributes and inode flags on "
                               << dir.root() << " are needed)";
    const std::vector<std::string> names = dir.entries();
    // What the old file is, and what else the directory holds: as built, or
    // as the setup's change leaves them.
    struct Old {
        Bytes bytes;
        ino_t inode = 0;
        std::vector<std::string> names;
    } changed;
    table.trigger = setup.trigger;
    table.change = setup.change == nullptr ? std::function<void()>() : [&] {
        setup.change(path);
        changed = {readFile(path), inodeOf(path), dir.entries()};
        std::erase_if(changed.names, [](const std::string& name) { return name.ends_with(".tmp"); });  // the store's
    };

    // A run that nothing fails: the calls to fail in turn.
    const auto store = [&] { return storeArchive(archive, path16); };
    ASSERT_STATUS(counted(store), 0);
    const std::vector<Call> calls = table.made;
    const std::vector<int> exchangesBefore = table.exchangesBefore;
    ASSERT_EQ(readFile(path), archive.bytes());
    ASSERT_EQ(dir.entries(), setup.change == nullptr ? names : changed.names);
    ASSERT_EQ(std::count(calls.begin(), calls.end(), Call::renameat2), setup.exchanges);
    if (std::filesystem::exists(path + ".added")) {
        ASSERT_EQ(readFile(path + ".added"), archive.bytes()) << "the link made during the store";
    }

    std::set<std::pair<int, int>> rows;
    int points = 0;
    eachFailure(calls, [&](size_t at, int error) {
        const bool afterExchange = exchangesBefore[at] % 2 == 1;
        ASSERT_TRUE(fresh());
        const ino_t built = inodeOf(path);
        Promise promise = promiseOf(setup.replacing, calls[at], afterExchange, error);
        if (setup.adjust != nullptr)
            promise = setup.adjust(calls[at], exchangesBefore[at], sinceExchange(calls, exchangesBefore, at), promise);
        SCOPED_TRACE(std::string(afterExchange ? "after the exchange; " : "") + "promised: " + nameOf(promise));
        const size_t descriptors = openDescriptors();
        const int32_t status = counted(store, static_cast<int64_t>(at + 1), error);
        ASSERT_TRUE(table.fired);
        ++points;
        rows.insert({static_cast<int>(calls[at]), error});
        EXPECT_EQ(openDescriptors(), descriptors);

        // The old file: as built, or as the change left it when it came.
        const Old old = table.changed ? changed : Old{kOld, built, names};
        const Bytes now = readFile(path);
        std::vector<std::string> left = dir.entries();
        std::vector<std::string> temporaries;
        std::erase_if(left, [&](const std::string& name) {
            if (!name.ends_with(".tmp")) return false;
            temporaries.push_back(name);
            return true;
        });
        EXPECT_EQ(left, old.names);
        // What each promise says of the status, the path's bytes, its
        // inode and what is left under a temporary's name.
        const bool succeeds = promise == Promise::replaced || promise == Promise::inPlace;
        const Bytes* content = promise == Promise::oldKept || promise == Promise::newUnderTemporary ? &old.bytes
                               : promise == Promise::partial                                       ? nullptr
                                                                                                   : &wanted;
        const bool sameInode = promise == Promise::oldKept || promise == Promise::inPlace ||
                               promise == Promise::partial || promise == Promise::newUnderTemporary;
        if (succeeds) {
            EXPECT_STATUS(status, 0);
        } else {
            EXPECT_LT(status, 0);
        }
        if (content != nullptr) {
            EXPECT_TRUE(now == *content) << "the path holds " << now.size() << " other bytes";
        }
        if (sameInode) {
            EXPECT_EQ(inodeOf(path), old.inode);
        }
        if (promise == Promise::oldUnderTemporary || promise == Promise::newUnderTemporary) {
            ASSERT_EQ(temporaries.size(), 1u);
            EXPECT_EQ(readFile(dir.path(temporaries[0])),
                      promise == Promise::oldUnderTemporary ? old.bytes : wanted);
        } else {
            EXPECT_TRUE(temporaries.empty()) << temporaries.size() << " temporaries left";
        }
    });
    if (HasFailure()) return;
    std::printf("[ sweep    ] %s: %zu system calls, %zu rows (call and errno), %d points\n", setup.name,
                calls.size(), rows.size(), points);
}

// The load: whatever call fails, the status says so, the view is not set,
// and the file is closed. EINTR is repeated.
class SystemCallLoadSweep : public FaultTest {
protected:
    void TearDown() override {
        counting = false;
        table.reset();
        FaultTest::TearDown();
    }
};

TEST_F(SystemCallLoadSweep, NoFailedCallSetsTheView) {
    TempDir dir;
    const Bytes archive = hex("15 DA A3 BA 02 00 00 80 09 00 00 00 2A");
    writeFile(dir.path("a.arc"), archive);
    const PathString path = utf16(dir.path("a.arc"));
    const auto load = [&](Vector8& bytes, qarca_archiveLoad& view) {
        return qarca_archiveLoad_loadFilename(&view, &bytes.handle, path.c_str());
    };
    {
        Vector8 bytes;
        qarca_archiveLoad view = sentinelView();
        ASSERT_STATUS(counted([&] { return load(bytes, view); }), 0);
    }
    const std::vector<Call> calls = table.made;
    int points = 0;
    eachFailure(calls, [&](size_t at, int error) {
        Vector8 bytes;
        qarca_archiveLoad view = sentinelView();
        const size_t descriptors = openDescriptors();
        const int32_t status = counted([&] { return load(bytes, view); }, static_cast<int64_t>(at + 1), error);
        ASSERT_TRUE(table.fired);
        ++points;
        EXPECT_EQ(openDescriptors(), descriptors);
        // The close of a file read to the end says nothing of its bytes.
        if (error == EINTR || calls[at] == Call::close) {
            EXPECT_STATUS(status, 0);
            EXPECT_EQ(bytes.bytes(), archive);
        } else {
            EXPECT_LT(status, 0);
            EXPECT_TRUE(sameView(view, sentinelView()));
        }
    });
    std::printf("[ sweep    ] load: %zu system calls, %d points\n", calls.size(), points);
}

// ---- the file reader ---------------------------------------------------------------
//
// Every call the reader makes, failed in turn: the status names the failure
// (the open's, a read's), or, where the call only measures the file (fstat,
// lseek) or closes it after the last read, the archive is read whole all the
// same. Whatever happened, no descriptor stays open and no memory is held
// once the reader is destructed. The memory service's failures likewise.

// An archive of a small element, one larger than the reader's block, and another.
Bytes readerArchive() {
    Bytes archive = hex("15 DA A3 BA 02 00 00 80 09 00 00 00 2A");
    const uint32_t length = (3u << 20) + 8;
    const Bytes header = {0x64, 0, 0, 0x80, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                          static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    archive.insert(archive.end(), header.begin(), header.end());
    archive.resize(archive.size() + length - 8, 0x5A);
    const Bytes last = hex("02 00 00 80 09 00 00 00 07");
    archive.insert(archive.end(), last.begin(), last.end());
    return archive;
}

// Opens path, takes every element: the first status other than 0, and how
// many elements came before it.
int32_t readAll(qarca_archiveFileLoad& reader, const PathString& path, int* elements) {
    *elements = 0;
    int32_t status = qarca_archiveFileLoad_openFilename(&reader, path.c_str());
    while (status == 0) {
        qarca_archiveObjectLoad element;
        int64_t at = 0;
        status = qarca_archiveFileLoad_popFrontArchiveObjectLoad(&reader, &element, &at);
        if (status == 0) ++*elements;
    }
    return status;
}

class SystemCallReaderSweep : public FaultTest {
protected:
    void TearDown() override {
        counting = false;
        table.reset();
        FaultTest::TearDown();
    }
};

TEST_F(SystemCallReaderSweep, EveryFailedCallIsToldAndLeavesNothingOpen) {
    TempDir dir;
    writeFile(dir.path("a.arc"), readerArchive());
    const PathString path = utf16(dir.path("a.arc"));
    int elements = 0;
    // A reader constructed, opened, read to its end and destructed.
    const auto readAllOnce = [&] {
        qarca_archiveFileLoad reader;
        qarca_archiveFileLoad_construct(&reader);
        const int32_t status = readAll(reader, path, &elements);
        qarca_archiveFileLoad_destruct(&reader);
        return status;
    };
    ASSERT_STATUS(counted(readAllOnce), qarca_endOfData);
    ASSERT_EQ(elements, 3);
    const std::vector<Call> calls = table.made;
    int points = 0;
    eachFailure(calls, [&](size_t at, int error) {
        const size_t descriptors = openDescriptors();
        const int32_t status = counted(readAllOnce, static_cast<int64_t>(at + 1), error);
        ASSERT_TRUE(table.fired);
        ++points;
        EXPECT_EQ(openDescriptors(), descriptors);
        EXPECT_EQ(qstd_fault_bytesHeld(), 0);
        const Call call = calls[at];
        if (error == EINTR || call == Call::fstat || call == Call::lseek || call == Call::close) {
            EXPECT_STATUS(status, qarca_endOfData);
            EXPECT_EQ(elements, 3);
        } else if (call == Call::read) {
            EXPECT_STATUS(status, qarca_fileReadIncomplete);
        } else {
            EXPECT_STATUS(status, qarca_fileOpenFailed);
        }
    });
    std::printf("[ sweep    ] reader: %zu system calls, %d points\n", calls.size(), points);
}

TEST_F(SystemCallReaderSweep, EveryFailedServiceCallIsToldAndHoldsNoMemory) {
    TempDir dir;
    writeFile(dir.path("a.arc"), readerArchive());
    const PathString path = utf16(dir.path("a.arc"));
    int elements = 0;
    qstd_fault_reset();
    {
        qarca_archiveFileLoad reader;
        qarca_archiveFileLoad_construct(&reader);
        ASSERT_STATUS(readAll(reader, path, &elements), qarca_endOfData);
        qarca_archiveFileLoad_destruct(&reader);
    }
    const int64_t calls = qstd_fault_callCount(qstd_faultAny);
    ASSERT_GT(calls, 0);
    for (int64_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE("service call " + std::to_string(n));
        qstd_fault_reset();
        failNth(qstd_faultAny, n, qstd_statusOutOfMemory);
        const size_t descriptors = openDescriptors();
        qarca_archiveFileLoad reader;
        qarca_archiveFileLoad_construct(&reader);
        const int32_t status = readAll(reader, path, &elements);
        qarca_archiveFileLoad_destruct(&reader);
        ASSERT_TRUE(qstd_fault_fired());
        // A release that reports a failure has released all the same.
        if (qstd_fault_firedOperation() == qstd_fault_memory_free_internal) {
            EXPECT_STATUS(status, qarca_endOfData);
            EXPECT_EQ(elements, 3);
        } else {
            EXPECT_STATUS(status, qstd_statusOutOfMemory);
        }
        EXPECT_EQ(openDescriptors(), descriptors);
        EXPECT_EQ(qstd_fault_bytesHeld(), 0);
    }
}

// The reader's memory: a regular file's element takes the block and the
// element at the most; a length word that reaches past what a file or a pipe
// holds takes no more than the bytes that arrive, however large it is.
class ReaderMemory : public FaultTest {};

constexpr int64_t kReaderBlock = int64_t{1} << 20;

TEST_F(ReaderMemory, AnElementTakesTheBlockAndItselfAtTheMost) {
    TempDir dir;
    const Bytes archive = readerArchive();
    writeFile(dir.path("a.arc"), archive);
    qstd_fault_setByteBudget(kReaderBlock + (int64_t{3} << 20) + 8);
    qarca_archiveFileLoad reader;
    qarca_archiveFileLoad_construct(&reader);
    int elements = 0;
    EXPECT_STATUS(readAll(reader, utf16(dir.path("a.arc")), &elements), qarca_endOfData);
    EXPECT_EQ(elements, 3);
    qarca_archiveFileLoad_destruct(&reader);
    EXPECT_EQ(qstd_fault_bytesHeld(), 0);
}

TEST_F(ReaderMemory, ALengthWordPastTheBytesCostsOnlyTheBytes) {
    TempDir dir;
    // An element that says it is nearly 2 GiB long, then 100 bytes.
    Bytes archive = hex("15 DA A3 BA 64 00 00 80 F0 FF FF 7F");
    archive.resize(archive.size() + 100, 0x11);
    writeFile(dir.path("a.arc"), archive);
    qstd_fault_setByteBudget(4 * kReaderBlock);
    qarca_archiveFileLoad reader;
    qarca_archiveFileLoad_construct(&reader);
    int elements = 0;
    EXPECT_STATUS(readAll(reader, utf16(dir.path("a.arc")), &elements), qarca_elementMalformed);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
    close(ends[1]);
    EXPECT_STATUS(qarca_archiveFileLoad_openFile(&reader, ends[0]), 0);
    qarca_archiveObjectLoad element;
    int64_t at = -1;
    EXPECT_STATUS(qarca_archiveFileLoad_popFrontArchiveObjectLoad(&reader, &element, &at), qarca_elementMalformed);
    EXPECT_EQ(at, 0);
    qarca_archiveFileLoad_destruct(&reader);
    close(ends[0]);
    EXPECT_EQ(qstd_fault_bytesHeld(), 0);
}

}  // namespace

#endif
