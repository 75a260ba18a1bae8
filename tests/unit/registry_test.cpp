// The type registry: installs, lookups and the calls made on a lookup's behalf.
//
// The registry lives as long as the process, so each test works on slots of
// its own (a base index of its own) and the order of the tests does not matter.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "dizarev.h"
#include "test_support.hpp"

namespace {

using Record = qarca_archiveAllocatorAndDeallocator;

// What the installed functions were asked to do, and what they answer.
struct Calls {
    // The counters tell a function that was never called from one that was called with null
    // arguments.
    int constructs = 0;
    int loads = 0;
    // The block most recently handed to constructRecorded, for comparison with the pointer the
    // lookup gives out.
    void* object = nullptr;
    void* argument1 = nullptr;
    void* argument2 = nullptr;
    int32_t objectBytes = 0;      // the constructor writes this many bytes into its object
    int32_t constructStatus = 0;
    int32_t loadStatus = 0;
};
// Global because the registry takes plain function pointers, which cannot carry a context of their
// own. Tests that make several calls reset it between them.
Calls calls;

int32_t constructRecorded(void* object) {
    ++calls.constructs;
    calls.object = object;
    // Filling the whole block makes a block smaller than objectSize visible to a sanitizer build.
    // With the default of 0 the memory is not touched.
    if (calls.objectBytes > 0) std::memset(object, 0xA5, static_cast<size_t>(calls.objectBytes));
    return calls.constructStatus;
}

// Does nothing and records nothing. Its use is an address different from constructRecorded, so
// that records can be told apart.
int32_t constructOther(void*) { return 0; }

int32_t loadRecorded(void* argument1, void* argument2) {
    ++calls.loads;
    calls.argument1 = argument1;
    calls.argument2 = argument2;
    return calls.loadStatus;
}

// Only its address matters to the tests, as a non-null value for auxFunction.
void aux() {}

// Going field by field lets a failure name the one that differs, and leaves any padding in the
// record out of the comparison.
void expectSameRecord(const Record& actual, const Record& expected) {
    EXPECT_EQ(actual.constructFunction, expected.constructFunction);
    EXPECT_EQ(actual.auxFunction, expected.auxFunction);
    EXPECT_EQ(actual.loadFunction, expected.loadFunction);
    EXPECT_EQ(actual.objectSize, expected.objectSize);
}

// Only the recorder is reset between tests. Installed records stay, which is why the checks below
// take an index and each test picks its own.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { calls = Calls{}; }

    static Record recordOf(int32_t (*construct)(void*), int32_t objectSize = 16) {
        return Record{construct, aux, loadRecorded, objectSize};
    }

    // A record the lookup must leave alone when it fails.
    static Record untouched() { return Record{constructOther, nullptr, nullptr, -7}; }

    static void expectInstalled(int32_t index, const Record& expected) {
        // Starts with values no test installs, so a lookup that reports success without filling
        // the record fails the comparison.
        Record found = untouched();
        EXPECT_SUCCEEDS(qarca_lookup_archiveAllocatorAndConstructor(index, &found)) << "index " << index;
        expectSameRecord(found, expected);
    }

    // All three lookups find nothing, change nothing and call nothing.
    static void expectEmpty(int32_t index) {
        Record found = untouched();
        EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructor(index, &found), qarca_registrySlotEmpty) << index;
        expectSameRecord(found, untouched());
        // The address of a local stands in for the caller's old pointer: if it is still there
        // afterwards, the failed lookup did not write its output.
        int sentinel = 0;
        void* object = &sentinel;
        EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(index, &object),
                      qarca_registrySlotEmpty)
            << index;
        EXPECT_EQ(object, &sentinel);
        EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(index, nullptr, nullptr),
                      qarca_registrySlotEmpty)
            << index;
        // These counts run from the last reset of the recorder, so a test has to call this helper
        // before it lets any recorded function run, or reset first.
        EXPECT_EQ(calls.constructs, 0);
        EXPECT_EQ(calls.loads, 0);
    }
};

TEST(RegistryRecord, InitZeroesEveryField) {
    // Every field starts out non-null or nonzero, so one that init skipped would be noticed.
    Record record{constructOther, aux, loadRecorded, 99};
    EXPECT_STATUS(qarca_archiveAllocatorAndDeallocator_init(&record), 0);
    expectSameRecord(record, Record{nullptr, nullptr, nullptr, 0});
}

TEST_F(Registry, InstallGrowsTheRegistryWithEmptySlots) {
    const Record record = recordOf(constructRecorded, 24);
    ASSERT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructor(5, &record));
    expectInstalled(5, record);
    // Slots 0 to 4 come into being as a side effect of installing at 5 and must read as empty.
    // Index 6 lies just past the installed slot and gives the same answer.
    for (int32_t index : {0, 1, 2, 3, 4, 6}) expectEmpty(index);
}

TEST_F(Registry, SecondInstallIntoASlotIsRefused) {
    const Record first = recordOf(constructRecorded);
    ASSERT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructor(100, &first));
    // Differs from the first record in all four fields, so even a partial overwrite of the taken
    // slot would be caught.
    const Record second{constructOther, nullptr, nullptr, 4};
    EXPECT_STATUS(qarca_install_archiveAllocatorAndConstructor(100, &second), qarca_registrySlotTaken);
    EXPECT_STATUS(qarca_install_archiveAllocatorAndConstructorFromFunctions(100, constructOther, nullptr, 4),
                  qarca_registrySlotTaken);
    expectInstalled(100, first);
}

TEST_F(Registry, RecordWithoutConstructFunctionLeavesTheSlotEmpty) {
    const Record hollow{nullptr, aux, loadRecorded, 8};
    // The install reports success although the slot stays empty: a record counts as present only
    // when it has a construct function. That is why slot 200 can still be filled further down.
    EXPECT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructor(200, &hollow));
    expectEmpty(200);
    EXPECT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructorFromFunctions(201, nullptr, loadRecorded, 8));
    expectEmpty(201);

    const Record record = recordOf(constructRecorded);
    EXPECT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructor(200, &record));
    expectInstalled(200, record);
}

TEST_F(Registry, EachInstallKeepsTheFieldsItIsGiven) {
    ASSERT_SUCCEEDS(
        qarca_install_archiveAllocatorAndConstructorFromFunctions(300, constructRecorded, loadRecorded, 12));
    // The variant that takes functions has no parameter for auxFunction, so that field is expected
    // to be null.
    expectInstalled(300, Record{constructRecorded, nullptr, loadRecorded, 12});

    const Record full{constructRecorded, aux, loadRecorded, 13};
    ASSERT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructor(301, &full));
    expectInstalled(301, full);
}

TEST_F(Registry, IndicesOutsideTheSlotsAreEmpty) {
    for (int32_t index : {-1, -300, INT32_MIN, INT32_MAX - 1, INT32_MAX}) expectEmpty(index);
}

// Installing must not grow the registry to a slot count that cannot be an int32.
TEST_F(Registry, InstallRefusesIndicesWithoutASlotCount) {
    const Record record = recordOf(constructRecorded);
    // A negative index has no slot, and INT32_MAX would need 2147483648 slots, one more than an
    // int32 can count. Both install calls must refuse before growing anything.
    for (int32_t index : {-1, INT32_MIN, INT32_MAX}) {
        EXPECT_STATUS(qarca_install_archiveAllocatorAndConstructor(index, &record), qarca_failure) << index;
        EXPECT_STATUS(qarca_install_archiveAllocatorAndConstructorFromFunctions(index, constructRecorded, nullptr, 4),
                      qarca_failure)
            << index;
        expectEmpty(index);
    }
}

struct ConstructCase {
    int32_t objectSize;
    int32_t constructStatus;
};

TEST_F(Registry, ConstructGivesTheConstructorABlockOfObjectSize) {
    // Positive statuses such as 7 count as success: they are passed on and the object is kept. A
    // size of 0 still has to yield a non-null block.
    const ConstructCase cases[] = {{24, 0}, {24, 7}, {1, INT32_MAX}, {0, 0}};
    // Moves on by one for each case, since a slot that has been filled refuses a second install.
    int32_t index = 400;
    for (const ConstructCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "objectSize " << c.objectSize << ", status " << c.constructStatus);
        const Record record = recordOf(constructRecorded, c.objectSize);
        ASSERT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructor(index, &record));
        calls = Calls{};
        calls.objectBytes = c.objectSize;
        calls.constructStatus = c.constructStatus;
        void* object = nullptr;
        EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(index, &object),
                      c.constructStatus);
        EXPECT_EQ(calls.constructs, 1);
        EXPECT_NE(object, nullptr);
        EXPECT_EQ(calls.object, object);
        EXPECT_EQ(calls.loads, 0);
        // A constructed object belongs to the caller, who releases it with this call.
        EXPECT_SUCCEEDS(qsys_memory_free_internal(object));
        ++index;
    }
}

// Under the sanitizer build a block kept after a failed constructor is a leak.
TEST_F(Registry, FailingConstructorGetsItsBlockReleased) {
    const Record record = recordOf(constructRecorded, 32);
    ASSERT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructor(500, &record));
    calls.objectBytes = 32;
    // The top bit makes this status negative, which marks it as a failure, unlike the positive
    // ones in the test above.
    calls.constructStatus = static_cast<int32_t>(0x80001234);
    int sentinel = 0;
    void* object = &sentinel;
    EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(500, &object), calls.constructStatus);
    EXPECT_EQ(calls.constructs, 1);
    EXPECT_NE(calls.object, nullptr);
    // Once the constructor has run and failed, the output is set to null, so the caller is not
    // left with a pointer to the released block. Failures before that point leave the output
    // alone.
    EXPECT_EQ(object, nullptr);
}

TEST_F(Registry, NegativeObjectSizeFailsBeforeTheConstructor) {
    const Record record = recordOf(constructRecorded, -1);
    // The size is not checked on install. The bad value comes to light only when an object is to
    // be built.
    ASSERT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructor(600, &record));
    int sentinel = 0;
    void* object = &sentinel;
    EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(600, &object),
                  qstd_statusInvalidArgument);
    EXPECT_EQ(calls.constructs, 0);
    EXPECT_EQ(object, &sentinel);
}

TEST_F(Registry, LoadPassesItsArgumentsAndAnyStatusOn) {
    const Record record = recordOf(constructRecorded);
    ASSERT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructor(700, &record));
    int first = 0;
    int second = 0;
    // The list includes the status that the lookup itself gives for an empty slot. It is passed on
    // like any other, so only the call count shows that the load function did run.
    for (int32_t status : {0, 5, INT32_MAX, -3, INT32_MIN, qarca_registrySlotEmpty}) {
        calls = Calls{};
        calls.loadStatus = status;
        EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(700, &first, &second), status);
        EXPECT_EQ(calls.loads, 1);
        EXPECT_EQ(calls.argument1, &first);
        EXPECT_EQ(calls.argument2, &second);
        EXPECT_EQ(calls.constructs, 0);
    }
}

TEST_F(Registry, RecordWithoutLoadFunctionGivesSlotEmptyOnLoad) {
    ASSERT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructorFromFunctions(800, constructRecorded, nullptr, 8));
    // The slot is filled, as the last check confirms, yet loading answers as if it were empty.
    // Neither the constructor nor any other recorded function may run instead.
    EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(800, nullptr, nullptr),
                  qarca_registrySlotEmpty);
    EXPECT_EQ(calls.constructs, 0);
    EXPECT_EQ(calls.loads, 0);
    expectInstalled(800, Record{constructRecorded, nullptr, nullptr, 8});
}

// Far beyond every other test's slots, so that installing there moves the slots.
constexpr int32_t kFarIndex = 4096;
// Needs its own index, because kFarIndex is already taken when the load runs. Being twice as far
// out, it also makes the registry grow a second time.
constexpr int32_t kFarIndexFromLoad = 8192;

int32_t constructThatInstalls(void* object) {
    // Writes 8 bytes, so it must be installed with an objectSize of at least 8, as the test below
    // does.
    std::memset(object, 0x5A, 8);
    return qarca_install_archiveAllocatorAndConstructorFromFunctions(kFarIndex, constructOther, nullptr, 4);
}

int32_t loadThatInstalls(void*, void*) {
    return qarca_install_archiveAllocatorAndConstructorFromFunctions(kFarIndexFromLoad, constructOther, nullptr, 4);
}

// The functions run from a copy of the record, so the slots moving under
// them is harmless (the sanitizer build would see a read of the old slots).
TEST_F(Registry, InstalledFunctionsMayInstallOtherTypes) {
    ASSERT_SUCCEEDS(
        qarca_install_archiveAllocatorAndConstructorFromFunctions(900, constructThatInstalls, loadThatInstalls, 8));
    void* object = nullptr;
    EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(900, &object), 0);
    ASSERT_NE(object, nullptr);
    // Index 7 is the last byte of the block, so the constructor's bytes survived the install that
    // followed them.
    EXPECT_EQ(static_cast<unsigned char*>(object)[7], 0x5A);
    EXPECT_SUCCEEDS(qsys_memory_free_internal(object));
    EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(900, nullptr, nullptr), 0);

    expectInstalled(kFarIndex, Record{constructOther, nullptr, nullptr, 4});
    expectInstalled(kFarIndexFromLoad, Record{constructOther, nullptr, nullptr, 4});
    // Slot 900 is checked last, after both installs, to show that its record was carried over each
    // time the registry grew.
    expectInstalled(900, Record{constructThatInstalls, nullptr, loadThatInstalls, 8});
}

}  // namespace
