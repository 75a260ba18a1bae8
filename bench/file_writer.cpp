// The file writer over archives larger than memory should hold: writes them
// through qarca_archiveFileSave, or with the durable store limit's own loop,
// with the time and the process's peak resident memory.
//   dizarev_bench_file_writer write FILE COUNT ELEMENT_BYTES     COUNT q_UInt8 vectors of ELEMENT_BYTES each,
//                                                                one object save buffer appended COUNT times
//   dizarev_bench_file_writer byvalue FILE COUNT ELEMENT_BYTES   the same, each element saved anew by value
//   dizarev_bench_file_writer durable FILE COUNT ELEMENT_BYTES   the same bytes: write() in 1 MiB pieces to a
//                                                                temporary beside, fsync, rename, directory fsync
// Each prints: elements, bytes, seconds, MiB/s, peak MiB.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dizarev.h"
#include "file_bytes.hpp"

namespace {

using Clock = std::chrono::steady_clock;

void report(const char* what, int64_t count, int64_t bytes, Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: %lld elements, %lld bytes, %.2f s, %.0f MiB/s peak %.1f MiB\n", what,
                static_cast<long long>(count), static_cast<long long>(bytes), seconds,
                static_cast<double>(bytes) / (1 << 20) / seconds, static_cast<double>(usage.ru_maxrss) / 1024);
}

int fail(const char* what, int32_t status) {
    std::fprintf(stderr, "%s: %s\n", what, qarca_statusName(status));
    return 1;
}

int writeThroughWriter(const char* path, int64_t count, uint32_t elementBytes, bool byValue) {
    const auto start = Clock::now();
    qarca_archiveFileSave writer;
    int32_t status = qarca_archiveFileSave_construct(&writer);
    if (status >= 0) status = qarca_archiveFileSave_openFilenameUtf8(&writer, path);
    if (status < 0) return fail("open", status);
    // The element is made once, in place in its object (its bytes alone
    // held), or its vector is saved by value each time.
    qstd_vector8 payload;
    qstd_vector8_construct(&payload, 0);
    qarca_archiveObjectSave object;
    qarca_archiveObjectSave_construct(&object);
    uint8_t* first = nullptr;
    if (!byValue) {
        qstd_vector8_resize(&object.bytes, elementBytes);
        qstd_vector8_getBegin(&object.bytes, &first);
        putVectorHeader(first, elementBytes);
    } else {
        qstd_vector8_resize(&payload, elementBytes - 12);
    }
    for (int64_t i = 0; i < count && status >= 0; ++i)
        status = byValue ? qarca_archiveFileSave_byValue_qstd_vector8(&writer, &payload)
                         : qarca_archiveFileSave_appendObject(&writer, &object);
    if (status >= 0) status = qarca_archiveFileSave_commit(&writer);
    if (status < 0) return fail("write", status);
    int64_t size = 0;
    qarca_archiveFileSave_getSize(&writer, &size);
    qarca_archiveFileSave_destruct(&writer);
    qarca_archiveObjectSave_destruct(&object);
    qstd_vector8_destruct(&payload);
    report(byValue ? "by value" : "writer ", count, size, start);
    return 0;
}

// What a store that must be durable cannot do without: the bytes written,
// synced, renamed over the name, the directory synced.
int writeDurably(const char* path, int64_t count, uint32_t elementBytes) {
    const auto start = Clock::now();
    const std::string temporary = std::string(path) + ".durable.tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::perror(temporary.c_str()), 1;
    bool ok = writeVectorArchive(fd, count, elementBytes, false);
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path) == 0;
    std::string directory(path);
    const size_t slash = directory.rfind('/');
    directory = slash == std::string::npos ? "." : directory.substr(0, slash + 1);
    const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && fsync(dir) == 0;
    if (dir >= 0) close(dir);
    if (!ok) return std::perror(path), 1;
    report("durable", count, 4 + count * elementBytes, start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s write|byvalue|durable FILE COUNT ELEMENT_BYTES\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const int64_t count = std::atoll(argv[3]);
    const auto elementBytes = static_cast<uint32_t>(std::atoll(argv[4]));
    if (elementBytes < 12) return std::fprintf(stderr, "elements take 12 bytes at least\n"), 2;
    if (mode == "write" || mode == "byvalue") return writeThroughWriter(argv[2], count, elementBytes, mode == "byvalue");
    if (mode == "durable") return writeDurably(argv[2], count, elementBytes);
    return std::fprintf(stderr, "unknown mode %s\n", mode.c_str()), 2;
}
