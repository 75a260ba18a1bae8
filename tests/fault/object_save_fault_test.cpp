// Failures of the services inside the object save buffer: statuses passed on
// unchanged, and exactly the bytes that were appended before the failure.
#include <gtest/gtest.h>

#include "fault_support.hpp"

namespace {

using namespace testing_support;

// Adds nothing to FaultTest but a suite name. The tests in the second unnamed namespace below use
// it too, since both blocks are one namespace within a source file.
class ObjectSaveFault : public FaultTest {};

// A q_UInt16 element takes: size query, 8 header pushes, 2 payload pushes,
// begin query, size query. Failing each in turn leaves what came before.
TEST_F(ObjectSaveFault, ByValueSaveKeepsWhatItAppendedBeforeTheFailure) {
    // The second word is the element's length with its header, 8 + 2 = 10 or 0x0A. It is pushed as
    // 0 and filled in last, so an element cut short looks like the start of unframed.
    const Bytes whole = hex("04 00 00 80 0A 00 00 00 34 12");
    const Bytes unframed = hex("04 00 00 80 00 00 00 00 34 12");
    const q_UInt16 value = 0x1234;
    // The calls add up to 1 + 8 + 2 + 1 + 1 = 13, and each pass fails one of them on a new buffer.
    for (int64_t n = 1; n <= 13; ++n) {
        ObjectSave buffer;
        failNth(qstd_faultAny, n);
        const int32_t status = qarca_archiveObjectSave_byValue_q_UInt16(&buffer, &value);
        const Bytes bytes = buffer.bytes();
        ASSERT_TRUE(qstd_fault_fired()) << n;
        EXPECT_STATUS(status, kInjected) << n;
        if (n == 1) {
            EXPECT_EQ(qstd_fault_firedOperation(), qstd_fault_vector8_getSize);
            EXPECT_TRUE(bytes.empty());
        } else if (n <= 11) {  // a push: the bytes before it stay, the length word is 0
            // Call n is push number n - 1, so n - 2 bytes were appended before it: none for n = 2,
            // and nine for n = 11, the last payload byte's push.
            EXPECT_EQ(qstd_fault_firedOperation(), qstd_fault_vector8_pushBack);
            EXPECT_EQ(bytes, Bytes(unframed.begin(), unframed.begin() + (n - 2))) << n;
        } else {  // begin or final size query: the whole element, length word still 0
            // The length is written only after both closing queries have succeeded, so failing
            // either one leaves the 0 in place.
            EXPECT_EQ(bytes, unframed) << n;
        }
        qstd_fault_reset();
    }
    ObjectSave buffer;
    // A fault armed for call 14 never fires, which shows that the 13 above are all the calls there
    // are.
    failNth(qstd_faultAny, 14);
    EXPECT_STATUS(qarca_archiveObjectSave_byValue_q_UInt16(&buffer, &value), 0);
    EXPECT_FALSE(qstd_fault_fired());
    // The fault is still pending here, so it is cleared before a later service call can meet it.
    qstd_fault_reset();
    EXPECT_EQ(buffer.bytes(), whole);
}

// Success is the status of the last call the operation names, unchanged.
struct PositiveCase {
    const char* name;
    qstd_faultOperation op;
    // Which call of op gets the positive status, counted from the moment the fault is armed.
    int64_t nth;
    bool passedOn;
    // The lambdas capture nothing and so convert to a plain function pointer; each one makes its
    // own input values.
    int32_t (*run)(qarca_archiveObjectSave*);
};

// Rows come mostly in pairs, the last call against an earlier one. A q_UInt32 element makes 8 + 4
// = 12 pushes, yet push 12 is not its result because the closing queries follow. A rectD makes 4 *
// 8 = 32 pushes and has no header, so push 32 is its last call.
const PositiveCase kPositiveCases[] = {
    {"by-value: final size query", qstd_fault_vector8_getSize, 2, true,
     [](qarca_archiveObjectSave* b) { q_UInt32 v = 1; return qarca_archiveObjectSave_byValue_q_UInt32(b, &v); }},
    {"by-value: first size query is not the result", qstd_fault_vector8_getSize, 1, false,
     [](qarca_archiveObjectSave* b) { q_UInt32 v = 1; return qarca_archiveObjectSave_byValue_q_UInt32(b, &v); }},
    {"by-value: a push is not the result", qstd_fault_vector8_pushBack, 12, false,
     [](qarca_archiveObjectSave* b) { q_UInt32 v = 1; return qarca_archiveObjectSave_byValue_q_UInt32(b, &v); }},
    {"header: the eighth push", qstd_fault_vector8_pushBack, 8, true,
     [](qarca_archiveObjectSave* b) { return qarca_archiveObjectSave_writePreamble(b, 1, 9); }},
    {"header: the seventh push is not", qstd_fault_vector8_pushBack, 7, false,
     [](qarca_archiveObjectSave* b) { return qarca_archiveObjectSave_writePreamble(b, 1, 9); }},
    {"uint64: the last push", qstd_fault_vector8_pushBack, 8, true,
     [](qarca_archiveObjectSave* b) { q_UInt64 v = 1; return qarca_archiveObjectSave_pushBack_q_UInt64(b, &v); }},
    {"double: the last push, not the copy", qstd_fault_vector8_pushBack, 8, true,
     [](qarca_archiveObjectSave* b) { double v = 1; return qarca_archiveObjectSave_pushBack_double(b, &v); }},
    {"double: the copy is not", qstd_fault_memory_copy, 1, false,
     [](qarca_archiveObjectSave* b) { double v = 1; return qarca_archiveObjectSave_pushBack_double(b, &v); }},
    {"rectD: the last member's last push", qstd_fault_vector8_pushBack, 32, true,
     [](qarca_archiveObjectSave* b) { qstd_rectD v{}; return qarca_archiveObjectSave_pushBack_qstd_rectD(b, &v); }},
    {"uint8 array: the insertion", qstd_fault_vector8_insert, 1, true,
     [](qarca_archiveObjectSave* b) { q_UInt8 v[2] = {}; return qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(b, v, 2); }},
    {"uint16 array: the begin query", qstd_fault_vector8_getBegin, 1, true,
     [](qarca_archiveObjectSave* b) { q_UInt16 v[2] = {}; return qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(b, v, 2); }},
    {"uint16 array: the resize is not", qstd_fault_vector8_resize, 1, false,
     [](qarca_archiveObjectSave* b) { q_UInt16 v[2] = {}; return qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(b, v, 2); }},
    {"assign: the vector's assign", qstd_fault_vector8_assign, 1, true,
     [](qarca_archiveObjectSave* b) {
         // The fault waits for the first assign, so constructing other does not use it up. The
         // status is kept in st because other must still be destructed before returning.
         qarca_archiveObjectSave other;
         qarca_archiveObjectSave_construct(&other);
         const int32_t st = qarca_archiveObjectSave_assign(b, &other);
         qarca_archiveObjectSave_destruct(&other);
         return st;
     }},
    {"destruct: the vector's destruct", qstd_fault_vector8_destruct, 1, true,
     [](qarca_archiveObjectSave* b) {
         // The caller still owns b after this returns, so it is constructed again and handed back
         // as a usable buffer.
         const int32_t st = qarca_archiveObjectSave_destruct(b);
         qarca_archiveObjectSave_construct(b);
         return st;
     }},
};

class ObjectSavePositive : public FaultTest, public ::testing::WithParamInterface<PositiveCase> {};

TEST_P(ObjectSavePositive, PassesOnOnlyTheLastCallsStatus) {
    ObjectSave buffer;
    // Armed after the buffer exists, so that only the calls made by run are counted.
    succeedNth(GetParam().op, GetParam().nth);
    const int32_t status = GetParam().run(&buffer);
    // Without this a row whose nth is too high would return 0 and pass as "not passed on" without
    // having tested anything.
    ASSERT_TRUE(qstd_fault_fired());
    EXPECT_STATUS(status, GetParam().passedOn ? kPositive : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectSavePositive, ::testing::ValuesIn(kPositiveCases), RowName());

TEST_F(ObjectSaveFault, FloatCopyFailureAppendsNothing) {
    ObjectSave buffer;
    // The float is copied before its first byte is pushed, so a failed copy leaves the buffer
    // empty, and the pairD below can use the same buffer.
    failNth(qstd_fault_memory_copy, 1);
    const float v = 1.5f;
    EXPECT_STATUS(qarca_archiveObjectSave_pushBack_float(&buffer, &v), kInjected);
    EXPECT_TRUE(buffer.bytes().empty());
    // In a pairD, the second member's copy fails after the first member's bytes.
    failNth(qstd_fault_memory_copy, 2);
    const qstd_pairD pair{1.0, 2.0};
    EXPECT_STATUS(qarca_archiveObjectSave_pushBack_qstd_pairD(&buffer, &pair), kInjected);
    // These are the eight bytes of 1.0, low byte first. Nothing of the second member follows them.
    EXPECT_EQ(toHex(buffer.bytes()), "00 00 00 00 00 00 F0 3F");
}

TEST_F(ObjectSaveFault, UInt16ArrayKeepsItsNewSizeWhenTheBeginQueryFails) {
    ObjectSave buffer;
    q_UInt8 lead = 0x11;
    qarca_archiveObjectSave_pushBack_q_UInt8(&buffer, &lead);
    failNth(qstd_fault_vector8_getBegin, 1);
    const q_UInt16 words[3] = {1, 2, 3};
    EXPECT_STATUS(qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(&buffer, words, 3), kInjected);
    // One lead byte plus 3 * 2 for the words makes 7. The resize is not undone when the begin
    // query fails; only the lead byte's value is checked, not those of the six new bytes.
    EXPECT_EQ(buffer.bytes().size(), 7u);
    EXPECT_EQ(buffer.bytes()[0], 0x11);
}

TEST_F(ObjectSaveFault, VectorSourceFailuresStopBeforeThePayload) {
    Vector32s source({1, 2, 3});
    struct {
        qstd_faultOperation op;
        size_t bytesLeft;
    } cases[] = {{qstd_fault_vector32s_getSize, 8}, {qstd_fault_vector32s_getBeginConst, 8}};
    // Both queries on the source come before its element count is pushed, so either failure leaves
    // just the 8 header bytes with a length of 0.
    for (const auto& c : cases) {
        ObjectSave buffer;
        failNth(c.op, 1);
        EXPECT_STATUS(qarca_archiveObjectSave_byValue_qstd_vector32s(&buffer, &source.handle), kInjected);
        EXPECT_EQ(toHex(buffer.bytes()), "42 00 00 80 00 00 00 00");
        EXPECT_EQ(buffer.bytes().size(), c.bytesLeft);
        qstd_fault_reset();
    }
}

TEST_F(ObjectSaveFault, BudgetStopsAVectorMidPayload) {
    std::vector<int32_t> values(1000, 7);
    Vector32s source(values);
    ObjectSave buffer;
    // Measured once the source and the buffer exist, so the budget leaves 1024 more bytes for the
    // save itself. The payload needs 4000, so the buffer cannot grow far enough.
    const int64_t held = qstd_fault_bytesHeld();
    qstd_fault_setByteBudget(held + 1024);
    EXPECT_STATUS(qarca_archiveObjectSave_byValue_qstd_vector32s(&buffer, &source.handle), qstd_statusOutOfMemory);
    const Bytes bytes = buffer.bytes();
    // Guards the 12-byte prefix taken below. That prefix is the header, with its length still 0,
    // and the count 1000, which is 0x3E8 or E8 03 00 00.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_LT(bytes.size(), 12u + 4000u);
    EXPECT_EQ(toHex(Bytes(bytes.begin(), bytes.begin() + 12)), "42 00 00 80 00 00 00 00 E8 03 00 00");
}

TEST_F(ObjectSaveFault, ConstructCopyDestroysItsOutputWhenTheCopyFails) {
    ObjectSave source;
    // A filled source makes the copy need storage of its own, so a block left behind would show in
    // the held bytes.
    std::vector<q_UInt8> payload(300, 1);
    qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&source, payload.data(), 300);
    const int64_t held = qstd_fault_bytesHeld();
    failNth(qstd_fault_vector8_assign, 1);
    // The test does not destruct copy: the first failure leaves it already destroyed, and the
    // second never gets it constructed.
    qarca_archiveObjectSave copy;
    EXPECT_STATUS(qarca_archiveObjectSave_constructCopy(&copy, &source.handle), kInjected);
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_destruct), 0);  // run by the clean-up list, not counted
    EXPECT_EQ(qstd_fault_bytesHeld(), held);
    EXPECT_TRUE(bytesOf(copy.bytes).empty());

    // A construct that fails destroys nothing and returns its status.
    qstd_fault_reset();
    failNth(qstd_fault_vector8_construct, 1);
    EXPECT_STATUS(qarca_archiveObjectSave_constructCopy(&copy, &source.handle), kInjected);
    // The reset cleared the counts, so 0 means that the copy stopped at the construct and never
    // tried to assign.
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_assign), 0);
}

}  // namespace

namespace {

using namespace testing_support;

// closeElement: a failed size or begin query is returned and nothing is
// written; on success the size query's status is the result.
TEST_F(ObjectSaveFault, CloseElementPassesOnItsQueries) {
    const Bytes open = hex("07 00 00 80 00 00 00 00 01");
    for (qstd_faultOperation op : {qstd_fault_vector8_getSize, qstd_fault_vector8_getBegin}) {
        ObjectSave buffer;
        ASSERT_SUCCEEDS(qarca_archiveObjectSave_writePreamble(&buffer, 1, 7));
        const q_UInt8 byte = 1;
        ASSERT_SUCCEEDS(qarca_archiveObjectSave_pushBack_q_UInt8(&buffer, &byte));
        // Armed after the preamble and the payload byte are in, so that the first call counted is
        // one made by closeElement.
        failNth(op, 1);
        EXPECT_STATUS(qarca_archiveObjectSave_closeElement(&buffer, 0), kInjected) << op;
        qstd_fault_reset();
        EXPECT_EQ(buffer.bytes(), open) << op;
    }
    ObjectSave buffer;
    ASSERT_SUCCEEDS(qarca_archiveObjectSave_writePreamble(&buffer, 1, 7));
    succeedNth(qstd_fault_vector8_getSize, 1);
    EXPECT_STATUS(qarca_archiveObjectSave_closeElement(&buffer, 0), kPositive);
    // The same element is closed a second time. This gives the same length, since nothing was
    // appended in between.
    succeedNth(qstd_fault_vector8_getBegin, 1);
    EXPECT_STATUS(qarca_archiveObjectSave_closeElement(&buffer, 0), 0) << "the begin query is not the result";
    qstd_fault_reset();
    // Without a payload the length is that of the header alone, 8.
    EXPECT_EQ(buffer.bytes(), hex("07 00 00 80 08 00 00 00"));
}

}  // namespace
