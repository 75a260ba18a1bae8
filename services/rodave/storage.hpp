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

// Large storage starts on a page when it is made: a whole-file read or a
// bulk copy into storage 16 bytes into a page runs at a fraction of the
// speed. It is a heap block with a page to spare, the contents starting at
// its first page boundary past the block's own address, which is kept just in
// front of them. (Aligned allocation would do the same, but a freed aligned
// block never satisfies glibc's next request of its size from the heap, so
// every large vector would come as fresh pages from the kernel.)
inline constexpr int64_t kPageBytes = 4096;
inline constexpr int64_t kPageAlignedFrom = 64 * 1024;
inline constexpr int64_t kLargeSpare = kPageBytes + static_cast<int64_t>(sizeof(void*));

inline bool isLarge(int64_t bytes) noexcept { return bytes >= kPageAlignedFrom; }

// The storage a vector grows into, in bytes: large requests rounded up to whole pages.
inline int64_t storageBytes(int64_t bytes) noexcept {
    if (!isLarge(bytes) || bytes > INT64_MAX - kPageBytes) return bytes;
    return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

namespace large {

inline void* blockOf(const void* contents) noexcept {
    void* block = nullptr;
    std::memcpy(&block, static_cast<const unsigned char*>(contents) - sizeof(void*), sizeof block);
    return block;
}

inline void* place(void* block, unsigned char* contents) noexcept {
    std::memcpy(contents - sizeof(void*), &block, sizeof block);
    return contents;
}

inline void* make(int64_t bytes) noexcept {
    void* block = std::malloc(static_cast<size_t>(bytes + kLargeSpare));
    if (block == nullptr) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
    return place(block, reinterpret_cast<unsigned char*>((at + kPageBytes - 1) / kPageBytes * kPageBytes));
}

// realloc where the bytes may move: in place when the heap has room behind
// them, by remapping pages for the largest (both keep where in a page the
// contents start). When realloc copies the block elsewhere the contents stay
// where the copy put them, off a page perhaps, rather than move twice.
inline void* grow(void* contents, int64_t bytes) noexcept {
    void* block = blockOf(contents);
    const auto offset = static_cast<unsigned char*>(contents) - static_cast<unsigned char*>(block);
    void* moved = std::realloc(block, static_cast<size_t>(bytes + kLargeSpare));
    if (moved == nullptr) return nullptr;
    return place(moved, static_cast<unsigned char*>(moved) + offset);
}

}  // namespace large

// Moves `used` bytes at current into storage of `bytes` bytes, in place of
// `owned` (heap storage of `ownedBytes` bytes, or null while the contents
// live elsewhere: a byte vector's inline store). Null, with nothing changed,
// when storage can't be had.
inline void* regrow(void* owned, int64_t ownedBytes, const void* current, int64_t used, int64_t bytes) noexcept {
    if (!isLarge(bytes)) {
        void* fresh = std::realloc(owned, static_cast<size_t>(bytes));
        if (fresh != nullptr && owned == nullptr && used > 0) std::memcpy(fresh, current, static_cast<size_t>(used));
        return fresh;
    }
    if (owned != nullptr && isLarge(ownedBytes)) return large::grow(owned, bytes);
    void* fresh = large::make(bytes);
    if (fresh == nullptr) return nullptr;
    if (used > 0) std::memcpy(fresh, current, static_cast<size_t>(used));
    std::free(owned);
    return fresh;
}

// Gives back a vector's storage of `bytes` bytes (its capacity).
inline void releaseStorage(void* storage, int64_t bytes) noexcept {
    if (storage == nullptr) return;
    std::free(isLarge(bytes) ? large::blockOf(storage) : storage);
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
// elements at current stay the contents; `owned` is the heap storage, null
// while the contents live elsewhere (a byte vector's inline store). The old
// and the new storage are both charged while the bytes move. Nothing changes
// when the storage can't be had.
template <class T>
inline int32_t reserve(const T* current, T*& owned, int64_t used, int64_t& capacity, int64_t needed,
                       int64_t elementSize) noexcept {
    if (needed <= capacity) return 0;
    const int64_t most = INT64_MAX / elementSize;
    if (needed > most) return qstd_statusOutOfMemory;
    const int64_t grown = std::max(needed, capacity > most / 2 ? most : capacity * 2);
    if (grown * elementSize > largestRequest()) return qstd_statusOutOfMemory;
    // Whole elements to the end of the last page.
    const int64_t elements = (storageBytes(grown * elementSize) + elementSize - 1) / elementSize;
    const int64_t bytes = elements * elementSize;
    if (!charge(bytes)) return qstd_statusOutOfMemory;
    void* fresh = regrow(owned, capacity * elementSize, current, used * elementSize, bytes);
    if (fresh == nullptr) {
        refund(bytes);
        return qstd_statusOutOfMemory;
    }
    if (owned != nullptr) refund(capacity * elementSize);
    owned = static_cast<T*>(fresh);
    capacity = elements;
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
