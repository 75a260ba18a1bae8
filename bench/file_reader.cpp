// The file reader over archives larger than memory should hold: makes them
// and reads them, with the time and the process's peak resident memory.
//   dizarev_bench_file_reader make FILE COUNT ELEMENT_BYTES   COUNT q_UInt8 vectors of ELEMENT_BYTES each
//   dizarev_bench_file_reader read FILE                        through qarca_archiveFileLoad
//   dizarev_bench_file_reader plain FILE                       a plain read() loop, the same verification
// Each read prints: elements, bytes, seconds, MiB/s, peak MiB.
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

uint32_t word(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Elements of one q_UInt8 vector each, written a batch at a time.
int make(const char* path, int64_t count, uint32_t elementBytes) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::perror(path), 1;
    const bool ok = writeVectorArchive(fd, count, elementBytes, true);
    if (close(fd) != 0 || !ok) return std::perror(path), 1;
    return 0;
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

void report(const char* how, int64_t elements, int64_t bytes, Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-6s %12lld elements %14lld bytes %8.2f s %9.0f MiB/s  peak %7.1f MiB\n", how,
                static_cast<long long>(elements), static_cast<long long>(bytes), seconds,
                static_cast<double>(bytes) / (1 << 20) / seconds, peakMiB());
}

int readThrough(const char* path) {
    const auto start = Clock::now();
    qarca_archiveFileLoad reader;
    qarca_archiveFileLoad_construct(&reader);
    int32_t status = qarca_archiveFileLoad_openFilenameUtf8(&reader, path);
    int64_t elements = 0;
    int64_t at = 0;
    uint64_t sum = 0;  // one byte of each element, so that nothing is left unread
    while (status == 0) {
        qarca_archiveObjectLoad element;
        status = qarca_archiveFileLoad_popFrontArchiveObjectLoad(&reader, &element, &at);
        if (status == 0) {
            ++elements;
            sum += element.begin[8];
        }
    }
    qarca_archiveFileLoad_destruct(&reader);
    if (status != qarca_endOfData) {
        std::fprintf(stderr, "%s: %s at position %lld\n", path, qarca_statusName(status), static_cast<long long>(at));
        return 1;
    }
    report("reader", elements, at + 4, start);
    return sum == 0xFFFFFFFFFFFFFFFFull ? 2 : 0;
}

// The same work without the reader: read() into a buffer that grows to the
// largest element, each element verified as the reader verifies it.
int readPlain(const char* path) {
    const auto start = Clock::now();
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::perror(path), 1;
    std::vector<uint8_t> buffer(size_t{1} << 20);
    size_t begin = 0;
    size_t end = 0;
    int64_t elements = 0;
    int64_t bytes = 0;
    uint64_t sum = 0;
    bool magic = false;
    for (;;) {
        if (end == buffer.size()) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        const ssize_t got = read(fd, buffer.data() + end, buffer.size() - end);
        if (got < 0) return std::perror(path), 1;
        end += static_cast<size_t>(got);
        if (!magic && end >= 4) {
            begin = 4;
            magic = true;
        }
        for (;;) {
            if (end - begin < 8) break;
            const uint32_t length = word(buffer.data() + begin + 4);
            if (length > buffer.size()) {
                std::vector<uint8_t> larger(length);
                std::memcpy(larger.data(), buffer.data() + begin, end - begin);
                end -= begin;
                begin = 0;
                buffer.swap(larger);
            }
            if (end - begin < length) break;
            int32_t bad = 0;
            if (qarca_archiveObjectLoad_verifyElements(buffer.data() + begin, static_cast<int32_t>(length), &bad) != 0)
                return std::fprintf(stderr, "%s: malformed\n", path), 1;
            sum += buffer[begin + 8];
            begin += length;
            bytes += length;
            ++elements;
        }
        if (got == 0) break;
    }
    close(fd);
    report("plain", elements, bytes + 4, start);
    return sum == 0xFFFFFFFFFFFFFFFFull ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "make" && argc == 5) return make(argv[2], std::atoll(argv[3]), static_cast<uint32_t>(std::atoll(argv[4])));
    if (mode == "read" && argc == 3) return readThrough(argv[2]);
    if (mode == "plain" && argc == 3) return readPlain(argv[2]);
    std::fprintf(stderr, "usage: %s make FILE COUNT ELEMENT_BYTES | read FILE | plain FILE\n", argv[0]);
    return 2;
}
