// The clean-up list that an operation keeps on its stack and runs once, on
// every path, with the status it is about to return.
#pragma once

#include <cstdint>

#include "rodave.h"

namespace dizarev {

class CleanupList {
public:
    CleanupList() = default;
    CleanupList(const CleanupList&) = delete;
    CleanupList& operator=(const CleanupList&) = delete;

    template <class T>
    void add(int32_t kind, T* object, int32_t (*destroy)(void*)) {
        entry_ = {0, kind, static_cast<void*>(object), destroy};
        count_ = 1;
    }

    // Runs the list and returns the status it was run with, read back from it.
    int32_t run(int32_t status) {
        qsys_cleanupExecute_(&entry_, &count_, &status, -1);
        return status;
    }

private:
    qsys_cleanupEntry entry_{};
    int32_t count_ = 0;
};

// Adapts a typed destroy operation to the list's function of one address.
template <class T, int32_t (*Destroy)(T*)>
int32_t destroyAs(void* object) {
    return Destroy(static_cast<T*>(object));
}

}  // namespace dizarev
