// Helpers for the file store and load tests: a directory of the test's own,
// whole-file reads and writes, UTF-16 paths, and a child process.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace testing_support {

// A fresh directory under /tmp, removed with all it holds when it goes.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/dizarev_file_XXXXXX";
        if (mkdtemp(name) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        root_ = name;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& name) const { return root_ + "/" + name; }

    // The names directly inside, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string root_;
};

// Only for ASCII text, such as the temporary directory's name.
inline std::u16string utf16(const std::string& ascii) {
    std::u16string out;
    for (char c : ascii) {
        EXPECT_GE(static_cast<signed char>(c), 0) << "not ASCII";
        out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Descriptors this process has open.
inline size_t openDescriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// Runs work in a child process and returns the int32 it reports back; the
// child never returns into the test framework.
template <class Work>
int32_t inChild(Work work) {
    int channel[2];
    if (pipe(channel) != 0) {
        ADD_FAILURE() << "pipe failed";
        return 0;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const int32_t result = work();
        const bool sent = write(channel[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    int32_t result = 0;
    const bool received = read(channel[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(channel[0]);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    EXPECT_TRUE(received && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "the child did not report";
    return result;
}

// A view whose pointers a call must leave alone.
inline qarca_archiveLoad sentinelView() {
    static const uint8_t marks[2] = {};
    return qarca_archiveLoad{&marks[0], &marks[1]};
}

inline bool sameView(const qarca_archiveLoad& a, const qarca_archiveLoad& b) {
    return a.begin == b.begin && a.cursor == b.cursor;
}

}  // namespace testing_support
