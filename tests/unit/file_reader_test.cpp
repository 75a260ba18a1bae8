// Archive files read element by element: the reader hands out the elements
// the whole-archive walk sees, at the same positions, from files, pipes and
// descriptors; a file cut anywhere, or an element the verifier refuses,
// gives the element's position; the caller's descriptor stays the caller's.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <thread>

#include "file_support.hpp"

namespace {

using namespace testing_support;

// An element of tag (by value) whose payload is payloadSize bytes counting
// up from seed: tag 100 has no payload rule, so any size is whole.
Bytes element(uint32_t tag, size_t payloadSize, uint8_t seed = 0) {
    Bytes out(8 + payloadSize);
    const uint32_t words[2] = {0x80000000u | tag, static_cast<uint32_t>(out.size())};
    for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    for (size_t i = 0; i < payloadSize; ++i) out[8 + i] = static_cast<uint8_t>(seed + i);
    return out;
}

// An element's length word, little-endian on every host.
uint32_t lengthOf(const qarca_archiveObjectLoad& e) {
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = length << 8 | e.begin[4 + i];
    return length;
}

Bytes archiveOf(const std::vector<Bytes>& elements) {
    Bytes out = hex("15 DA A3 BA");
    for (const Bytes& e : elements) out.insert(out.end(), e.begin(), e.end());
    return out;
}

// Small elements across the reader's block, one larger than it, a vector
// and scalars of the library's types.
Bytes mixedArchive() {
    std::vector<Bytes> elements;
    for (int i = 0; i < 3000; ++i) elements.push_back(element(100, static_cast<size_t>(i % 700), static_cast<uint8_t>(i)));
    elements.push_back(element(100, (size_t{3} << 20) + 5, 7));
    elements.push_back(hex("02 00 00 80 09 00 00 00 2A"));                          // q_UInt8
    elements.push_back(hex("41 00 00 80 0F 00 00 00 03 00 00 00 01 02 03"));        // qstd_vector8
    for (int i = 0; i < 100; ++i) elements.push_back(element(100, 0));
    return archiveOf(elements);
}

// What the whole-archive walk sees: each element's position and bytes.
struct Taken {
    int64_t position;
    Bytes bytes;
    bool operator==(const Taken&) const = default;
};

std::vector<Taken> walkInMemory(const Bytes& archive) {
    int32_t bad = 0;
    EXPECT_STATUS(qarca_archiveLoad_verifyBuffer(archive.data(), static_cast<int32_t>(archive.size()), &bad), 0);
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    qarca_archiveLoad_setBuffer(&view, archive.data());
    std::vector<Taken> out;
    for (int32_t at = 0; at < static_cast<int32_t>(archive.size()) - 4; qarca_archiveLoad_getPosition(&view, &at)) {
        qarca_archiveObjectLoad e;
        qarca_archiveLoad_popFrontArchiveObjectLoad(&view, &e);
        out.push_back({at, Bytes(e.begin, e.begin + lengthOf(e))});
    }
    return out;
}

// The reader, destructed once.
struct Reader {
    qarca_archiveFileLoad handle;
    Reader() { EXPECT_STATUS(qarca_archiveFileLoad_construct(&handle), 0); }
    ~Reader() { qarca_archiveFileLoad_destruct(&handle); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Every element up to the first status other than 0, which goes to *end
    // with its position.
    std::vector<Taken> takeAll(int32_t* end, int64_t* endPosition) {
        std::vector<Taken> out;
        for (;;) {
            qarca_archiveObjectLoad e{};
            int64_t at = -1;
            const int32_t status = qarca_archiveFileLoad_popFrontArchiveObjectLoad(&handle, &e, &at);
            if (status != 0) {
                *end = status;
                *endPosition = at;
                return out;
            }
            EXPECT_EQ(e.cursor, e.begin);
            out.push_back({at, Bytes(e.begin, e.begin + lengthOf(e))});
        }
    }
};

class FileReader : public ::testing::Test {
protected:
    TempDir dir;
    Reader reader;
    int32_t open(const std::string& name) {
        return qarca_archiveFileLoad_openFilename(&reader.handle, utf16(dir.path(name)).c_str());
    }
    void expectReadsAs(const Bytes& archive) {
        int32_t end = 0;
        int64_t endPosition = 0;
        const std::vector<Taken> taken = reader.takeAll(&end, &endPosition);
        EXPECT_STATUS(end, qarca_endOfData);
        EXPECT_EQ(endPosition, static_cast<int64_t>(archive.size()) - 4);
        EXPECT_TRUE(taken == walkInMemory(archive)) << taken.size() << " elements taken";
        // The end is told again, at the same place.
        qarca_archiveObjectLoad e{};
        int64_t again = 0;
        EXPECT_STATUS(qarca_archiveFileLoad_popFrontArchiveObjectLoad(&reader.handle, &e, &again), qarca_endOfData);
        EXPECT_EQ(again, endPosition);
    }
};

TEST_F(FileReader, ElementsReadAsTheWholeArchiveWalkReadsThem) {
    const Bytes archive = mixedArchive();
    writeFile(dir.path("a.arc"), archive);
    ASSERT_STATUS(open("a.arc"), 0);
    int64_t position = -1;
    EXPECT_STATUS(qarca_archiveFileLoad_getPosition(&reader.handle, &position), 0);
    EXPECT_EQ(position, 0);
    expectReadsAs(archive);
    // Opened again (the narrow path), it starts over.
    ASSERT_STATUS(qarca_archiveFileLoad_openFilenameUtf8(&reader.handle, dir.path("a.arc").c_str()), 0);
    expectReadsAs(archive);
}

TEST_F(FileReader, AnArchiveOfTheMagicAloneHasNoElement) {
    const Bytes archive = archiveOf({});
    writeFile(dir.path("a.arc"), archive);
    ASSERT_STATUS(open("a.arc"), 0);
    expectReadsAs(archive);
}

TEST_F(FileReader, OpenFailuresLeaveNothingOpen) {
    const size_t descriptors = openDescriptors();
    EXPECT_STATUS(open("missing.arc"), qarca_fileOpenFailed);
    for (const char* contents : {"", "15 DA A3", "15 DA A3 BB 00 00", "68 65 6C 6C 6F"}) {
        SCOPED_TRACE(contents);
        writeFile(dir.path("b.arc"), hex(contents));
        EXPECT_STATUS(open("b.arc"), qarca_bufferNotArchive);
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    // A reader with nothing open takes nothing.
    qarca_archiveObjectLoad e{};
    int64_t at = -1;
    EXPECT_STATUS(qarca_archiveFileLoad_popFrontArchiveObjectLoad(&reader.handle, &e, &at), qarca_fileOpenFailed);
}

// Every prefix of an archive: one cut inside an element is refused at that
// element's position; one cut between elements is a shorter archive.
TEST_F(FileReader, AFileCutAnywhereGivesThePositionOfTheElementCut) {
    const std::vector<Bytes> elements = {element(100, 3), hex("02 00 00 80 09 00 00 00 2A"), element(100, 20),
                                         hex("41 00 00 80 0F 00 00 00 03 00 00 00 01 02 03")};
    const Bytes archive = archiveOf(elements);
    for (size_t size = 4; size <= archive.size(); ++size) {
        SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
        writeFile(dir.path("cut.arc"), Bytes(archive.begin(), archive.begin() + static_cast<ptrdiff_t>(size)));
        ASSERT_STATUS(open("cut.arc"), 0);
        int64_t start = 0;
        size_t whole = 0;
        while (whole < elements.size() && start + static_cast<int64_t>(elements[whole].size()) <= int64_t(size) - 4)
            start += static_cast<int64_t>(elements[whole++].size());
        int32_t end = 0;
        int64_t endPosition = 0;
        EXPECT_EQ(reader.takeAll(&end, &endPosition).size(), whole);
        EXPECT_STATUS(end, start == int64_t(size) - 4 ? qarca_endOfData : qarca_elementMalformed);
        EXPECT_EQ(endPosition, start);
    }
}

// The verifier's refusals, each at the element's position, and kept.
TEST_F(FileReader, AnElementTheVerifierRefusesStopsTheReader) {
    const struct {
        const char* what;
        Bytes element;
    } cases[] = {
        {"a length word below the header", hex("64 00 00 80 07 00 00 00")},
        {"a q_UInt32 without its payload", hex("06 00 00 80 0A 00 00 00 01 02")},
        {"a vector count past its length", hex("41 00 00 80 0D 00 00 00 05 00 00 00 01")},
        {"a negative vector count", hex("41 00 00 80 0C 00 00 00 FF FF FF FF")},
        {"a length of 2 GiB", hex("64 00 00 80 00 00 00 80 00 00 00 00")},
        {"a length near 2 GiB that the file does not hold", hex("64 00 00 80 F0 FF FF 7F 00 00 00 00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.path("bad.arc"), archiveOf({element(100, 4), c.element, element(100, 4)}));
        ASSERT_STATUS(open("bad.arc"), 0);
        int32_t end = 0;
        int64_t endPosition = 0;
        EXPECT_EQ(reader.takeAll(&end, &endPosition).size(), 1u);
        EXPECT_STATUS(end, qarca_elementMalformed);
        EXPECT_EQ(endPosition, 12);
        qarca_archiveObjectLoad e{};
        int64_t again = 0;
        EXPECT_STATUS(qarca_archiveFileLoad_popFrontArchiveObjectLoad(&reader.handle, &e, &again),
                      qarca_elementMalformed);
        EXPECT_EQ(again, 12);
    }
}

#ifdef _WIN32
using NativeEnd = HANDLE;
void closeEnd(NativeEnd end) { CloseHandle(end); }
bool writeEnd(NativeEnd end, const uint8_t* bytes, size_t size) {
    DWORD written = 0;
    return WriteFile(end, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
}
void makePipe(NativeEnd* readEnd, NativeEnd* writeEnd) { ASSERT_TRUE(CreatePipe(readEnd, writeEnd, nullptr, 0)); }
#else
using NativeEnd = int;
void closeEnd(NativeEnd end) { close(end); }
bool writeEnd(NativeEnd end, const uint8_t* bytes, size_t size) {
    return write(end, bytes, size) == static_cast<ssize_t>(size);
}
void makePipe(NativeEnd* readEnd, NativeEnd* writeEnd) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    *readEnd = ends[0];
    *writeEnd = ends[1];
}
#endif

// A pipe fed in pieces of odd sizes by another thread, which then closes
// it: the reader waits for each piece, and the caller's end stays open.
TEST_F(FileReader, APipeIsReadAsItArrives) {
    const Bytes archive = mixedArchive();
    NativeEnd readEnd{};
    NativeEnd writeEnd_{};
    makePipe(&readEnd, &writeEnd_);
    std::thread writer([&] {
        for (size_t at = 0; at < archive.size();) {
            const size_t piece = std::min<size_t>(archive.size() - at, 1 + (at * 7919) % 70000);
            if (!writeEnd(writeEnd_, archive.data() + at, piece)) break;
            at += piece;
        }
        closeEnd(writeEnd_);
    });
    EXPECT_STATUS(qarca_archiveFileLoad_openFile(&reader.handle, readEnd), 0);
    expectReadsAs(archive);
    writer.join();
    EXPECT_STATUS(qarca_archiveFileLoad_destruct(&reader.handle), 0);
    EXPECT_STATUS(qarca_archiveFileLoad_construct(&reader.handle), 0);
#ifndef _WIN32
    EXPECT_NE(fcntl(readEnd, F_GETFD), -1) << "the caller's descriptor was closed";
#else
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(readEnd, &flags)) << "the caller's handle was closed";
#endif
    closeEnd(readEnd);
}

// A cut inside an element of a pipe is told as for a file.
TEST_F(FileReader, APipeCutInsideAnElementGivesItsPosition) {
    const Bytes archive = archiveOf({element(100, 10), element(100, 100000)});
    NativeEnd readEnd{};
    NativeEnd writeEnd_{};
    makePipe(&readEnd, &writeEnd_);
    std::thread writer([&] {
        writeEnd(writeEnd_, archive.data(), archive.size() - 1);
        closeEnd(writeEnd_);
    });
    EXPECT_STATUS(qarca_archiveFileLoad_openFile(&reader.handle, readEnd), 0);
    int32_t end = 0;
    int64_t endPosition = 0;
    EXPECT_EQ(reader.takeAll(&end, &endPosition).size(), 1u);
    EXPECT_STATUS(end, qarca_elementMalformed);
    EXPECT_EQ(endPosition, 18);
    writer.join();
    closeEnd(readEnd);
}

#ifndef _WIN32
// A descriptor that stands past the start of a file is read from there,
// and a FIFO opened by its path waits for its writer's bytes.
TEST_F(FileReader, ADescriptorIsReadFromWhereItStands) {
    const Bytes archive = mixedArchive();
    Bytes file = hex("AA BB CC");
    file.insert(file.end(), archive.begin(), archive.end());
    writeFile(dir.path("a.bin"), file);
    const int fd = ::open(dir.path("a.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
    EXPECT_STATUS(qarca_archiveFileLoad_openFile(&reader.handle, fd), 0);
    expectReadsAs(archive);
    EXPECT_STATUS(qarca_archiveFileLoad_destruct(&reader.handle), 0);
    EXPECT_STATUS(qarca_archiveFileLoad_construct(&reader.handle), 0);
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the caller's descriptor was closed";
    close(fd);
}

TEST_F(FileReader, AFifoByItsPathWaitsForItsWriter) {
    const Bytes archive = mixedArchive();
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
    // The writer holds the FIFO open before the reader opens it, so that the
    // reader's first read waits for bytes rather than finding no writer.
    const int writerEnd = ::open(dir.path("fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writerEnd, 0);
    std::thread writer([&] {
        for (size_t at = 0; at < archive.size();) {
            const ssize_t wrote = write(writerEnd, archive.data() + at, std::min<size_t>(archive.size() - at, 4096));
            if (wrote <= 0) break;
            at += static_cast<size_t>(wrote);
        }
        close(writerEnd);
    });
    EXPECT_STATUS(open("fifo"), 0);
    expectReadsAs(archive);
    writer.join();
}
#endif

}  // namespace
