// Failure on purpose, for tests: only the failure-injection build has it, so
// the release libraries export none of it.
#ifdef QSTD_FAULT_INJECTION

#include <atomic>

#include "fault_hook.hpp"
#include "qstd_fault.h"

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

enum Injection : int32_t { none = 0, failure = 1, positive = 2 };  // the values qstd_fault_enter_ returns

// Counters are relaxed: tests read them after the calls have been joined.
std::atomic<int64_t> calls[qstd_faultOperationCount];  // [qstd_faultAny] counts every call

// The armed injection; `armed` is written last and read first, so it publishes the rest.
std::atomic<int32_t> armed{none};
std::atomic<int32_t> armedOperation{qstd_faultAny};
std::atomic<int32_t> armedStatus{0};
std::atomic<int64_t> callsToGo{0};
std::atomic<int32_t> fired{0};
std::atomic<int32_t> firedOperation{qstd_faultAny};

std::atomic<int64_t> budget{-1};
std::atomic<int64_t> held{0};

thread_local int32_t cleanupDepth = 0;

void arm(Injection injection, qstd_faultOperation operation, int64_t nth, int32_t status) {
    armed.store(none, std::memory_order_release);
    fired.store(0, relaxed);
    firedOperation.store(qstd_faultAny, relaxed);
    if (nth < 1) return;
    armedOperation.store(operation, relaxed);
    armedStatus.store(status, relaxed);
    callsToGo.store(nth, relaxed);
    armed.store(injection, std::memory_order_release);
}

}  // namespace

namespace services {

void enterCleanup() noexcept { ++cleanupDepth; }
void leaveCleanup() noexcept { --cleanupDepth; }

}  // namespace services

void qstd_fault_reset(void) {
    armed.store(none, std::memory_order_release);
    for (auto& count : calls) count.store(0, relaxed);
    callsToGo.store(0, relaxed);
    fired.store(0, relaxed);
    firedOperation.store(qstd_faultAny, relaxed);
    budget.store(-1, relaxed);
    // `held` stays: those bytes are still out there and will be refunded.
}

void qstd_fault_failCall(qstd_faultOperation operation, int64_t nth, int32_t status) {
    arm(failure, operation, nth, status);
}

void qstd_fault_succeedCall(qstd_faultOperation operation, int64_t nth, int32_t status) {
    arm(positive, operation, nth, status);
}

void qstd_fault_setByteBudget(int64_t bytes) { budget.store(bytes < 0 ? -1 : bytes, relaxed); }

int64_t qstd_fault_callCount(qstd_faultOperation operation) {
    return operation >= qstd_faultAny && operation < qstd_faultOperationCount ? calls[operation].load(relaxed) : 0;
}

int32_t qstd_fault_fired(void) { return fired.load(relaxed); }

qstd_faultOperation qstd_fault_firedOperation(void) {
    return static_cast<qstd_faultOperation>(firedOperation.load(relaxed));
}

int64_t qstd_fault_bytesHeld(void) { return held.load(relaxed); }

const char* qstd_fault_operationName(qstd_faultOperation operation) {
    switch (operation) {
        case qstd_faultAny:
            return "any";
#define QSTD_FAULT_NAME(prefix, name) \
    case qstd_fault_##name:           \
        return #prefix "_" #name;
            QSTD_FAULT_OPERATIONS(QSTD_FAULT_NAME)
#undef QSTD_FAULT_NAME
        default:
            return "?";
    }
}

int32_t qstd_fault_enter_(qstd_faultOperation operation, int32_t* status) {
    if (cleanupDepth > 0 || operation <= qstd_faultAny || operation >= qstd_faultOperationCount) return none;
    calls[operation].fetch_add(1, relaxed);
    calls[qstd_faultAny].fetch_add(1, relaxed);
    const int32_t injection = armed.load(std::memory_order_acquire);
    if (injection == none) return none;
    const int32_t target = armedOperation.load(relaxed);
    if (target != qstd_faultAny && target != operation) return none;
    // Exactly one call, on whichever thread, takes the count from 1 to 0.
    if (callsToGo.fetch_sub(1, relaxed) != 1) return none;
    armed.store(none, relaxed);
    firedOperation.store(operation, relaxed);
    fired.store(1, relaxed);
    *status = armedStatus.load(relaxed);
    return injection;
}

int32_t qstd_fault_charge_(int64_t bytes) {
    if (bytes <= 0) {
        held.fetch_add(bytes, relaxed);
        return 1;
    }
    int64_t current = held.load(relaxed);
    do {
        const int64_t limit = budget.load(relaxed);
        if (limit >= 0 && (current > limit || bytes > limit - current)) return 0;
    } while (!held.compare_exchange_weak(current, current + bytes, relaxed));
    return 1;
}

#endif  // QSTD_FAULT_INJECTION
