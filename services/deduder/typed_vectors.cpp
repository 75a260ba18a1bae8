// The typed vectors: one implementation for every element type, reached
// through one-line exported functions.
#include <cstring>
#include <type_traits>

#include "../rodave/storage.hpp"
#include "deduder.h"

namespace {

// Implements construct, destruct, resize, size and begin once for vectors of int32, 32-bit
// characters and doubles, and exposes each through a C function. An exported call goes to its
// instantiation of the shared template, which runs the work inside services::guarded under that
// operation's own enumerator. The state lives in the caller's vector object, which construct must
// set up before the other operations read it. Storage is obtained in resize and given back in
// destruct.
template <class Vector>
using Element = std::remove_pointer_t<decltype(Vector::data)>;

// The failure-facility operations of one vector type, in the order of its functions.
struct Operations {
    // All six members have the same type, so two enumerators swapped in an initializer below would
    // still compile and be counted under the wrong operation.
    qstd_faultOperation construct, destruct, resize, getSize, getBegin, getBeginConst;
};

template <class Vector, Operations op>
struct Typed {
    using T = Element<Vector>;
    static_assert(std::is_trivially_copyable_v<T>, "elements move with memcpy and start out as zero bytes");
    // Signed, so products with the int64_t counts stay signed: 4 for int32 and 32-bit characters,
    // 8 for doubles.
    static constexpr int64_t elementSize = sizeof(T);
    // Callers' storage holds the vector: its layout may change (rodave.h), its size and alignment not.
    static_assert(sizeof(Vector) == 24 && alignof(Vector) == 8);

    // Overwrites the fields without reading them, so the caller's memory may be uninitialised; a
    // vector that still owns storage would lose it. The vector is emptied even when a nonzero
    // argument makes the call fail.
    static int32_t construct(Vector* vector, int32_t zero) noexcept {
        return services::guarded(op.construct, [&] {
            *vector = Vector{};  // no storage, no elements
            return zero == 0 ? 0 : qstd_statusInvalidArgument;
        });
    }

    static int32_t destruct(Vector* vector) noexcept {
        return services::guarded<services::OnFailure::stillRelease>(op.destruct, [&] {
            // The byte count comes from capacity, not size: a vectord with capacity 8 and 3
            // elements in use releases 64 bytes. This must precede the reset, which clears both
            // fields.
            services::releaseStorage(vector->data, vector->capacity * elementSize);
            *vector = Vector{};  // no storage, no elements
            return 0;
        });
    }

    static int32_t resize(Vector* vector, int64_t count) noexcept {
        return services::guarded(op.resize, [&] {
            if (count < 0) return qstd_statusInvalidArgument;
            const int32_t status =
                services::reserve(vector->data, vector->data, vector->size, vector->capacity, count, elementSize);
            // The size is still the old one here, so failed growth leaves the element count as it
            // was.
            if (status < 0) return status;
            // Zero bytes are 0, U+0000 and +0.0 alike.
            if (count > vector->size)
                std::memset(vector->data + vector->size, 0, static_cast<size_t>((count - vector->size) * elementSize));
            // Set last, because the zeroing above needs the old size. Going from 3 to 5 int32
            // elements clears 8 bytes from element 3; shrinking only lowers the size, and growing
            // again clears the stale elements.
            vector->size = count;
            return 0;
        });
    }

    static int32_t getSize(const Vector* vector, int32_t* count) noexcept {
        return services::guarded(op.getSize, [&] { return services::narrowSize(vector->size, count); });
    }

    static int32_t getBegin(Vector* vector, T** first) noexcept { return begin(op.getBegin, vector, first); }
    static int32_t getBeginConst(const Vector* vector, const T** first) noexcept {
        return begin(op.getBeginConst, vector, first);
    }

private:
    // Pointer is deduced as T* or const T*. One const parameter serves both, since a const vector
    // makes its data pointer const but not the elements.
    template <class Pointer>
    static int32_t begin(qstd_faultOperation operation, const Vector* vector, Pointer* first) noexcept {
        // The inline twins come here when data is null, as after construct; beginOf still supplies
        // a non-null address then.
        return services::guarded(operation, [&] {
            *first = services::beginOf(vector->data);
            return 0;
        });
    }
};

using V32s = Typed<qstd_vector32s, Operations{qstd_fault_vector32s_construct, qstd_fault_vector32s_destruct,
                                              qstd_fault_vector32s_resize, qstd_fault_vector32s_getSize,
                                              qstd_fault_vector32s_getBegin, qstd_fault_vector32s_getBeginConst}>;
using VChar32 =
    Typed<qstd_vectorChar32, Operations{qstd_fault_vectorChar32_construct, qstd_fault_vectorChar32_destruct,
                                        qstd_fault_vectorChar32_resize, qstd_fault_vectorChar32_getSize,
                                        qstd_fault_vectorChar32_getBegin, qstd_fault_vectorChar32_getBeginConst}>;
using Vd = Typed<qstd_vectord, Operations{qstd_fault_vectord_construct, qstd_fault_vectord_destruct,
                                          qstd_fault_vectord_resize, qstd_fault_vectord_getSize,
                                          qstd_fault_vectord_getBegin, qstd_fault_vectord_getBeginConst}>;

}  // namespace

// C linkage comes from the declaration in deduder.h; a differing parameter list here would define
// a separate C++ overload instead.
int32_t qstd_vector32s_construct(qstd_vector32s* v, int32_t zero) { return V32s::construct(v, zero); }
int32_t qstd_vector32s_destruct(qstd_vector32s* v) { return V32s::destruct(v); }
int32_t qstd_vector32s_resize(qstd_vector32s* v, int64_t count) { return V32s::resize(v, count); }
int32_t qstd_vector32s_getSize(const qstd_vector32s* v, int32_t* count) { return V32s::getSize(v, count); }
int32_t qstd_vector32s_getBegin(qstd_vector32s* v, int32_t** first) { return V32s::getBegin(v, first); }
int32_t qstd_vector32s_getBeginConst(const qstd_vector32s* v, const int32_t** first) { return V32s::getBeginConst(v, first); }

int32_t qstd_vectorChar32_construct(qstd_vectorChar32* v, int32_t zero) { return VChar32::construct(v, zero); }
int32_t qstd_vectorChar32_destruct(qstd_vectorChar32* v) { return VChar32::destruct(v); }
int32_t qstd_vectorChar32_resize(qstd_vectorChar32* v, int64_t count) { return VChar32::resize(v, count); }
int32_t qstd_vectorChar32_getSize(const qstd_vectorChar32* v, int32_t* count) { return VChar32::getSize(v, count); }
int32_t qstd_vectorChar32_getBegin(qstd_vectorChar32* v, qstd_char32** first) { return VChar32::getBegin(v, first); }
int32_t qstd_vectorChar32_getBeginConst(const qstd_vectorChar32* v, const qstd_char32** first) { return VChar32::getBeginConst(v, first); }

int32_t qstd_vectord_construct(qstd_vectord* v, int32_t zero) { return Vd::construct(v, zero); }
int32_t qstd_vectord_destruct(qstd_vectord* v) { return Vd::destruct(v); }
// Counts are elements, not bytes: resizing an empty vectord to 3 clears 24 bytes, and getSize then
// gives 3.
int32_t qstd_vectord_resize(qstd_vectord* v, int64_t count) { return Vd::resize(v, count); }
int32_t qstd_vectord_getSize(const qstd_vectord* v, int32_t* count) { return Vd::getSize(v, count); }
int32_t qstd_vectord_getBegin(qstd_vectord* v, double** first) { return Vd::getBegin(v, first); }
int32_t qstd_vectord_getBeginConst(const qstd_vectord* v, const double** first) { return Vd::getBeginConst(v, first); }
