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
// which cuts the file first. When the name no longer holds the opened file
// (another store's archive took it, someone moved a file there), the store
// never writes, cuts or removes what it did not open: it opens the path again
// and tries once more with the archive already written, a few times at most.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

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
static bool exceedsSizeLimit(int64_t size) {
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

// A path cut at its last slash: the directory part ("." for none, "/" for
// the root), and the last component, empty when the path ends in a slash.
struct SplitPath {
    NativePath directory;
    const char* base = nullptr;
    explicit SplitPath(const char* path) {
        std::memcpy(directory.text, path, std::strlen(path) + 1);
        char* slash = std::strrchr(directory.text, '/');
        if (slash == nullptr) {
            base = path;
            std::memcpy(directory.text, ".", 2);
            return;
        }
        base = path + (slash - directory.text) + 1;
        slash[slash == directory.text ? 1 : 0] = 0;
    }
};

#ifdef __linux__
// The path again, for one refused for a magic link on its way: a directory
// reached through one (/proc/self/cwd/x, /dev/fd/N/x) is a directory like any
// other, so the last component alone is opened refusing them, relative to
// the directory the rest leads to. ELOOP then says that the last component
// leads through a descriptor.
static int openLastComponent(const char* path, const open_how& how) {
    const SplitPath split(path);
    if (*split.base == 0) {
        errno = ELOOP;
        return -1;
    }
    const Descriptor parent(
        retryInterrupted([&] { return sys::open(split.directory.text, O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (parent.fd < 0) return -1;
    return retryInterrupted([&] { return sys::openat2(parent.fd, split.base, how); });
}
#endif

// One open as fopen's would be, telling descriptor links apart where the
// kernel can (openat2 refuses them with ELOOP; the plain open then follows
// them, as fopen does).
static int openOnce(const char* path, int flags, Target& target) {
#ifdef __linux__
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = 0666;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    int fd = retryInterrupted([&] { return sys::openat2(AT_FDCWD, path, how); });
    if (fd < 0 && errno == ELOOP) fd = openLastComponent(path, how);
    if (fd >= 0 || (errno != ELOOP && errno != ENOSYS && errno != EPERM)) return fd;
    // ELOOP: a descriptor link as the last component, or a loop the plain
    // open meets again. ENOSYS or EPERM: a kernel (or a filter) without openat2.
    target.throughDescriptor = errno == ELOOP || namesDescriptorTree(path);
#else
    target.throughDescriptor = namesDescriptorTree(path);
#endif
    return retryInterrupted([&] { return sys::open(path, flags, 0666); });
}


static bool writeSource(int to, const Source& source, int from) {
    if (source.bytes != nullptr) return writeAll(to, source.bytes, static_cast<size_t>(source.size));
    if (from < 0 || source.scratchSize <= 0 || sys::lseek(from, 0, SEEK_SET) != 0) return false;
    for (int64_t left = source.size; left > 0;) {
        const size_t wanted = static_cast<size_t>(left < source.scratchSize ? left : source.scratchSize);
        const ssize_t got = retryInterrupted([&] { return sys::read(from, source.scratch, wanted); });
        if (got <= 0 || !writeAll(to, source.scratch, static_cast<size_t>(got))) return false;
        left -= got;
    }
    return true;
}

// What fopen "wb" and fwrite do, on the descriptor already open: the file
// keeps its inode, and with it its names, owner, mode and attributes. Pipes
// and devices have no length to cut, and most cannot be synced (EINVAL).
static bool finishThrough(int fd, bool regular) { return syncFile(fd) || (!regular && errno == EINVAL); }

static bool writeThrough(int fd, bool regular, const Source& source, int from) {
    if (regular && retryInterrupted([&] { return sys::ftruncate(fd, 0); }) != 0) return false;
    return writeSource(fd, source, from) && finishThrough(fd, regular);
}

// A descriptor as a write of the system writes it: a FIFO opened without
// waiting for a reader waits for room again.
static bool blocking(int fd) {
    const int flags = sys::fcntl(fd, F_GETFL);
    return flags != -1 && sys::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

static int32_t writeInPlace(Descriptor& target, const struct stat& opened, const Source& source, int from) {
    const bool regular = S_ISREG(opened.st_mode);
    if (!regular && !blocking(target.fd)) return qarca_fileWriteIncomplete;
    if (!writeThrough(target.fd, regular, source, from) || !closeWritten(target.release()))
        return qarca_fileWriteIncomplete;
    return 0;
}

#ifdef __linux__

namespace {

// A temporary file beside the target, in the directory held open here, and
// the store's turn at that directory while it holds one. It is removed when
// it goes unless its name has been given up (it holds what the exchange
// displaced, or a file that is provably not this one).
struct Temporary {
    Descriptor directory;
    char name[NAME_MAX + 1] = {};
    Descriptor file;  // open until the store ends: its attributes may still change
    bool placed = false;
    bool turn = false;
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { remove(); }  // the directory's close ends the turn
    bool exists() const { return name[0] != 0; }
    // Closes and removes it; false when it cannot be removed.
    bool remove() {
        if (file.fd >= 0) sys::close(file.release());
        if (name[0] == 0 || placed) return true;
        const bool removed = sys::unlinkat(directory.fd, name, 0) == 0;
        name[0] = 0;
        return removed;
    }
};

// Where the opened file has its one name: a directory open for creating,
// locking and syncing, and the name in it.
struct Place {
    Descriptor directory;
    char base[NAME_MAX + 1] = {};
};

// How a step towards a replacement ended: the way is open; the file cannot
// be replaced whole by its nature (it is then written in place); the name no
// longer holds the opened file (the path is opened again); or a call failed
// in passing, and the store fails with the file as it was.
enum class Way { open, inPlace, again, failed };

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
            return sys::openat(temporary.directory.fd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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

static bool sameInode(const struct statx& named, const struct stat& file) {
    return makedev(named.stx_dev_major, named.stx_dev_minor) == file.st_dev && named.stx_ino == file.st_ino;
}

// Whether the entry looked up is the opened file itself; one a file is
// mounted on (a bind mount of one file) no rename can move, and has the file
// written in place.
static Way judge(const struct statx& named, const struct stat& opened) {
    if ((named.stx_attributes & named.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) return Way::inPlace;
    return sameInode(named, opened) ? Way::open : Way::again;
}

// The entry `name` of the directory, as it is; another file there, or none,
// has the path opened again, and one the caller may not look up (the
// directory cannot be searched) has the file written in place.
static Way lookUp(int directory, const char* name, struct statx& named) {
    if (sys::statx(directory, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &named) == 0) return Way::open;
    if (errno == ENOENT || errno == ENOTDIR) return Way::again;
    return errno == EACCES ? Way::inPlace : Way::failed;
}

// Whether `name` in the directory is, right now, the opened file itself.
static Way namesFile(int directory, const char* name, const struct stat& opened) {
    struct statx named;
    const Way found = lookUp(directory, name, named);
    return found == Way::open ? judge(named, opened) : found;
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

// The name the path gives the opened file, and its directory: open for
// reading, which creating in it, locking it and syncing it need, and neither
// append-only nor immutable (either keeps a temporary from leaving it). A
// last component that is a symbolic link is followed here, one link at a
// time as the open followed it, to the name at the end of the chain; the
// kernel's record of an open file's name is not asked, since it says where
// the file is now, which may be another store's temporary.
static Way findPlace(const char* given, const struct stat& opened, Place& place) {
    constexpr int kLinks = 40;  // as many as the kernel follows
    NativePath name;
    std::memcpy(name.text, given, std::strlen(given) + 1);
    Descriptor from(AT_FDCWD);
    for (int link = 0; link <= kLinks; ++link) {
        const SplitPath split(name.text);
        const size_t length = std::strlen(split.base);
        if (length == 0 || length > NAME_MAX) return Way::again;  // no name of a regular file now
        place.directory.fd = retryInterrupted([&] {
            return sys::openat(from.fd, split.directory.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        });
        if (place.directory.fd < 0) {
            // One the caller may not read (a 0733 drop box); EROFS, as a
            // read-only mount refuses a temporary.
            if (errno == EACCES || errno == EPERM || errno == EROFS) return Way::inPlace;
            return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? Way::again : Way::failed;
        }
        std::memcpy(place.base, split.base, length + 1);
        struct statx named;
        if (const Way found = lookUp(place.directory.fd, place.base, named); found != Way::open) return found;
        if (!S_ISLNK(named.stx_mode)) {
            unsigned flags = 0;
            if (inodeFlags(place.directory.fd, flags) == Way::failed) return Way::failed;
            if ((flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) return Way::inPlace;
            return judge(named, opened);
        }
        const ssize_t read = sys::readlinkat(place.directory.fd, place.base, name.text, sizeof name.text);
        if (read < 0) return errno == ENOENT || errno == EINVAL ? Way::again : Way::failed;
        if (read == 0 || static_cast<size_t>(read) >= sizeof name.text) return Way::inPlace;
        name.text[read] = 0;
        if (from.fd >= 0) sys::close(from.release());
        from.fd = place.directory.release();  // the link's text is relative to its own directory
    }
    return Way::again;
}

// The old file's flags onto the temporary, which may have others from the
// directory: those the old file lacks go. Checked afterwards, as the file
// system may keep some to itself.
static Way carryFlags(unsigned old, int to, bool& changed) {
    unsigned given = 0;
    if (inodeFlags(to, given) == Way::failed) return Way::failed;
    const unsigned wanted = (given & ~kCarriedFlags) | (old & kCarriedFlags);
    if (wanted == given) return Way::open;
    changed = true;
    int set = static_cast<int>(wanted);
    if (sys::setflags(to, &set) != 0)
        return errno == EPERM || errno == EACCES || errno == EINVAL || errno == ENOTTY || errno == ENOTSUP ||
                       errno == EOPNOTSUPP
                   ? Way::inPlace
                   : Way::failed;
    if (inodeFlags(to, given) == Way::failed) return Way::failed;
    return (given & kCarriedFlags) == (old & kCarriedFlags) ? Way::open : Way::inPlace;
}

static Way wayOf(Carried carried) {
    switch (carried) {
        case Carried::done:
            return Way::open;
        case Carried::refused:
            return Way::inPlace;
        case Carried::failed:
            break;
    }
    return Way::failed;
}

// Whether a new file can carry what the file open at `fd` has (status and
// attribute names as read from it): a file with privileges the kernel
// strips on a write, or with an inode flag no new file can be given, is
// written in place, so that they go, or stay, exactly as they would.
static Way replaceable(int fd, const struct stat& status, AttributeNames& names, unsigned& flags) {
    if (!names.read(fd)) return Way::failed;
    if (carriesPrivileges(status, names)) return Way::inPlace;
    if (inodeFlags(fd, flags) == Way::failed) return Way::failed;
    return (flags & ~(kCarriedFlags | kOwnFlags)) != 0 ? Way::inPlace : Way::open;
}

// Gives the temporary (or the new file, once it holds the name) all that
// the file open at `from` has.
static Way carryAll(int from, const struct stat& status, int to) {
    AttributeNames names;
    unsigned flags = 0;
    if (const Way way = replaceable(from, status, names, flags); way != Way::open) return way;
    if (const Way carried = wayOf(carryAttributes(from, status, names, to)); carried != Way::open) return carried;
    bool changed = false;
    return carryFlags(flags, to, changed);
}

// Stores of this library to names of one directory take turns from the
// check of the name to the removal of the file the exchange displaced
// (flock on the directory), since an exchange is no compare-and-swap: two
// stores that both found their file at the name would each displace the
// other's. A turn is waited for, in ever longer naps, for a bounded time;
// a file system that keeps no such locks (ENOLCK, EINVAL, EOPNOTSUPP: some
// network and user-space ones) is served without.
static int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

static Way takeTurn(Temporary& temporary) {
    constexpr long kLongestNap = 2'000'000;           // ns
    constexpr int64_t kTurnWait = 2'000'000'000;      // ns
    if (temporary.turn) return Way::open;
    timespec nap{0, 20'000};
    const int64_t deadline = monotonicNanoseconds() + kTurnWait;
    for (;;) {
        if (sys::flock(temporary.directory.fd, LOCK_EX | LOCK_NB) == 0) {
            temporary.turn = true;
            return Way::open;
        }
        if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOTSUP) return Way::open;
        if (errno != EWOULDBLOCK && errno != EINTR) return Way::failed;
        if (monotonicNanoseconds() >= deadline) return Way::failed;
        sys::nanosleep(&nap);  // a nap cut short by a signal is a nap
        nap.tv_nsec = nap.tv_nsec * 2 > kLongestNap ? kLongestNap : nap.tv_nsec * 2;
    }
}

// The turn ends at once; should the call fail, it ends with the directory's
// close, when the store returns.
static void endTurn(Temporary& temporary) {
    if (temporary.turn) sys::flock(temporary.directory.fd, LOCK_UN);
    temporary.turn = false;
}

// The exchange undone: the name gets back what the exchange displaced, and
// the temporary's name whatever holds the name now, which stays the store's
// temporary only if it provably is that file (another rename may have come
// between). `way` is what to do next, unless the undoing fails.
static Way putBack(Temporary& temporary, const char* base, Way way) {
    const int directory = temporary.directory.fd;
    if (sys::renameat2(directory, temporary.name, directory, base, RENAME_EXCHANGE) != 0) return Way::failed;
    struct stat own;
    struct statx named;
    if (sys::fstat(temporary.file.fd, &own) != 0 ||
        sys::statx(directory, temporary.name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &named) != 0)
        return Way::failed;
    if (!sameInode(named, own)) return Way::failed;  // not the store's to remove
    temporary.placed = false;
    return way;
}

// The temporary and the file trade names in one step, so that the name
// holds the old content or the new archive at every moment, within the
// store's turn at the directory. The name is checked first; what was
// displaced is looked at after, since a rename that is no store of this
// library may have come between: anything but the opened file is put back
// and the path opened again. What the opened file has at that moment (a
// chmod, a chown, an ACL or an attribute given it while the store ran) the
// new one then gets; one it cannot be given puts the old file back, to be
// written in place, as at the open. A file system that cannot exchange two
// names (EINVAL), a kernel without the call (ENOSYS) and a name on another
// mount (EXDEV) have the file written in place, if the name still holds it;
// a name gone since the check (ENOENT) has the path opened again; any other
// failure leaves the name as it was. A link made to the opened file during
// the store (it has more than the temporary's name now) gets the archive
// too, written in place through the descriptor, as fopen would have written it.
static Way takeName(Target& target, const struct stat& opened, Temporary& temporary, const char* base,
                    const Source& source, int32_t& status) {
    const int directory = temporary.directory.fd;
    if (const Way turn = takeTurn(temporary); turn != Way::open) return turn;
    if (const Way named = namesFile(directory, base, opened); named != Way::open) return named;
    reach(StoreStage::checked);
    if (sys::renameat2(directory, temporary.name, directory, base, RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) return Way::again;
        if (errno != EINVAL && errno != ENOSYS && errno != EXDEV) return Way::failed;
        // Written in place only while the name still holds the file.
        const Way named = namesFile(directory, base, opened);
        return named == Way::open ? Way::inPlace : named;
    }
    temporary.placed = true;  // its name now holds what was displaced
    if (const Way displaced = namesFile(directory, temporary.name, opened); displaced != Way::open)
        return putBack(temporary, base, displaced == Way::failed ? Way::failed : Way::again);
    struct stat now;
    if (sys::fstat(target.file.fd, &now) != 0) return putBack(temporary, base, Way::failed);
    AttributeNames names;
    unsigned flags = 0;
    bool changed = false;
    Way carried = replaceable(target.file.fd, now, names, flags);
    if (carried == Way::open) {
        switch (checkAttributes(target.file.fd, now, names, temporary.file.fd)) {
            case Carried::done:
                break;
            case Carried::refused:
                changed = true;
                carried = wayOf(carryAttributes(target.file.fd, now, names, temporary.file.fd));
                break;
            case Carried::failed:
                carried = Way::failed;
                break;
        }
    }
    if (carried == Way::open) carried = carryFlags(flags, temporary.file.fd, changed);
    if (carried != Way::open) return putBack(temporary, base, carried);
    status = qarca_fileWriteIncomplete;
    if (sys::unlinkat(directory, temporary.name, 0) != 0) return Way::open;  // the old file stays under that name
    temporary.name[0] = 0;
    endTurn(temporary);
    if (now.st_nlink > 1 && !writeThrough(target.file.fd, true, source, temporary.file.fd)) return Way::open;
    // What the new file was given after its sync, and the exchange, last
    // only once synced; file systems that cannot sync a directory say EINVAL.
    if ((changed && !syncFile(temporary.file.fd)) || (!syncFile(directory) && errno != EINVAL)) return Way::open;
    status = 0;
    return Way::open;
}

// The atomic replacement of a regular file, decided up front wherever it can
// be: a second link would keep the old content, privileges the kernel strips
// on a write must go as they would, only a privileged caller can hand a
// file to another owner, and inode flags that no new file can be given stay
// with the old one. Once the temporary exists, a step the system refuses by
// its nature (the owner, an attribute or a flag cannot be given, the names
// cannot be exchanged) has it removed and the file written in place; any
// other failure removes it and fails the store with the old file as it was.
// At the open (no source yet) the temporary is made ready for the bytes;
// at a later try, one left by an earlier try in the same directory is given
// what the file opened this time has, and serves again. One in another
// directory (the path's directories changed meanwhile) is made anew from
// bytes in memory; from bytes that only it holds, the store fails.
static Way replaceWhole(Target& target, const char* given, const struct stat& opened, const Source* source,
                        Temporary& temporary, char (&base)[NAME_MAX + 1], int32_t& status) {
    const int fd = target.file.fd;
    // A file with no name left was displaced since the open (by another
    // store, say), and another file holds the name: no reason to write it.
    if (opened.st_nlink == 0) return Way::again;
    if (opened.st_nlink != 1 || (geteuid() != 0 && geteuid() != opened.st_uid)) return Way::inPlace;
    Place place;
    if (const Way found = findPlace(given, opened, place); found != Way::open) return found;
    std::memcpy(base, place.base, sizeof base);
    if (temporary.exists()) {
        struct stat held;
        struct stat found;
        if (sys::fstat(temporary.directory.fd, &held) != 0 || sys::fstat(place.directory.fd, &found) != 0)
            return Way::failed;
        if (held.st_dev != found.st_dev || held.st_ino != found.st_ino) {
            if (source != nullptr && source->bytes == nullptr) return Way::failed;
            endTurn(temporary);
            if (!temporary.remove()) return Way::failed;
        }
    }
    if (!temporary.exists()) {
        endTurn(temporary);
        if (temporary.directory.fd >= 0) sys::close(temporary.directory.release());
        temporary.directory.fd = place.directory.release();
        if (const Way created = createTemporary(place.base, temporary); created != Way::open) return created;
        if (const Way carried = carryAll(fd, opened, temporary.file.fd); carried != Way::open) return carried;
        if (source == nullptr) return Way::open;
        if (!writeSource(temporary.file.fd, *source, -1) || !syncFile(temporary.file.fd)) return Way::failed;
    } else if (const Way carried = carryAll(fd, opened, temporary.file.fd); carried != Way::open) {
        return carried;
    }
    reach(StoreStage::beforeExchange);
    return takeName(target, opened, temporary, base, *source, status);
}

#endif

// The store's steps, one at a time: open decides the road (and, to replace
// the file whole, makes the temporary ready), writes go to the temporary or
// through the opened file, and the commit syncs and exchanges. Whatever is
// not committed goes with it: the temporary removed, every descriptor closed.
class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { removeCreated(); }

    // knownSize, when the size is known up front, is checked against the
    // file-size limit before anything is created. The store, which writes
    // at once, has it; the writer, without it, first tries to create the
    // file, so that a file it created and never committed can go again.
    int32_t open(const CallerPath& path, int64_t knownSize) {
        if (!toNative(path, given_)) return qarca_fileOpenFailed;
        created_ = knownSize < 0;
        if (knownSize >= 0 && exceedsSizeLimit(knownSize)) return qarca_fileWriteIncomplete;
        return settle(0, nullptr);
    }

    Road road() const { return road_; }

    // Past the file-size limit a write raises SIGXFSZ: each is checked first.
    int32_t write(const uint8_t* bytes, int64_t size) {
        if (exceedsSizeLimit(written_ + size)) return qarca_fileWriteIncomplete;
#ifdef __linux__
        const int fd = road_ == Road::whole ? temporary_.file.fd : target_.file.fd;
#else
        const int fd = target_.file.fd;
#endif
        if (!writeAll(fd, bytes, static_cast<size_t>(size))) return qarca_fileWriteIncomplete;
        written_ += size;
        return 0;
    }

    int32_t commit(Source source) {
        source.size = written_;
        if (road_ != Road::whole) {
            const bool regular = road_ == Road::inPlace;
            return finishThrough(target_.file.fd, regular) && closeWritten(target_.file.release())
                       ? 0
                       : qarca_fileWriteIncomplete;
        }
#ifdef __linux__
        if (!syncFile(temporary_.file.fd)) return qarca_fileWriteIncomplete;
        reach(StoreStage::beforeExchange);
        int32_t status = qarca_fileWriteIncomplete;
        const Way way = takeName(target_, opened_, temporary_, base_, source, status);
        if (way == Way::open) return status;
        if (way == Way::failed) return qarca_fileWriteIncomplete;
        if (way == Way::again) return settle(1, &source);
        endTurn(temporary_);
        return turnInPlace(source);
#else
        return qarca_fileWriteIncomplete;
#endif
    }

private:
    // Tries in all; each after the first begun because the name held
    // another file than the one opened.
    static constexpr int kAttempts = 8;

    // Opens the path (again, from the second try on) and takes its road;
    // with a source (at the commit), to the end: the exchange, or the
    // archive written in place.
    int32_t settle(int attempt, const Source* source) {
        for (;; ++attempt) {
            // fopen's "wb" but for O_TRUNC, which waits until it is known how the
            // file is replaced. O_NONBLOCK refuses a FIFO that has no reader
            // (ENXIO) rather than wait for one; a file under a lease then says
            // EWOULDBLOCK, and is opened again without it, to wait for the lease's
            // holder as fopen does (but not in a turn that others wait for).
            // O_NONBLOCK is cleared before anything is written where it matters
            // (it changes nothing for a regular file).
            constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
            const int32_t cannotOpen = attempt == 0 ? qarca_fileOpenFailed : qarca_fileWriteIncomplete;
            if (target_.file.fd >= 0) sys::close(target_.file.release());
            target_.throughDescriptor = false;
            if (created_) {
                target_.file.fd = openOnce(given_.text, kFlags | O_EXCL | O_NONBLOCK, target_);
                if (target_.file.fd < 0 && errno != EEXIST) return cannotOpen;
                created_ = target_.file.fd >= 0;  // else it exists: opened as the store opens it
            }
            if (!created_) target_.file.fd = openOnce(given_.text, kFlags | O_NONBLOCK, target_);
            if (target_.file.fd < 0 && errno == EWOULDBLOCK) {
#ifdef __linux__
                endTurn(temporary_);
#endif
                target_.file.fd = openOnce(given_.text, kFlags, target_);
            }
            if (target_.file.fd < 0) return cannotOpen;
            if (sys::fstat(target_.file.fd, &opened_) != 0) return cannotOpen;
            reach(StoreStage::opened);
            created_ = created_ && attempt == 0;
            // A file reached through a descriptor is the one its holder writes to
            // and reads: a new file at its name would never reach them.
#ifdef __linux__
            if (S_ISREG(opened_.st_mode) && !target_.throughDescriptor) {
                int32_t status = qarca_fileWriteIncomplete;
                const Way way = replaceWhole(target_, given_.text, opened_, source, temporary_, base_, status);
                if (way == Way::open) {
                    if (source != nullptr) return status;
                    road_ = Road::whole;
                    return 0;
                }
                if (way == Way::failed) return qarca_fileWriteIncomplete;
                if (way == Way::again) {
                    if (attempt + 1 < kAttempts) continue;
                    return qarca_fileWriteIncomplete;
                }
            }
            endTurn(temporary_);
#endif
            if (source != nullptr) return turnInPlace(*source);
#ifdef __linux__
            if (!temporary_.remove()) return qarca_fileWriteIncomplete;
#endif
            return startInPlace();
        }
    }

    // The road in place, taken at the open: a regular file is cut there, as
    // fopen's "wb" cuts it; anything else is written as it blocks.
    int32_t startInPlace() {
        const bool regular = S_ISREG(opened_.st_mode);
        road_ = regular ? Road::inPlace : Road::stream;
        if (regular) return retryInterrupted([&] { return sys::ftruncate(target_.file.fd, 0); }) == 0
                                ? 0
                                : qarca_fileWriteIncomplete;
        return blocking(target_.file.fd) ? 0 : qarca_fileWriteIncomplete;
    }

    // The archive written whole into the opened file, as it turned out only
    // at the commit that it must be. Bytes in memory go once the temporary
    // is removed; bytes that only the temporary holds are copied out first.
    int32_t turnInPlace(const Source& source) {
#ifdef __linux__
        if (source.bytes != nullptr && !temporary_.remove()) return qarca_fileWriteIncomplete;
        const int32_t written = writeInPlace(target_.file, opened_, source, temporary_.file.fd);
        if (!temporary_.remove()) return qarca_fileWriteIncomplete;
        return written;
#else
        return writeInPlace(target_.file, opened_, source, -1);
#endif
    }

    // A file that the writer's open created, given up: removed while its
    // name still holds it, empty (no one has written it since). One written
    // in place keeps what was written.
    void removeCreated() {
#ifdef __linux__
        struct stat now;
        if (!created_ || road_ != Road::whole || target_.file.fd < 0 || temporary_.directory.fd < 0 ||
            sys::fstat(target_.file.fd, &now) != 0 || now.st_size != 0 ||
            namesFile(temporary_.directory.fd, base_, now) != Way::open)
            return;
        sys::unlinkat(temporary_.directory.fd, base_, 0);
#endif
    }

    NativePath given_;
    Target target_;
    struct stat opened_ {};
    Road road_ = Road::inPlace;
    bool created_ = false;
    int64_t written_ = 0;
#ifdef __linux__
    Temporary temporary_;  // written once, kept from one try to the next
    char base_[NAME_MAX + 1] = {};
#endif
};

// The store is the writer's steps, with its bytes in memory.
int32_t replaceContent(const CallerPath& path, const uint8_t* bytes, int32_t size) {
    Output output;
    int32_t status = output.open(path, size);
    if (status < 0) return status;
    status = output.write(bytes, size);
    if (status < 0) return status;
    return output.commit(Source{bytes, size, nullptr, 0});
}

#include "os/output_steps.hpp"

}  // namespace dizarev::file
