// Failures while archives are built and set in memory: the archive never
// receives part of an element, and temporaries never outlive the call.
#include <gtest/gtest.h>

#include "fault_support.hpp"

namespace {

using namespace testing_support;

class ArchiveMemoryFault : public FaultTest {};

TEST_F(ArchiveMemoryFault, ByValueSaveAddsNothingWhenAnyCallFails) {
    VectorD values({1.0, 2.0, 3.0});
    // Round n makes the nth call that can fail return an error, so each failure point of the save
    // is tried in turn. The loop has no upper bound: it ends at the first n beyond the number of
    // calls, when nothing fires and the save succeeds.
    for (int64_t n = 1;; ++n) {
        ArchiveSave archive;
        q_UInt32 lead = 5;
        qarca_archiveSave_byValue_q_UInt32(&archive, &lead);
        const Bytes before = archive.bytes();
        // Taken after the first element is saved and before the fault is armed, so any growth
        // comes from the save under test.
        const int64_t held = qstd_fault_bytesHeld();
        failNth(qstd_faultAny, n);
        const int32_t status = qarca_archiveSave_byValue_qstd_vectord(&archive, &values.handle);
        const bool fired = qstd_fault_fired();
        qstd_fault_reset();
        if (!fired) {
            EXPECT_STATUS(status, 0);
            // The three doubles take 24 bytes; the other 12 belong to the element but are not
            // values.
            EXPECT_EQ(archive.bytes().size(), before.size() + 12 + 24);
            // Makes sure that at least 40 failing rounds ran before this one, so the loop cannot
            // pass by injecting almost nothing.
            EXPECT_GT(n, 40);
            break;
        }
        EXPECT_STATUS(status, kInjected) << n;
        EXPECT_EQ(archive.bytes(), before) << n;
        EXPECT_EQ(qstd_fault_bytesHeld(), held) << n;  // the temporary is gone
    }
}

TEST_F(ArchiveMemoryFault, ByValueSavePassesOnTheAppendsStatus) {
    ArchiveSave archive;
    succeedNth(qstd_fault_vector8_append, 1);
    const q_Bool t = 1;
    EXPECT_STATUS(qarca_archiveSave_byValue_q_Bool(&archive, &t), kPositive);
    succeedNth(qstd_fault_vector8_getSize, 2);  // the element's final size query is not the result
    EXPECT_STATUS(qarca_archiveSave_byValue_q_Bool(&archive, &t), 0);
}

TEST_F(ArchiveMemoryFault, ConstructReleasesItsVectorWhenAMagicPushFails) {
    for (int64_t n = 1; n <= 4; ++n) {
        const int64_t held = qstd_fault_bytesHeld();
        failNth(qstd_fault_vector8_pushBack, n);
        // A plain handle, not the wrapper, and never destructed here: a failed construct has
        // already released what it took.
        qarca_archiveSave archive;
        EXPECT_STATUS(qarca_archiveSave_construct(&archive), kInjected);
        EXPECT_EQ(qstd_fault_bytesHeld(), held);
        qstd_fault_reset();
    }
    succeedNth(qstd_fault_vector8_pushBack, 4);
    ArchiveSave archive;  // constructs with the positive status of the fourth push
    qstd_fault_reset();
    qarca_archiveSave other;
    succeedNth(qstd_fault_vector8_pushBack, 4);
    EXPECT_STATUS(qarca_archiveSave_construct(&other), kPositive);
    // A positive status is still a success, so this archive exists and has to be destructed,
    // unlike those in the loop.
    qarca_archiveSave_destruct(&other);
}

TEST_F(ArchiveMemoryFault, ConstructCopyDestroysItsOutputWhenTheCopyFails) {
    ArchiveSave source;
    const int64_t held = qstd_fault_bytesHeld();
    failNth(qstd_fault_vector8_assign, 1);
    qarca_archiveSave copy;
    EXPECT_STATUS(qarca_archiveSave_constructCopy(&copy, &source.handle), kInjected);
    EXPECT_EQ(qstd_fault_bytesHeld(), held);
}

TEST_F(ArchiveMemoryFault, GettersAndSettersPassTheVectorsStatusOn) {
    ArchiveSave archive;
    const uint8_t* first = nullptr;
    int32_t size = 0;
    failNth(qstd_fault_vector8_getBeginConst, 1);
    EXPECT_STATUS(qarca_archiveSave_getBuffer(&archive.handle, &first, &size), kInjected);
    // The start is fetched before the size, and its failure ends the call at once.
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_getSize), 0);
    succeedNth(qstd_fault_vector8_getSize, 1);
    EXPECT_STATUS(qarca_archiveSave_getBuffer(&archive.handle, &first, &size), kPositive);
    failNth(qstd_fault_vector8_getSize, 1);
    EXPECT_STATUS(qarca_archiveSave_getSize(&archive.handle, &size), kInjected);

    qarca_archiveLoad view{nullptr, nullptr};
    failNth(qstd_fault_vector8_getBeginConst, 1);
    EXPECT_STATUS(qarca_archiveLoad_assignFromSave(&view, &archive.handle), kInjected);
    EXPECT_EQ(view.cursor, nullptr);
    // A positive status does not stop the assignment: the cursor is set, while the failure above
    // left it null.
    succeedNth(qstd_fault_vector8_getBeginConst, 1);
    EXPECT_STATUS(qarca_archiveLoad_assignFromSave(&view, &archive.handle), kPositive);
    EXPECT_NE(view.cursor, nullptr);
}

TEST_F(ArchiveMemoryFault, ArchiveLoaderReturnsTheDecodeFailureWithTheElementTaken) {
    ArchiveSave archive;
    const double d = 1.0;
    qarca_archiveSave_byValue_double(&archive, &d);
    qarca_archiveLoad view;
    qarca_archiveLoad_assignFromSave(&view, &archive.handle);
    // Armed only after the save and the assignment, so that the copy that fails is the loader's.
    failNth(qstd_fault_memory_copy, 1);
    double out = 0;
    EXPECT_STATUS(qarca_archiveLoad_byValue_double(&view, &out), kInjected);
    int32_t position = 0;
    qarca_archiveLoad_getPosition(&view, &position);
    // The view has moved past the element although its value could not be decoded: 8 bytes of tag
    // and length plus 8 of the double make 16. Another load would start at the next element and
    // not try this one again.
    EXPECT_EQ(position, 16);
}

}  // namespace
