// The growable byte vector. Small contents stay in the object's inline store;
// the object never points into itself, so callers may move it with memcpy.
#include <cstring>

#include "rodave.h"
#include "storage.hpp"

// Callers' handles embed the vector: its layout may change (rodave.h), its
// size and alignment not.
static_assert(sizeof(qstd_vector8) == 3 * 8 + 48 && alignof(qstd_vector8) == 8);
static_assert(sizeof(qstd_vector_) == 32 && alignof(qstd_vector_) == 8);

namespace {

uint8_t* data(qstd_vector8* vector) noexcept { return vector->heap ? vector->heap : vector->inlineStore; }
const uint8_t* data(const qstd_vector8* vector) noexcept { return vector->heap ? vector->heap : vector->inlineStore; }

void makeEmpty(qstd_vector8* vector) noexcept {
    vector->heap = nullptr;
    vector->size = 0;
    vector->capacity = QSTD_VECTOR8_INLINE_CAPACITY;
}

int32_t reserve(qstd_vector8* vector, int64_t needed) noexcept {
    return services::reserve(data(vector), vector->heap, vector->size, vector->capacity, needed, 1);
}

// Appends that spill out of the inline store go straight to a block of this
// size: a small object's buffer, a few elements past the inline store, then
// takes one allocation, not one per doubling. (A resize asks for its size.)
constexpr int64_t kFirstBlockForAppends = 256;

int32_t reserveToAppend(qstd_vector8* vector, int64_t needed) noexcept {
    if (vector->heap == nullptr && needed > vector->capacity) needed = std::max(needed, kFirstBlockForAppends);
    return reserve(vector, needed);
}

// Inserts count bytes from first at offset. The bytes may come from the vector
// itself: growth moves them, and the shift of the tail moves those behind offset.
int32_t insertAt(qstd_vector8* vector, int64_t offset, const uint8_t* first, int64_t count) noexcept {
    if (count == 0) return 0;
    const int64_t size = vector->size;
    const int64_t source = services::offsetWithin(first, data(vector), size);
    if (count > INT64_MAX - size) return qstd_statusOutOfMemory;
    const int32_t status = reserveToAppend(vector, size + count);
    if (status < 0) return status;
    uint8_t* bytes = data(vector);
    std::memmove(bytes + offset + count, bytes + offset, static_cast<size_t>(size - offset));
    if (source < 0) {
        std::memcpy(bytes + offset, first, static_cast<size_t>(count));
    } else {
        // The part of the source ahead of offset stayed put; the rest moved up by count.
        const int64_t ahead = std::clamp<int64_t>(offset - source, 0, count);
        std::memcpy(bytes + offset, bytes + source, static_cast<size_t>(ahead));
        std::memcpy(bytes + offset + ahead, bytes + source + ahead + count, static_cast<size_t>(count - ahead));
    }
    vector->size = size + count;
    return 0;
}

int32_t construct(qstd_vector8* vector, int32_t zero) noexcept {
    makeEmpty(vector);
    return zero == 0 ? 0 : qstd_statusInvalidArgument;
}

int32_t destruct(qstd_vector8* vector) noexcept {
    services::releaseStorage(vector->heap, vector->capacity);
    makeEmpty(vector);
    return 0;
}

int32_t assign(qstd_vector8* target, const qstd_vector8* source) noexcept {
    if (target == source) return 0;
    const int32_t status = reserve(target, source->size);
    if (status < 0) return status;
    if (source->size > 0) std::memcpy(data(target), data(source), static_cast<size_t>(source->size));
    target->size = source->size;
    return 0;
}

int32_t insert(qstd_vector8* vector, const uint8_t* position, const uint8_t* first, const uint8_t* last) noexcept {
    // One past the end is a valid position too, hence the size + 1.
    const int64_t offset = services::offsetWithin(position, data(vector), vector->size + 1);
    if (offset < 0 || reinterpret_cast<uintptr_t>(last) < reinterpret_cast<uintptr_t>(first))
        return qstd_statusInvalidArgument;
    return insertAt(vector, offset, first, static_cast<int64_t>(last - first));
}

int32_t resize(qstd_vector8* vector, int64_t size) noexcept {
    if (size < 0) return qstd_statusInvalidArgument;
    const int32_t status = reserve(vector, size);
    if (status < 0) return status;
    if (size > vector->size) std::memset(data(vector) + vector->size, 0, static_cast<size_t>(size - vector->size));
    vector->size = size;
    return 0;
}

}  // namespace

using services::guarded;
using services::OnFailure;

int32_t qstd_vector8_construct(qstd_vector8* vector, int32_t zero) {
    return guarded(qstd_fault_vector8_construct, [&] { return construct(vector, zero); });
}

int32_t qstd_vector8_destruct(qstd_vector8* vector) {
    return guarded<OnFailure::stillRelease>(qstd_fault_vector8_destruct, [&] { return destruct(vector); });
}

int32_t qstd_vector8_assign(qstd_vector8* target, const qstd_vector8* source) {
    return guarded(qstd_fault_vector8_assign, [&] { return assign(target, source); });
}

int32_t qstd_vector8_append(qstd_vector8* target, const qstd_vector8* source) {
    return guarded(qstd_fault_vector8_append,
                   [&] { return insertAt(target, target->size, data(source), source->size); });
}

int32_t qstd_vector8_pushBack(qstd_vector8* vector, const uint8_t* byte) {
    return guarded(qstd_fault_vector8_pushBack, [&] { return insertAt(vector, vector->size, byte, 1); });
}

int32_t qstd_vector8_insert(qstd_vector8* vector, const uint8_t* position, const uint8_t* first,
                            const uint8_t* last) {
    return guarded(qstd_fault_vector8_insert, [&] { return insert(vector, position, first, last); });
}

int32_t qstd_vector8_resize(qstd_vector8* vector, int64_t size) {
    return guarded(qstd_fault_vector8_resize, [&] { return resize(vector, size); });
}

int32_t qstd_vector8_getSize(const qstd_vector8* vector, int32_t* size) {
    return guarded(qstd_fault_vector8_getSize, [&] { return services::narrowSize(vector->size, size); });
}

int32_t qstd_vector8_getSizeIntPtr(const qstd_vector8* vector, intptr_t* size) {
    return guarded(qstd_fault_vector8_getSizeIntPtr, [&] {
        *size = static_cast<intptr_t>(vector->size);
        return 0;
    });
}

int32_t qstd_vector8_getBegin(qstd_vector8* vector, uint8_t** first) {
    return guarded(qstd_fault_vector8_getBegin, [&] {
        *first = data(vector);
        return 0;
    });
}

int32_t qstd_vector8_getBeginConst(const qstd_vector8* vector, const uint8_t** first) {
    return guarded(qstd_fault_vector8_getBeginConst, [&] {
        *first = data(vector);
        return 0;
    });
}

int32_t qstd_vector8_getBeginEndConst(const qstd_vector8* vector, const uint8_t** first, const uint8_t** last) {
    return guarded(qstd_fault_vector8_getBeginEndConst, [&] {
        *first = data(vector);
        *last = *first + vector->size;
        return 0;
    });
}
