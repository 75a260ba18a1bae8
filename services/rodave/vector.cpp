// The generic vector of plain elements of a size fixed at construction.
#include <cstring>

#include "rodave.h"
#include "storage.hpp"

namespace {

int32_t construct(qstd_vector_* vector, const void* elementTable, int32_t elementSize, int32_t zero) noexcept {
    // Always left empty and safe to destruct, even when the arguments are refused.
    const bool valid = elementTable == nullptr && elementSize > 0 && zero == 0;
    *vector = qstd_vector_{};  // no storage, no elements
    // An element size of 0 marks a refused construction: resizeFill checks for it and declines to
    // grow such a vector.
    vector->elementSize = valid ? elementSize : 0;
    return valid ? 0 : qstd_statusInvalidArgument;
}

int32_t destruct(qstd_vector_* vector) noexcept {
    // Capacity counts elements, while releaseStorage wants bytes. It also tells from that figure
    // whether the storage is a large block, whose heap address is kept in front of the contents.
    services::releaseStorage(vector->data, vector->capacity * vector->elementSize);
    const int32_t elementSize = vector->elementSize;
    *vector = qstd_vector_{};
    // The element size outlives the reset, so the vector can be filled again, and a second
    // destruct finds no storage to free.
    vector->elementSize = elementSize;
    return 0;
}

int32_t resizeFill(qstd_vector_* vector, int32_t count, const void* fill) noexcept {
    if (count < 0 || vector->elementSize <= 0) return qstd_statusInvalidArgument;
    // Never shrinks: a smaller or equal count succeeds at once, even with a null fill.
    if (count <= vector->size) return 0;
    if (fill == nullptr) return qstd_statusInvalidArgument;
    const int64_t elementSize = vector->elementSize;
    // The fill value may be one of the elements, which growth moves.
    const int64_t fillOffset = services::offsetWithin(fill, vector->data, vector->size * elementSize);
    // Updates data and capacity but not size. With 4-byte elements, a capacity of 4 and a count of
    // 5, the capacity doubles to 8. On failure the vector is unchanged.
    const int32_t status =
        services::reserve(vector->data, vector->data, vector->size, vector->capacity, count, elementSize);
    if (status < 0) return status;
    // A fill that was element 2 of 4-byte elements has offset 8 and is read 8 bytes into the new
    // storage.
    const uint8_t* value = fillOffset < 0 ? static_cast<const uint8_t*>(fill) : vector->data + fillOffset;
    // Writing starts at the old size, past any element that serves as the value, so the value
    // stays intact throughout.
    for (int64_t i = vector->size; i < count; ++i)
        std::memcpy(vector->data + i * elementSize, value, static_cast<size_t>(elementSize));
    vector->size = count;
    return 0;
}

}  // namespace

using services::guarded;

int32_t qstd_vector__constructWithVtable(qstd_vector_* vector, const void* elementTable, int32_t elementSize,
                                         int32_t zero) {
    return guarded(qstd_fault_vector__constructWithVtable,
                   [&] { return construct(vector, elementTable, elementSize, zero); });
}

int32_t qstd_vector__destruct(qstd_vector_* vector) {
    return guarded<services::OnFailure::stillRelease>(qstd_fault_vector__destruct, [&] { return destruct(vector); });
}

int32_t qstd_vector__getSize32(const qstd_vector_* vector, int32_t* count) {
    // Above INT32_MAX the count is left unwritten and an overflow status returned.
    return guarded(qstd_fault_vector__getSize32, [&] { return services::narrowSize(vector->size, count); });
}

int32_t qstd_vector__resizeFill(qstd_vector_* vector, int32_t count, const void* fill) {
    return guarded(qstd_fault_vector__resizeFill, [&] { return resizeFill(vector, count, fill); });
}

int32_t qstd_vector__getBegin(qstd_vector_* vector, void** first) {
    return guarded(qstd_fault_vector__getBegin, [&] {
        *first = services::beginOf(vector->data);
        return 0;
    });
}
