// The C++ interface over the failure-injection build: every handle is
// destructed exactly once however it moved, and a failing service call
// inside any of its operations reaches the caller as that call's status,
// with nothing left held.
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
    static constexpr qstd_faultOperation construct = Construct;
    static constexpr qstd_faultOperation destruct = Destruct;
};
using Vector8Operations = Operations<qstd_fault_vector8_construct, qstd_fault_vector8_destruct>;
template <class H>
struct HandleKind;
template <>
struct HandleKind<dizarev::ObjectSave> : Vector8Operations {};
template <>
struct HandleKind<dizarev::ArchiveSave> : Vector8Operations {};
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
using OwningHandles = ::testing::Types<dizarev::ObjectSave, dizarev::ArchiveSave, dizarev::ByteVector,
                                       dizarev::Int32Vector, dizarev::Char32Vector, dizarev::DoubleVector>;
TYPED_TEST_SUITE(Ownership, OwningHandles);

TYPED_TEST(Ownership, EachHandleIsDestructedOnceHoweverItMoved) {
    using H = TypeParam;
    constexpr qstd_faultOperation destruct = HandleKind<H>::destruct;
    {
        H first = take(H::create());
        H second = take(H::create());
        H moved(std::move(first));
        second = std::move(moved);  // second's own handle goes now
        EXPECT_EQ(qstd_fault_callCount(destruct), 1);
        std::vector<H> handles;
        handles.push_back(std::move(second));
        handles.reserve(8);
        EXPECT_EQ(qstd_fault_callCount(destruct), 1);
    }
    EXPECT_EQ(qstd_fault_callCount(HandleKind<H>::construct), 2);
    EXPECT_EQ(qstd_fault_callCount(destruct), 2);
}

TYPED_TEST(Ownership, AFailedCreateLeavesNothingToDestruct) {
    using H = TypeParam;
    this->failNth(HandleKind<H>::construct, 1, qstd_statusOutOfMemory);
    const auto made = H::create();
    EXPECT_STREQ(made.status().name(), "qstd_statusOutOfMemory");
    EXPECT_EQ(qstd_fault_callCount(HandleKind<H>::destruct), 0);
}

TYPED_TEST(Ownership, DestroyReportsTheDestructOnce) {
    using H = TypeParam;
    {
        H handle = take(H::create());
        this->failNth(HandleKind<H>::destruct, 1);
        EXPECT_STATUS(handle.destroy().code(), kInjected);
        EXPECT_EQ(handle.destroy(), dizarev::Status());
    }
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

struct ArrivalCase {
    const char* name;
    qstd_faultOperation op;
    int64_t nth;
    std::function<dizarev::Status(Scene&)> act;
    friend void PrintTo(const ArrivalCase& row, std::ostream* out) { *out << row.name; }
};

const ArrivalCase kArrivals[] = {
    {"buffer create", qstd_fault_vector8_construct, 1, [](Scene&) { return dizarev::ObjectSave::create().status(); }},
    {"archive create: a magic push", qstd_fault_vector8_pushBack, 3,
     [](Scene&) { return dizarev::ArchiveSave::create().status(); }},
    {"buffer copy", qstd_fault_vector8_assign, 1, [](Scene& s) { return s.buffer.copy().status(); }},
    {"archive copy", qstd_fault_vector8_assign, 1, [](Scene& s) { return s.archive.copy().status(); }},
    {"element from a std::vector: the archive's one growth", qstd_fault_vector8_resize, 1,
     [](Scene& s) { return s.archive.save(std::vector<int32_t>{1, 2}); }},
    {"element from a std::span: the archive's begin query", qstd_fault_vector8_getBegin, 1,
     [](Scene& s) {
         const double values[] = {1.0};
         return s.archive.save(std::span<const double>(values));
     }},
    {"double element: the copy", qstd_fault_memory_copy, 1, [](Scene& s) { return s.archive.save(2.0); }},
    {"raw field: the second push", qstd_fault_vector8_pushBack, 2,
     [](Scene& s) { return s.buffer.saveField(uint16_t{1}); }},
    // A load into a std::vector calls no service (the view copies the bytes
    // itself); one into a stand-in vector calls the vector's.
    {"load into a stand-in vector: its resize", qstd_fault_vector32s_resize, 1,
     [](Scene& s) { return s.view.load<dizarev::Int32Vector>().status(); }},
    {"load into a stand-in vector: the begin query of a later element", qstd_fault_vectord_getBegin, 1,
     [](Scene& s) {
         (void)s.view.next();
         return s.view.load<dizarev::DoubleVector>().status();
     }},
    {"element writer: the size query", qstd_fault_vector8_getSize, 1,
     [](Scene& s) { return s.buffer.beginElement(5).status(); }},
    {"element writer: the header", qstd_fault_vector8_pushBack, 4,
     [](Scene& s) { return s.buffer.beginElement(5).status(); }},
    {"element writer close: closeElement's size query", qstd_fault_vector8_getSize, 2,
     [](Scene& s) {
         auto writer = s.buffer.beginElement(5);
         return writer.ok() ? writer->close() : writer.status();
     }},
    {"buffer bytes", qstd_fault_vector8_getBeginEndConst, 1, [](Scene& s) { return s.buffer.bytes().status(); }},
    {"view over a save archive: its size", qstd_fault_vector8_getSize, 1,
     [](Scene& s) { return dizarev::ArchiveLoad::over(s.archive).status(); }},
    {"vector span: the size query", qstd_fault_vector32s_getSize, 1, [](Scene& s) { return s.vector.span().status(); }},
    {"file store: the size query", qstd_fault_vector8_getSize, 1,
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
    const int64_t held = qstd_fault_bytesHeld();
    {
        auto archive = take(dizarev::ArchiveSave::create());
        ASSERT_TRUE(archive.save(std::vector<int32_t>{1, 2}).ok());
        ASSERT_TRUE(archive.save(std::vector<double>{0.5}).ok());
        ASSERT_TRUE(archive.store(dir.path("scene.arc")).ok());
        auto view = take(dizarev::ArchiveLoad::over(archive));
        Scene scene{take(dizarev::ObjectSave::create()), std::move(archive), view,
                    take(dizarev::Int32Vector::from(std::vector<int32_t>{3})), dir.path("scene.arc")};

        failNth(GetParam().op, GetParam().nth, qstd_statusOutOfMemory);
        const dizarev::Status status = GetParam().act(scene);
        EXPECT_TRUE(qstd_fault_fired());
        EXPECT_EQ(qstd_fault_firedOperation(), GetParam().op);
        EXPECT_STREQ(status.name(), "qstd_statusOutOfMemory");
        qstd_fault_reset();
    }
    EXPECT_EQ(qstd_fault_bytesHeld(), held);
}

INSTANTIATE_TEST_SUITE_P(Operations, Arrival, ::testing::ValuesIn(kArrivals), RowName{});

// A positive status of the step a C function returns is kept in the result.
class PositiveStatus : public FaultTest {};

TEST_F(PositiveStatus, IsKeptAsASuccess) {
    succeedNth(qstd_fault_vector8_construct, 1);
    const auto buffer = dizarev::ObjectSave::create();
    EXPECT_TRUE(buffer.ok());
    EXPECT_STATUS(buffer.status().code(), kPositive);

    auto archive = take(dizarev::ArchiveSave::create());
    succeedNth(qstd_fault_vector8_append, 1);
    const dizarev::Status saved = archive.save(qstd_pairD{1, 2});
    EXPECT_TRUE(saved.ok());
    EXPECT_STATUS(saved.code(), kPositive);
    EXPECT_STREQ(saved.name(), "success");
}

}  // namespace
