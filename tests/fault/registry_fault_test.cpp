// The registry's creation, shutdown and failure paths.
//
// Every test runs in a child process of its own: this process never touches
// the registry, so each child meets one that is still to be created.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "fault_support.hpp"
#include "thread_support.hpp"

namespace {

using testing_support::kInjected;
using testing_support::kPositive;
using testing_support::onThreads;
using Record = qarca_archiveAllocatorAndDeallocator;

// In a child, so the parent's counts stay at zero.
int constructs = 0;
// Tests check constructs + loads against 0 to show that neither registered function ran.
int loads = 0;
// What constructCounted returns. A test that changes it does so in its child process, so the
// others still find 0.
int32_t constructStatus = 0;

int32_t constructCounted(void*) {
    ++constructs;
    return constructStatus;
}

// Neither argument is used, which lets run pass null for both.
int32_t loadCounted(void*, void*) {
    ++loads;
    return 0;
}

// Fills the function slot between constructor and loader in kRecord. Installing from functions
// takes no such argument.
void aux() {}

constexpr int32_t kObjectSize = 40;
const Record kRecord{constructCounted, aux, loadCounted, kObjectSize};

// Installs target a slot beyond the registry's end; lookups an installed one.
constexpr int32_t kInstalled = 10;
// Installing slot 10 leaves the registry ending there, so slot 20 lies past the end and an install
// has to grow it first.
constexpr int32_t kFresh = 20;

// The five public operations on the registry, as values that tests can be parameterized with.
enum class Op { install, installFromFunctions, lookup, construct, load };

// The names become parts of test names, so they must be unique and hold nothing but letters,
// digits and underscores.
const char* nameOf(Op op) {
    switch (op) {
        case Op::install: return "install";
        case Op::installFromFunctions: return "installFromFunctions";
        case Op::lookup: return "lookup";
        case Op::construct: return "construct";
        case Op::load: return "load";
    }
    return "?";
}

// Covers the services used in the two case tables below. A row with a service not listed here is
// named "other", and two such rows with the same op would clash.
const char* nameOf(qstd_faultOperation service) {
    switch (service) {
        case qstd_fault_vector__getSize32: return "getSize32";
        case qstd_fault_vector__resizeFill: return "resizeFill";
        case qstd_fault_vector__getBegin: return "getBegin";
        case qstd_fault_initializeOnce: return "initializeOnce";
        case qstd_fault_memory_alloc_internal: return "alloc";
        default: return "other";
    }
}

// The two installs need a slot that is still to be added; the other operations need one that is
// filled.
bool installs(Op op) { return op == Op::install || op == Op::installFromFunctions; }

// Runs op; a constructed object is freed again.
int32_t run(Op op, int32_t index) {
    switch (op) {
        case Op::install: return qarca_install_archiveAllocatorAndConstructor(index, &kRecord);
        case Op::installFromFunctions:
            return qarca_install_archiveAllocatorAndConstructorFromFunctions(index, constructCounted, loadCounted,
                                                                             kObjectSize);
        case Op::lookup: {
            Record found{};
            return qarca_lookup_archiveAllocatorAndConstructor(index, &found);
        }
        case Op::construct: {
            void* object = nullptr;
            const int32_t status = qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(index, &object);
            // Positive statuses are successes too and hand over a block, so the test is for >= 0
            // and not for 0. After a failure there is nothing to free.
            if (status >= 0) qsys_memory_free_internal(object);
            return status;
        }
        case Op::load: return qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(index, nullptr, nullptr);
    }
    return 0;
}

int32_t run(Op op) { return run(op, installs(op) ? kFresh : kInstalled); }

const Op kOps[] = {Op::install, Op::installFromFunctions, Op::lookup, Op::construct, Op::load};

// Probes a slot for its status alone; the record found is dropped.
int32_t lookupStatus(int32_t index) {
    Record found{};
    return qarca_lookup_archiveAllocatorAndConstructor(index, &found);
}

class RegistryFault : public testing_support::FaultTest {
protected:
    // For tests of a registry that exists: slot kInstalled holds kRecord, and
    // the facility starts afresh.
    static void createWithOneSlotInstalled() {
        ASSERT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructor(kInstalled, &kRecord));
        // Creating the registry and installing made service calls of their own. Clearing them
        // makes "call 1" in a test mean the first call after this point.
        qstd_fault_reset();
    }
};

class RegistryCreationFault : public RegistryFault, public testing::WithParamInterface<Op> {};

// A failed creation is not retried: every later operation meets the same failure.
TEST_P(RegistryCreationFault, FailedConstructionEndsEveryOperation) {
    EXPECT_IN_CHILD([&] {
        const int64_t held = qstd_fault_bytesHeld();
        // Only the first construct call is set to fail. The later operations fail because the
        // outcome of creation is kept, not because the fault fires again.
        qstd_fault_failCall(qstd_fault_vector__constructWithVtable, 1, kInjected);
        // The parameter goes first, so each operation in turn is the one that meets the missing
        // registry. The full list then follows in the same child.
        for (Op op : {GetParam(), Op::install, Op::installFromFunctions, Op::lookup, Op::construct, Op::load}) {
            // installFromFunctions reports a failed creation as qarca_failure, where the others
            // return the service's status unchanged.
            EXPECT_STATUS(run(op), op == Op::installFromFunctions ? qarca_failure : kInjected) << nameOf(op);
        }
        // Six operations ran, yet creation was tried once.
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector__constructWithVtable), 1);
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector__resizeFill), 0);
        EXPECT_EQ(constructs + loads, 0);
        EXPECT_EQ(qstd_fault_bytesHeld(), held);
    });
}

std::string opName(const testing::TestParamInfo<Op>& info) { return nameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(RegistryFirstOperation, RegistryCreationFault, testing::ValuesIn(kOps), opName);

// The registry destroyed again after a failed registration is not observable
// through the stand-ins (an empty vector holds no storage); its status is.
TEST_F(RegistryFault, FailedShutdownRegistrationIsCreationsStatus) {
    EXPECT_IN_CHILD([&] {
        const int64_t held = qstd_fault_bytesHeld();
        // Registration comes after construction, so here the vector is made first and creation
        // still fails as a whole.
        qstd_fault_failCall(qstd_fault_shutdown_register, 1, kInjected);
        EXPECT_STATUS(lookupStatus(0), kInjected);
        EXPECT_STATUS(run(Op::installFromFunctions), qarca_failure);
        EXPECT_STATUS(run(Op::install), kInjected);
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector__constructWithVtable), 1);
        // Three operations ran, and neither creation step was repeated.
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_shutdown_register), 1);
        EXPECT_EQ(qstd_fault_bytesHeld(), held);
    });
}

TEST_F(RegistryFault, FirstUseFromManyThreadsCreatesTheRegistryOnce) {
    EXPECT_IN_CHILD([&] {
        constexpr int kThreads = 16;
        std::vector<int32_t> statuses(kThreads, 0);
        // Each thread looks up its own index and writes its own element of statuses, so the vector
        // needs no lock.
        onThreads(kThreads, [&](int i) { statuses[static_cast<size_t>(i)] = lookupStatus(i); });
        for (int32_t status : statuses) EXPECT_STATUS(status, qarca_registrySlotEmpty);
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector__constructWithVtable), 1);
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_shutdown_register), 1);
        // Every lookup goes through initializeOnce, which gives 16 calls, while the creation
        // inside it ran a single time.
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_initializeOnce), kThreads);
    });
}

TEST_F(RegistryFault, ShutdownReleasesTheRegistrysStorage) {
    EXPECT_IN_CHILD([&] {
        const int64_t held = qstd_fault_bytesHeld();
        // Slot 64 needs 65 slots counted from 0. The check below is a lower bound because a vector
        // may reserve more than it uses.
        ASSERT_SUCCEEDS(run(Op::install, 64));
        EXPECT_GE(qstd_fault_bytesHeld(), held + 65 * static_cast<int64_t>(sizeof(Record)));
        EXPECT_SUCCEEDS(qsys_shutdown());
        // held was taken before the registry existed, so equality means that shutdown gave back
        // all of its storage.
        EXPECT_EQ(qstd_fault_bytesHeld(), held);
    });
}

// One service to fail and the operation during which it fails.
struct ServiceFailureCase {
    qstd_faultOperation service;
    Op op;
};

class RegistryServiceFault : public RegistryFault, public testing::WithParamInterface<ServiceFailureCase> {};

// The failure is returned as it is; nothing is installed, allocated or called.
TEST_P(RegistryServiceFault, FailureIsReturnedAndNothingIsDone) {
    EXPECT_IN_CHILD([&] {
        createWithOneSlotInstalled();
        const int64_t held = qstd_fault_bytesHeld();
        qstd_fault_failCall(GetParam().service, 1, kInjected);
        EXPECT_STATUS(run(GetParam().op), kInjected);
        // Shows that the injected status came from the intended service and that the operation
        // really calls it.
        EXPECT_EQ(qstd_fault_firedOperation(), GetParam().service);
        EXPECT_EQ(constructs + loads, 0);
        // A failed install may leave the slots it added, but none holds a record.
        if (GetParam().service != qstd_fault_vector__getBegin || !installs(GetParam().op)) {
            // An install asks for the begin address after growing, so that failure leaves more
            // bytes held. In every other row the amount must be unchanged.
            EXPECT_EQ(qstd_fault_bytesHeld(), held);
        }
        // Slot 20 gives the same status whether it lies past the end or was added and left empty,
        // so one check serves all rows.
        EXPECT_STATUS(lookupStatus(kFresh), qarca_registrySlotEmpty);
    });
}

// A service is paired only with operations that call it: the resize belongs to the installs, which
// grow the registry for slot 20, and the allocation to construct.
const ServiceFailureCase kServiceFailures[] = {
    {qstd_fault_vector__getSize32, Op::install},
    {qstd_fault_vector__getSize32, Op::installFromFunctions},
    {qstd_fault_vector__getSize32, Op::lookup},
    {qstd_fault_vector__getSize32, Op::construct},
    {qstd_fault_vector__getSize32, Op::load},
    {qstd_fault_vector__resizeFill, Op::install},
    {qstd_fault_vector__resizeFill, Op::installFromFunctions},
    {qstd_fault_vector__getBegin, Op::install},
    {qstd_fault_vector__getBegin, Op::installFromFunctions},
    {qstd_fault_vector__getBegin, Op::lookup},
    {qstd_fault_vector__getBegin, Op::construct},
    {qstd_fault_vector__getBegin, Op::load},
    {qstd_fault_memory_alloc_internal, Op::construct},
};

// Works for both case structs, since each has a service and an op. A row is named like
// getBegin_lookup.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
    return std::string(nameOf(info.param.service)) + "_" + nameOf(info.param.op);
}

INSTANTIATE_TEST_SUITE_P(RegistryServices, RegistryServiceFault, testing::ValuesIn(kServiceFailures),
                         caseName<ServiceFailureCase>);

// The growth stays: installing there again needs none.
TEST_F(RegistryFault, InstallFailingAfterGrowthLeavesTheAddedSlotsEmpty) {
    EXPECT_IN_CHILD([&] {
        createWithOneSlotInstalled();
        // The begin query follows the growth, so slots 11 to 20 already exist when the install
        // fails.
        qstd_fault_failCall(qstd_fault_vector__getBegin, 1, kInjected);
        EXPECT_STATUS(run(Op::install, kFresh), kInjected);
        for (int32_t index = kInstalled + 1; index <= kFresh; ++index)
            EXPECT_STATUS(lookupStatus(index), qarca_registrySlotEmpty) << index;
        qstd_fault_reset();
        EXPECT_SUCCEEDS(run(Op::install, kFresh));
        // The reset set the count back to 0, so this covers the second install alone, which finds
        // slot 20 already there.
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector__resizeFill), 0);
        EXPECT_SUCCEEDS(lookupStatus(kFresh));
    });
}

TEST_F(RegistryFault, RefusedIndexNeitherGrowsNorWrites) {
    EXPECT_IN_CHILD([&] {
        createWithOneSlotInstalled();
        const int64_t held = qstd_fault_bytesHeld();
        for (Op op : {Op::install, Op::installFromFunctions}) {
            // The first two are negative. For INT32_MAX the slot count needed, index + 1, does not
            // fit in an int32_t.
            for (int32_t index : {-1, INT32_MIN, INT32_MAX}) EXPECT_STATUS(run(op, index), qarca_failure) << index;
        }
        // The refusal comes before the resize and the begin query, so a bad index costs no
        // storage.
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector__resizeFill), 0);
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector__getBegin), 0);
        EXPECT_EQ(qstd_fault_bytesHeld(), held);
    });
}

TEST_F(RegistryFault, FailingConstructorLeavesNoBlockHeld) {
    EXPECT_IN_CHILD([&] {
        createWithOneSlotInstalled();
        const int64_t held = qstd_fault_bytesHeld();
        constructStatus = kInjected;
        // Starts as a non-null pointer, so that finding null afterwards shows the failed call
        // cleared it.
        void* object = &constructStatus;
        EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(kInstalled, &object), kInjected);
        EXPECT_EQ(constructs, 1);
        EXPECT_EQ(object, nullptr);
        // The block was allocated and the constructor ran on it, so the unchanged held bytes below
        // mean it was freed again.
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_memory_alloc_internal), 1);
        EXPECT_EQ(qstd_fault_bytesHeld(), held);
    });
}

struct PositiveCase {
    qstd_faultOperation service;
    Op op;
    int32_t expected;
};

class RegistryPositiveStatus : public RegistryFault, public testing::WithParamInterface<PositiveCase> {};

// Install and lookup succeed with their slot query's status; the other two
// with their function's (here 0), whatever the services said.
TEST_P(RegistryPositiveStatus, OnlyTheDocumentedStatusIsPassedOn) {
    EXPECT_IN_CHILD([&] {
        createWithOneSlotInstalled();
        qstd_fault_succeedCall(GetParam().service, 1, kPositive);
        EXPECT_STATUS(run(GetParam().op), GetParam().expected);
        // Several rows expect 0, which an operation that never met the fault would return as well.
        // This makes sure the positive status was really given.
        EXPECT_EQ(qstd_fault_fired(), 1);
    });
}

// The same begin query is passed on by the installs and lookup but hidden by construct and load,
// which return what kRecord's function gave. Positive statuses from the size query, the growth,
// the one-time creation and the allocation are successes and go no further.
const PositiveCase kPositiveCases[] = {
    {qstd_fault_vector__getBegin, Op::install, kPositive},
    {qstd_fault_vector__getBegin, Op::installFromFunctions, kPositive},
    {qstd_fault_vector__getBegin, Op::lookup, kPositive},
    {qstd_fault_vector__getBegin, Op::construct, 0},
    {qstd_fault_vector__getBegin, Op::load, 0},
    {qstd_fault_vector__getSize32, Op::install, 0},
    {qstd_fault_vector__getSize32, Op::lookup, 0},
    {qstd_fault_vector__resizeFill, Op::install, 0},
    {qstd_fault_initializeOnce, Op::lookup, 0},
    {qstd_fault_memory_alloc_internal, Op::construct, 0},
};

INSTANTIATE_TEST_SUITE_P(RegistryServices, RegistryPositiveStatus, testing::ValuesIn(kPositiveCases),
                         caseName<PositiveCase>);

}  // namespace
