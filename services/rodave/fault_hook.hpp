// Private to the stand-ins: how every exported operation meets the failure
// facility. In the release build all of this folds away to the plain work.
#pragma once

#include <cstdint>

#include "qstd_fault.h"

namespace services {

// What an injected failure does to an operation's work.
enum class OnFailure {
    skipWork,     // the call does nothing and returns the injected status
    stillRelease  // giving storage back happens anyway, so that failing on purpose never leaks
};

// Runs the work of one exported operation. The failure facility may fail the
// call or replace its success with a positive status; a failure of the work
// itself always wins, since the caller must see it.
template <OnFailure onFailure = OnFailure::skipWork, class Work>
inline int32_t guarded([[maybe_unused]] qstd_faultOperation operation, Work&& work) noexcept {
#ifdef QSTD_FAULT_INJECTION
    int32_t injected = 0;
    const int32_t mode = qstd_fault_enter_(operation, &injected);
    if (mode == 1 && onFailure == OnFailure::skipWork) return injected;
    if (mode != 0) {
        const int32_t status = work();
        return status < 0 ? status : injected;
    }
#endif
    return work();
}

// Storage accounting against the test budget; without the facility there is none.
inline bool charge([[maybe_unused]] int64_t bytes) noexcept {
#ifdef QSTD_FAULT_INJECTION
    return qstd_fault_charge_(bytes) != 0;
#else
    return true;
#endif
}

inline void refund([[maybe_unused]] int64_t bytes) noexcept {
#ifdef QSTD_FAULT_INJECTION
    qstd_fault_charge_(-bytes);
#endif
}

#ifdef QSTD_FAULT_INJECTION
// Defined in fault.cpp (rodave only): marks the calls a clean-up list makes.
void enterCleanup() noexcept;
void leaveCleanup() noexcept;
#endif

// While it lives, calls on this thread are neither counted nor failed: a
// clean-up list runs after its operation's status is settled.
struct CleanupScope {
#ifdef QSTD_FAULT_INJECTION
    CleanupScope() noexcept { enterCleanup(); }
    ~CleanupScope() { leaveCleanup(); }
#else
    CleanupScope() noexcept {}
#endif
    CleanupScope(const CleanupScope&) = delete;
    CleanupScope& operator=(const CleanupScope&) = delete;
};

}  // namespace services
