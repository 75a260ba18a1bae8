// POSIX: the old file is replaced only by a complete, synced new one. The
// archive goes to a temporary beside it, which is then renamed over it, so a
// crash or a failure at any point leaves the path holding either the old
// archive or the new one.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "archive/file_path.hpp"
#include "archive/file_replace.hpp"

namespace dizarev::file {

namespace {

// A temporary file beside the target, removed when it goes unless it has
// taken the target's place.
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

static bool createTemporary(const char* base, mode_t mode, Temporary& temporary) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char name[NAME_MAX + 1];
        temporaryName(base, name);
        const int fd = retryInterrupted(
            [&] { return openat(temporary.directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
        if (fd >= 0) {
            std::memcpy(temporary.name, name, sizeof name);
            temporary.file.fd = fd;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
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

int32_t replaceContent(const TCHAR* path, const uint8_t* bytes, int32_t size) {
    NativePath target;
    if (!toNative(path, target) || !resolveLinks(target)) return qarca_fileOpenFailed;
    const char* directoryName = ".";
    const char* base = target.text;
    if (char* slash = std::strrchr(target.text, '/'); slash != nullptr) {
        *slash = 0;
        directoryName = slash == target.text ? "/" : target.text;
        base = slash + 1;
    }
    if (*base == 0) return qarca_fileOpenFailed;

    const Descriptor directory(
        retryInterrupted([&] { return open(directoryName, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (directory.fd < 0) return qarca_fileOpenFailed;
    struct stat old;
    const bool replacing = fstatat(directory.fd, base, &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!replacing && errno != ENOENT) return qarca_fileOpenFailed;
    // Renaming over a device or a pipe would put a plain file in its place;
    // a file its caller may not write is not replaced either, as fopen would refuse it.
    if (replacing && (!S_ISREG(old.st_mode) || faccessat(directory.fd, base, W_OK, AT_EACCESS) != 0))
        return qarca_fileOpenFailed;

    // A new file is created as fopen creates one (the kernel applies the
    // umask and any default ACL); a replacement stays private until it has
    // the old file's owner and mode.
    Temporary temporary(directory.fd);
    if (!createTemporary(base, replacing ? 0600 : 0666, temporary)) return qarca_fileOpenFailed;
    const int fd = temporary.file.fd;
    if (!writeAll(fd, bytes, static_cast<size_t>(size))) return qarca_fileWriteIncomplete;
    if (replacing) {
        // Only a privileged caller may hand the file to another owner; anyone
        // else becomes its owner, as with any new file.
        [[maybe_unused]] const int owned = fchown(fd, old.st_uid, old.st_gid);
        if (fchmod(fd, old.st_mode & 07777) != 0) return qarca_fileWriteIncomplete;
    }
    if (retryInterrupted([&] { return fsync(fd); }) != 0) return qarca_fileWriteIncomplete;
    if (close(temporary.file.release()) != 0) return qarca_fileWriteIncomplete;
    if (renameat(directory.fd, temporary.name, directory.fd, base) != 0) return qarca_fileWriteIncomplete;
    temporary.placed = true;
    // The rename lasts only once the directory is synced; file systems that
    // cannot sync a directory say EINVAL.
    if (retryInterrupted([&] { return fsync(directory.fd); }) != 0 && errno != EINVAL)
        return qarca_fileWriteIncomplete;
    return 0;
}

}  // namespace dizarev::file
