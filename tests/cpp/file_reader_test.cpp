// Archive files read element by element through the C++ interface: every
// type and described struct comes back as it was saved, range-for walks the
// elements an archive in memory walks, and a failure names the file and the
// element's position.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cpp_support.hpp"
#include "file_support.hpp"

namespace {

// A scalar, a vector and an optional together make a struct whose saved size depends on its
// contents, and the tests save it both filled and with the last two members empty.
struct Sample {
    q_UInt32 id;
    std::vector<double> weights;
    std::optional<qstd_span32> run;
};

struct FramedSample {
    q_Int16 kind;
    Sample inner;
};

}  // namespace

// A specialization must stand in a namespace that encloses its template, so the unnamed namespace
// is closed before this point and reopened after it. It must also come before the first save or
// load of the struct.
template <>
struct dizarev::Describe<Sample> {
    static constexpr auto fields =
        std::tuple(member("id", &Sample::id), member("weights", &Sample::weights), member("run", &Sample::run));
};
template <>
struct dizarev::Describe<FramedSample> {
    static constexpr auto fields = std::tuple(member("kind", &FramedSample::kind), member("inner", &FramedSample::inner));
    // Sample's description has no tag and this one has, so saving both structs, one also nested in
    // the other, covers both forms of description.
    static constexpr uint32_t tag = 0x0402;
};

namespace {

using namespace testing_support;

template <class T>
bool sameBytes(const T& a, const T& b) {
    // Comparing bytes is stricter than comparing values: -0.0 and 0.0 are equal as numbers but
    // differ here. Padding would be compared too, so T should be trivially copyable and have none.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

class ReaderFiles : public ::testing::Test {
protected:
    // Must be declared before path, whose initializer calls it: members are initialized in
    // declaration order. GoogleTest builds a new fixture for each test, so no test sees another's
    // files.
    TempDir dir;
    const std::string path = dir.path("a.arc");
};

TEST_F(ReaderFiles, EveryTypeComesBackAsItWasSaved) {
    const qstd_rect32 rect{1, -2, 3, 4};
    const qstd_pair32 pair{5, -6};
    const qstd_span32 span{7, 8};
    // 1e300 is beyond the range of float, so a detour through float would show, and the sign of
    // -0.0 survives only if the bits do.
    const qstd_rectD rectD{0.5, -1.5, 1e300, -0.0};
    const qstd_pairD pairD{2.25, -4.5};
    const std::vector<q_UInt8> bytes{0, 0x7A, 0xFF};
    const std::vector<int32_t> ints{INT32_MIN, 0, INT32_MAX};
    const std::vector<double> doubles{1.0, -2.5};
    // The second character lies above U+FFFF and needs the full width of a char32_t element.
    const std::vector<char32_t> text{U'\u263A', U'\U0001F600'};
    const Sample sample{9, {0.25, 0.5}, qstd_span32{1, 2}};
    const FramedSample framed{-3, {10, {}, std::nullopt}};
    {
        auto archive = take(dizarev::ArchiveSave::create());
        // The C++ type of each argument selects the element type, hence the braces and suffixes:
        // 1.5f is saved as a float and -0.125 as a double. The loads below must ask for the same
        // types in the same order.
        ASSERT_TRUE(archive.save(true, q_UInt8{171}, q_Int16{-2}, q_UInt16{65535}, q_UInt32{4294967295u}, 1.5f,
                                 -0.125, rect, pair, span, rectD, pairD));
        ASSERT_TRUE(archive.save(bytes, ints, doubles, text, sample, framed, std::optional<float>(),
                                 std::tuple(std::string("name"), q_UInt32{12})));
        ASSERT_TRUE(archive.store(path));
    }
    auto reader = take(dizarev::ArchiveReader::open(path));
    EXPECT_EQ(take(reader.load<bool>()), true);
    EXPECT_EQ(take(reader.load<q_UInt8>()), 171);
    EXPECT_EQ(take(reader.load<q_Int16>()), -2);
    EXPECT_EQ(take(reader.load<q_UInt16>()), 65535);
    EXPECT_EQ(take(reader.load<q_UInt32>()), 4294967295u);
    EXPECT_EQ(take(reader.load<float>()), 1.5f);
    EXPECT_EQ(take(reader.load<double>()), -0.125);
    // One load of several types takes that many consecutive elements and returns them together, in
    // the order named.
    const auto [r, p, s, rd, pd] = take(reader.load<qstd_rect32, qstd_pair32, qstd_span32, qstd_rectD, qstd_pairD>());
    EXPECT_TRUE(sameBytes(r, rect) && sameBytes(p, pair) && sameBytes(s, span));
    EXPECT_TRUE(sameBytes(rd, rectD) && sameBytes(pd, pairD));
    EXPECT_EQ(take(reader.load<std::vector<q_UInt8>>()), bytes);
    EXPECT_EQ(take(reader.load<std::vector<int32_t>>()), ints);
    EXPECT_EQ(take(reader.load<std::vector<double>>()), doubles);
    EXPECT_EQ(take(reader.load<std::vector<char32_t>>()), text);
    const Sample loaded = take(reader.load<Sample>());
    EXPECT_EQ(loaded.id, sample.id);
    EXPECT_EQ(loaded.weights, sample.weights);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(loaded.run.has_value());
    EXPECT_TRUE(sameBytes(*loaded.run, *sample.run));
    const FramedSample loadedFramed = take(reader.load<FramedSample>());
    EXPECT_EQ(loadedFramed.kind, -3);
    EXPECT_EQ(loadedFramed.inner.id, 10u);
    EXPECT_FALSE(loadedFramed.inner.run.has_value());
    EXPECT_FALSE(take(reader.load<std::optional<float>>()).has_value());
    EXPECT_EQ(take(reader.load<std::tuple<std::string, q_UInt32>>()), std::tuple(std::string("name"), q_UInt32{12}));
    // With every element taken, a further load reports the end of the data as a status of its own,
    // distinct from a malformed element.
    EXPECT_EQ(reader.load<bool>().status().code(), qarca_endOfData);
}

TEST_F(ReaderFiles, RangeForWalksWhatTheArchiveInMemoryWalks) {
    {
        auto archive = take(dizarev::ArchiveSave::create());
        // The vector takes 12 bytes of header and count plus 300000 * 8 of values, 2400012 in all,
        // so the pair after it starts at 9 + 2400012 = 2400021. A wrong step over the large
        // element would shift each later position.
        ASSERT_TRUE(archive.save(q_UInt8{1}, std::vector<double>(300000, 0.5), qstd_pair32{1, 2}, true));
        ASSERT_TRUE(archive.store(path));
    }
    auto loaded = take(dizarev::loadArchive(path));
    std::vector<std::string> expected;
    // Position, type name and length are joined into one string per element, so a mismatch prints
    // which element differs and how.
    for (auto element : loaded.view())
        expected.push_back(std::to_string(element.position()) + " " + element.typeName() + " " +
                           std::to_string(element.length()));
    auto reader = take(dizarev::ArchiveReader::open(path));
    std::vector<std::string> walked;
    for (const auto& element : reader)
        walked.push_back(std::to_string(element.position()) + " " + element.typeName() + " " +
                         std::to_string(element.length()));
    EXPECT_EQ(walked, expected);
    // The loop ends in the same way after the last element and after a failure; only the status
    // tells the two apart.
    EXPECT_TRUE(reader.status());
    // Positions count from the first element, after the 4 bytes of magic: 9 + 2400012 + 16 + 9 =
    // 2400046 in a file of 2400050 bytes.
    EXPECT_EQ(reader.position(), static_cast<int64_t>(readFile(path).size()) - 4);
}

TEST_F(ReaderFiles, AFailureNamesTheFileAndThePosition) {
    // The first element is 9 bytes long and intact. The second, at position 9, declares a length
    // of 0x10 = 16, but only 14 bytes are left.
    Bytes archive = hex("15 DA A3 BA 02 00 00 80 09 00 00 00 2A 41 00 00 80 10 00 00 00 04 00 00 00 01 02");
    writeFile(path, archive);
    auto reader = take(dizarev::ArchiveReader::open(path));
    int taken = 0;
    for (const auto& element : reader) {
        EXPECT_EQ(take(element.as<q_UInt8>()), 0x2A);
        ++taken;
    }
    EXPECT_EQ(taken, 1);
    // Taken before next() is called below, so these checks see the status exactly as the loop left
    // it.
    const dizarev::Status failure = reader.status();
    EXPECT_EQ(failure.code(), qarca_elementMalformed);
    EXPECT_EQ(failure.position(), 9);
    EXPECT_EQ(failure.context(), path);
    EXPECT_EQ(reader.next().status().code(), qarca_elementMalformed);  // told again

    const auto missing = dizarev::ArchiveReader::open(dir.path("missing.arc"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.status().code(), qarca_fileOpenFailed);
    EXPECT_NE(missing.status().message().find("missing.arc: No such file or directory"), std::string::npos)
        << missing.status().message();
}

#ifndef _WIN32
// A descriptor of the caller's: read where it stands, named as the caller
// names it in failures, and left open.
TEST_F(ReaderFiles, ADescriptorIsReadAndNamedAsTheCallerSays) {
    // After the magic and one whole 9-byte element come only 7 bytes of the next, one short of the
    // 8-byte header.
    const Bytes archive = hex("15 DA A3 BA 02 00 00 80 09 00 00 00 2A 02 00 00 80 09 00 00");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The few bytes fit in the pipe's buffer, so the write returns although nothing is reading
    // yet.
    ASSERT_EQ(write(ends[1], archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
    // Without this close the reader would wait for more bytes at the cut instead of meeting the
    // end of the input.
    close(ends[1]);
    {
        auto reader = take(dizarev::ArchiveReader::open(ends[0], "standard input"));
        EXPECT_EQ(take(reader.load<q_UInt8>()), 0x2A);
        // Input that stops inside a header is a malformed element, not the end of the data, and
        // the position is where that element starts.
        const dizarev::Status cut = reader.load<q_UInt8>().status();
        EXPECT_EQ(cut.code(), qarca_elementMalformed);
        EXPECT_EQ(cut.position(), 9);
        EXPECT_EQ(cut.context(), "standard input");
    }
    // The reader is already destroyed here, so close() succeeds only if its destructor left the
    // descriptor open.
    EXPECT_EQ(close(ends[0]), 0) << "the reader closed the caller's descriptor";
}
#endif

}  // namespace

namespace {

// The same values through ArchiveSave and through ArchiveWriter: the same bytes.
TEST_F(ReaderFiles, TheWriterWritesWhatTheArchiveInMemoryHolds) {
    const Sample sample{9, {0.25, 0.5}, qstd_span32{1, 2}};
    const FramedSample framed{-3, {10, {}, std::nullopt}};
    const std::vector<double> large(300000, 0.75);  // beyond the writer's block
    auto archive = take(dizarev::ArchiveSave::create());
    // The list of values must stay the same as the one given to the writer below, since the two
    // outputs are compared byte for byte.
    ASSERT_TRUE(archive.save(true, q_UInt8{171}, qstd_rect32{1, -2, 3, 4}, large, sample, framed, std::optional<float>()));
    {
        auto writer = take(dizarev::ArchiveWriter::open(path));
        EXPECT_EQ(writer.road(), dizarev::ArchiveWriter::Road::whole);
        ASSERT_TRUE(writer.save(true, q_UInt8{171}, qstd_rect32{1, -2, 3, 4}, large, sample, framed,
                                std::optional<float>()));
        // Asked before the commit, the size already counts the magic and everything saved,
        // including the large vector.
        EXPECT_EQ(take(writer.size()), static_cast<int64_t>(take(archive.bytes()).size()));
        ASSERT_TRUE(writer.commit());
        EXPECT_EQ(writer.road(), dizarev::ArchiveWriter::Road::none);
    }
    const auto held = take(archive.bytes());
    EXPECT_EQ(readFile(path), Bytes(held.begin(), held.end()));
    auto reader = take(dizarev::ArchiveReader::open(path));
    EXPECT_EQ(take(reader.load<bool>()), true);
    EXPECT_EQ(take(reader.load<q_UInt8>()), 171);
    (void)take(reader.load<qstd_rect32>());
    EXPECT_EQ(take(reader.load<std::vector<double>>()), large);
    EXPECT_EQ(take(reader.load<Sample>()).weights, sample.weights);
}

TEST_F(ReaderFiles, AWriterDestroyedWithoutItsCommitLeavesTheOldFile) {
    // The magic alone is a whole archive without elements, and its 4 bytes are easily told from
    // anything the writers below would leave.
    const Bytes old = {0x15, 0xDA, 0xA3, 0xBA};
    writeFile(path, old);
    {
        auto writer = take(dizarev::ArchiveWriter::open(path));
        // 3 << 20 is 3145728 bytes, more than the vector that went beyond the writer's block
        // above, so the old file must survive even a save of that size.
        ASSERT_TRUE(writer.save(std::vector<q_UInt8>(3u << 20, 7)));
    }
    EXPECT_EQ(readFile(path), old);
    // The listing also shows that the destroyed writer left no other file behind in the directory.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
    {
        auto writer = take(dizarev::ArchiveWriter::open(path));
        ASSERT_TRUE(writer.save(q_UInt8{1}));
        writer.abandon();
        // An abandoned writer refuses further saves with a status, and its destruction at the end
        // of the scope must leave the old file alone too.
        EXPECT_EQ(writer.save(q_UInt8{1}).code(), qarca_fileOpenFailed);
    }
    EXPECT_EQ(readFile(path), old);
}

TEST_F(ReaderFiles, AWriterFailureNamesTheFile) {
    // The parent directory does not exist, so the failure comes from open() itself, before any
    // save or commit.
    const std::string missing = dir.path("missing/a.arc");
    const auto opened = dizarev::ArchiveWriter::open(missing);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.status().code(), qarca_fileOpenFailed);
    EXPECT_NE(opened.status().message().find(missing), std::string::npos) << opened.status().message();
}

}  // namespace
