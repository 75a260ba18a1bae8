// The file store and load when a service call fails or succeeds with a
// positive status: the status is passed on, no file is left open, nothing is
// created, and the view is never set over bytes that are not whole.
#include <gtest/gtest.h>

#include "fault_support.hpp"
#include "file_support.hpp"

namespace {

using namespace testing_support;

class FileFault : public FaultTest {
protected:
    TempDir dir;
    std::u16string path16(const std::string& name) const { return utf16(dir.path(name)); }
};

struct Injection {
    const char* what;
    qstd_faultOperation operation;
    int32_t status;    // injected into the operation's first call
    int32_t expected;  // what the file operation returns
};

std::string nameOf(const ::testing::TestParamInfo<Injection>& info) { return info.param.what; }

void inject(const Injection& injection) {
    if (injection.status < 0)
        qstd_fault_failCall(injection.operation, 1, injection.status);
    else
        qstd_fault_succeedCall(injection.operation, 1, injection.status);
}

// ---- store -----------------------------------------------------------------

class FileFaultStore : public FileFault, public ::testing::WithParamInterface<Injection> {};

// The begin and size queries come before the file: a failure of either
// creates nothing. Success returns the size query's status.
INSTANTIATE_TEST_SUITE_P(
    FileCalls, FileFaultStore,
    ::testing::Values(Injection{"begin_fails", qstd_fault_vector8_getBeginConst, kInjected, kInjected},
                      Injection{"size_fails", qstd_fault_vector8_getSize, kInjected, kInjected},
                      Injection{"begin_positive", qstd_fault_vector8_getBeginConst, kPositive, 0},
                      Injection{"size_positive", qstd_fault_vector8_getSize, kPositive, kPositive}),
    nameOf);

TEST_P(FileFaultStore, PassesTheStatusOn) {
    ArchiveSave archive;
    const q_UInt32 value = 5;
    ASSERT_SUCCEEDS(qarca_archiveSave_byValue_q_UInt32(&archive, &value));
    const size_t descriptors = openDescriptors();
    inject(GetParam());
    EXPECT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, path16("a.arc").c_str()), GetParam().expected);
    EXPECT_EQ(qstd_fault_fired(), 1);
    qstd_fault_reset();
    EXPECT_EQ(openDescriptors(), descriptors);
    if (GetParam().expected < 0) {
        EXPECT_TRUE(dir.entries().empty());
    } else {
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.arc"});
        EXPECT_EQ(readFile(dir.path("a.arc")), archive.bytes());
    }
}

// ---- load ------------------------------------------------------------------

class FileFaultLoad : public FileFault, public ::testing::WithParamInterface<Injection> {
protected:
    const Bytes archive = hex("15 DA A3 BA 02 00 00 80 09 00 00 00 2A");
};

// A failed vector call returns its status with the view unchanged; the
// load's own success is 0 whatever the vector's calls returned.
INSTANTIATE_TEST_SUITE_P(
    FileCalls, FileFaultLoad,
    ::testing::Values(Injection{"resize_fails", qstd_fault_vector8_resize, kInjected, kInjected},
                      Injection{"begin_fails", qstd_fault_vector8_getBegin, kInjected, kInjected},
                      Injection{"resize_positive", qstd_fault_vector8_resize, kPositive, 0},
                      Injection{"begin_positive", qstd_fault_vector8_getBegin, kPositive, 0}),
    nameOf);

TEST_P(FileFaultLoad, PassesTheStatusOnAndClosesTheFile) {
    writeFile(dir.path("a.arc"), archive);
    Vector8 bytes{Bytes{9, 8, 7}};
    qarca_archiveLoad view = sentinelView();
    const size_t descriptors = openDescriptors();
    inject(GetParam());
    EXPECT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes.handle, path16("a.arc").c_str()), GetParam().expected);
    EXPECT_EQ(qstd_fault_fired(), 1);
    qstd_fault_reset();
    EXPECT_EQ(openDescriptors(), descriptors);
    if (GetParam().expected < 0) {
        EXPECT_TRUE(sameView(view, sentinelView()));
    } else {
        EXPECT_EQ(bytes.bytes(), archive);
        EXPECT_EQ(view.begin, qstd_vector8_data_inline(&bytes.handle) + 4);
    }
    // A failed resize changes nothing; after a failed begin query the vector
    // has the file's size but not its bytes.
    if (GetParam().operation == qstd_fault_vector8_resize && GetParam().expected < 0) {
        EXPECT_EQ(bytes.bytes(), (Bytes{9, 8, 7}));
    }
}

TEST_F(FileFault, ALoadThatCannotHaveTheStorageFailsAndClosesTheFile) {
    writeFile(dir.path("big.arc"), Bytes(4096, 0x15));
    Vector8 bytes;
    qarca_archiveLoad view = sentinelView();
    const size_t descriptors = openDescriptors();
    qstd_fault_setByteBudget(qstd_fault_bytesHeld() + 100);
    EXPECT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes.handle, path16("big.arc").c_str()),
                  qstd_statusOutOfMemory);
    qstd_fault_reset();
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(sameView(view, sentinelView()));
    EXPECT_TRUE(bytes.bytes().empty());
}

// The store makes exactly its two queries of the archive; the load exactly
// its resize and begin query.
TEST_F(FileFault, EachOperationMakesOnlyItsOwnServiceCalls) {
    ArchiveSave archive;
    qstd_fault_reset();
    ASSERT_STATUS(qarca_archiveSave_storeFilename(&archive.handle, path16("a.arc").c_str()), 0);
    EXPECT_EQ(qstd_fault_callCount(qstd_faultAny), 2);
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_getBeginConst), 1);
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_getSize), 1);

    Vector8 bytes;
    qarca_archiveLoad view;
    qstd_fault_reset();
    ASSERT_STATUS(qarca_archiveLoad_loadFilename(&view, &bytes.handle, path16("a.arc").c_str()), 0);
    EXPECT_EQ(qstd_fault_callCount(qstd_faultAny), 2);
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_resize), 1);
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_getBegin), 1);
}

}  // namespace
