// Clean-up lists, one-time initialisation and shutdown.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "fault_hook.hpp"
#include "rodave.h"

namespace {

// ---- clean-up lists

void runEntry(const qsys_cleanupEntry& entry, int32_t status) noexcept {
    if (entry.destroy == nullptr) return;
    switch (entry.kind) {
    case qsys_cleanupTemporary:
        entry.destroy(entry.object);
        break;
    case qsys_cleanupOutputUnderConstruction:
        if (status < 0) entry.destroy(entry.object);
        break;
    case qsys_cleanupMemoryBlock:
        if (status < 0) {
            void** block = *static_cast<void***>(entry.object);
            entry.destroy(*block);
            *block = nullptr;
        }
        break;
    default:
        break;
    }
}

// ---- one-time initialisation

// The states of a once flag; a negative value is the status of a failed run.
constexpr int32_t onceFresh = 0;
constexpr int32_t onceRunning = 1;
constexpr int32_t onceDone = 2;

// Waiters for any flag: first runs are rare and short, one pair serves all.
std::mutex onceMutex;
std::condition_variable onceFinished;

int32_t outcome(int32_t state) noexcept { return state < 0 ? state : 0; }

int32_t initializeOnce(qsys_initializeFunction function, int32_t zero, int32_t* onceFlag) noexcept {
    if (zero != 0) return qstd_statusInvalidArgument;
    std::atomic_ref<int32_t> state(*onceFlag);
    int32_t seen = state.load(std::memory_order_acquire);
    if (seen != onceFresh && seen != onceRunning) return outcome(seen);
    if (seen == onceFresh && state.compare_exchange_strong(seen, onceRunning, std::memory_order_acq_rel)) {
        const int32_t status = function();
        {
            // Stored under the lock, so that no waiter can miss the wake-up.
            const std::lock_guard lock(onceMutex);
            state.store(status < 0 ? status : onceDone, std::memory_order_release);
        }
        onceFinished.notify_all();
        return status;
    }
    std::unique_lock lock(onceMutex);
    onceFinished.wait(lock, [&] {
        seen = state.load(std::memory_order_acquire);
        return seen != onceRunning;
    });
    return outcome(seen);
}

// ---- shutdown

struct Registration {
    qsys_destroyFunction function;
    void* argument;
};

class ShutdownList {
public:
    // A process that never shuts down on its own is shut down as it exits.
    ~ShutdownList() { shutdown(); }

    int32_t add(qsys_destroyFunction function, void* argument) noexcept {
        const std::lock_guard lock(mutex_);
        if (shutDown_) return qstd_statusNotInitialized;
        try {
            registrations_.push_back({function, argument});
        } catch (const std::bad_alloc&) {
            return qstd_statusOutOfMemory;
        }
        return 0;
    }

    int32_t shutdown() noexcept {
        std::vector<Registration> due;
        {
            const std::lock_guard lock(mutex_);
            if (shutDown_) return 0;
            shutDown_ = true;
            due.swap(registrations_);
        }
        // Run without the lock: a function may itself try to register.
        for (auto at = due.rbegin(); at != due.rend(); ++at) at->function(at->argument);
        return 0;
    }

private:
    std::mutex mutex_;
    bool shutDown_ = false;
    std::vector<Registration> registrations_;
};

ShutdownList shutdownList;

}  // namespace

int32_t qsys_cleanupExecute_(qsys_cleanupEntry* entries, int32_t* count, const int32_t* status, int32_t) {
    // Never failed, and what the entries call is not counted: the status is settled by now.
    const services::CleanupScope scope;
    for (int32_t i = *count; i-- > 0;) runEntry(entries[i], *status);
    *count = 0;
    return 0;
}

int32_t qsys_initializeOnce(qsys_initializeFunction function, int32_t zero, int32_t* onceFlag) {
    return services::guarded(qstd_fault_initializeOnce, [&] { return initializeOnce(function, zero, onceFlag); });
}

int32_t qsys_shutdown_register(qsys_destroyFunction function, void* argument) {
    return services::guarded(qstd_fault_shutdown_register, [&] { return shutdownList.add(function, argument); });
}

int32_t qsys_shutdown(void) { return shutdownList.shutdown(); }
