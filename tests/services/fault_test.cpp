// The failure facility of the failure-injection build.
#ifndef SERVICES_RELEASE_BUILD

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "deduder.h"
#include "qstd_fault.h"
#include "rodave.h"
#include "thread_support.hpp"

namespace {

// 0x80004005 is too large for int32_t, so the cast makes it -2147467259, a negative status like
// the other failures. The tests compare against exactly this value to see that a call failed
// because it was told to.
constexpr int32_t injected = static_cast<int32_t>(0x80004005);

// Every test starts disarmed and must give back all the storage it took.
class Fault : public ::testing::Test {
protected:
    // The baseline is taken after the reset, which clears counters and arming but leaves the held
    // byte count alone. Storage held before the test therefore does not count against it.
    void SetUp() override {
        qstd_fault_reset();
        heldBefore = qstd_fault_bytesHeld();
    }
    // Runs even when an ASSERT has ended the test early, so an armed failure or a byte budget
    // cannot carry over into the next test.
    void TearDown() override {
        qstd_fault_reset();
        EXPECT_EQ(qstd_fault_bytesHeld(), heldBefore) << "storage leaked or refunded twice";
    }
    int64_t heldBefore = 0;
};

// Alternating pushBack and getSize calls, one of them failed on purpose: the
// failed call does nothing, every other call works, and it fires once only.
TEST_F(Fault, TheNthCallFailsOnce) {
    // The loop below pushes on even i and asks for the size on odd i. Push 4 is thus i = 6, size
    // call 2 is i = 3, and call 6 of any kind is i = 5, a getSize. The last row asks for size call
    // 50 where only five are made, so nothing may fire.
    const struct {
        qstd_faultOperation armed;
        int64_t nth;
    } cases[] = {{qstd_fault_vector8_pushBack, 1}, {qstd_fault_vector8_pushBack, 4}, {qstd_fault_vector8_getSize, 2},
                 {qstd_faultAny, 1},               {qstd_faultAny, 6},               {qstd_fault_vector8_getSize, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(qstd_fault_operationName(c.armed)) + " #" + std::to_string(c.nth));
        qstd_vector8 vector;
        ASSERT_EQ(qstd_vector8_construct(&vector, 0), 0);
        // Resetting after the construct keeps that call out of the counts; otherwise the total
        // checked below would be 11 instead of 10.
        qstd_fault_reset();
        qstd_fault_failCall(c.armed, c.nth, injected);
        // The test's own model of the facility's counter, advanced only by calls that the armed
        // operation covers.
        int64_t matching = 0;
        int64_t pushed = 0;
        // qstd_faultAny doubles as "nothing fired", which is also what qstd_fault_firedOperation
        // must report in that case.
        qstd_faultOperation failedAt = qstd_faultAny;
        for (int i = 0; i < 10; ++i) {
            const qstd_faultOperation op = i % 2 == 0 ? qstd_fault_vector8_pushBack : qstd_fault_vector8_getSize;
            // The short circuit matters: matching goes up only when the operation matches. With
            // getSize armed for 2, i = 1 makes it 1, the push at i = 2 leaves it alone, and i = 3
            // makes it 2 and is expected to fail.
            const bool fails = (c.armed == qstd_faultAny || c.armed == op) && ++matching == c.nth;
            if (fails) failedAt = op;
            // -1 is no possible size, so finding it again after a failed getSize shows that the
            // output was left untouched.
            int32_t size = -1;
            const uint8_t byte = 1;
            const int32_t status = op == qstd_fault_vector8_pushBack ? qstd_vector8_pushBack(&vector, &byte)
                                                                    : qstd_vector8_getSize(&vector, &size);
            EXPECT_EQ(status, fails ? injected : 0) << "call " << i;
            // Only successful pushes add an element. With push 4 armed, i = 0, 2 and 4 succeed and
            // i = 6 does not, so the getSize at i = 7 must give 3 and the final size is 4.
            if (op == qstd_fault_vector8_pushBack && !fails) ++pushed;
            if (op == qstd_fault_vector8_getSize) {
                EXPECT_EQ(size, fails ? -1 : pushed);
            }
        }
        // Reads the field instead of calling getSize, which would add to the counts checked next.
        EXPECT_EQ(vector.size, pushed);
        EXPECT_EQ(qstd_fault_fired(), failedAt != qstd_faultAny);
        EXPECT_EQ(qstd_fault_firedOperation(), failedAt);
        // The failed call is counted too: five pushes and five size calls, whichever of them was
        // refused.
        EXPECT_EQ(qstd_fault_callCount(qstd_faultAny), 10);
        EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_pushBack), 5);
        ASSERT_EQ(qstd_vector8_destruct(&vector), 0);
    }
}

// Kept at file scope because countInitialize is a plain function with no context argument. Each
// use sets it to zero first, since an earlier test may have left it at 1.
int32_t initializeRuns = 0;
int32_t countInitialize() {
    ++initializeRuns;
    return 0;
}

// The call does its work and reports the positive status instead of 0.
TEST_F(Fault, PositiveStatusReplacesSuccessAfterTheWork) {
    // Each function calls its row's operation exactly once. The constructs, destructs and frees
    // around it are other operations, so they cannot use up the armed call.
    const struct {
        qstd_faultOperation op;
        bool (*callAndCheck)(int32_t expected);  // whether the status and the work were as expected
    } cases[] = {
        {qstd_fault_vector8_resize,
         [](int32_t expected) {
             qstd_vector8 v;
             qstd_vector8_construct(&v, 0);
             const bool ok = qstd_vector8_resize(&v, 100) == expected && v.size == 100;
             qstd_vector8_destruct(&v);
             return ok;
         }},
        {qstd_fault_vectord_resize,
         [](int32_t expected) {
             qstd_vectord v;
             qstd_vectord_construct(&v, 0);
             const bool ok = qstd_vectord_resize(&v, 3) == expected && v.size == 3;
             qstd_vectord_destruct(&v);
             return ok;
         }},
        {qstd_fault_memory_alloc_internal,
         [](int32_t expected) {
             void* block = nullptr;
             const bool ok = qsys_memory_alloc_internal(8, &block) == expected && block != nullptr;
             qsys_memory_free_internal(block);
             return ok;
         }},
        {qstd_fault_initializeOnce,
         [](int32_t expected) {
             initializeRuns = 0;
             // A fresh flag on every run: the row is called twice, and a flag already marked done
             // would keep countInitialize from running the second time.
             int32_t flag = 0;
             return qsys_initializeOnce(countInitialize, 0, &flag) == expected && initializeRuns == 1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qstd_fault_operationName(c.op));
        // 7 is just a positive status that differs from 0, so the replaced result cannot be
        // mistaken for the ordinary one.
        qstd_fault_succeedCall(c.op, 1, 7);
        EXPECT_TRUE(c.callAndCheck(7));
        EXPECT_TRUE(qstd_fault_fired());
        EXPECT_TRUE(c.callAndCheck(0)) << "it fires once only";
    }

    // A failure of the work itself still shows.
    qstd_vector8 v;
    ASSERT_EQ(qstd_vector8_construct(&v, 0), 0);
    qstd_fault_succeedCall(qstd_fault_vector8_resize, 1, 7);
    // The negative size is refused by resize itself, and that status must come back rather than
    // the armed 7.
    EXPECT_EQ(qstd_vector8_resize(&v, -1), qstd_statusInvalidArgument);
    EXPECT_EQ(qstd_vector8_destruct(&v), 0);
}

// Failing a release on purpose must not leak what it releases; the fixture checks the bytes.
TEST_F(Fault, FailedReleasesStillRelease) {
    // Each function returns the release's status only if the object ended up empty, and 0
    // otherwise. As 0 is not the injected status, one comparison in the loop covers both the
    // status and the release.
    const struct {
        const char* name;
        qstd_faultOperation op;
        int32_t (*takeAndRelease)();
    } cases[] = {
        {"vector8_destruct", qstd_fault_vector8_destruct,
         [] {
             qstd_vector8 v;
             qstd_vector8_construct(&v, 0);
             // 1000 bytes do not fit in the inline storage, so the destruct has a heap block to
             // give back.
             qstd_vector8_resize(&v, 1000);
             const int32_t status = qstd_vector8_destruct(&v);
             return v.heap == nullptr && v.size == 0 ? status : 0;
         }},
        {"vector__destruct", qstd_fault_vector__destruct,
         [] {
             qstd_vector_ v;
             const int32_t fill = 3;
             qstd_vector__constructWithVtable(&v, nullptr, sizeof fill, 0);
             qstd_vector__resizeFill(&v, 100, &fill);
             const int32_t status = qstd_vector__destruct(&v);
             return v.data == nullptr && v.size == 0 ? status : 0;
         }},
        {"vector32s_destruct", qstd_fault_vector32s_destruct,
         [] {
             qstd_vector32s v;
             qstd_vector32s_construct(&v, 0);
             qstd_vector32s_resize(&v, 100);
             const int32_t status = qstd_vector32s_destruct(&v);
             return v.data == nullptr && v.size == 0 ? status : 0;
         }},
        {"memory_free_internal", qstd_fault_memory_free_internal,
         [] {
             void* block = nullptr;
             qsys_memory_alloc_internal(100, &block);
             // A raw block leaves no fields to inspect afterwards, so here only the held byte
             // count in the loop shows that it was freed.
             return qsys_memory_free_internal(block);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qstd_fault_failCall(c.op, 1, injected);
        EXPECT_EQ(c.takeAndRelease(), injected);
        // Checked per row as well as in TearDown, so that a leak is reported under the name of the
        // release that caused it.
        EXPECT_EQ(qstd_fault_bytesHeld(), heldBefore);
    }
}

TEST_F(Fault, BudgetRefusesGrowthBeyondIt) {
    qstd_vector8 bytes;
    qstd_vector32s ints;
    void* block = nullptr;
    ASSERT_EQ(qstd_vector8_construct(&bytes, 0), 0);
    ASSERT_EQ(qstd_vector32s_construct(&ints, 0), 0);

    qstd_fault_setByteBudget(0);
    EXPECT_EQ(qstd_vector8_resize(&bytes, QSTD_VECTOR8_INLINE_CAPACITY), 0) << "inline storage costs nothing";
    // One byte past the inline capacity needs heap storage, which a budget of 0 refuses. The
    // vector must keep its old size.
    EXPECT_EQ(qstd_vector8_resize(&bytes, QSTD_VECTOR8_INLINE_CAPACITY + 1), qstd_statusOutOfMemory);
    EXPECT_EQ(bytes.size, QSTD_VECTOR8_INLINE_CAPACITY);
    EXPECT_EQ(qstd_vector32s_resize(&ints, 1), qstd_statusOutOfMemory);
    EXPECT_EQ(ints.size, 0);
    // A request for zero bytes charges nothing and so succeeds even with no budget left.
    EXPECT_EQ(qsys_memory_alloc_internal(0, &block), 0);
    EXPECT_EQ(qsys_memory_free_internal(block), 0);

    qstd_fault_setByteBudget(100);
    // The limit is inclusive: the vector was inline until now, so its 100 heap bytes use up the
    // budget exactly, and one more byte is refused.
    EXPECT_EQ(qstd_vector8_resize(&bytes, 100), 0);
    EXPECT_EQ(qstd_fault_bytesHeld(), heldBefore + 100);
    EXPECT_EQ(qstd_vector8_resize(&bytes, 101), qstd_statusOutOfMemory);
    EXPECT_EQ(bytes.size, 100);
    // A recognisable non-null value, so that a refused allocation that cleared or overwrote the
    // output pointer would be noticed.
    block = &bytes;
    EXPECT_EQ(qsys_memory_alloc_internal(1, &block), qstd_statusOutOfMemory);
    EXPECT_EQ(block, &bytes);
    // Destroying the vector returns its 100 bytes to the budget. Without that refund the
    // allocation of 100 on the next line would be refused.
    EXPECT_EQ(qstd_vector8_destruct(&bytes), 0);
    ASSERT_EQ(qsys_memory_alloc_internal(100, &block), 0);
    EXPECT_EQ(qstd_fault_bytesHeld(), heldBefore + 100);
    EXPECT_EQ(qsys_memory_free_internal(block), 0);

    qstd_fault_reset();
    EXPECT_EQ(qstd_vector32s_resize(&ints, 1000), 0) << "reset lifts the budget";
    EXPECT_EQ(qstd_vector32s_destruct(&ints), 0);
}

// A clean-up list runs after its operation's status is settled: nothing it calls counts.
TEST_F(Fault, CleanupCallsAreNeitherCountedNorFailed) {
    qstd_vector8 vector;
    ASSERT_EQ(qstd_vector8_construct(&vector, 0), 0);
    ASSERT_EQ(qstd_vector8_resize(&vector, 500), 0);
    // Clears the counts of the construct and resize above, so that the armed first call is the
    // first one made from here on.
    qstd_fault_reset();
    qstd_fault_failCall(qstd_faultAny, 1, injected);

    qsys_cleanupEntry entry{0, qsys_cleanupTemporary, &vector,
                            [](void* v) { return qstd_vector8_destruct(static_cast<qstd_vector8*>(v)); }};
    int32_t count = 1;
    const int32_t status = 0;
    EXPECT_EQ(qsys_cleanupExecute_(&entry, &count, &status, -1), 0);
    EXPECT_EQ(qstd_fault_callCount(qstd_faultAny), 0);
    EXPECT_FALSE(qstd_fault_fired());
    EXPECT_EQ(vector.heap, nullptr) << "the destruct still ran";

    // The armed failure must still be pending after the clean-up. A failed call does nothing, so
    // the destructed vector is not touched and size stays -1.
    int32_t size = -1;
    EXPECT_EQ(qstd_vector8_getSize(&vector, &size), injected) << "the next call outside is the first";
}

// Only the entry points count, not what the stand-ins call inside themselves
// (growth allocating, append inserting, deduder charging the budget).
struct Objects {
    // The rows of the next test share these objects, passed by reference because their functions
    // capture nothing.
    qstd_vector8 bytes;
    qstd_vector8 more;
    qstd_vectorChar32 chars;
    void* block;
};

TEST_F(Fault, EachEntryPointCountsOnce) {
    Objects objects{};
    // The order of the rows matters: each object is constructed or allocated before it is used and
    // released at the end. Appending the 1000 bytes, for example, makes the second vector grow,
    // yet the allocation inside must not show up as a call.
    const struct {
        qstd_faultOperation op;
        int32_t (*call)(Objects& o);
    } cases[] = {
        {qstd_fault_vector8_construct, [](Objects& o) { return qstd_vector8_construct(&o.bytes, 0); }},
        {qstd_fault_vector8_construct, [](Objects& o) { return qstd_vector8_construct(&o.more, 0); }},
        {qstd_fault_vector8_resize, [](Objects& o) { return qstd_vector8_resize(&o.bytes, 1000); }},
        {qstd_fault_vector8_append, [](Objects& o) { return qstd_vector8_append(&o.more, &o.bytes); }},
        {qstd_fault_vector8_assign, [](Objects& o) { return qstd_vector8_assign(&o.bytes, &o.more); }},
        {qstd_fault_vectorChar32_construct, [](Objects& o) { return qstd_vectorChar32_construct(&o.chars, 0); }},
        {qstd_fault_vectorChar32_resize, [](Objects& o) { return qstd_vectorChar32_resize(&o.chars, 999); }},
        {qstd_fault_memory_alloc_internal, [](Objects& o) { return qsys_memory_alloc_internal(10, &o.block); }},
        {qstd_fault_memory_free_internal, [](Objects& o) { return qsys_memory_free_internal(o.block); }},
        {qstd_fault_vector8_destruct, [](Objects& o) { return qstd_vector8_destruct(&o.bytes); }},
        {qstd_fault_vector8_destruct, [](Objects& o) { return qstd_vector8_destruct(&o.more); }},
        {qstd_fault_vectorChar32_destruct, [](Objects& o) { return qstd_vectorChar32_destruct(&o.chars); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        // Clears only counters and arming; the objects keep their storage from row to row.
        qstd_fault_reset();
        EXPECT_EQ(c.call(objects), 0);
        // A total of 1 shows that no inner call was counted, and the next line that the one call
        // was booked under the right operation.
        EXPECT_EQ(qstd_fault_callCount(qstd_faultAny), 1);
        EXPECT_EQ(qstd_fault_callCount(c.op), 1);
    }
}

TEST_F(Fault, ResetZeroesCountersButKeepsHeldBytes) {
    void* block = nullptr;
    ASSERT_EQ(qsys_memory_alloc_internal(10, &block), 0);
    qstd_fault_failCall(qstd_faultAny, 5, injected);
    qstd_fault_reset();
    EXPECT_EQ(qstd_fault_callCount(qstd_faultAny), 0);
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_memory_alloc_internal), 0);
    EXPECT_EQ(qstd_fault_bytesHeld(), heldBefore + 10);
    // Six calls go past the fifth, which was armed before the reset, so an arming that survived
    // would show up as a failure.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(qsys_memory_copy(0, nullptr, nullptr), 0) << "disarmed";
    EXPECT_FALSE(qstd_fault_fired());
    EXPECT_EQ(qsys_memory_free_internal(block), 0);
}

// An injected failure of initializeOnce leaves the flag fresh: the next call runs.
TEST_F(Fault, FailedInitializeOnceIsNotSticky) {
    initializeRuns = 0;
    int32_t flag = 0;
    qstd_fault_failCall(qstd_fault_initializeOnce, 1, injected);
    EXPECT_EQ(qsys_initializeOnce(countInitialize, 0, &flag), injected);
    // The injected failure comes before the callback, which has not run yet; the same flag is then
    // passed again and must still let it run.
    EXPECT_EQ(initializeRuns, 0);
    EXPECT_EQ(qsys_initializeOnce(countInitialize, 0, &flag), 0);
    EXPECT_EQ(initializeRuns, 1);
}

TEST_F(Fault, CountsAndFiresOnceAcrossThreads) {
    constexpr int threads = 8;
    constexpr int callsEach = 1000;
    // Arms call 4000 of the 8000 made in all. Which thread makes it is left open, so the threads
    // add their failures into one atomic counter.
    qstd_fault_failCall(qstd_fault_vector8_getSize, threads * callsEach / 2, injected);
    std::atomic<int> failures{0};
    testing_support::onThreads(threads, [&](int) {
        qstd_vector8 vector;
        qstd_vector8_construct(&vector, 0);
        for (int i = 0; i < callsEach; ++i) {
            int32_t size = 0;
            if (qstd_vector8_getSize(&vector, &size) == injected) failures.fetch_add(1);
        }
        qstd_vector8_destruct(&vector);
    });
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(qstd_fault_callCount(qstd_fault_vector8_getSize), threads * callsEach);
    // Each thread adds one construct and one destruct to its 1000 size calls: 8 * 1002 = 8016.
    EXPECT_EQ(qstd_fault_callCount(qstd_faultAny), threads * (callsEach + 2));
}

// Looks a function up by name among the libraries already loaded into the test process.
bool exportedByAStandIn(const char* name) {
#ifdef _WIN32
    for (const wchar_t* library : {L"rodave_fault.dll", L"deduder_fault.dll"}) {
        // GetModuleHandleW finds a module only if it is already loaded and takes no reference, so
        // there is nothing to free. A library that is not loaded gives null and is passed over.
        const HMODULE module = GetModuleHandleW(library);
        if (module != nullptr && GetProcAddress(module, name) != nullptr) return true;
    }
    return false;
#else
    // RTLD_DEFAULT searches the process's global symbols in the usual order, so no library needs
    // to be named here.
    return dlsym(RTLD_DEFAULT, name) != nullptr;
#endif
}

// Each counted operation is named for a function the stand-ins export, and
// no two share a name.
TEST_F(Fault, EveryOperationIsNamedForItsServiceFunction) {
    std::set<std::string> names;
    // Relies on the operations being numbered without gaps between qstd_faultAny and
    // qstd_faultOperationCount, neither of which stands for a function.
    for (int op = qstd_faultAny + 1; op < qstd_faultOperationCount; ++op) {
        const char* name = qstd_fault_operationName(static_cast<qstd_faultOperation>(op));
        EXPECT_TRUE(exportedByAStandIn(name)) << name;
        // insert reports false in second when the name is already in the set, which is how a
        // duplicate is caught.
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_STREQ(qstd_fault_operationName(qstd_fault_vector8_resize), "qstd_vector8_resize");
    EXPECT_STREQ(qstd_fault_operationName(qstd_fault_memory_copy), "qsys_memory_copy");
    // The two bounds give printable text too, which the first test needs when it builds a
    // std::string from the name of qstd_faultAny.
    EXPECT_STREQ(qstd_fault_operationName(qstd_faultAny), "any");
    EXPECT_STREQ(qstd_fault_operationName(qstd_faultOperationCount), "?");
}

}  // namespace

#endif  // SERVICES_RELEASE_BUILD
