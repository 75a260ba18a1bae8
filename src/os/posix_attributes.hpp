// What a file holds besides its bytes (owner, group, mode, ACLs and other
// extended attributes), read from one descriptor and given to another, for
// a replacement that must keep all of it.
#pragma once

#ifndef _WIN32

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstring>

namespace dizarev::file {

// Memory from the C runtime for what the kernel reports about a file. Not
// getting it is no failure of a store: the file is then written in place,
// which needs none.
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch();

    // Asks query(nullptr, 0) for the size, then query(buffer, size) for the
    // bytes. False when either call fails (one that grew in between fails
    // with ERANGE) or the memory cannot be had.
    template <class Query>
    bool fill(Query query);

    const char* data() const { return bytes_; }
    size_t size() const { return size_; }
    bool sameBytes(const Scratch& other) const;

private:
    bool reserve(size_t size);
    char* bytes_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

template <class Query>
bool Scratch::fill(Query query) {
    size_ = 0;
    const auto needed = query(nullptr, 0);
    if (needed < 0) return false;
    if (needed == 0) return true;
    if (!reserve(static_cast<size_t>(needed))) return false;
    const auto got = query(bytes_, static_cast<size_t>(needed));
    if (got < 0) return false;
    size_ = static_cast<size_t>(got);
    return true;
}

// The names of a file's extended attributes that the caller can see (not
// those of the trusted namespace, unless it has CAP_SYS_ADMIN).
class AttributeNames {
public:
    // False, with errno, when they cannot be listed; a file system without
    // extended attributes has none.
    bool read(int fd);
    bool contains(const char* name) const;
    // The same names, in any order.
    bool sameAs(const AttributeNames& other) const;

    // visit(name) for each name while it returns true; whether all did.
    template <class Visit>
    bool all(Visit visit) const;

private:
    Scratch list_;
};

template <class Visit>
bool AttributeNames::all(Visit visit) const {
    const char* end = list_.data() + list_.size();
    for (const char* name = list_.data(); name < end;) {
        const size_t length = strnlen(name, static_cast<size_t>(end - name));
        if (length == 0 || name + length == end) return false;  // the kernel ends every name with a 0
        if (!visit(name)) return false;
        name += length + 1;
    }
    return true;
}

// Whether writing the file makes the kernel strip privileges from it: the
// set-user-ID and set-group-ID bits, and file capabilities. Such a file is
// written in place, so that they go exactly as they would for fopen.
bool carriesPrivileges(const struct stat& status, const AttributeNames& names);

// How giving a file's attributes to another ended: done; refused by the
// system's nature (the caller may not give that owner or attribute, the file
// system cannot hold it, or it holds it otherwise than given); or failed in
// passing (no memory, an I/O error), which says nothing of the file.
enum class Carried { done, refused, failed };

// Gives `to` the owner, group, mode and every listed extended attribute of
// the file open at `from` (status and names as read from it), removes the
// attributes `to` has of its own (an ACL from the directory's default, say),
// and then checks on `to` itself that it carries exactly those. Mode bits
// `to` has and `from` lacks go first (but its owner's right to write, which
// setting user attributes needs), so that `to` never holds the rights of
// both; a value that changes at `from` meanwhile is taken as it is then.
Carried carryAttributes(int from, const struct stat& status, const AttributeNames& names, int to);

// Whether `to` already carries exactly that (done), differs (refused), or
// cannot be told (failed).
Carried checkAttributes(int from, const struct stat& status, const AttributeNames& names, int to);

}  // namespace dizarev::file

#endif
