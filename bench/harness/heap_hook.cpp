// glibc's allocator stays underneath; these definitions only count. Being in
// the executable, they take the place of libc's for every shared library.
#include "heap_hook.hpp"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
std::atomic<bool> counting{false};
std::atomic<int64_t> allocations{0};
std::atomic<int64_t> held{0};
std::atomic<int64_t> peak{0};

int64_t usable(void* p) { return p != nullptr ? static_cast<int64_t>(malloc_usable_size(p)) : 0; }

void change(int64_t bytes) {
    const int64_t now = held.fetch_add(bytes, relaxed) + bytes;
    int64_t top = peak.load(relaxed);
    while (now > top && !peak.compare_exchange_weak(top, now, relaxed)) {
    }
}

void* allocated(void* p) {
    if (p != nullptr && counting.load(relaxed)) {
        allocations.fetch_add(1, relaxed);
        change(usable(p));
    }
    return p;
}

}  // namespace

#define HOOK extern "C" __attribute__((visibility("default")))

HOOK void* malloc(size_t size) { return allocated(__libc_malloc(size)); }
HOOK void* calloc(size_t count, size_t size) { return allocated(__libc_calloc(count, size)); }
HOOK void* aligned_alloc(size_t alignment, size_t size) { return allocated(__libc_memalign(alignment, size)); }
HOOK void* memalign(size_t alignment, size_t size) { return allocated(__libc_memalign(alignment, size)); }

HOOK int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    void* p = allocated(__libc_memalign(alignment, size));
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}

HOOK void* realloc(void* old, size_t size) {
    if (!counting.load(relaxed)) return __libc_realloc(old, size);
    const int64_t before = usable(old);
    void* p = __libc_realloc(old, size);
    if (p != nullptr || size == 0) {
        allocations.fetch_add(p != nullptr ? 1 : 0, relaxed);
        change(usable(p) - before);
    }
    return p;
}

HOOK void free(void* p) {
    if (p != nullptr && counting.load(relaxed)) change(-usable(p));
    __libc_free(p);
}

namespace bench::heap {

void start() {
    allocations.store(0, relaxed);
    held.store(0, relaxed);
    peak.store(0, relaxed);
    counting.store(true, relaxed);
}

Figures stop() {
    counting.store(false, relaxed);
    return {allocations.load(relaxed), peak.load(relaxed)};
}

}  // namespace bench::heap
