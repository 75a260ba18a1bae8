// Helpers for the file store and load tests: a directory of the test's own,
// whole-file reads and writes, UTF-16 paths, and a child process.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(nativePath(root_)))
            names.push_back(utf8Of(entry.path().filename()));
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

// A view whose pointers a call must leave alone.
inline qarca_archiveLoad sentinelView() {
    static const uint8_t marks[2] = {};
    return qarca_archiveLoad{&marks[0], &marks[1]};
}

inline bool sameView(const qarca_archiveLoad& a, const qarca_archiveLoad& b) {
    return a.begin == b.begin && a.cursor == b.cursor;
}

}  // namespace testing_support
