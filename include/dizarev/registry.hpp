/** @file
 *  Registry: the process-wide per-type construct and load functions. Part of
 *  the C++ face (dizarev.hpp). */
#ifndef DIZAREV_REGISTRY_HPP
#define DIZAREV_REGISTRY_HPP

#include "status.hpp"
#include "detail/calls.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

// ---- the registry and the rectangle modes ---------------------------------------

/** The process-wide registry of per-type construct and load functions. */
struct Registry {
    /** The registry's record of one type. */
    using Record = qarca_archiveAllocatorAndDeallocator;

    /** A record of zeros (qarca_archiveAllocatorAndDeallocator_init). */
    static Record emptyRecord() noexcept {
        Record record{};
        (void)qarca_archiveAllocatorAndDeallocator_init(&record);  // always 0
        return record;
    }
    /** Installs a copy of record at index. */
    static Status install(int32_t index, const Record& record) noexcept {
        return Status(qarca_install_archiveAllocatorAndConstructor(index, &record));
    }
    /** Installs {constructFunction, null, loadFunction, objectSize} at index. */
    static Status install(int32_t index, int32_t (*constructFunction)(void*), int32_t (*loadFunction)(void*, void*),
                          int32_t objectSize) noexcept {
        return Status(qarca_install_archiveAllocatorAndConstructorFromFunctions(index, constructFunction, loadFunction,
                                                                                 objectSize));
    }
    /** A copy of the record installed at index. */
    static Result<Record> lookup(int32_t index) noexcept {
        return detail::produce<Record>(
            [&](Record& record) { return Status(qarca_lookup_archiveAllocatorAndConstructor(index, &record)); });
    }
    /** A new object of the type; it belongs to the caller, whose memory it is
     *  to release with qsys_memory_free_internal. */
    static Result<void*> constructObject(int32_t index) noexcept {
        return detail::produce<void*>([&](void*& object) {
            return Status(qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(index, &object));
        });
    }
    /** The installed loadFunction's status, whatever its sign. */
    static Status loadObject(int32_t index, void* argument1, void* argument2) noexcept {
        return Status(qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(index, argument1, argument2));
    }
};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_REGISTRY_HPP
