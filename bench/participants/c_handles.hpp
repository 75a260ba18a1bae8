// dizarev's C handles as a C caller in C++ would keep them: owners that
// construct and destruct them; and the loops of one exported call per value.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "dizarev.h"
#include "workloads.hpp"

namespace bench {

// Owns one archive handle from construct to destruct. Copying is deleted because two owners of one
// handle would both destruct it.
struct Archive {
    qarca_archiveSave handle{};
    Archive() { qarca_archiveSave_construct(&handle); }
    ~Archive() { qarca_archiveSave_destruct(&handle); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    // Returns a copy of the archive's bytes, so the result does not depend on the handle
    // afterwards.
    std::vector<uint8_t> bytes() const {
        const uint8_t* first = nullptr;
        int32_t size = 0;
        qarca_archiveSave_getBuffer(&handle, &first, &size);
        return std::vector<uint8_t>(first, first + size);
    }
};

struct ObjectBuffer {
    qarca_archiveObjectSave handle{};
    ObjectBuffer() { qarca_archiveObjectSave_construct(&handle); }
    ~ObjectBuffer() { qarca_archiveObjectSave_destruct(&handle); }
    ObjectBuffer(const ObjectBuffer&) = delete;
    ObjectBuffer& operator=(const ObjectBuffer&) = delete;
};

// One owner for the three C vector types: the C functions are template arguments, so each instance
// names its own functions at compile time and stores nothing but the handle.
template <class V, class T, int32_t (*Construct)(V*, int32_t), int32_t (*Destruct)(V*),
          int32_t (*Resize)(V*, int64_t), int32_t (*GetBegin)(V*, T**), int32_t (*GetSize)(const V*, int32_t*)>
struct Vector {
    V handle{};
    Vector() { Construct(&handle, 0); }
    // Delegates to the default constructor first, because assign resizes a handle that must
    // already be constructed.
    explicit Vector(const std::vector<T>& values) : Vector() { assign(values.data(), values.size()); }
    ~Vector() { Destruct(&handle); }
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    void assign(const T* values, size_t n) {
        // The resize comes before GetBegin, since the start of the storage may move when the
        // vector grows.
        Resize(&handle, static_cast<int64_t>(n));
        T* first = nullptr;
        GetBegin(&handle, &first);
        // An empty source may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n > 0) std::memcpy(first, values, n * sizeof(T));
    }
    T* data() {
        T* first = nullptr;
        GetBegin(&handle, &first);
        return first;
    }
    int32_t size() const {
        int32_t n = 0;
        GetSize(&handle, &n);
        return n;
    }
    // Compares sizes before bytes, so memcmp stays within both ranges. The match is bitwise: for
    // doubles, 0.0 and -0.0 differ, while a NaN equals an identical NaN.
    bool holds(const T* values, size_t n) {
        return static_cast<size_t>(size()) == n && (n == 0 || std::memcmp(data(), values, n * sizeof(T)) == 0);
    }
};

using Vector8 = Vector<qstd_vector8, uint8_t, qstd_vector8_construct, qstd_vector8_destruct, qstd_vector8_resize,
                       qstd_vector8_getBegin, qstd_vector8_getSize>;
using Vector32s = Vector<qstd_vector32s, int32_t, qstd_vector32s_construct, qstd_vector32s_destruct,
                         qstd_vector32s_resize, qstd_vector32s_getBegin, qstd_vector32s_getSize>;
using VectorD = Vector<qstd_vectord, double, qstd_vectord_construct, qstd_vectord_destruct, qstd_vectord_resize,
                       qstd_vectord_getBegin, qstd_vectord_getSize>;

// A view over the elements of archive bytes (magic first).
inline qarca_archiveLoad viewOver(const std::vector<uint8_t>& archive) {
    qarca_archiveLoad view{};
    // Only a pointer is passed, with no size, so the number of loads has to come from the caller.
    qarca_archiveLoad_setBuffer(&view, archive.data());
    return view;
}

// W1, W2 by one exported call per value: Append(vector, &value) and
// Load(view, &value), each negative on a failure.
template <auto Append, class Vector>
int64_t appendEach(const Values& v, Vector* out) {
    int64_t failures = 0;
    // The comparison binds before the addition, so each negative status adds 1: statuses 0, -5, 0
    // give 1. A failure does not stop the loop.
    for (const uint32_t& value : v.values) failures += Append(out, &value) < 0;
    return failures;
}

// The length of r.out decides how many elements are loaded, so the archive must hold at least that
// many. All loads share one view, and each goes on where the last one left its cursor.
template <auto Load>
bool loadEach(const Values& v, Readback& r) {
    qarca_archiveLoad view = viewOver(v.archive);
    int64_t failures = 0;
    for (uint32_t& value : r.out) failures += Load(&view, &value) < 0;
    return failures == 0;
}

}  // namespace bench
