/** @file
 * dizarev: the process-wide registry of per-type construct and load functions.
 *
 * Slot i holds the record of type index i. The registry is created by the
 * first registry operation (safe when many threads make it at once) and
 * released when rodave shuts down (qsys_shutdown, or process exit). An
 * install must not run at the same time as any other registry operation;
 * lookups may run at the same time as each other. Installed functions are
 * called from a copy of the record, so they may themselves install.
 */
#ifndef DIZAREV_REGISTRY_H
#define DIZAREV_REGISTRY_H

#include "dizarev_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Sets all four fields to zero; touches no registry state; 0. */
QARCA_API int32_t qarca_archiveAllocatorAndDeallocator_init(qarca_archiveAllocatorAndDeallocator* record);

/** Installs a copy of *record at index, growing the registry as needed (added
 * slots are empty). qarca_registrySlotTaken when the slot is installed
 * already; an index below 0, or INT32_MAX (whose slot count would not fit an
 * int32), fails with qarca_failure and changes nothing. A
 * record with a null constructFunction leaves the slot empty. */
QARCA_API int32_t qarca_install_archiveAllocatorAndConstructor(int32_t index,
                                                               const qarca_archiveAllocatorAndDeallocator* record);
/** The same for {constructFunction, null, loadFunction, objectSize}; returns
 * qarca_failure when the registry could not be created. */
QARCA_API int32_t qarca_install_archiveAllocatorAndConstructorFromFunctions(int32_t index,
                                                                            int32_t (*constructFunction)(void*),
                                                                            int32_t (*loadFunction)(void*, void*),
                                                                            int32_t objectSize);

/** Copies the installed record at index; qarca_registrySlotEmpty when there is none. */
QARCA_API int32_t qarca_lookup_archiveAllocatorAndConstructor(int32_t index, qarca_archiveAllocatorAndDeallocator* record);
/** Allocates objectSize bytes into *object (an objectSize of 0 gives a
 * zero-byte block, still to be freed with qsys_memory_free_internal) and
 * calls constructFunction on it; returns its status. When it fails, the block
 * is released and *object set to null. The object belongs to the caller. */
QARCA_API int32_t qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(int32_t index, void** object);
/** Calls the installed loadFunction(argument1, argument2) and returns its
 * status, whatever its sign. A record without a loadFunction gives
 * qarca_registrySlotEmpty and nothing is called. */
QARCA_API int32_t qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(int32_t index, void* argument1,
                                                                             void* argument2);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIZAREV_REGISTRY_H */
