// Failures inside the object load view: the status, cursor and output that
// each failure leaves, row by row.
#include <gtest/gtest.h>

#include "fault_support.hpp"
#include "type_lists.hpp"

namespace {

using namespace testing_support;

// Each test here saves a value, arms one fault, loads the bytes back through a view, and then
// checks the status, how far the cursor moved and what the output holds. Cursor offsets are
// counted from the start of the bytes, so they include the eight-byte element header.
class ObjectLoadFault : public FaultTest {
protected:
    // An element written by the library itself, to be read back under a fault.
    template <class Write>
    static Bytes element(Write write) {
        // The status of the write is not looked at, and saving a float or double makes counted
        // memory copies of its own. Call this before arming a fault, or the save uses it up
        // instead of the load.
        ObjectSave buffer;
        write(&buffer.handle);
        return buffer.bytes();
    }
};

// A failed copy still leaves the cursor behind the field: 8 header bytes plus 4 for the float give
// 12, plus 8 for the double give 16.
TEST_F(ObjectLoadFault, FloatAndDoubleLoadersStopAfterTheirField) {
    const float f = 1.5f;
    const double d = 2.5;
    const Bytes fe = element([&](auto* b) { qarca_archiveObjectSave_byValue_float(b, &f); });
    const Bytes de = element([&](auto* b) { qarca_archiveObjectSave_byValue_double(b, &d); });
    Bytes padded = fe;  // a longer length word is not where a failed load stops
    // Byte 4 is the low byte of the length word, which counts the header too. It goes from 12 to
    // 40, and the resize adds zero bytes so that the view really holds 40. Stopping at 12 then
    // shows that the cursor follows the field and not the length.
    padded[4] = 40;
    padded.resize(40);

    // Reading the header makes no counted copy, so the first copy is that of the payload.
    failNth(qstd_fault_memory_copy, 1);
    qarca_archiveObjectLoad view = viewOver(padded);
    float fo = 0;
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_float(&view, &fo), kInjected);
    EXPECT_EQ(offsetOf(view, padded), 12);

    failNth(qstd_fault_memory_copy, 1);
    view = viewOver(de);
    double dout = 0;
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_double(&view, &dout), kInjected);
    EXPECT_EQ(offsetOf(view, de), 16);

    // The primitives move past the field too.
    failNth(qstd_fault_memory_copy, 1);
    // The view starts at 8, past the header, because the primitive reads a bare double. The cursor
    // ends at 8 + 8 = 16, as it does for the whole element.
    view = viewOver(de, 8);
    EXPECT_STATUS(qarca_archiveObjectLoad_popFront_double(&view, &dout), kInjected);
    EXPECT_EQ(offsetOf(view, de), 16);
    failNth(qstd_fault_memory_copy, 1);
    view = viewOver(fe, 8);
    EXPECT_STATUS(qarca_archiveObjectLoad_popFront_float(&view, &fo), kInjected);
    EXPECT_EQ(offsetOf(view, fe), 12);
}

TEST_F(ObjectLoadFault, GeometricDoublesStoreTheMembersBeforeTheFailingOne) {
    // The members rise by one from left, so member m must be left + m, which the loop below relies
    // on.
    const qstd_rectD rect{1.0, 2.0, 3.0, 4.0};
    const Bytes bytes = element([&](auto* b) { qarca_archiveObjectSave_byValue_qstd_rectD(b, &rect); });
    for (int64_t failing = 1; failing <= 4; ++failing) {
        failNth(qstd_fault_memory_copy, failing);
        qarca_archiveObjectLoad view = viewOver(bytes);
        // The loader writes into a plain array so that the members can be checked by index. No
        // member of rect is -1, so a -1 afterwards means the member was not written.
        double out[4] = {-1, -1, -1, -1};
        qstd_rectD* target = reinterpret_cast<qstd_rectD*>(out);
        EXPECT_STATUS(qarca_archiveObjectLoad_byValue_qstd_rectD(&view, target), kInjected);
        // The failing member counts as consumed. With failing = 3 the cursor is at 8 + 24 = 32,
        // though only two members were stored.
        EXPECT_EQ(offsetOf(view, bytes), 8 + 8 * failing);
        for (int64_t m = 0; m < 4; ++m) {
            // The failing member itself, m == failing - 1, is checked by neither branch, so its
            // value is left open. With failing = 2, member 0 must be 1.0 and members 2 and 3 must
            // still be -1.
            if (m < failing - 1) {
                EXPECT_EQ(out[m], rect.left + static_cast<double>(m));
            }
            if (m >= failing) {
                EXPECT_EQ(out[m], -1);  // later members untouched
            }
        }
    }
    const qstd_pairD pair{5.0, 6.0};
    const Bytes pb = element([&](auto* b) { qarca_archiveObjectSave_byValue_qstd_pairD(b, &pair); });
    failNth(qstd_fault_memory_copy, 2);
    qarca_archiveObjectLoad view = viewOver(pb);
    qstd_pairD out{-1, -1};
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_qstd_pairD(&view, &out), kInjected);
    EXPECT_EQ(out.first, 5.0);
    EXPECT_EQ(offsetOf(view, pb), 24);
}

// Resize and begin-address failures of each vector loader, at the vector's
// own service operations (qstd_vector8_resize, qstd_vector8_getBegin, ...).
template <class Kind>
class VectorLoadFault : public FaultTest {};
TYPED_TEST_SUITE(VectorLoadFault, VectorElementKinds, ElementName);

TYPED_TEST(VectorLoadFault, ResizeAndBeginFailuresStopAtTheCount) {
    using Owner = TestVector<typename TypeParam::Value>;
    using Api = ElementApi<TypeParam>;
    // The operation differs with the element kind, so it is looked up by a name built from the
    // kind's own.
    const qstd_faultOperation resize = faultOperationNamed(std::string(Api::name) + "_resize");
    const qstd_faultOperation begin = faultOperationNamed(std::string(Api::name) + "_getBegin");
    // qstd_faultAny matches every operation. Going on with it would fail some other call than the
    // one meant, so the test stops here.
    ASSERT_NE(resize, qstd_faultAny);
    ASSERT_NE(begin, qstd_faultAny);
    Owner source;
    source.assign(std::vector<typename Owner::Element>(5));
    Bytes bytes;
    {
        ObjectSave buffer;
        Api::objectSave(&buffer.handle, &source.handle);
        bytes = buffer.bytes();
    }
    {
        Owner out;
        // Two elements differ from both an empty vector and the five in the source, so a size of 2
        // afterwards can only be the old one.
        out.assign(std::vector<typename Owner::Element>(2));
        // The fixture is a dependent base in a typed test, so its members are found only through
        // this.
        this->failNth(resize, 1);
        qarca_archiveObjectLoad view = viewOver(bytes);
        EXPECT_STATUS(Api::objectLoad(&view, &out.handle), kInjected);
        // The cursor is past the 8 header bytes and the 4-byte count, which is read before the
        // resize.
        EXPECT_EQ(offsetOf(view, bytes), 12);
        EXPECT_EQ(out.values().size(), 2u);  // the failed resize changed nothing
    }
    qstd_fault_reset();
    {
        Owner out;
        this->failNth(begin, 1);
        qarca_archiveObjectLoad view = viewOver(bytes);
        EXPECT_STATUS(Api::objectLoad(&view, &out.handle), kInjected);
        EXPECT_EQ(offsetOf(view, bytes), 12);
        qstd_fault_reset();
        EXPECT_EQ(out.values().size(), 5u);  // resized, none read
    }
    // An empty vector returns the status of its begin query.
    qstd_fault_reset();
    Owner empty, out;
    ObjectSave buffer;
    Api::objectSave(&buffer.handle, &empty.handle);
    const Bytes emptyBytes = buffer.bytes();
    // With a count of 0 there is no element copy after the begin query, which makes it the last
    // call of the load.
    this->succeedNth(begin, 1);
    qarca_archiveObjectLoad view = viewOver(emptyBytes);
    EXPECT_STATUS(Api::objectLoad(&view, &out.handle), kPositive);
    EXPECT_EQ(offsetOf(view, emptyBytes), 12);
}

TEST_F(ObjectLoadFault, VectordElementCopyFailureLeavesTheElementsBefore) {
    VectorD source({1.0, 2.0, 3.0, 4.0});
    const Bytes bytes = element([&](auto* b) { qarca_archiveObjectSave_byValue_qstd_vectord(b, &source.handle); });
    VectorD out({9.0});
    // Elements 0 and 1 are stored and the third copy fails, with the cursor already past that
    // element: 12 + 24 = 36. The vector keeps its new size of 4, and the value of element 2 is
    // left open.
    failNth(qstd_fault_memory_copy, 3);
    qarca_archiveObjectLoad view = viewOver(bytes);
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_qstd_vectord(&view, &out.handle), kInjected);
    EXPECT_EQ(offsetOf(view, bytes), 12 + 3 * 8);
    qstd_fault_reset();
    const auto values = out.values();
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 2.0);
    EXPECT_EQ(values[3], 0.0);  // as the resize left it
}

TEST_F(ObjectLoadFault, ByteArrayCopyFailureLeavesTheCursor) {
    const Bytes bytes = hex("01 02 03");
    q_UInt8 out[3] = {};
    // The three bytes are taken by a single copy, and here the cursor moves only after it
    // succeeds. This differs from the scalar loaders, which move past a field even when its copy
    // fails.
    failNth(qstd_fault_memory_copy, 1);
    qarca_archiveObjectLoad view = viewOver(bytes);
    EXPECT_STATUS(qarca_archiveObjectLoad_popFront_q_UInt8ArrayNoSize_(&view, out, 3), kInjected);
    EXPECT_EQ(offsetOf(view, bytes), 0);
    // The same view is used again without a new start, so the second call reads from offset 0. A
    // positive status counts as success and the cursor moves on.
    succeedNth(qstd_fault_memory_copy, 1);
    EXPECT_STATUS(qarca_archiveObjectLoad_popFront_q_UInt8ArrayNoSize_(&view, out, 3), kPositive);
    EXPECT_EQ(offsetOf(view, bytes), 3);
    EXPECT_EQ(out[2], 3);
}

// Positive statuses: the copy's from float and double, the last member's
// from the geometric loaders, the last element's from a vector.
TEST_F(ObjectLoadFault, PositiveStatusesOfTheLastCopyArePassedOn) {
    const qstd_pairD pair{1.0, 2.0};
    const Bytes pb = element([&](auto* b) { qarca_archiveObjectSave_byValue_qstd_pairD(b, &pair); });
    qstd_pairD out{};
    // A positive status from the first member's copy is replaced by the second's 0, so only nth =
    // 2 reaches the caller. The cursor ends at 24 both times.
    for (const auto& [nth, expected] : {std::pair{1, 0}, {2, kPositive}}) {
        succeedNth(qstd_fault_memory_copy, nth);
        qarca_archiveObjectLoad view = viewOver(pb);
        EXPECT_STATUS(qarca_archiveObjectLoad_byValue_qstd_pairD(&view, &out), expected) << nth;
        EXPECT_EQ(offsetOf(view, pb), 24);
    }
    VectorD source({1.0, 2.0});
    const Bytes vb = element([&](auto* b) { qarca_archiveObjectSave_byValue_qstd_vectord(b, &source.handle); });
    VectorD vout;
    // Neither the header nor the count uses a counted copy, so the second copy is that of the last
    // of the two elements.
    succeedNth(qstd_fault_memory_copy, 2);
    qarca_archiveObjectLoad view = viewOver(vb);
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_qstd_vectord(&view, &vout.handle), kPositive);
    const double d = 1.0;
    const Bytes db = element([&](auto* b) { qarca_archiveObjectSave_byValue_double(b, &d); });
    succeedNth(qstd_fault_memory_copy, 1);
    view = viewOver(db);
    double dout = 0;
    EXPECT_STATUS(qarca_archiveObjectLoad_byValue_double(&view, &dout), kPositive);
    // The copy is carried out even though its status is positive, so the value arrives.
    EXPECT_EQ(dout, 1.0);
}

}  // namespace
