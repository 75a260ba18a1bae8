// The clean-up list that an operation keeps on its stack and runs once, on
// every path, with the status it is about to return.
#pragma once

#include <cstdint>

#include "rodave.h"

namespace dizarev {

// No operation enters more than one thing, so the list holds exactly one
// entry, given when the list is made: there is no second entry to add.
class OneEntryCleanupList {
public:
    template <class T>
    OneEntryCleanupList(int32_t kind, T* object, int32_t (*destroy)(void*))
        : entry_{0, kind, static_cast<void*>(object), destroy} {}
    OneEntryCleanupList(const OneEntryCleanupList&) = delete;
    OneEntryCleanupList& operator=(const OneEntryCleanupList&) = delete;

    // Runs the list and returns the status it was run with, read back from
    // it. The service empties the list, so a second run does nothing.
    [[nodiscard]] int32_t run(int32_t status) {
        qsys_cleanupExecute_(&entry_, &count_, &status, -1);
        return status;
    }

private:
    qsys_cleanupEntry entry_;
    int32_t count_ = 1;
};

// Adapts a typed destroy operation to the list's function of one address.
template <class T, int32_t (*Destroy)(T*)>
int32_t destroyAs(void* object) {
    return Destroy(static_cast<T*>(object));
}

}  // namespace dizarev
