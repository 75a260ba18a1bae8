// Archive files read back: what a load leaves in the vector and the view
// when the file is missing, is no archive, or is not a plain file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>

#include "file_support.hpp"

namespace {

using namespace testing_support;

const Bytes kBefore{9, 8, 7};

class FileLoad : public ::testing::Test {
protected:
    TempDir dir;
    Vector8 bytes{kBefore};
    qarca_archiveLoad view = sentinelView();
    int32_t load(const std::string& path) {
        return qarca_archiveLoad_loadFilename(&view, &bytes.handle, utf16(path).c_str());
    }
    void expectUntouched() {
        EXPECT_EQ(bytes.bytes(), kBefore);
        EXPECT_TRUE(sameView(view, sentinelView()));
    }
};

TEST_F(FileLoad, AMissingFileCannotBeOpened) {
    EXPECT_STATUS(load(dir.path("missing.arc")), qarca_fileOpenFailed);
    expectUntouched();
}

TEST_F(FileLoad, AnArchiveReplacesWhatTheVectorHeld) {
    const Bytes archive = hex("15 DA A3 BA 02 00 00 80 09 00 00 00 2A");
    writeFile(dir.path("a.arc"), archive);
    ASSERT_STATUS(load(dir.path("a.arc")), 0);
    EXPECT_EQ(bytes.bytes(), archive);
    EXPECT_EQ(view.begin, beginOf(bytes.handle) + 4);
    EXPECT_EQ(view.cursor, view.begin);
    q_UInt8 value = 0;
    EXPECT_STATUS(qarca_archiveLoad_byValue_q_UInt8(&view, &value), 0);
    EXPECT_EQ(value, 0x2A);
}

// Files that are not archives, short ones included: the magic test never
// reads past the bytes the file has.
class FileLoadNotArchive : public FileLoad, public ::testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(FileContents, FileLoadNotArchive,
                         ::testing::Values("", "15", "15 DA", "15 DA A3", "15 DA A3 BB", "BA A3 DA 15 00",
                                           "68 65 6C 6C 6F 20 77 6F 72 6C 64 0A"));

TEST_P(FileLoadNotArchive, TheVectorHoldsTheFileAndTheViewIsUntouched) {
    const Bytes content = hex(GetParam());
    writeFile(dir.path("x"), content);
    EXPECT_STATUS(load(dir.path("x")), qarca_bufferNotArchive);
    EXPECT_EQ(bytes.bytes(), content);
    EXPECT_TRUE(sameView(view, sentinelView()));
}

// Things that open but have no size to trust. The pipes are opened without
// waiting for a writer; one has data waiting in it, one has no writer at all.
// Windows has no FIFOs in its file system: its pipe is a named pipe, listened
// on but never written.

// What a row keeps open while the load runs (a pipe's other end), closed after it.
struct Held {
    std::function<void()> close;
    ~Held() {
        if (close) close();
    }
};

struct Special {
    const char* what;
    std::function<std::string(TempDir&, Held&)> make;
};

class FileLoadNotRegular : public FileLoad, public ::testing::WithParamInterface<Special> {
protected:
    Held held;
};

const Special kSpecials[] = {
    {"directory",
     [](TempDir& d, Held&) {
         std::filesystem::create_directory(nativePath(d.path("sub")));
         return d.path("sub");
     }},
#ifdef _WIN32
    {"named_pipe",
     [](TempDir&, Held& held) {
         const std::string name = "\\\\.\\pipe\\dizarev-load-" + std::to_string(GetCurrentProcessId());
         const HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                                                nullptr);
         EXPECT_NE(server, INVALID_HANDLE_VALUE);
         held.close = [server] { CloseHandle(server); };
         return name;
     }},
    {"device", [](TempDir&, Held&) { return std::string("NUL"); }},
#else
    {"fifo_without_writer",
     [](TempDir& d, Held&) {
         mkfifo(d.path("pipe").c_str(), 0600);
         return d.path("pipe");
     }},
    {"fifo_with_data",
     [](TempDir& d, Held& held) {
         mkfifo(d.path("pipe").c_str(), 0600);
         const int writer = open(d.path("pipe").c_str(), O_RDWR | O_CLOEXEC);
         held.close = [writer] { close(writer); };
         const uint8_t archive[4] = {0x15, 0xDA, 0xA3, 0xBA};
         EXPECT_EQ(write(writer, archive, sizeof archive), 4);
         return d.path("pipe");
     }},
    {"device", [](TempDir&, Held&) { return std::string("/dev/zero"); }},
#endif
};

INSTANTIATE_TEST_SUITE_P(FileKinds, FileLoadNotRegular, ::testing::ValuesIn(kSpecials),
                         [](const auto& test) { return std::string(test.param.what); });

TEST_P(FileLoadNotRegular, CannotBeMeasured) {
    const std::string path = GetParam().make(dir, held);
    const size_t descriptors = openDescriptors();
    EXPECT_STATUS(load(path), qarca_fileReadIncomplete);
    expectUntouched();
    EXPECT_EQ(openDescriptors(), descriptors);
}

#ifndef _WIN32
// A regular file that delivers fewer bytes than it measures: what did not
// arrive is zero, also in a vector whose storage held other bytes there.
// (Linux's kernel attribute files measure a page and hold a line.)
TEST_F(FileLoad, BytesThatDoNotArriveAreZero) {
    const std::string path = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat status{};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 64)
        GTEST_SKIP() << "no attribute file that measures more than it holds: " << path;
    Vector8 leftover{Bytes(2 * static_cast<size_t>(status.st_size), 0xEE)};
    ASSERT_EQ(qstd_vector8_resize(&leftover.handle, 1), 0);
    EXPECT_STATUS(qarca_archiveLoad_loadFilename(&view, &leftover.handle, utf16(path).c_str()),
                  qarca_fileReadIncomplete);
    EXPECT_TRUE(sameView(view, sentinelView()));
    const Bytes got = leftover.bytes();
    ASSERT_EQ(got.size(), static_cast<size_t>(status.st_size));
    const auto firstZero = std::find(got.begin(), got.end(), uint8_t{0});
    EXPECT_LT(firstZero - got.begin(), 64) << "the line that arrived";
    EXPECT_TRUE(std::all_of(firstZero, got.end(), [](uint8_t b) { return b == 0; }));
}
#endif

TEST_F(FileLoad, AFileOf2GiBOrMoreCannotBeMeasured) {
    const std::string path = dir.path("huge");
    writeFile(path, {});
    // Sparse where the file system can: no disk space taken.
    std::filesystem::resize_file(nativePath(path), std::uintmax_t{1} << 31);
    EXPECT_STATUS(load(path), qarca_fileReadIncomplete);
    expectUntouched();
}

}  // namespace
