// POSIX: the file is reached exactly as fopen(path, "wb") reaches it, so that
// the kernel alone decides what the caller may write (permissions, links,
// the protections of sticky directories). That very file, and no other, then
// gets the archive: replaced whole, through a synced temporary beside it that
// takes its name in one atomic exchange, when the temporary can carry
// everything the file had; otherwise written in place through the descriptor
// already open, which is what fopen gives and keeps all the file had.
//
// Which of the two is decided by the nature of the file and its directory,
// each cause named below (and in the public header): a call that fails in
// passing (no memory, no descriptor, no space, an I/O error) fails the store
// with the old file as it was, and never sends it down the in-place road,
// which cuts the file first.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>

#include "os/posix_attributes.hpp"
#include "os/path.hpp"
#include "os/file_replace.hpp"
#include "os/posix_io.hpp"

#ifdef DIZAREV_STORE_HOOK
// Defined by a test, if at all; only the failure-injection build calls it.
extern "C" __attribute__((weak, visibility("default"))) void dizarev_fileStoreStage(int stage);
#endif

namespace dizarev::file {

static void reach([[maybe_unused]] StoreStage stage) {
#ifdef DIZAREV_STORE_HOOK
    if (dizarev_fileStoreStage != nullptr) dizarev_fileStoreStage(static_cast<int>(stage));
#endif
}

// write() may take less than it is given; a write that takes nothing, or
// fails, ends it.
static bool writeAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = retryInterrupted([&] { return sys::write(fd, bytes, size); });
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

static bool syncFile(int fd) { return retryInterrupted([&] { return sys::fsync(fd); }) == 0; }

// A written file's close, after its sync: EINTR still releases the
// descriptor, and the bytes are on the disk by then.
static bool closeWritten(int fd) { return sys::close(fd) == 0 || errno == EINTR; }

// Past the limit a write raises SIGXFSZ, whose default action ends the
// process: the store must see it coming, as it may not touch signals.
static bool exceedsSizeLimit(int32_t size) {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           static_cast<rlim_t>(size) > limit.rlim_cur;
}

// The target as opened: the descriptor, and whether the path reached it
// through a link to a descriptor (/dev/stdout, /dev/fd/N, /proc/PID/fd/N),
// which leads to an open file rather than to a name.
struct Target {
    Descriptor file;
    bool throughDescriptor = false;
};

// Where descriptors are reached as files, for a kernel that cannot say
// whether a path went through one.
static bool namesDescriptorTree(const char* path) {
    return std::strncmp(path, "/dev/", 5) == 0 || std::strncmp(path, "/proc/", 6) == 0;
}

// One open as fopen's would be, telling descriptor links apart where the
// kernel can (openat2 refuses them with ELOOP; the plain open then follows
// them, as fopen does).
static int openOnce(const char* path, int flags, Target& target) {
#ifdef __linux__
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = 0666;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    const int fd = retryInterrupted([&] { return sys::openat2(AT_FDCWD, path, how); });
    if (fd >= 0 || (errno != ELOOP && errno != ENOSYS && errno != EPERM)) return fd;
    // ELOOP: a descriptor link, or a loop the plain open meets again. ENOSYS
    // or EPERM: a kernel (or a filter) without openat2.
    target.throughDescriptor = errno == ELOOP || namesDescriptorTree(path);
#else
    target.throughDescriptor = namesDescriptorTree(path);
#endif
    return retryInterrupted([&] { return sys::open(path, flags, 0666); });
}

// fopen's "wb" but for O_TRUNC, which waits until it is known how the file
// is replaced. O_NONBLOCK refuses a FIFO that has no reader (ENXIO) rather
// than wait for one; a file under a lease then says EWOULDBLOCK, and is
// opened again without it, to wait for the lease's holder as fopen does.
// O_NONBLOCK is cleared before anything is written where it matters (it
// changes nothing for a regular file).
static bool openAsFopenWould(const char* path, Target& target) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
    target.file.fd = openOnce(path, kFlags | O_NONBLOCK, target);
    if (target.file.fd < 0 && errno == EWOULDBLOCK) target.file.fd = openOnce(path, kFlags, target);
    return target.file.fd >= 0;
}

static bool clearNonBlocking(int fd) {
    const int flags = sys::fcntl(fd, F_GETFL);
    return flags != -1 && sys::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

#ifdef __linux__

namespace {

// A temporary file beside the target, removed when it goes unless its name
// has been given up (it took the target's place).
struct Temporary {
    int directory;
    char name[NAME_MAX + 1] = {};
    Descriptor file;
    bool placed = false;
    explicit Temporary(int inDirectory) : directory(inDirectory) {}
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { remove(); }
    // Closes and removes it; false when it cannot be removed.
    bool remove() {
        if (file.fd >= 0) sys::close(file.release());
        if (name[0] == 0 || placed) return true;
        const bool removed = sys::unlinkat(directory, name, 0) == 0;
        name[0] = 0;
        return removed;
    }
};

// Where the opened file has its one name: a directory open for creating
// and syncing, and the name in it.
struct Place {
    Descriptor directory;
    const char* base = nullptr;
};

// How a step towards a replacement ended: the way is open; the file cannot
// be replaced whole by its nature (it is then written in place); or a call
// failed in passing, and the store fails with the file as it was.
enum class Way { open, inPlace, failed };

}  // namespace

// Differs from call to call and from process to process; the exclusive
// create, not the name, is what keeps two stores apart.
static uint64_t freshSalt() {
    static std::atomic<uint64_t> calls{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = calls.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15u;
    x ^= (static_cast<uint64_t>(getpid()) << 32) ^ (static_cast<uint64_t>(now.tv_sec) * 1000000000u +
                                                     static_cast<uint64_t>(now.tv_nsec));
    // Mixed so that neighbouring calls differ in every digit.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// "<base>.<16 hex digits>.tmp"; a long base is cut, at a character boundary,
// so that the whole still fits one directory entry.
static void temporaryName(const char* base, char (&out)[NAME_MAX + 1]) {
    constexpr size_t kSuffix = 1 + 16 + 4;
    size_t keep = std::strlen(base);
    if (keep > NAME_MAX - kSuffix) {
        keep = NAME_MAX - kSuffix;
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0u) == 0x80u) --keep;
    }
    std::memcpy(out, base, keep);
    std::snprintf(out + keep, sizeof out - keep, ".%016llx.tmp", static_cast<unsigned long long>(freshSalt()));
}

// Private to its owner until it has the target's attributes. A directory
// the caller may not create in (EACCES, EPERM) or that is read-only (EROFS)
// keeps the file from being replaced; nothing exists then.
static Way createTemporary(const char* base, Temporary& temporary) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char name[NAME_MAX + 1];
        temporaryName(base, name);
        const int fd = retryInterrupted([&] {
            return sys::openat(temporary.directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        });
        if (fd >= 0) {
            std::memcpy(temporary.name, name, sizeof name);
            temporary.file.fd = fd;
            return Way::open;
        }
        if (errno == EACCES || errno == EPERM || errno == EROFS) return Way::inPlace;
        if (errno != EEXIST) return Way::failed;
    }
    return Way::failed;
}

// Whether `name` in the directory is, right now, the opened file itself.
// Not (inPlace) when the name leads elsewhere or nowhere, or cannot be
// looked up in a directory the caller may not search; nor when a file is
// mounted on it (a bind mount of one file), since no rename can move the
// file mounted there.
static Way namesFile(int directory, const char* name, const struct stat& opened) {
    struct statx named;
    if (sys::statx(directory, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &named) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == EACCES ? Way::inPlace : Way::failed;
    if ((named.stx_attributes & named.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) return Way::inPlace;
    const bool same = makedev(named.stx_dev_major, named.stx_dev_minor) == opened.st_dev && named.stx_ino == opened.st_ino;
    return same ? Way::open : Way::inPlace;
}

// The kernel's own record of the name the descriptor was opened under, so
// that a path through symbolic links gives the file at the end of the chain.
// False where there is no /proc to ask; a record that is no path (too long,
// or no name at all) names nothing, and leaves the given path to be checked.
static Way openedName(int fd, NativePath& name) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = sys::readlink(link, name.text, sizeof name.text);
    if (length < 0) return errno == ENOENT || errno == ENOTDIR || errno == EACCES ? Way::inPlace : Way::failed;
    if (length == 0 || static_cast<size_t>(length) >= sizeof name.text || name.text[0] != '/') return Way::inPlace;
    name.text[length] = 0;
    return Way::open;
}

// The inode flags of a file or directory (chattr's): none where the file
// system keeps none.
static Way inodeFlags(int fd, unsigned& flags) {
    int got = 0;
    if (sys::getflags(fd, &got) == 0) {
        flags = static_cast<unsigned>(got);
        return Way::open;
    }
    flags = 0;
    return errno == ENOTTY || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS
               ? Way::open
               : Way::failed;
}

// Flags that say how the file is kept, which its owner may give a new file
// before it is written: the temporary takes them.
constexpr unsigned kCarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                   FS_NOATIME_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_NOCOMP_FL | FS_DAX_FL;
// Flags the file system gives a file of its own accord (how it lays the
// file out, what it inherits from the directory) or that only directories
// have: the temporary has them as the file does, or not at all, and they say
// nothing of what it must keep.
constexpr unsigned kOwnFlags = FS_EXTENT_FL | FS_INLINE_DATA_FL | FS_HUGE_FILE_FL | FS_ENCRYPT_FL | FS_INDEX_FL |
                               FS_TOPDIR_FL | FS_DIRSYNC_FL | FS_PROJINHERIT_FL | FS_CASEFOLD_FL;

// The name of the opened file, checked against it, and its directory: open
// for reading, which creating in it and syncing it need, and neither
// append-only nor immutable (either keeps a temporary from leaving it). The
// last component must be the opened file, not a link to it nor a file that
// took its name since. Without /proc the path as given serves, and a link as
// its last component fails the check. (The kernel's record marks a removed
// file " (deleted)", which names nothing.)
static Way findPlace(int fd, const NativePath& given, const struct stat& opened, NativePath& name, Place& place) {
    const Way recorded = openedName(fd, name);
    if (recorded == Way::failed) return Way::failed;
    if (recorded == Way::inPlace) name = given;
    const char* directoryName = ".";
    place.base = name.text;
    if (char* slash = std::strrchr(name.text, '/'); slash != nullptr) {
        *slash = 0;
        directoryName = slash == name.text ? "/" : name.text;
        place.base = slash + 1;
    }
    place.directory.fd =
        retryInterrupted([&] { return sys::open(directoryName, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (place.directory.fd < 0)
        return errno == EACCES || errno == EPERM || errno == ENOENT || errno == ENOTDIR ? Way::inPlace : Way::failed;
    unsigned flags = 0;
    if (inodeFlags(place.directory.fd, flags) == Way::failed) return Way::failed;
    if ((flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) return Way::inPlace;
    return namesFile(place.directory.fd, place.base, opened);
}

// The old file's flags onto the temporary, which may have others from the
// directory: those the old file lacks go. Checked afterwards, as the file
// system may keep some to itself.
static Way carryFlags(unsigned old, int to) {
    unsigned given = 0;
    if (inodeFlags(to, given) == Way::failed) return Way::failed;
    const unsigned wanted = (given & ~kCarriedFlags) | (old & kCarriedFlags);
    if (wanted == given) return Way::open;
    int set = static_cast<int>(wanted);
    if (sys::setflags(to, &set) != 0)
        return errno == EPERM || errno == EACCES || errno == EINVAL || errno == ENOTTY || errno == ENOTSUP ||
                       errno == EOPNOTSUPP
                   ? Way::inPlace
                   : Way::failed;
    if (inodeFlags(to, given) == Way::failed) return Way::failed;
    return (given & kCarriedFlags) == (old & kCarriedFlags) ? Way::open : Way::inPlace;
}

// What becomes of a replacement when a step says it cannot be done: the
// temporary goes, then the file is written in place; a temporary that
// cannot be removed fails the store, the file as it was.
static std::optional<int32_t> giveUp(Way way, Temporary& temporary) {
    if (way == Way::inPlace && temporary.remove()) return std::nullopt;
    return qarca_fileWriteIncomplete;
}

// The temporary and the file trade names in one step, so that the name
// holds the old content or the new archive at every moment. What was
// displaced is then looked at, since the name may have been given to another
// file after it was checked: the opened file is removed; anything else is
// put back over the temporary, and the opened file is written in place. A
// plain rename after a check could not be undone; the exchange makes the
// displaced file known. (Only someone who may rename entries of this
// directory can move them between the exchange and the look, and such a
// one could replace them without the store.) A file system that cannot
// exchange two names (EINVAL), a kernel without the call (ENOSYS), a name
// on another mount (EXDEV) and a name that is gone since it was checked
// (ENOENT: the file was moved) have the file written in place; any other
// failure leaves the name as it was. Returns no value to have the file written in place.
static std::optional<int32_t> takeName(Temporary& temporary, const char* base, const struct stat& opened) {
    const int directory = temporary.directory;
    if (sys::renameat2(directory, temporary.name, directory, base, RENAME_EXCHANGE) != 0) {
        const bool cannot = errno == EINVAL || errno == ENOSYS || errno == EXDEV || errno == ENOENT;
        return giveUp(cannot ? Way::inPlace : Way::failed, temporary);
    }
    temporary.placed = true;  // its name now holds what was displaced
    const Way displaced = namesFile(directory, temporary.name, opened);
    if (displaced != Way::open) {
        // Put back: the name holds what it held before the exchange, and the
        // archive's inode, displaced in turn, goes with the temporary's name.
        if (sys::renameat(directory, temporary.name, directory, base) != 0) return qarca_fileWriteIncomplete;
        if (displaced == Way::failed) return qarca_fileWriteIncomplete;
        return std::nullopt;
    }
    if (sys::unlinkat(directory, temporary.name, 0) != 0) return qarca_fileWriteIncomplete;
    // The exchange lasts only once the directory is synced; file systems
    // that cannot sync a directory say EINVAL.
    if (!syncFile(directory) && errno != EINVAL) return qarca_fileWriteIncomplete;
    return 0;
}

// The atomic replacement of a regular file, decided up front wherever it can
// be: a second link would keep the old content, privileges the kernel strips
// on a write must go as they would, only a privileged caller can hand a
// file to another owner, and inode flags that no new file can be given stay
// with the old one. Once the temporary exists, a step the system refuses by
// its nature (the owner, an attribute or a flag cannot be given, the names
// cannot be exchanged) removes it and has the file written in place; any
// other failure removes it and fails the store with the old file as it was.
// Returns no value to have the file written in place.
static std::optional<int32_t> replaceWhole(int fd, const NativePath& given, const struct stat& opened,
                                           const uint8_t* bytes, int32_t size) {
    if (opened.st_nlink != 1 || (geteuid() != 0 && geteuid() != opened.st_uid)) return std::nullopt;
    AttributeNames names;
    if (!names.read(fd)) return qarca_fileWriteIncomplete;
    if (carriesPrivileges(opened, names)) return std::nullopt;
    unsigned flags = 0;
    if (inodeFlags(fd, flags) == Way::failed) return qarca_fileWriteIncomplete;
    if ((flags & ~(kCarriedFlags | kOwnFlags)) != 0) return std::nullopt;
    NativePath name;
    Place place;
    if (const Way found = findPlace(fd, given, opened, name, place); found != Way::open)
        return found == Way::inPlace ? std::nullopt : std::optional<int32_t>(qarca_fileWriteIncomplete);
    Temporary temporary(place.directory.fd);
    if (const Way created = createTemporary(place.base, temporary); created != Way::open)
        return created == Way::inPlace ? std::nullopt : std::optional<int32_t>(qarca_fileWriteIncomplete);
    switch (carryAttributes(fd, opened, names, temporary.file.fd)) {
        case Carried::done:
            break;
        case Carried::refused:
            return giveUp(Way::inPlace, temporary);
        case Carried::failed:
            return giveUp(Way::failed, temporary);
    }
    if (const Way carried = carryFlags(flags, temporary.file.fd); carried != Way::open)
        return giveUp(carried, temporary);
    if (!writeAll(temporary.file.fd, bytes, static_cast<size_t>(size)) || !syncFile(temporary.file.fd) ||
        !closeWritten(temporary.file.release()))
        return qarca_fileWriteIncomplete;
    reach(StoreStage::beforeExchange);
    return takeName(temporary, place.base, opened);
}

#else

// Without the exchange of two names, and the kernel's record of an open
// file's name, nothing proves which file a rename would replace.
static std::optional<int32_t> replaceWhole(int, const NativePath&, const struct stat&, const uint8_t*, int32_t) {
    return std::nullopt;
}

#endif

// What fopen "wb" and fwrite do, on the descriptor already open: the file
// keeps its inode, and with it its names, owner, mode and attributes. Pipes
// and devices have no length to cut, and most cannot be synced (EINVAL).
static int32_t writeInPlace(Descriptor& target, const struct stat& opened, const uint8_t* bytes, int32_t size) {
    const bool regular = S_ISREG(opened.st_mode);
    if (!regular && !clearNonBlocking(target.fd)) return qarca_fileWriteIncomplete;
    if (regular && retryInterrupted([&] { return sys::ftruncate(target.fd, 0); }) != 0)
        return qarca_fileWriteIncomplete;
    if (!writeAll(target.fd, bytes, static_cast<size_t>(size))) return qarca_fileWriteIncomplete;
    if (!syncFile(target.fd) && (regular || errno != EINVAL)) return qarca_fileWriteIncomplete;
    if (!closeWritten(target.release())) return qarca_fileWriteIncomplete;
    return 0;
}

int32_t replaceContent(const CallerPath& path, const uint8_t* bytes, int32_t size) {
    NativePath given;
    if (!toNative(path, given)) return qarca_fileOpenFailed;
    if (exceedsSizeLimit(size)) return qarca_fileWriteIncomplete;
    Target target;
    if (!openAsFopenWould(given.text, target)) return qarca_fileOpenFailed;
    struct stat opened;
    if (sys::fstat(target.file.fd, &opened) != 0) return qarca_fileOpenFailed;
    reach(StoreStage::opened);
    // A file reached through a descriptor is the one its holder writes to
    // and reads: a new file at its name would never reach them.
    if (S_ISREG(opened.st_mode) && !target.throughDescriptor) {
        if (const std::optional<int32_t> whole = replaceWhole(target.file.fd, given, opened, bytes, size)) return *whole;
    }
    return writeInPlace(target.file, opened, bytes, size);
}

}  // namespace dizarev::file
