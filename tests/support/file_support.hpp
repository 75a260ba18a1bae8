// Helpers for the file store and load tests: a directory of the test's own,
// whole-file reads and writes, UTF-16 paths, a child process, the state of
// a tree of files as a comparison sees it, and other callers to run as.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "test_support.hpp"
#include "utf8_path.hpp"

namespace testing_support {

// A fresh directory in the system's temporary folder, removed with all it
// holds when it goes (by the parent only, when a child shares it).
class TempDir {
public:
    TempDir() {
        root_ = nameSharedWithChildren([] {
            std::random_device random;
            const std::filesystem::path base = std::filesystem::temp_directory_path();
            for (int attempt = 0; attempt < 100; ++attempt) {
                const std::filesystem::path name = base / ("dizarev_file_" + std::to_string(random()));
                std::error_code error;
                if (std::filesystem::create_directory(name, error)) return utf8Of(name);
            }
            ADD_FAILURE() << "no temporary directory could be made";
            return std::string();
        });
    }
    ~TempDir() {
        std::error_code ignored;
        if (!inChildProcess()) std::filesystem::remove_all(nativePath(root_), ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& name) const { return root_ + "/" + name; }

    // The names directly inside, sorted.
    std::vector<std::string> entries() const { return entriesOf(root_); }
    // The same of any directory.
    static std::vector<std::string> entriesOf(const std::string& directory) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(nativePath(directory)))
            names.push_back(utf8Of(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string root_;
};

// A path as the library takes it (wchar_t units on Windows, char16_t
// elsewhere), and a literal of such units: TEST_PATH("a.arc"), TEST_PATH('x').
using PathString = std::basic_string<qarca_TCHAR>;
#ifdef _WIN32
#  define TEST_PATH(text) L##text
#else
#  define TEST_PATH(text) u##text
#endif

// Only for ASCII text, such as the temporary directory's name.
inline PathString utf16(const std::string& ascii) {
    PathString out;
    for (char c : ascii) {
        EXPECT_GE(static_cast<signed char>(c), 0) << "not ASCII";
        out.push_back(static_cast<qarca_TCHAR>(c));
    }
    return out;
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(nativePath(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(nativePath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Descriptors (on Windows, handles) this process has open.
inline size_t openDescriptors() {
#ifdef _WIN32
    DWORD handles = 0;
    EXPECT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handles));
    return handles;
#else
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
#endif
}

// Runs work in a child process and returns the int32 it reports back; the
// child never returns into the test framework.
template <class Work>
int32_t inChild(Work work) {
    return resultInChild<int32_t>(work);
}

#ifndef _WIN32  // POSIX owners, modes and attributes, and callers to become

// What a file (or directory, or link) is, as seen by those who use it: all
// but where it lies on the disk. A link's content is its target.
struct FileState {
    mode_t mode = 0;  // type and permission bits
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 0;
    std::map<std::string, Bytes> attributes;  // every extended attribute, ACLs included
    unsigned flags = 0;                       // inode flags (chattr's), of files and directories
    Bytes content;
    bool operator==(const FileState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FileState& state) {
    out << "mode " << std::oct << state.mode << std::dec << ", owner " << state.owner << ":" << state.group << ", "
        << state.links << " links, flags " << std::hex << state.flags << std::dec << ", " << state.content.size()
        << " bytes";
    for (const auto& [name, value] : state.attributes) out << ", " << name << "=" << toHex(value);
    return out;
}

// The extended attributes of the entry itself (a link's own, not its target's).
inline std::map<std::string, Bytes> attributesOf(const std::string& path) {
    std::map<std::string, Bytes> attributes;
    std::string names(65536, '\0');
    const ssize_t listed = llistxattr(path.c_str(), names.data(), names.size());
    for (size_t at = 0; listed > 0 && at < static_cast<size_t>(listed); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        Bytes value(65536);
        const ssize_t size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(size < 0 ? 0 : static_cast<size_t>(size));
        attributes[name] = value;
    }
    return attributes;
}

// The inode flags (chattr's) of a file or directory; 0 where the file system keeps none.
inline unsigned inodeFlagsOf(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
    if (fd >= 0) close(fd);
    return static_cast<unsigned>(flags);
}

// Sets them; false where the file system or the caller cannot.
inline bool setInodeFlags(const std::string& path, unsigned flags) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const int wanted = static_cast<int>(flags);
    const bool set = ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0;
    close(fd);
    return set && inodeFlagsOf(path) == flags;
}

inline FileState stateOf(const std::string& path) {
    FileState state;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << path << " is missing";
        return state;
    }
    state = {status.st_mode, status.st_uid, status.st_gid, status.st_nlink, attributesOf(path), 0, {}};
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) state.flags = inodeFlagsOf(path);
    if (S_ISREG(status.st_mode)) state.content = readFile(path);
    if (S_ISLNK(status.st_mode)) {
        const std::string target = std::filesystem::read_symlink(path).string();
        state.content.assign(target.begin(), target.end());
    }
    return state;
}

// Every entry below root, by its path relative to root.
inline std::map<std::string, FileState> treeStateOf(const std::string& root) {
    std::map<std::string, FileState> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        tree[std::filesystem::relative(entry.path(), root).string()] = stateOf(entry.path().string());
    return tree;
}

inline ino_t inodeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Who a test runs part of itself as. Tests run as root; a store that an
// ordinary user makes, or root in a user namespace (where only uid and gid
// 0 are mapped, so files of other users show as 65534 and cannot be given
// to them), needs a child that has become that caller.
enum class Caller { root, nobody, namespaceRoot };

inline bool writeWhole(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

// In a child: becomes the caller. False when it cannot.
inline bool become(Caller caller) {
    switch (caller) {
        case Caller::root:
            return true;
        case Caller::nobody:
            return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
        case Caller::namespaceRoot:
            return unshare(CLONE_NEWUSER) == 0 && writeWhole("/proc/self/setgroups", "deny") &&
                   writeWhole("/proc/self/uid_map", "0 0 1") && writeWhole("/proc/self/gid_map", "0 0 1");
    }
    return false;
}

// Whether this machine lets a test become the caller.
inline bool canBecome(Caller caller) {
    const pid_t child = fork();
    if (child == 0) _exit(become(caller) ? 0 : 1);
    int wstatus = 0;
    return child > 0 && waitpid(child, &wstatus, 0) == child && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

// Runs work in a child that has become the caller, with umask 022; returns
// what work returns.
template <class Work>
int32_t asCaller(Caller caller, Work work) {
    return inChild([&]() -> int32_t {
        umask(022);
        if (!become(caller)) return INT32_MIN + 1;  // no status of the library
        return work();
    });
}

#endif

// A view whose pointers a call must leave alone.
inline qarca_archiveLoad sentinelView() {
    static const uint8_t marks[2] = {};
    return qarca_archiveLoad{&marks[0], &marks[1]};
}

inline bool sameView(const qarca_archiveLoad& a, const qarca_archiveLoad& b) {
    return a.begin == b.begin && a.cursor == b.cursor;
}

}  // namespace testing_support
