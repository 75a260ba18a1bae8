// The process-wide registry of per-type records: the library's only global
// state, created on first use and released at rodave's shutdown.
#include "dizarev_registry.h"

#include <cstdint>

#include "common/cleanup.hpp"

namespace dizarev::registry {

using Record = qarca_archiveAllocatorAndDeallocator;

// Zero before first use: constant-initialised, so no constructor races the first caller.
static qstd_vector_ slots{};
static int32_t onceFlag = 0;

static int32_t init(Record* record) {
    *record = Record{};
    return 0;
}

constexpr auto destroySlots = destroyAs<qstd_vector_, qstd_vector__destruct>;

// A failed shutdown registration releases the vector again: nothing would
// ever release it otherwise.
static int32_t create() {
    const int32_t status = qstd_vector__constructWithVtable(&slots, nullptr, sizeof(Record), 0);
    if (status < 0) return status;
    OneEntryCleanupList cleanup(qsys_cleanupOutputUnderConstruction, &slots, destroySlots);
    return cleanup.run(qsys_shutdown_register(destroySlots, &slots));
}

// How an operation reports a registry that could not be created.
enum class CreationFailure { passOn, plain };

// Every registry operation starts here: the registry exists afterwards and
// *count is its slot count.
static int32_t access(int32_t* count, CreationFailure report = CreationFailure::passOn) {
    const int32_t status = qsys_initializeOnce(create, 0, &onceFlag);
    if (status < 0) return report == CreationFailure::plain ? qarca_failure : status;
    return qstd_vector__getSize32(&slots, count);
}

static int32_t install(int32_t index, const Record* record, CreationFailure report = CreationFailure::passOn) {
    int32_t count = 0;
    int32_t status = access(&count, report);
    if (status < 0) return status;
    // INT32_MAX is refused too: its slot count, index + 1, would not fit.
    if (index < 0 || index == INT32_MAX) return qarca_failure;
    if (index >= count) {
        const Record empty{};
        status = qstd_vector__resizeFill(&slots, index + 1, &empty);
        if (status < 0) return status;
    }
    // Fetched after the growth, which may have moved the slots.
    void* first = nullptr;
    status = qstd_vector__getBegin(&slots, &first);
    if (status < 0) return status;
    Record& slot = static_cast<Record*>(first)[index];
    if (slot.constructFunction != nullptr) return qarca_registrySlotTaken;
    slot = *record;
    return status;
}

static int32_t installFromFunctions(int32_t index, int32_t (*constructFunction)(void*),
                                    int32_t (*loadFunction)(void*, void*), int32_t objectSize) {
    const Record record{constructFunction, nullptr, loadFunction, objectSize};
    return install(index, &record, CreationFailure::plain);
}

// Copies the installed record out: the caller works on the copy, so a
// function it calls may install (and move the slots) safely.
static int32_t find(int32_t index, Record* out) {
    int32_t count = 0;
    int32_t status = access(&count);
    if (status < 0) return status;
    if (index < 0 || index >= count) return qarca_registrySlotEmpty;
    void* first = nullptr;
    status = qstd_vector__getBegin(&slots, &first);
    if (status < 0) return status;
    const Record& slot = static_cast<const Record*>(first)[index];
    if (slot.constructFunction == nullptr) return qarca_registrySlotEmpty;
    *out = slot;
    return status;
}

// A failing constructor gets its block released, and *object nulled, by the list.
static int32_t constructObject(int32_t index, void** object) {
    Record record{};
    int32_t status = find(index, &record);
    if (status < 0) return status;
    status = qsys_memory_alloc_internal(static_cast<int64_t>(record.objectSize), object);
    if (status < 0) return status;
    OneEntryCleanupList cleanup(qsys_cleanupMemoryBlock, &object, qsys_memory_free_internal);
    return cleanup.run(record.constructFunction(*object));
}

static int32_t loadObject(int32_t index, void* argument1, void* argument2) {
    Record record{};
    const int32_t status = find(index, &record);
    if (status < 0) return status;
    if (record.loadFunction == nullptr) return qarca_registrySlotEmpty;
    return record.loadFunction(argument1, argument2);
}

}  // namespace dizarev::registry

using namespace dizarev;

extern "C" {

int32_t qarca_archiveAllocatorAndDeallocator_init(qarca_archiveAllocatorAndDeallocator* record) {
    return registry::init(record);
}
int32_t qarca_install_archiveAllocatorAndConstructor(int32_t index,
                                                     const qarca_archiveAllocatorAndDeallocator* record) {
    return registry::install(index, record);
}
int32_t qarca_install_archiveAllocatorAndConstructorFromFunctions(int32_t index, int32_t (*constructFunction)(void*),
                                                                  int32_t (*loadFunction)(void*, void*),
                                                                  int32_t objectSize) {
    return registry::installFromFunctions(index, constructFunction, loadFunction, objectSize);
}
int32_t qarca_lookup_archiveAllocatorAndConstructor(int32_t index, qarca_archiveAllocatorAndDeallocator* record) {
    return registry::find(index, record);
}
int32_t qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(int32_t index, void** object) {
    return registry::constructObject(index, object);
}
int32_t qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(int32_t index, void* argument1, void* argument2) {
    return registry::loadObject(index, argument1, argument2);
}

}  // extern "C"
