// POSIX: the file is reached exactly as fopen(path, "wb") reaches it, so that
// the kernel alone decides what the caller may write (permissions, links,
// the protections of sticky directories). That very file, and no other, then
// gets the archive: replaced whole, through a synced temporary beside it that
// takes its name in one atomic exchange, when the temporary can carry
// everything the file had; otherwise written in place through the descriptor
// already open, which is what fopen gives and keeps all the file had.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
        const ssize_t written = retryInterrupted([&] { return write(fd, bytes, size); });
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

static bool syncFile(int fd) { return retryInterrupted([&] { return fsync(fd); }) == 0; }

// Past the limit a write raises SIGXFSZ, whose default action ends the
// process: the store must see it coming, as it may not touch signals.
static bool exceedsSizeLimit(int32_t size) {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           static_cast<rlim_t>(size) > limit.rlim_cur;
}

// fopen's "wb" but for O_TRUNC, which waits until it is known how the file
// is replaced. O_NONBLOCK refuses a FIFO that has no reader (ENXIO) rather
// than wait for one; it is cleared again before anything is written.
static int openAsFopenWould(const char* path) {
    const int fd = retryInterrupted(
        [&] { return open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666); });
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(fd);
        return -1;
    }
    return fd;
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
    ~Temporary() {
        if (name[0] != 0 && !placed) unlinkat(directory, name, 0);
    }
};

// Where the opened file has its one name: a directory open for creating
// and syncing, and the name in it.
struct Place {
    Descriptor directory;
    const char* base = nullptr;
};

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

// Private to its owner until it has the target's attributes.
static bool createTemporary(const char* base, Temporary& temporary) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char name[NAME_MAX + 1];
        temporaryName(base, name);
        const int fd = retryInterrupted(
            [&] { return openat(temporary.directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
        if (fd >= 0) {
            std::memcpy(temporary.name, name, sizeof name);
            temporary.file.fd = fd;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

static bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in the directory is, right now, the opened file itself.
static bool namesFile(int directory, const char* name, const struct stat& opened) {
    struct stat named;
    return fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, opened);
}

// The kernel's own record of the name the descriptor was opened under, so
// that a path through symbolic links gives the file at the end of the chain.
static bool openedName(int fd, NativePath& name) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, name.text, sizeof name.text);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof name.text || name.text[0] != '/') return false;
    name.text[length] = 0;
    return true;
}

// The name of the opened file, checked against it: the directory is opened
// for reading, which creating in it and syncing it need, and the last
// component must be the opened file, not a link to it nor a file that took
// its name since. Without /proc the path as given serves, and a link as its
// last component fails the check. (The kernel's record marks a removed file
// " (deleted)", which names nothing.) False wherever any of this cannot be had.
static bool findPlace(int fd, const NativePath& given, const struct stat& opened, NativePath& name, Place& place) {
    if (!openedName(fd, name)) name = given;
    const char* directoryName = ".";
    place.base = name.text;
    if (char* slash = std::strrchr(name.text, '/'); slash != nullptr) {
        *slash = 0;
        directoryName = slash == name.text ? "/" : name.text;
        place.base = slash + 1;
    }
    place.directory.fd = retryInterrupted([&] { return open(directoryName, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    return place.directory.fd >= 0 && namesFile(place.directory.fd, place.base, opened);
}

// The temporary and the file trade names in one step, so that the name
// holds the old content or the new archive at every moment. What was
// displaced is then looked at, since the name may have been given to another
// file after it was checked: the opened file is removed; anything else is
// put back over the temporary, and the opened file is written in place. A
// plain rename after a check could not be undone; the exchange makes the
// displaced file known. (Only someone who may rename entries of this
// directory can move them between the exchange and the look, and such a
// one could replace them without the store.) Returns no value to have the
// file written in place.
static std::optional<int32_t> takeName(Temporary& temporary, const char* base, const struct stat& opened) {
    const int directory = temporary.directory;
    // Unsupported by the file system, or the name is gone.
    if (renameat2(directory, temporary.name, directory, base, RENAME_EXCHANGE) != 0) return std::nullopt;
    temporary.placed = true;  // its name now holds what was displaced
    if (!namesFile(directory, temporary.name, opened)) {
        if (renameat(directory, temporary.name, directory, base) != 0) return qarca_fileWriteIncomplete;
        return std::nullopt;
    }
    if (unlinkat(directory, temporary.name, 0) != 0) return qarca_fileWriteIncomplete;
    // The exchange lasts only once the directory is synced; file systems
    // that cannot sync a directory say EINVAL.
    if (!syncFile(directory) && errno != EINVAL) return qarca_fileWriteIncomplete;
    return 0;
}

// The atomic replacement of a regular file, decided up front wherever it can
// be: a second link would keep the old content, privileges the kernel strips
// on a write must go as they would, and only a privileged caller can hand a
// file to another owner. A carry-over step that fails once the temporary
// exists removes it. Returns no value to have the file written in place; a
// failure of a write or sync is returned with the old file as it was.
static std::optional<int32_t> replaceWhole(int fd, const NativePath& given, const struct stat& opened,
                                           const uint8_t* bytes, int32_t size) {
    if (opened.st_nlink != 1 || (geteuid() != 0 && geteuid() != opened.st_uid)) return std::nullopt;
    AttributeNames names;
    if (!names.read(fd) || carriesPrivileges(opened, names)) return std::nullopt;
    NativePath name;
    Place place;
    if (!findPlace(fd, given, opened, name, place)) return std::nullopt;
    Temporary temporary(place.directory.fd);
    if (!createTemporary(place.base, temporary) || !carryAttributes(fd, opened, names, temporary.file.fd))
        return std::nullopt;
    if (!writeAll(temporary.file.fd, bytes, static_cast<size_t>(size)) || !syncFile(temporary.file.fd) ||
        close(temporary.file.release()) != 0)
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
    if (regular && retryInterrupted([&] { return ftruncate(target.fd, 0); }) != 0) return qarca_fileWriteIncomplete;
    if (!writeAll(target.fd, bytes, static_cast<size_t>(size))) return qarca_fileWriteIncomplete;
    if (!syncFile(target.fd) && (regular || errno != EINVAL)) return qarca_fileWriteIncomplete;
    if (close(target.release()) != 0) return qarca_fileWriteIncomplete;
    return 0;
}

int32_t replaceContent(const CallerPath& path, const uint8_t* bytes, int32_t size) {
    NativePath given;
    if (!toNative(path, given)) return qarca_fileOpenFailed;
    if (exceedsSizeLimit(size)) return qarca_fileWriteIncomplete;
    Descriptor target(openAsFopenWould(given.text));
    if (target.fd < 0) return qarca_fileOpenFailed;
    struct stat opened;
    if (fstat(target.fd, &opened) != 0) return qarca_fileOpenFailed;
    reach(StoreStage::opened);
    if (S_ISREG(opened.st_mode)) {
        if (const std::optional<int32_t> whole = replaceWhole(target.fd, given, opened, bytes, size)) return *whole;
    }
    return writeInPlace(target, opened, bytes, size);
}

}  // namespace dizarev::file
