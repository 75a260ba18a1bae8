// The C++ interface over the failure-injection build: every handle is
// destructed exactly once however it moved, a failing service call inside
// any of its operations reaches the caller as that call's status, with
// nothing left held, and the saves, which hold their own bytes, call no
// service at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cpp_support.hpp"
#include "fault_support.hpp"
#include "file_support.hpp"

namespace {

using namespace testing_support;

// Each owning handle, with the stand-in operations that make and end it.
template <qstd_faultOperation Construct, qstd_faultOperation Destruct>
struct Operations {
    // Reached through inheritance: each HandleKind specialization derives from an Operations, so a
    // typed test reads HandleKind<H>::construct and ::destruct as constants.
    static constexpr qstd_faultOperation construct = Construct;
    static constexpr qstd_faultOperation destruct = Destruct;
};
using Vector8Operations = Operations<qstd_fault_vector8_construct, qstd_fault_vector8_destruct>;
// Declared without a body, so a handle type added to OwningHandles without its own specialization
// fails to compile instead of counting the wrong operation.
template <class H>
struct HandleKind;
template <>
struct HandleKind<dizarev::ByteVector> : Vector8Operations {};
template <>
struct HandleKind<dizarev::Int32Vector> : Operations<qstd_fault_vector32s_construct, qstd_fault_vector32s_destruct> {};
template <>
struct HandleKind<dizarev::Char32Vector>
    : Operations<qstd_fault_vectorChar32_construct, qstd_fault_vectorChar32_destruct> {};
template <>
struct HandleKind<dizarev::DoubleVector> : Operations<qstd_fault_vectord_construct, qstd_fault_vectord_destruct> {};

template <class H>
class Ownership : public FaultTest {};
using OwningHandles = ::testing::Types<dizarev::ByteVector,
                                       dizarev::Int32Vector, dizarev::Char32Vector, dizarev::DoubleVector>;
TYPED_TEST_SUITE(Ownership, OwningHandles);

TYPED_TEST(Ownership, EachHandleIsDestructedOnceHoweverItMoved) {
    using H = TypeParam;
    constexpr qstd_faultOperation destruct = HandleKind<H>::destruct;
    {
        // Two creates give the test exactly two things to destruct; all that follows only moves
        // them between H objects.
        H first = take(H::create());
        H second = take(H::create());
        H moved(std::move(first));
        second = std::move(moved);  // second's own handle goes now
        EXPECT_EQ(qstd_fault_callCount(destruct), 1);
        std::vector<H> handles;
        // The push and the reserve move the element, and the emptied objects they leave behind
        // must add no destruct, so the count stays at 1.
        handles.push_back(std::move(second));
        handles.reserve(8);
        EXPECT_EQ(qstd_fault_callCount(destruct), 1);
    }
    // Checked after the scope has closed. Of the two constructs, one was ended by the move
    // assignment and the other by the vector's element, which makes 2 destructs; first, second and
    // moved were all empty by then.
    EXPECT_EQ(qstd_fault_callCount(HandleKind<H>::construct), 2);
    EXPECT_EQ(qstd_fault_callCount(destruct), 2);
}

TYPED_TEST(Ownership, AFailedCreateLeavesNothingToDestruct) {
    using H = TypeParam;
    // Armed before create, so the very first construct call is the one that fails. The this-> is
    // needed because the base class depends on the type parameter.
    this->failNth(HandleKind<H>::construct, 1, qstd_statusOutOfMemory);
    const auto made = H::create();
    EXPECT_STREQ(made.status().name(), "qstd_statusOutOfMemory");
    EXPECT_EQ(qstd_fault_callCount(HandleKind<H>::destruct), 0);
}

TYPED_TEST(Ownership, DestroyReportsTheDestructOnce) {
    using H = TypeParam;
    {
        H handle = take(H::create());
        // The failure is set on the only destruct call expected. The first destroy returns it and
        // the second returns a default status, because the handle counts as gone even though its
        // destruct failed.
        this->failNth(HandleKind<H>::destruct, 1);
        EXPECT_STATUS(handle.destroy().code(), kInjected);
        EXPECT_EQ(handle.destroy(), dizarev::Status());
    }
    // Counted after the scope so that the handle's destructor is included: a retry there would
    // make this 2.
    EXPECT_EQ(qstd_fault_callCount(HandleKind<H>::destruct), 1);
}

// What the operations below work on, made before the failure is armed.
struct Scene {
    dizarev::ObjectSave buffer;
    dizarev::ArchiveSave archive;  // a vector of int32, then a vector of doubles
    dizarev::ArchiveLoad view;
    dizarev::Int32Vector vector;
    std::string path;  // the archive, stored
};

// One row: the nth call of op fails while act runs, and the status act returns must be that
// failure's.
struct ArrivalCase {
    const char* name;
    qstd_faultOperation op;
    // Counted from the moment of arming. The scene's own setup already stores a file, yet the rows
    // for the store and the load still ask for call 1.
    int64_t nth;
    std::function<dizarev::Status(Scene&)> act;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its
    // raw bytes.
    friend void PrintTo(const ArrivalCase& row, std::ostream* out) { *out << row.name; }
};

const ArrivalCase kArrivals[] = {
    {"buffer to a C buffer: its one growth", qstd_fault_vector8_resize, 1,
     [](Scene& s) {
         // A plain C object with no destructor of its own. The early return is taken only when
         // nothing was constructed; after that, each path must reach the destruct below or the
         // bytes-held check fails.
         qarca_archiveObjectSave object;
         if (const int32_t made = qarca_archiveObjectSave_construct(&object); made < 0) return dizarev::Status(made);
         // Saving into the buffer calls no service, so the armed resize is still unused when
         // appendTo grows the C object.
         dizarev::Status status = s.buffer.save(qstd_pair32{1, 2});
         if (status) status = s.buffer.appendTo(&object);
         qarca_archiveObjectSave_destruct(&object);
         return status;
     }},
    {"archive to a C archive: its one growth", qstd_fault_vector8_resize, 1,
     [](Scene& s) {
         qarca_archiveSave archive;
         if (const int32_t made = qarca_archiveSave_construct(&archive); made < 0) return dizarev::Status(made);
         // Kept in a local so that the C archive is destructed before the status is returned,
         // whether the append failed or not.
         const dizarev::Status status = s.archive.appendTo(&archive);
         qarca_archiveSave_destruct(&archive);
         return status;
     }},
    // A load into a std::vector calls no service (the view copies the bytes
    // itself); one into a stand-in vector calls the vector's.
    {"load into a stand-in vector: its resize", qstd_fault_vector32s_resize, 1,
     [](Scene& s) { return s.view.load<dizarev::Int32Vector>().status(); }},
    {"load into a stand-in vector: the begin query of a later element", qstd_fault_vectord_getBegin, 1,
     [](Scene& s) {
         (void)s.view.next();
         // The call to next has stepped past the int32 element, so this load meets the doubles,
         // and it is the double vector's begin query that fails.
         return s.view.load<dizarev::DoubleVector>().status();
     }},
    {"vector span: the size query", qstd_fault_vector32s_getSize, 1, [](Scene& s) { return s.vector.span().status(); }},
    {"file store: the writer's construct", qstd_fault_vector8_construct, 1,
     [](Scene& s) { return s.archive.store(s.path + ".new"); }},
    {"file store: the writer's block", qstd_fault_vector8_resize, 1,
     [](Scene& s) { return s.archive.store(s.path + ".new"); }},
    {"file load: the byte vector", qstd_fault_vector8_construct, 1,
     [](Scene& s) { return dizarev::loadArchive(s.path).status(); }},
    {"file load: its resize", qstd_fault_vector8_resize, 1,
     [](Scene& s) { return dizarev::loadArchive(s.path).status(); }},
    {"file load: the begin query for verification", qstd_fault_vector8_getBeginConst, 1,
     [](Scene& s) { return dizarev::loadArchive(s.path).status(); }},
    {"file load unverified: the size query", qstd_fault_vector8_getSize, 1,
     [](Scene& s) { return dizarev::loadArchive(s.path, dizarev::unverified).status(); }},
};

class Arrival : public FaultTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(Arrival, AServiceFailureArrivesAsItsStatus) {
    TempDir dir;
    // Taken before anything is made, to be compared once the scene and whatever the operation
    // created are gone.
    const int64_t held = qstd_fault_bytesHeld();
    {
        auto archive = take(dizarev::ArchiveSave::create());
        ASSERT_TRUE(archive.save(std::vector<int32_t>{1, 2}).ok());
        ASSERT_TRUE(archive.save(std::vector<double>{0.5}).ok());
        ASSERT_TRUE(archive.store(dir.path("scene.arc")).ok());
        // Taken while the archive is still a local. The next statement moves the archive into the
        // scene, and the load rows read through this view after that move.
        auto view = take(dizarev::ArchiveLoad::over(archive));
        Scene scene{take(dizarev::ObjectSave::create()), std::move(archive), view,
                    take(dizarev::Int32Vector::from(std::vector<int32_t>{3})), dir.path("scene.arc")};

        // Armed last, so no call made while building the scene can use up the failure.
        failNth(GetParam().op, GetParam().nth, qstd_statusOutOfMemory);
        const dizarev::Status status = GetParam().act(scene);
        // Without this and the next check, a row whose operation never made the named call could
        // not be told from one that failed for another reason.
        EXPECT_TRUE(qstd_fault_fired());
        EXPECT_EQ(qstd_fault_firedOperation(), GetParam().op);
        EXPECT_STREQ(status.name(), "qstd_statusOutOfMemory");
        // Disarmed before the scope closes, so the scene's destructors run with no failure
        // pending.
        qstd_fault_reset();
    }
    EXPECT_EQ(qstd_fault_bytesHeld(), held);
}

INSTANTIATE_TEST_SUITE_P(Operations, Arrival, ::testing::ValuesIn(kArrivals), RowName{});

// A positive status of the step a C function returns is kept in the result.
class PositiveStatus : public FaultTest {};

// A positive status is a success with a code: ok() holds and code() returns the number unchanged,
// while name() gives plain "success".
TEST_F(PositiveStatus, IsKeptAsASuccess) {
    succeedNth(qstd_fault_vector8_construct, 1);
    const auto vector = dizarev::ByteVector::create();
    EXPECT_TRUE(vector.ok());
    EXPECT_STATUS(vector.status().code(), kPositive);
    EXPECT_STREQ(vector.status().name(), "success");
}

// ObjectSave and ArchiveSave hold their bytes themselves: none of their own
// operations reaches a service, so none can fail there.
class SavesInMemory : public FaultTest {};

TEST_F(SavesInMemory, CallNoService) {
    qstd_fault_reset();
    {
        auto buffer = take(dizarev::ObjectSave::create());
        auto archive = take(dizarev::ArchiveSave::create());
        ASSERT_TRUE(buffer.save(qstd_pairD{1, 2}, std::vector<int32_t>{1, 2, 3}, std::string("text")).ok());
        ASSERT_TRUE(buffer.saveField(uint64_t{1} << 40).ok());
        const uint16_t units[] = {1, 2};
        ASSERT_TRUE(buffer.saveField(std::span<const uint16_t>(units)).ok());
        {
            // The inner scope ends the writer before the buffer is used again. The field goes in
            // through the buffer while the element is open, and close is called explicitly so that
            // its status can be checked.
            auto writer = take(buffer.beginElement(200));
            ASSERT_TRUE(buffer.saveField(uint8_t{7}).ok());
            ASSERT_TRUE(writer.close().ok());
        }
        ASSERT_TRUE(archive.save(true, 2.5, std::array<double, 2>{1, 2}).ok());
        ASSERT_TRUE(archive.append(buffer).ok());
        auto copy = take(archive.copy());
        ASSERT_TRUE(copy.assign(archive).ok());
        dizarev::ArchiveSave moved = std::move(copy);
        // Compares sizes only: a copy, assigned from the same archive and then moved, must hold as
        // many bytes as the original.
        EXPECT_EQ(take(moved.bytes()).size(), take(archive.bytes()).size());
        EXPECT_TRUE(moved.destroy().ok());
    }
    // Read after the scope, so the destructors are covered as well as the operations;
    // qstd_faultAny counts calls of every kind.
    EXPECT_EQ(qstd_fault_callCount(qstd_faultAny), 0);
}

}  // namespace
