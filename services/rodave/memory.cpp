// Memory blocks and copies.
#include <cstddef>
#include <cstring>

#include "rodave.h"
#include "storage.hpp"

namespace {

// Each block carries its size in front, so that freeing it can refund the
// budget; the header keeps the block itself maximally aligned.
constexpr int64_t header = alignof(std::max_align_t);

int32_t allocateBlock(int64_t size, void** block) noexcept {
    if (size < 0) return qstd_statusInvalidArgument;
    // Only size is charged, not the header. With a 16-byte header, a request for 100 bytes takes
    // 116 from the heap and the caller gets the address 16 bytes in.
    auto* storage = static_cast<unsigned char*>(services::acquire(size, header));
    if (storage == nullptr) return qstd_statusOutOfMemory;
    std::memcpy(storage, &size, sizeof size);
    *block = storage + header;
    return 0;
}

int32_t freeBlock(void* block) noexcept {
    if (block == nullptr) return 0;
    // Works only for a pointer that allocateBlock handed out, since the size is read from just in
    // front of it.
    auto* storage = static_cast<unsigned char*>(block) - header;
    int64_t size = 0;
    std::memcpy(&size, storage, sizeof size);
    services::release(storage, size);
    return 0;
}

int32_t copy(int64_t count, const void* source, void* destination) noexcept {
    if (count < 0) return qstd_statusInvalidArgument;
    // A count of zero touches neither pointer; otherwise the ranges must not overlap.
    if (count > 0) std::memcpy(destination, source, static_cast<size_t>(count));
    return 0;
}

}  // namespace

using services::guarded;
using services::OnFailure;

int32_t qsys_memory_alloc_internal(int64_t size, void** block) {
    return guarded(qstd_fault_memory_alloc_internal, [&] { return allocateBlock(size, block); });
}

int32_t qsys_memory_free_internal(void* block) {
    // An injected failure still frees the block before returning its status, so the caller must
    // not free it again.
    return guarded<OnFailure::stillRelease>(qstd_fault_memory_free_internal, [&] { return freeBlock(block); });
}

int32_t qsys_memory_copy(int64_t count, const void* source, void* destination) {
    return guarded(qstd_fault_memory_copy, [&] { return copy(count, source, destination); });
}
