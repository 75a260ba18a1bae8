// The rectangle modes when the services fail or succeed with positive statuses.
#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "fault_support.hpp"

namespace {

using testing_support::Bytes;
using testing_support::hex;
using testing_support::kInjected;
using testing_support::kPositive;

std::array<int32_t, 4> fieldsOf(const qstd_rect32& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

const qstd_rect32 kRect{1, -2, 0x12345678, INT32_MIN};
const qstd_rect32 kUntouched{-9, -9, -9, -9};
const Bytes kMiniArchive = hex("15 DA A3 BA 21 00 00 80 18 00 00 00 01 00 00 00 FE FF FF FF 78 56 34 12 00 00 00 80");

// One call of a mode, with what it starts from and what it should leave.
struct Pass {
    int32_t mode;
    qstd_rect32 rect;
    Bytes buffer;
    int32_t byteCount = 50;

    explicit Pass(int32_t m)
        : mode(m),
          rect(m == qarca_archiveModeLoad ? kUntouched : kRect),
          buffer(m == qarca_archiveModeLoad ? kMiniArchive : Bytes(40, 0xEE)) {}

    int32_t run() { return qarca_archiveMode_qstd_rect32(&rect, mode, buffer.data(), &byteCount); }
};

class RectModeFault : public testing_support::FaultTest, public testing::WithParamInterface<int32_t> {};

// Fails each service call of the mode in turn, until the mode makes no more.
TEST_P(RectModeFault, EachServiceFailureIsReturnedWithNothingChanged) {
    for (int64_t nth = 1;; ++nth) {
        SCOPED_TRACE(testing::Message() << "failing call " << nth);
        qstd_fault_reset();
        const int64_t held = qstd_fault_bytesHeld();
        failNth(qstd_faultAny, nth);
        Pass pass(GetParam());
        const int32_t status = pass.run();
        if (!qstd_fault_fired()) {
            EXPECT_STATUS(status, 0);
            EXPECT_EQ(pass.byteCount, 78);
            break;
        }
        EXPECT_STATUS(status, kInjected) << "at operation " << qstd_fault_firedOperation();
        EXPECT_EQ(pass.byteCount, 50);
        EXPECT_EQ(fieldsOf(pass.rect), fieldsOf(Pass(GetParam()).rect));
        EXPECT_EQ(pass.buffer, Pass(GetParam()).buffer);
        EXPECT_EQ(qstd_fault_bytesHeld(), held);
    }
}

INSTANTIATE_TEST_SUITE_P(RectModes, RectModeFault,
                         testing::Values(qarca_archiveModeGetSize, qarca_archiveModeStore, qarca_archiveModeLoad));

struct PositiveCase {
    int32_t mode;
    qstd_faultOperation last;  // the call whose status is the mode's
};

class RectModePositiveStatus : public testing_support::FaultTest, public testing::WithParamInterface<PositiveCase> {};

// A positive status is the mode's only when its last call gives it; the
// mode succeeds either way.
TEST_P(RectModePositiveStatus, OnlyTheLastCallsPositiveStatusIsReturned) {
    Pass counted(GetParam().mode);
    ASSERT_STATUS(counted.run(), 0);
    const int64_t calls = qstd_fault_callCount(qstd_faultAny);
    ASSERT_GT(calls, 0);
    for (int64_t nth = 1; nth <= calls; ++nth) {
        SCOPED_TRACE(testing::Message() << "positive call " << nth << " of " << calls);
        succeedNth(qstd_faultAny, nth);
        Pass pass(GetParam().mode);
        EXPECT_STATUS(pass.run(), nth == calls ? kPositive : 0);
        EXPECT_EQ(qstd_fault_fired(), 1);
        if (nth == calls) {
            EXPECT_EQ(qstd_fault_firedOperation(), GetParam().last);
        }
        EXPECT_EQ(pass.byteCount, 78);
    }
}

INSTANTIATE_TEST_SUITE_P(RectModes, RectModePositiveStatus,
                         testing::Values(PositiveCase{qarca_archiveModeGetSize, qstd_fault_vector8_getSize},
                                         PositiveCase{qarca_archiveModeStore, qstd_fault_memory_copy}));

}  // namespace
