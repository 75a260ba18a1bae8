// Private to the stand-ins: heap storage for the vectors and memory blocks,
// and the one growth rule they all share.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fault_hook.hpp"

namespace services {

// No single request larger than the machine's memory can be met. Refusing it
// up front keeps it away from overcommitting kernels (which would hand out
// pages that fault when touched) and from sanitizer runtimes (which abort on
// a failed huge allocation), so that such a request is plainly out of memory.
inline int64_t largestRequest() noexcept {
    static const int64_t largest = [] {
#ifdef _WIN32
        MEMORYSTATUSEX memory{};
        memory.dwLength = sizeof memory;
        if (!GlobalMemoryStatusEx(&memory) || memory.ullTotalPhys > static_cast<DWORDLONG>(INT64_MAX)) return INT64_MAX;
        return static_cast<int64_t>(memory.ullTotalPhys);
#else
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0 || pages > INT64_MAX / pageSize) return INT64_MAX;
        return static_cast<int64_t>(pages) * pageSize;
#endif
    }();
    return largest;
}

// Heap storage of header + bytes, of which bytes are charged against the
// budget; null when the budget or the heap refuses.
inline void* acquire(int64_t bytes, int64_t header = 0) noexcept {
    if (bytes < 0 || bytes > largestRequest() - header) return nullptr;
    if (!charge(bytes)) return nullptr;
    void* storage = std::malloc(static_cast<size_t>(header + bytes));
    if (storage == nullptr) refund(bytes);
    return storage;
}

inline void release(void* storage, int64_t bytes) noexcept {
    if (storage == nullptr) return;
    std::free(storage);
    refund(bytes);
}

// Where p lies within [base, base + bytes), or -1 when outside: lets an
// argument that points into a vector follow the vector's storage when it moves.
inline int64_t offsetWithin(const void* p, const void* base, int64_t bytes) noexcept {
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto first = reinterpret_cast<uintptr_t>(base);
    return at >= first && at - first < static_cast<uint64_t>(bytes) ? static_cast<int64_t>(at - first) : -1;
}

// Makes room for needed elements of elementSize bytes. The capacity at least
// doubles, so a run of appends costs amortised constant time. The `used`
// elements at current move to the new storage; `owned` is the heap storage
// to give back afterwards, null when the contents live elsewhere (a byte
// vector's inline store). Nothing changes when the storage can't be had.
template <class T>
inline int32_t reserve(const T* current, T*& owned, int64_t used, int64_t& capacity, int64_t needed,
                       int64_t elementSize) noexcept {
    if (needed <= capacity) return 0;
    const int64_t most = INT64_MAX / elementSize;
    if (needed > most) return qstd_statusOutOfMemory;
    const int64_t grown = std::max(needed, capacity > most / 2 ? most : capacity * 2);
    auto* fresh = static_cast<T*>(acquire(grown * elementSize));
    if (fresh == nullptr) return qstd_statusOutOfMemory;
    if (used > 0) std::memcpy(fresh, current, static_cast<size_t>(used * elementSize));
    release(owned, capacity * elementSize);
    owned = fresh;
    capacity = grown;
    return 0;
}

// A count as an int32 result, refused rather than truncated.
inline int32_t narrowSize(int64_t size, int32_t* result) noexcept {
    if (size > INT32_MAX) return qstd_statusSizeOverflow;
    *result = static_cast<int32_t>(size);
    return 0;
}

// The first element's address of a vector that may have no storage yet:
// never null, so that callers may pass it to memcpy with a count of zero.
template <class T>
inline T* beginOf(T* data) noexcept {
    alignas(std::max_align_t) static unsigned char noElements[sizeof(std::max_align_t)];
    return data != nullptr ? data : reinterpret_cast<T*>(noElements);
}

}  // namespace services
