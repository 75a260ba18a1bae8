// Archive files written element by element: the bytes are those of the
// archive in memory whatever crosses the writer's block; the file changes
// only at the commit, and abandon, a destruct or a failure leave the old
// file as it was; the road told at the open is the one taken; a file-size
// limit is met before it is passed; two writers to one path each replace it
// whole, the last commit's archive standing.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cfloat>
#include <filesystem>
#include <thread>

#include "file_support.hpp"

namespace {

using namespace testing_support;

// The writer, destructed once.
struct Writer {
    // The handle is a plain C struct with no lifetime of its own, so this wrapper pairs one
    // construct with one destruct. Tests still pass the handle itself to the calls that have no
    // wrapper here.
    qarca_archiveFileSave handle;
    Writer() { EXPECT_STATUS(qarca_archiveFileSave_construct(&handle), 0); }
    ~Writer() { qarca_archiveFileSave_destruct(&handle); }
    // A copy would hold the same handle's contents and destruct them a second time, so a Writer
    // stays where it was built.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // The UTF-16 string is a temporary that dies at the end of this statement, so its pointer is
    // good for the length of the open call and no longer.
    int32_t open(const std::string& path) { return qarca_archiveFileSave_openFilename(&handle, utf16(path).c_str()); }
    int32_t append(ObjectSave& object) { return qarca_archiveFileSave_appendObject(&handle, &object.handle); }
    // The API counts in int32_t, so the cast needs fewer than 2^31 bytes. The largest element
    // passed through here is 3 MiB and 15 bytes.
    int32_t appendElements(const Bytes& bytes) {
        return qarca_archiveFileSave_appendElements(&handle, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // Hands the road back as a value and drops the getter's status. The local starts at -2, so a
    // getter that stored nothing would show up as -2 and not as an uninitialised number.
    int32_t road() const {
        int32_t road = -2;
        qarca_archiveFileSave_getRoad(&handle, &road);
        return road;
    }
};

// One value of every tagged type, and each saved into an archive in memory
// and through a writer by the by-value save of its suffix.
struct Values {
    // Each member is named after its API suffix with an underscore added, because SAVE_BOTH pastes
    // `suffix##_` to find the value. A tagged type added to the list needs a member named the same
    // way or the macro does not compile.
    q_UInt8 q_UInt8_ = 0xA5;
    q_Int16 q_Int16_ = -12345;
    q_UInt16 q_UInt16_ = 54321;
    q_UInt32 q_UInt32_ = 0xDEADBEEFu;
    float float_ = -1.5f;
    double double_ = 6.02214076e23;
    q_Bool q_Bool_ = 1;
    // The rect holds both int32 limits and a negative, the rectD below it DBL_MAX and -DBL_MIN, so
    // a field narrowed or converted on one of the two ways to the bytes would differ.
    qstd_rect32 qstd_rect32_{-1, 2, INT32_MIN, INT32_MAX};
    qstd_pair32 qstd_pair32_{7, -8};
    qstd_span32 qstd_span32_{9, 10};
    qstd_rectD qstd_rectD_{0.5, -0.25, DBL_MAX, -DBL_MIN};
    qstd_pairD qstd_pairD_{3.25, -4.5};
    Vector8 vector8{Bytes{1, 2, 3, 250}};
    Vector32s vector32s{{-1, INT32_MAX, 0}};
    VectorD vectord{{1.0 / 3, -0.0}};
    VectorChar32 vectorChar32{{U'a', U'\u00e9', U'\U0001F600'}};
    // These references let the macro's `&suffix##_` reach the C handle inside each owning vector.
    // They are bound to this object's own owners, which are declared before them.
    const qstd_vector8& qstd_vector8_ = vector8.handle;
    const qstd_vector32s& qstd_vector32s_ = vector32s.handle;
    const qstd_vectord& qstd_vectord_ = vectord.handle;
    const qstd_vectorChar32& qstd_vectorChar32_ = vectorChar32.handle;

    // Feeds both sides the same values in the same order, 16 elements a call. A failed ASSERT
    // returns from this function only, so the calling test goes on unless it checks for itself.
    void saveEach(ArchiveSave& archive, Writer& writer) const {
#define SAVE_BOTH(suffix, tag)                                                                 \
    ASSERT_SUCCEEDS(qarca_archiveSave_byValue_##suffix(&archive.handle, &suffix##_));          \
    ASSERT_STATUS(qarca_archiveFileSave_byValue_##suffix(&writer.handle, &suffix##_), 0);
        QARCA_TAGGED_TYPES(SAVE_BOTH)
#undef SAVE_BOTH
    }
};

// An object of one byte vector element of `payload` bytes.
void fillObject(ObjectSave& object, size_t payload, uint8_t fill) {
    // The element is 12 bytes longer than the payload: 4 of tag, 4 of length and 4 of count. A
    // payload of 100 therefore makes an object of 112 bytes. The function returns void because the
    // ASSERT below leaves by a bare return.
    Vector8 bytes{Bytes(payload, fill)};
    ASSERT_SUCCEEDS(qarca_archiveObjectSave_byValue_qstd_vector8(&object.handle, &bytes.handle));
}

// An archive of an object's elements.
Bytes withMagic(const Bytes& elements) {
    // The four bytes every archive here starts with. The object's bytes follow unchanged, since an
    // appended object is written as its elements with nothing around them.
    Bytes out = hex("15 DA A3 BA");
    out.insert(out.end(), elements.begin(), elements.end());
    return out;
}

// The elements a reader takes once opened (with the open's status): how
// many, or -1 when it does not end cleanly. It is destructed after.
int takeAll(qarca_archiveFileLoad& reader, int32_t status) {
    // The loop counts pops until the status is no longer 0, then asks why it stopped. Forty
    // elements give forty zeros and then qarca_endOfData, so 40. A failed open skips the loop and
    // gives -1, which keeps it apart from an archive of no elements, which gives 0.
    int count = 0;
    while (status == 0) {
        qarca_archiveObjectLoad element;
        status = qarca_archiveFileLoad_popFrontArchiveObjectLoad(&reader, &element, nullptr);
        if (status == 0) ++count;
    }
    qarca_archiveFileLoad_destruct(&reader);
    return status == qarca_endOfData ? count : -1;
}

int elementsIn(const std::string& path) {
    qarca_archiveFileLoad reader;
    qarca_archiveFileLoad_construct(&reader);
    // The reader goes in by reference and the open is an argument, so the open has finished before
    // takeAll starts to pop.
    return takeAll(reader, qarca_archiveFileLoad_openFilename(&reader, utf16(path).c_str()));
}

class FileWriter : public ::testing::Test {
protected:
    // gtest builds a new fixture for every test, so each starts with its own directory, and
    // entries() can be compared with the exact list of files the test expects.
    TempDir dir;
    // A whole archive of one element: the magic, the tag of a q_UInt8 with its top bit set, the
    // length 9 (8 of header and 1 of payload) and the value 2A. Its 13 bytes are shorter than
    // anything the tests write over it, bar the magic alone.
    const Bytes old = hex("15 DA A3 BA 02 00 00 80 09 00 00 00 2A");
};

// ---- bytes ------------------------------------------------------------------

TEST_F(FileWriter, EveryTypeWritesTheBytesOfTheArchiveInMemory) {
    // Drives an in-memory archive and a writer through the same calls, then compares size, bytes
    // and element count. One round adds 402 bytes: 290 from the 16 typed values and 112 from the
    // small object.
    ArchiveSave archive;
    Writer writer;
    ASSERT_STATUS(writer.open(dir.path("a.arc")), 0);
    const Values values;
    ObjectSave small, large;
    fillObject(small, 100, 0x11);
    fillObject(large, (size_t{3} << 20) + 3, 0x22);  // beyond the block: written straight
    Vector8 largeByValue{Bytes((size_t{2} << 20) + 1, 0x44)};
    int elements = 0;
    // Many blocks' worth, each element boundary somewhere else in the block.
    for (int round = 0; round < 3000; ++round) {
        values.saveEach(archive, writer);
        ASSERT_SUCCEEDS(qarca_archiveSave_appendObject(&archive.handle, &small.handle));
        ASSERT_STATUS(writer.append(small), 0);
        // Sixteen tagged types from saveEach and the small object.
        elements += 17;
        // True in rounds 7, 1007 and 2007. In round 7 the writer has taken 3220 bytes (the magic
        // and eight rounds of 402) when the large object arrives, so those must go out ahead of it
        // or the file's order would be wrong.
        if (round % 1000 == 7) {
            ASSERT_SUCCEEDS(qarca_archiveSave_appendObject(&archive.handle, &large.handle));
            ASSERT_STATUS(writer.append(large), 0);
            ASSERT_SUCCEEDS(qarca_archiveSave_byValue_qstd_vector8(&archive.handle, &largeByValue.handle));
            ASSERT_STATUS(qarca_archiveFileSave_byValue_qstd_vector8(&writer.handle, &largeByValue.handle), 0);
            elements += 2;
        }
    }
    int64_t size = 0;
    // Read before the commit on purpose. The 992 rounds after the last large element come to
    // 398784 bytes, less than a block, so the size has to count bytes that are still waiting in
    // the writer.
    qarca_archiveFileSave_getSize(&writer.handle, &size);
    EXPECT_EQ(size, static_cast<int64_t>(archive.bytes().size()));
    ASSERT_STATUS(qarca_archiveFileSave_commit(&writer.handle), 0);
    EXPECT_EQ(readFile(dir.path("a.arc")), archive.bytes());
    EXPECT_EQ(elementsIn(dir.path("a.arc")), elements);
    // The directory holds the one name, so whatever the writer used on its way to the commit is
    // gone.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

// Elements from a caller's bytes go as an object holding them goes: into the
// block, across its end, or (a block or more) straight from the bytes.
TEST_F(FileWriter, ElementsFromBytesAreWrittenAsAnObjectHoldingThem) {
    // Has to equal the writer's own block size, or the payloads below no longer fall on its edges
    // and the test loses its point.
    const size_t block = size_t{1} << 20;
    // Payloads whose elements (12 bytes more) fall short of, meet and pass the block.
    const size_t payloads[] = {0, 100, block - 13, block - 12, block - 11, (size_t{3} << 20) + 3};
    Writer asObjects, asBytes;
    ASSERT_STATUS(asObjects.open(dir.path("objects.arc")), 0);
    ASSERT_STATUS(asBytes.open(dir.path("bytes.arc")), 0);
    // The edges are met with the block filled to different depths. In the first round 128 bytes
    // are in it (4 of magic, then elements of 12 and 112) when the element of one byte less than a
    // block arrives, so that one must cross the end.
    for (int round = 0; round < 3; ++round) {
        for (const size_t payload : payloads) {
            SCOPED_TRACE(payload);
            ObjectSave object;
            // The cast keeps the low byte, so neighbouring payloads carry different fills: 100
            // gives 100, 101 and 102 over the rounds. Bytes taken from the wrong element would not
            // match.
            fillObject(object, payload, static_cast<uint8_t>(payload + round));
            ASSERT_STATUS(asObjects.append(object), 0);
            ASSERT_STATUS(asBytes.appendElements(object.bytes()), 0);
            int64_t objects = 0, bytes = 0;
            // Sizes are compared after each append, so a first difference is reported with the
            // payload that caused it and not only as two unequal files at the end.
            qarca_archiveFileSave_getSize(&asObjects.handle, &objects);
            qarca_archiveFileSave_getSize(&asBytes.handle, &bytes);
            EXPECT_EQ(bytes, objects);
        }
    }
    ASSERT_STATUS(asBytes.appendElements(Bytes()), 0);  // nothing: nothing written
    ASSERT_STATUS(qarca_archiveFileSave_commit(&asObjects.handle), 0);
    ASSERT_STATUS(qarca_archiveFileSave_commit(&asBytes.handle), 0);
    EXPECT_EQ(readFile(dir.path("bytes.arc")), readFile(dir.path("objects.arc")));
    EXPECT_EQ(elementsIn(dir.path("bytes.arc")), 3 * static_cast<int>(std::size(payloads)));
}

// A negative size is refused before anything: the writer stays open and
// serves on; nothing open is refused as for an object.
TEST_F(FileWriter, ElementsOfANegativeSizeAreRefusedWithNothingChanged) {
    Writer writer;
    // The bytes of `old` without the magic, which is why the committed file can be compared with
    // `old` at the end.
    const Bytes element = hex("02 00 00 80 09 00 00 00 2A");
    EXPECT_STATUS(writer.appendElements(element), qarca_fileOpenFailed);
    // With nothing open, a good size gives qarca_fileOpenFailed but a negative one gives
    // qarca_failure. The size is therefore judged before the state of the writer.
    EXPECT_STATUS(qarca_archiveFileSave_appendElements(&writer.handle, element.data(), -1), qarca_failure);
    ASSERT_STATUS(writer.open(dir.path("a.arc")), 0);
    EXPECT_STATUS(qarca_archiveFileSave_appendElements(&writer.handle, element.data(), -1), qarca_failure);
    // A null pointer with the lowest size there is: the refusal must come before the pointer is
    // read or the size is negated or widened.
    EXPECT_STATUS(qarca_archiveFileSave_appendElements(&writer.handle, nullptr, INT32_MIN), qarca_failure);
    int64_t size = 0;
    qarca_archiveFileSave_getSize(&writer.handle, &size);
    // Just the magic, which counts from the open. Neither refused call added to it.
    EXPECT_EQ(size, 4);
    ASSERT_STATUS(writer.appendElements(element), 0);
    ASSERT_STATUS(qarca_archiveFileSave_commit(&writer.handle), 0);
    EXPECT_EQ(readFile(dir.path("a.arc")), old);
}

// The magic comes from the open and not from the first append, so a commit with no elements still
// leaves an archive that reads as empty. A file without it could not give 0 here unless its open
// succeeded.
TEST_F(FileWriter, AnArchiveOfTheMagicAloneIsWritten) {
    Writer writer;
    ASSERT_STATUS(writer.open(dir.path("a.arc")), 0);
    ASSERT_STATUS(qarca_archiveFileSave_commit(&writer.handle), 0);
    EXPECT_EQ(readFile(dir.path("a.arc")), hex("15 DA A3 BA"));
    EXPECT_EQ(elementsIn(dir.path("a.arc")), 0);
}

// ---- commit, abandon, destruct ---------------------------------------------------

enum class Ending { commit, abandon, destruct };
struct EndingRow {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as gtest demands.
    const char* name;
    Ending ending;
    bool existing;  // an old file at the path
};
// FileWriter is already a ::testing::Test, so only the parameter interface is added. Deriving from
// TestWithParam as well would bring in a second Test base.
class FileWriterEndings : public FileWriter, public ::testing::WithParamInterface<EndingRow> {};
INSTANTIATE_TEST_SUITE_P(Endings, FileWriterEndings,
                         ::testing::Values(EndingRow{"commit_over_a_file", Ending::commit, true},
                                           EndingRow{"commit_of_a_new_file", Ending::commit, false},
                                           EndingRow{"abandon_over_a_file", Ending::abandon, true},
                                           EndingRow{"abandon_of_a_new_file", Ending::abandon, false},
                                           EndingRow{"destruct_over_a_file", Ending::destruct, true},
                                           EndingRow{"destruct_of_a_new_file", Ending::destruct, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// Runs each ending with and without an old file. The state of the path is checked twice: while the
// writer is open with its data written, and after the writer is gone.
TEST_P(FileWriterEndings, OnlyACommitChangesThePath) {
    const EndingRow& row = GetParam();
    const std::string path = dir.path("a.arc");
    if (row.existing) writeFile(path, old);
    // Counted after the old file is written and before the writer opens, so the same count after
    // the inner scope means the writer gave back every descriptor it took.
    const size_t descriptors = openDescriptors();
    ObjectSave large;
    // Three blocks' worth, so the element has really left the writer before the ending. A payload
    // that fitted the block would prove little about a path left untouched.
    fillObject(large, size_t{3} << 20, 0x5C);
    ArchiveSave archive;
    ASSERT_SUCCEEDS(qarca_archiveSave_appendObject(&archive.handle, &large.handle));
    {
        // The inner scope ends the writer before the final checks. For the destruct rows that is
        // the ending under test; for the others it shows that a destruct after a commit or an
        // abandon changes nothing more.
        Writer writer;
        ASSERT_STATUS(writer.open(path), 0);
        EXPECT_EQ(writer.road(), qarca_fileRoadWhole);
        ASSERT_STATUS(writer.append(large), 0);
        // Written, not yet committed: the path is as it was (on POSIX a
        // new file is there, empty, as fopen creates it).
        if (row.existing) {
            EXPECT_EQ(readFile(path), old);
        } else {
#ifdef _WIN32
            EXPECT_FALSE(std::filesystem::exists(path));
#else
            EXPECT_TRUE(readFile(path).empty());
#endif
        }
        if (row.ending == Ending::commit) {
            ASSERT_STATUS(qarca_archiveFileSave_commit(&writer.handle), 0);
            // A commit closes the writer whole: no road, and both an append and a second commit
            // are refused as they are on a writer never opened.
            EXPECT_EQ(writer.road(), qarca_fileRoadNone);
            EXPECT_STATUS(writer.append(large), qarca_fileOpenFailed);
            EXPECT_STATUS(qarca_archiveFileSave_commit(&writer.handle), qarca_fileOpenFailed);
        } else if (row.ending == Ending::abandon) {
            ASSERT_STATUS(qarca_archiveFileSave_abandon(&writer.handle), 0);
            EXPECT_STATUS(qarca_archiveFileSave_commit(&writer.handle), qarca_fileOpenFailed);
        }
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    if (row.ending == Ending::commit) {
        EXPECT_EQ(readFile(path), archive.bytes());
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
    } else if (row.existing) {
        EXPECT_EQ(readFile(path), old);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
    } else {
        // On POSIX the open had put an empty file at the path, so an ending without a commit must
        // also take that away again.
        EXPECT_TRUE(dir.entries().empty());
    }
}

// Goes through the refusals of a writer with nothing open, then two opens that fail, and ends with
// the same writer serving normally. A failed open must leave it as closed as before, which the
// append after it checks.
TEST_F(FileWriter, NothingOpenIsRefusedAndAFailedOpenCreatesNothing) {
    Writer writer;
    ObjectSave small;
    fillObject(small, 10, 1);
    EXPECT_EQ(writer.road(), qarca_fileRoadNone);
    EXPECT_STATUS(writer.append(small), qarca_fileOpenFailed);
    q_UInt8 value = 1;
    EXPECT_STATUS(qarca_archiveFileSave_byValue_q_UInt8(&writer.handle, &value), qarca_fileOpenFailed);
    EXPECT_STATUS(qarca_archiveFileSave_commit(&writer.handle), qarca_fileOpenFailed);
    // The parent directory does not exist, and the empty listing below shows that the open did not
    // make it.
    EXPECT_STATUS(writer.open(dir.path("missing/a.arc")), qarca_fileOpenFailed);
    EXPECT_STATUS(writer.open(dir.root()), qarca_fileOpenFailed);  // a directory
    EXPECT_STATUS(writer.append(small), qarca_fileOpenFailed);
    EXPECT_TRUE(dir.entries().empty());
    // Opened anew, the writer serves again.
    ASSERT_STATUS(writer.open(dir.path("a.arc")), 0);
    ASSERT_STATUS(writer.append(small), 0);
    ASSERT_STATUS(qarca_archiveFileSave_commit(&writer.handle), 0);
    EXPECT_EQ(elementsIn(dir.path("a.arc")), 1);
}

TEST_F(FileWriter, OpeningAgainAbandonsWhatWasOpen) {
    const std::string first = dir.path("first.arc"), second = dir.path("second.arc");
    writeFile(first, old);
    Writer writer;
    ObjectSave small;
    fillObject(small, 10, 1);
    ASSERT_STATUS(writer.open(first), 0);
    ASSERT_STATUS(writer.append(small), 0);
    ASSERT_STATUS(writer.open(second), 0);
    ASSERT_STATUS(qarca_archiveFileSave_commit(&writer.handle), 0);
    EXPECT_EQ(readFile(first), old);
    EXPECT_EQ(readFile(second), hex("15 DA A3 BA"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"first.arc", "second.arc"}));
}

// ---- two writers to one path -------------------------------------------------

#ifdef _WIN32
// A writer that creates its file names it only while the name is free: a
// file another put there meanwhile stays, and the commit says it failed.
TEST_F(FileWriter, ANewFileWhoseNameAnotherTookIsNotReplaced) {
    const std::string path = dir.path("a.arc");
    ObjectSave one;
    fillObject(one, 5000, 1);
    Writer writer;
    ASSERT_STATUS(writer.open(path), 0);
    ASSERT_STATUS(writer.append(one), 0);
    // Comes after the open found the name free and before the commit needs it. Any other order
    // would test a plain replace or a plain new file.
    writeFile(path, old);
    EXPECT_STATUS(qarca_archiveFileSave_commit(&writer.handle), qarca_fileWriteIncomplete);
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}
#endif


TEST_F(FileWriter, TheLastCommitStandsWhole) {
    const std::string path = dir.path("a.arc");
    writeFile(path, old);
    ObjectSave one, two;
    // The two contents differ in length and fill, 2 MiB and 13 bytes of element against 5012, so a
    // file mixed from both writers would equal neither.
    fillObject(one, (size_t{2} << 20) + 1, 1);
    fillObject(two, 5000, 2);
    Writer a, b;
    ASSERT_STATUS(a.open(path), 0);
    ASSERT_STATUS(b.open(path), 0);
    ASSERT_STATUS(a.append(one), 0);
    ASSERT_STATUS(b.append(two), 0);
    // The writer opened second commits first. What counts is the order of the commits, not of the
    // opens.
    ASSERT_STATUS(qarca_archiveFileSave_commit(&b.handle), 0);
    EXPECT_EQ(readFile(path), withMagic(two.bytes()));
    // a opened the file that b replaced: its commit replaces b's.
    ASSERT_STATUS(qarca_archiveFileSave_commit(&a.handle), 0);
    EXPECT_EQ(readFile(path), withMagic(one.bytes()));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

TEST_F(FileWriter, WritersInThreadsEachReplaceTheFileWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "threads of one process storing at once may have a rename refused while another opens the file";
#endif
    const std::string path = dir.path("a.arc");
    writeFile(path, old);
    // Sixty commits to one path in all, enough for opens and commits of different threads to
    // overlap.
    constexpr int kThreads = 4, kCommits = 15;
    std::vector<Bytes> contents;
    for (int t = 0; t < kThreads; ++t) {
        ObjectSave object;
        // The four contents differ in size, by steps of 1000 bytes over 1 MiB, and in fill, 1 to
        // 4. A file pieced together from two commits is therefore none of them.
        fillObject(object, (size_t{1} << 20) + 1000 * static_cast<size_t>(t), static_cast<uint8_t>(t + 1));
        contents.push_back(withMagic(object.bytes()));
    }
    // One slot for each thread, written by that thread alone, so no lock is needed. The results
    // are read after the joins, which order them before the checks.
    std::vector<int32_t> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is copied because the loop changes it while the threads run. The rest is taken by
        // reference and outlives them, since they are joined below.
        threads.emplace_back([&, t] {
            ObjectSave object;
            fillObject(object, (size_t{1} << 20) + 1000 * static_cast<size_t>(t), static_cast<uint8_t>(t + 1));
            for (int i = 0; i < kCommits; ++i) {
                qarca_archiveFileSave writer;
                qarca_archiveFileSave_construct(&writer);
                int32_t status = qarca_archiveFileSave_openFilename(&writer, utf16(path).c_str());
                if (status == 0) status = qarca_archiveFileSave_appendObject(&writer, &object.handle);
                if (status == 0) status = qarca_archiveFileSave_commit(&writer);
                // Outside the chain of status checks, so the writer is destructed after a failed
                // open, append or commit too.
                qarca_archiveFileSave_destruct(&writer);
                if (status != 0) ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int32_t failed : failures) EXPECT_EQ(failed, 0);
    const Bytes now = readFile(path);
    // Which thread commits last is not settled, so any of the four contents passes, as long as it
    // is whole.
    EXPECT_NE(std::find(contents.begin(), contents.end(), now), contents.end()) << "the file holds " << now.size()
                                                                                << " bytes of no one commit";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

#ifndef _WIN32

// ---- the roads ----------------------------------------------------------------------

TEST_F(FileWriter, AFileWithAnotherLinkIsWrittenInPlaceAndSaysSo) {
    const std::string path = dir.path("a.arc");
    writeFile(path, old);
    // A second hard link is what rules out replacing the file: a new file under the first name
    // would leave b.arc on the old contents.
    ASSERT_EQ(link(path.c_str(), dir.path("b.arc").c_str()), 0);
    ObjectSave large, small;
    fillObject(large, size_t{3} << 20, 0x66);
    fillObject(small, 10, 0x77);
    {
        Writer writer;
        ASSERT_STATUS(writer.open(path), 0);
        EXPECT_EQ(writer.road(), qarca_fileRoadInPlace);
        EXPECT_TRUE(readFile(path).empty()) << "cut at the open, as fopen's \"wb\" cuts it";
        // The large element goes past the block and takes the buffered magic out with it; the
        // small one then stays in the block. The abandon below finds one of each, written and
        // unwritten.
        ASSERT_STATUS(writer.append(large), 0);
        ASSERT_STATUS(writer.append(small), 0);
        ASSERT_STATUS(qarca_archiveFileSave_abandon(&writer.handle), 0);
    }
    // Abandoned: what had gone out stays (the magic and the large element),
    // the buffer's small element does not; both names hold it.
    EXPECT_EQ(readFile(path), withMagic(large.bytes()));
    EXPECT_EQ(readFile(dir.path("b.arc")), readFile(path));
    {
        Writer writer;
        ASSERT_STATUS(writer.open(path), 0);
        ASSERT_STATUS(writer.append(small), 0);
        ASSERT_STATUS(qarca_archiveFileSave_commit(&writer.handle), 0);
    }
    // Read through the other name: the commit wrote into the shared file. Its 26 bytes also show
    // that the 3 MiB left by the first writer were cut.
    EXPECT_EQ(readFile(dir.path("b.arc")), withMagic(small.bytes()));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.arc", "b.arc"}));
}

TEST_F(FileWriter, APipeIsAStreamThatTheReaderReadsAsItArrives) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    constexpr int kElements = 40;
    int taken = -1;
    // The reader has to run while the writer writes. Forty elements of 100012 bytes are far more
    // than a pipe holds, so without a reader the appends would block for good.
    std::thread reading([&] {
        qarca_archiveFileLoad reader;
        qarca_archiveFileLoad_construct(&reader);
        taken = takeAll(reader, qarca_archiveFileLoad_openFile(&reader, ends[0]));
    });
    {
        Writer writer;
        // Opens the pipe's write end by a name, which is how a writer that takes paths comes to a
        // stream.
        ASSERT_STATUS(qarca_archiveFileSave_openFilenameUtf8(&writer.handle,
                                                             ("/dev/fd/" + std::to_string(ends[1])).c_str()),
                      0);
        EXPECT_EQ(writer.road(), qarca_fileRoadStream);
        ObjectSave object;
        fillObject(object, 100000, 3);
        for (int i = 0; i < kElements; ++i) ASSERT_STATUS(writer.append(object), 0);
        ASSERT_STATUS(qarca_archiveFileSave_commit(&writer.handle), 0);
    }
    // The reader meets its end only when every descriptor of the write end is closed. The writer's
    // is gone with the scope above and this is the other; joining before this close would wait for
    // ever.
    close(ends[1]);
    reading.join();
    close(ends[0]);
    EXPECT_EQ(taken, kElements);
}

TEST_F(FileWriter, DevNullIsAStream) {
    Writer writer;
    ASSERT_STATUS(qarca_archiveFileSave_openFilenameUtf8(&writer.handle, "/dev/null"), 0);
    EXPECT_EQ(writer.road(), qarca_fileRoadStream);
    ObjectSave object;
    // Larger than the block, so bytes go to the device during the append and not only at the
    // commit.
    fillObject(object, size_t{3} << 20, 3);
    ASSERT_STATUS(writer.append(object), 0);
    EXPECT_STATUS(qarca_archiveFileSave_commit(&writer.handle), 0);
}

// ---- the file-size limit ------------------------------------------------------------

TEST_F(FileWriter, AFileSizeLimitIsMetBeforeAnyWritePassesIt) {
    const std::string path = dir.path("a.arc");
    writeFile(path, old);
    ObjectSave object;
    fillObject(object, 300000, 9);
    // Runs in a child process because the limit covers the whole process and, with the hard limit
    // lowered too, could not be raised again without privilege. The tests after this one would
    // then write under it.
    const int32_t status = inChild([&] {
        const rlimit limit{2u << 20, 2u << 20};
        setrlimit(RLIMIT_FSIZE, &limit);  // SIGXFSZ, left as it is, would end the child
        qarca_archiveFileSave writer;
        qarca_archiveFileSave_construct(&writer);
        int32_t result = qarca_archiveFileSave_openFilename(&writer, utf16(path).c_str());
        // Twenty appends would come to about 6 MB. The seventh takes the archive to 2100088 bytes,
        // past the limit of 2097152, and the loop stops at the first status that is not 0,
        // wherever the writer meets the limit.
        for (int i = 0; i < 20 && result == 0; ++i) result = qarca_archiveFileSave_appendObject(&writer, &object.handle);
        if (result == 0) result = qarca_archiveFileSave_commit(&writer);
        qarca_archiveFileSave_destruct(&writer);
        return result;
    });
    // The child lived to return a status, so no write set off the signal, and the old file and the
    // clean directory show the failure was undone like an abandon.
    EXPECT_STATUS(status, qarca_fileWriteIncomplete);
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
}

#endif

}  // namespace
