// Every exported operation that calls a service, failed at each of its calls
// in turn and then given a positive status at each: the status that comes
// back, the state the operation promises after a failure, and no storage
// left held. Each row of the table below names an operation, its
// representative input (a fixture, sweep_*_fixtures.hpp) and its promise
// after a failure; the runner is in sweep_support.hpp. Rows for the typed
// operations come from the library's table of types; only the lifecycle and
// one-off operations are written out.
//
// Built twice, with the same rows and promises: failure_sweep_literal over
// the literal steps, failure_sweep_fast over the fast paths as the release
// library compiles them, where only the calls the fast paths still make are
// counted and failed (fewer, and some results are then no call's).
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sweep_archive_fixtures.hpp"
#include "sweep_object_fixtures.hpp"
#include "sweep_registry_fixtures.hpp"
#include "sweep_support.hpp"

namespace sweep {
namespace {

// ---- rows from the table of types ------------------------------------------------

// A decode returns its last field's status: a service's only for a floating
// field, which goes through the memory copy (the sample vectors are not
// empty, so their begin query is not the result). Over the fast paths a
// vector's elements move in one copy after the begin query, and neither is
// a counted call.
template <class Kind>
constexpr bool isComposite = Kind::kind == ::dizarev::codec::Kind::compound;

template <class Kind>
constexpr auto lastField() {
    if constexpr (isComposite<Kind>) return std::type_identity<typename Kind::Member>{};
    else if constexpr (field::isVector<Kind>) return std::type_identity<typename Kind::Element>{};
    else return std::type_identity<Kind>{};
}

template <class Kind>
ResultCall decodeResult() {
    using Last = typename decltype(lastField<Kind>())::type;
    if (Last::kind == ::dizarev::codec::Kind::floating) return answeredInline(lastCall);
    return noCall;
}

// The rows of one raw field kind, and of one tagged type in each family.
template <class Kind>
Row pushRow() {
    using Api = RawApi<Kind>;
    using Case = Append<SaveSample<Kind, &Api::push>>;
    return row(std::string("archiveObjectSave_pushBack_") + Api::name, input<Case>(), &Case::leavesAPrefix);
}

// Into a buffer with no room: over the fast paths a field goes in by one
// insertion, whose status is the result, except a composite's, whose later
// members go into the room the first one's insertion made.
template <class Kind>
Row pushIntoAFullBufferRow() {
    using Api = RawApi<Kind>;
    using Case = Append<SaveSample<Kind, &Api::push>, FillingLead>;
    Row r = row(std::string("archiveObjectSave_pushBack_") + Api::name, input<Case>(), &Case::leavesAPrefix,
                isComposite<Kind> ? answeredInline(lastCall) : ResultCall(lastCall));
    r.name += "_intoAFullBuffer";
    return r;
}

template <class Kind>
Row popRow() {
    using Api = RawApi<Kind>;
    using Case = ObjectRead<Kind, &Api::push, &Api::pop>;
    return row(std::string("archiveObjectLoad_popFront_") + Api::name, input<Case>(),
               &Case::cursorStaysWithinTheBytes, decodeResult<Kind>());
}

enum class Family { objectSave, objectSaveWhenFull, objectLoad, archiveSave, archiveSaveWhenFull, archiveLoad };

template <Family F, class Kind>
Row elementRow() {
    using Api = ElementApi<Kind>;
    const std::string suffix = std::string("_byValue_") + Api::name;
    if constexpr (F == Family::objectSave) {
        // The result is the final size query's.
        using Case = Append<SaveSample<Kind, &Api::objectSave>>;
        return row("archiveObjectSave" + suffix, input<Case>(), &Case::leavesAFramedPrefix,
                   answeredInline(lastCall));
    } else if constexpr (F == Family::objectSaveWhenFull) {
        // No room in the buffer: the element is framed there, each run by
        // one insertion over the fast paths, the first of which makes room
        // for the rest.
        using Case = Append<SaveSample<Kind, &Api::objectSave>, FillingLead>;
        Row r = row("archiveObjectSave" + suffix, input<Case>(), &Case::leavesAFramedPrefix, answeredInline(lastCall));
        r.name += "_intoAFullBuffer";
        return r;
    } else if constexpr (F == Family::objectLoad) {
        using Case = ObjectRead<Kind, &Api::objectSave, &Api::objectLoad>;
        return row("archiveObjectLoad" + suffix, input<Case>(), &Case::cursorStaysWithinTheBytes,
                   decodeResult<Kind>());
    } else if constexpr (F == Family::archiveSave) {
        using Case = ArchiveAppend<Kind>;
        return row("archiveSave" + suffix, input<Case>(), &Case::leavesTheArchiveAsItWas);
    } else if constexpr (F == Family::archiveSaveWhenFull) {
        // No room on the archive's end: the element goes through a temporary.
        using Case = ArchiveAppend<Kind, FullArchive>;
        Row r = row("archiveSave" + suffix, input<Case>(), &Case::leavesTheArchiveAsItWas);
        r.name += "_intoAFullArchive";
        return r;
    } else {
        using Case = ArchiveRead<Kind>;
        return row("archiveLoad" + suffix, input<Case>(), &Case::standsPastTheElement, decodeResult<Kind>());
    }
}

template <class... Kinds>
void addRawRows(std::vector<Row>& rows, dizarev::TypeList<Kinds...>) {
    (rows.push_back(pushRow<Kinds>()), ...);
    (rows.push_back(pushIntoAFullBufferRow<Kinds>()), ...);
    (rows.push_back(popRow<Kinds>()), ...);
}

template <Family F, class... E>
void addElementRows(std::vector<Row>& rows, dizarev::TypeList<E...>) {
    (rows.push_back(elementRow<F, typename E::Payload>()), ...);
}

// An empty vector without storage, whose begin query the fast paths leave
// to the exported function; their result is then the element's in-place
// resize, the literal steps' the archive's append. On a big-endian host no
// fast path saves a vector (its elements' bytes are not the format's): the
// literal steps' result there.
template <class Kind>
void addEmptyVectorRow(std::vector<Row>& rows) {
    if constexpr (field::isVector<Kind>) {
        using Case = ArchiveAppend<Kind, LeadArchive, EmptyVector<Kind>>;
        const ResultCall result =
            std::endian::native == std::endian::little ? answeredInline(lastCall) : ResultCall(lastCall);
        Row r = row(std::string("archiveSave_byValue_") + ElementApi<Kind>::name, input<Case>(),
                    &Case::leavesTheArchiveAsItWas, result);
        r.name += "_empty";
        rows.push_back(std::move(r));
    }
}

template <class... E>
void addEmptyVectorRows(std::vector<Row>& rows, dizarev::TypeList<E...>) {
    (addEmptyVectorRow<typename E::Payload>(rows), ...);
}

// ---- the table --------------------------------------------------------------------
//
// row(operation, representative input, promise after a failure[, the call
// whose status is the result: the last one unless said]).

using ByteArrayRead = ArrayRead<q_UInt8, qarca_archiveObjectLoad_popFront_q_UInt8ArrayNoSize_>;
using WordArrayRead = ArrayRead<q_UInt16, qarca_archiveObjectLoad_popFront_q_UInt16ArrayNoSize_>;

std::vector<Row> allRows() {
    std::vector<Row> rows;

    // The object save buffer.
    rows.push_back(row("archiveObjectSave_construct", input<Construct<ObjectSaveOps>>(), &Fixture::nothingMore));
    rows.push_back(row("archiveObjectSave_constructCopy", input<ConstructCopy<ObjectSaveOps>>(),
                       &ConstructCopy<ObjectSaveOps>::holdsNoStorage));
    rows.push_back(row("archiveObjectSave_assign", input<Assign<ObjectSaveOps>>(), &Fixture::nothingMore));
    rows.push_back(row("archiveObjectSave_destruct", input<Destruct<ObjectSaveOps>>(), &Fixture::nothingMore));
    rows.push_back(row("archiveObjectSave_writePreamble", input<Append<WriteBoolPreamble>>(),
                       &Append<WriteBoolPreamble>::leavesAPrefix, answeredInline(callNumber(8))));
    {
        // One insertion over the fast paths, eight appends in the literal steps: the last is the result.
        using Case = Append<WriteBoolPreamble, FillingLead>;
        Row r = row("archiveObjectSave_writePreamble", input<Case>(), &Case::leavesAPrefix);
        r.name += "_intoAFullBuffer";
        rows.push_back(std::move(r));
    }
    rows.push_back(row("archiveObjectSave_pushBack_q_UInt8ArrayNoSize_", input<Append<PushByteRun>>(),
                       &Append<PushByteRun>::leavesAPrefix));
    rows.push_back(row("archiveObjectSave_pushBack_q_UInt16ArrayNoSize_", input<Append<PushWordRun>>(),
                       &Append<PushWordRun>::leavesItUnchangedOrGrownByZeros));
    addRawRows(rows, dizarev::AllRawFields{});
    addElementRows<Family::objectSave>(rows, dizarev::AllElementTypes{});
    addElementRows<Family::objectSaveWhenFull>(rows, dizarev::AllElementTypes{});

    // The object load view.
    rows.push_back(row("archiveObjectLoad_popFront_q_UInt8ArrayNoSize_", input<ByteArrayRead>(),
                       &ByteArrayRead::cursorStaysWithinTheBytes));
    rows.push_back(row("archiveObjectLoad_popFront_q_UInt16ArrayNoSize_", input<WordArrayRead>(),
                       &WordArrayRead::cursorStaysWithinTheBytes));
    rows.push_back(row("archiveObjectLoad_constructCopy", input<ObjectLoadBookmark>(), &Fixture::nothingMore));
    addElementRows<Family::objectLoad>(rows, dizarev::AllElementTypes{});

    // Archives in memory and their files.
    rows.push_back(row("archiveSave_construct", input<Construct<ArchiveSaveOps>>(),  // the fourth push: C = 5
                       &Fixture::nothingMore, answeredInline(lastCall)));
    rows.push_back(row("archiveSave_constructCopy", input<ConstructCopy<ArchiveSaveOps>>(),
                       &ConstructCopy<ArchiveSaveOps>::holdsNoStorage));
    rows.push_back(row("archiveSave_assign", input<Assign<ArchiveSaveOps>>(), &Fixture::nothingMore));
    rows.push_back(row("archiveSave_destruct", input<Destruct<ArchiveSaveOps>>(), &Fixture::nothingMore));
    rows.push_back(row("archiveSave_appendObject", input<AppendObject>(), &AppendObject::leavesTheObjectAsItWas));
    {
        // Over the fast paths copied into the archive's room: no call at all.
        Row r = row("archiveSave_appendObject", input<AppendObject>(true), &AppendObject::leavesTheObjectAsItWas);
        r.name += "_intoTheArchivesRoom";
        rows.push_back(std::move(r));
    }
    rows.push_back(row("archiveSave_getBuffer", input<GetBuffer>(),  // the size query, after the begin query
                       &Fixture::nothingMore));
    rows.push_back(row("archiveSave_getSize", input<GetSize>(), &Fixture::nothingMore));
    rows.push_back(row("archiveSave_storeFilename", input<StoreFile>(), &StoreFile::keepsTheOldFile,
                       answeredInline(callNumber(2))));
    rows.push_back(row("archiveSave_storeFilenameUtf8", input<StoreFile>(true), &StoreFile::keepsTheOldFile,
                       answeredInline(callNumber(2))));
    // The writer from its open to its commit: whichever call fails, the
    // old file as it was, never a part of the new.
    rows.push_back(row("archiveFileSave_commit", input<WriteFile>(), &WriteFile::keepsTheOldFileOrHasTheNewWhole, noCall));
    rows.push_back(row("archiveFileSave_appendElements", input<WriteFile>(true),
                       &WriteFile::keepsTheOldFileOrHasTheNewWhole, noCall));
    addElementRows<Family::archiveSave>(rows, dizarev::AllElementTypes{});
    addElementRows<Family::archiveSaveWhenFull>(rows, dizarev::AllElementTypes{});
    addEmptyVectorRows(rows, dizarev::AllElementTypes{});

    rows.push_back(row("archiveLoad_assignFromSave", input<AssignFromSave>(), &AssignFromSave::leavesTheViewAsItWas,
                       answeredInline(callNumber(1))));
    rows.push_back(row("archiveLoad_loadFilename", input<LoadFile>(), &LoadFile::leavesTheViewAndNoFileOpen, noCall));
    rows.push_back(row("archiveLoad_loadFilenameUtf8", input<LoadFile>(true), &LoadFile::leavesTheViewAndNoFileOpen,
                       noCall));
    addElementRows<Family::archiveLoad>(rows, dizarev::AllElementTypes{});

    // The rectangle modes.
    for (const auto& [mode, resultCall] : {std::pair{qarca_archiveModeGetSize, answeredInline(lastCall)},  // the size query
                                           std::pair{qarca_archiveModeStore, answeredInline(lastCall)},    // the copy
                                           std::pair{qarca_archiveModeLoad, ResultCall(noCall)}}) {
        Row r = row("archiveMode_qstd_rect32", input<RectPass>(mode), &RectPass::leavesTheByteCount, resultCall);
        r.name += "_mode" + std::to_string(mode);
        rows.push_back(std::move(r));
    }

    // The registry, each run in a process of its own.
    std::vector<Row> registry;
    registry.push_back(row("install_archiveAllocatorAndConstructor", input<Install>(false),
                           &Install::leavesTheSlotEmpty));
    registry.push_back(row("install_archiveAllocatorAndConstructorFromFunctions", input<Install>(true),
                           &Install::leavesTheSlotEmpty));
    registry.push_back(row("lookup_archiveAllocatorAndConstructor", input<Lookup>(), &Fixture::nothingMore));
    registry.push_back(row("lookup_archiveAllocatorAndConstructorAndConstructAnObject",
                           input<LookupConstruct>(constructMarked, 0), &LookupConstruct::constructsAndHoldsNothing,
                           noCall));
    Row positive = row("lookup_archiveAllocatorAndConstructorAndConstructAnObject",
                       input<LookupConstruct>(constructMarkedPositive, kConstructorStatus),
                       &LookupConstruct::constructsAndHoldsNothing, noCall);
    positive.name += "_positiveConstructor";
    registry.push_back(std::move(positive));
    registry.push_back(row("lookup_archiveAllocatorAndConstructorAndLoadAnObject", input<LookupLoad>(),
                           &LookupLoad::loadsNothing, noCall));
    for (Row& r : registry) {
        r.ownProcess = true;
        rows.push_back(std::move(r));
    }
    return rows;
}

// ---- the sweep --------------------------------------------------------------------

// No operation of the library makes nearly this many calls for these inputs.
constexpr int64_t kMostCalls = 2000;

class FailureSweep : public FaultTest, public ::testing::WithParamInterface<Row> {
protected:
    static inline std::set<std::string> operations;
    static inline int rows = 0;
    static inline int64_t failurePoints = 0;
    static inline int64_t positivePoints = 0;

    static void TearDownTestSuite() {
        std::printf("[ sweep    ] %s: %zu operations in %d rows: %lld failure points, %lld positive points\n",
                    overFastPaths() ? "fast paths" : "literal steps", operations.size(), rows,
                    static_cast<long long>(failurePoints),
                    static_cast<long long>(positivePoints));
    }
};

// Call n fails: the operation returns the injected status and leaves what it
// promises; once n is past its last call it simply succeeds.
TEST_P(FailureSweep, EveryFailureIsPassedOnAndLeavesThePromisedState) {
    const Row& r = GetParam();
    operations.insert(r.operation);
    ++rows;
    int64_t points = 0;
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << "failing call " << n);
        const Outcome outcome = runOnce(r, Arm::fail, n, [&r](Fixture& fixture, const Outcome& o) {
            if (!o.fired) {
                EXPECT_STATUS(o.status, fixture.successStatus());
                fixture.expectDone();
                return;
            }
            EXPECT_STATUS(o.status, fixture.failureStatus(o.firedOperation))
                << "when " << qstd_fault_operationName(o.firedOperation) << " failed";
            r.afterFailure(fixture);
        });
        if (!outcome.fired) break;
        ++points;
        if (n == kMostCalls || ::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "stopped at call " << n;
            break;
        }
    }
    failurePoints += points;
    // A failure before call n changes nothing before it: one point per call of a successful run.
    const Outcome counted = runOnce(r, Arm::none, 0, [](Fixture&, const Outcome&) {});
    EXPECT_EQ(points, counted.calls);
}

// Call n succeeds with a positive status: that is the result only when call
// n is the one the operation names; the work is done either way.
TEST_P(FailureSweep, OnlyTheResultCallsPositiveStatusIsPassedOn) {
    const Row& r = GetParam();
    const Outcome normal = runOnce(r, Arm::none, 0, [](Fixture& fixture, const Outcome& o) {
        EXPECT_STATUS(o.status, fixture.successStatus());
        fixture.expectDone();
    });
    const int64_t resultCall = r.resultCall(normal.calls);
    EXPECT_LE(resultCall, normal.calls);
    for (int64_t n = 1; n <= normal.calls; ++n) {
        SCOPED_TRACE(::testing::Message() << "positive call " << n << " of " << normal.calls);
        runOnce(r, Arm::succeed, n, [&](Fixture& fixture, const Outcome& o) {
            EXPECT_TRUE(o.fired);
            EXPECT_STATUS(o.status, n == resultCall ? kPositive : normal.status)
                << "when " << qstd_fault_operationName(o.firedOperation) << " gave a positive status";
            fixture.expectDone();
        });
        ++positivePoints;
    }
}

INSTANTIATE_TEST_SUITE_P(Sweep, FailureSweep, ::testing::ValuesIn(allRows()), RowName());

}  // namespace
}  // namespace sweep
