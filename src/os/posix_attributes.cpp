// Carrying a file's owner, mode, ACLs and extended attributes onto another
// file, and proving afterwards that it has them. Linux only: elsewhere nothing
// is carried, and the store writes in place.
#include "os/posix_attributes.hpp"
#include "os/posix_io.hpp"

#ifndef _WIN32

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace dizarev::file {

Scratch::~Scratch() { std::free(bytes_); }

bool Scratch::reserve(size_t size) {
    if (size <= capacity_) return true;
    void* grown = std::realloc(bytes_, size);
    if (grown == nullptr) return false;
    bytes_ = static_cast<char*>(grown);
    capacity_ = size;
    return true;
}

bool Scratch::sameBytes(const Scratch& other) const {
    return size_ == other.size_ && (size_ == 0 || std::memcmp(bytes_, other.bytes_, size_) == 0);
}

bool AttributeNames::contains(const char* name) const {
    return !all([&](const char* listed) { return std::strcmp(listed, name) != 0; });
}

bool AttributeNames::sameAs(const AttributeNames& other) const {
    return all([&](const char* name) { return other.contains(name); }) &&
           other.all([&](const char* name) { return contains(name); });
}

bool carriesPrivileges(const struct stat& status, const AttributeNames& names) {
    return (status.st_mode & (S_ISUID | S_ISGID)) != 0 || names.contains("security.capability");
}

#ifdef __linux__

bool AttributeNames::read(int fd) {
    if (list_.fill([&](char* into, size_t size) { return sys::flistxattr(fd, into, size); })) return true;
    return errno == ENOTSUP;
}

static bool readValue(int fd, const char* name, Scratch& value) {
    return value.fill([&](char* into, size_t size) { return sys::fgetxattr(fd, name, into, size); });
}

// A call that gives the new file something, as it failed: the caller may not
// (EPERM, EACCES), the owner has no meaning here (EINVAL: unmapped in this
// user namespace), or the file system cannot hold it (ENOTSUP). Any other
// errno is a passing failure.
static Carried refusedOrFailed() {
    const int error = errno;
    return error == EPERM || error == EACCES || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP
               ? Carried::refused
               : Carried::failed;
}

// Checked on the file itself rather than trusted from the calls: the kernel
// may adjust what it is given (an ACL that says no more than the mode is
// dropped, a mode bit the caller may not set is cleared).
Carried checkAttributes(int from, const struct stat& status, const AttributeNames& names, int to) {
    struct stat now;
    if (sys::fstat(to, &now) != 0) return Carried::failed;
    if (now.st_uid != status.st_uid || now.st_gid != status.st_gid ||
        (now.st_mode & 07777) != (status.st_mode & 07777))
        return Carried::refused;
    AttributeNames own;
    if (!own.read(to)) return Carried::failed;
    if (!own.sameAs(names)) return Carried::refused;
    Scratch theirs;
    Scratch ours;
    Carried result = Carried::done;
    const bool whole = names.all([&](const char* name) {
        if (!readValue(from, name, theirs) || !readValue(to, name, ours))
            result = Carried::failed;
        else if (!theirs.sameBytes(ours))
            result = Carried::refused;
        return result == Carried::done;
    });
    return whole || result != Carried::done ? result : Carried::failed;
}

// The calls of one pass: rights taken away first, then the owner, the
// attributes and the mode.
static Carried giveAttributes(int from, const struct stat& status, const AttributeNames& names, int to) {
    struct stat now;
    if (sys::fstat(to, &now) != 0) return Carried::failed;
    // Rights the file is to lose go before any is given, so that it never
    // has both the old and the new ones. Its owner keeps writing it until the
    // end: user attributes are set only by one who may write the file.
    const mode_t narrowed = (now.st_mode & status.st_mode & 07777) | (now.st_mode & S_IWUSR);
    if (narrowed != (now.st_mode & 07777) && sys::fchmod(to, narrowed) != 0) return refusedOrFailed();
    // The owner first: a change of owner clears privileges set before it.
    if ((now.st_uid != status.st_uid || now.st_gid != status.st_gid) &&
        sys::fchown(to, status.st_uid, status.st_gid) != 0)
        return refusedOrFailed();
    AttributeNames own;
    if (!own.read(to)) return Carried::failed;
    Carried result = Carried::done;
    if (!own.all([&](const char* name) {
            if (!names.contains(name) && sys::fremovexattr(to, name) != 0) result = refusedOrFailed();
            return result == Carried::done;
        }))
        return result == Carried::done ? Carried::failed : result;
    Scratch value;
    if (!names.all([&](const char* name) {
            if (!readValue(from, name, value))
                result = Carried::failed;
            else if (sys::fsetxattr(to, name, value.data(), value.size(), 0) != 0)
                result = refusedOrFailed();
            return result == Carried::done;
        }))
        return result == Carried::done ? Carried::failed : result;
    // The mode last. With an ACL its group bits become the ACL's mask, and
    // the old file's group bits are its mask, so the mask comes out as it was.
    return sys::fchmod(to, status.st_mode & 07777) == 0 ? Carried::done : refusedOrFailed();
}

// A value that changed between its copy and the check is copied once more:
// what differs twice, the system keeps otherwise than given.
Carried carryAttributes(int from, const struct stat& status, const AttributeNames& names, int to) {
    for (int pass = 0;; ++pass) {
        if (const Carried given = giveAttributes(from, status, names, to); given != Carried::done) return given;
        const Carried checked = checkAttributes(from, status, names, to);
        if (checked != Carried::refused || pass == 1) return checked;
    }
}

#else

bool AttributeNames::read(int) { return false; }

Carried checkAttributes(int, const struct stat&, const AttributeNames&, int) { return Carried::refused; }

Carried carryAttributes(int, const struct stat&, const AttributeNames&, int) { return Carried::refused; }

#endif

}  // namespace dizarev::file

#endif
