// The values every participant writes and reads, and owning wrappers for
// dizarev's handles as a C++ caller would keep them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dizarev.h"

namespace bench {

// ---- the values --------------------------------------------------------------

inline std::vector<uint32_t> makeUInt32s(int64_t n) {
    std::vector<uint32_t> v(static_cast<size_t>(n));
    // The product wraps modulo 2^32, so i = 2 gives 1013904226. Because the multiplier is odd,
    // different indices below 2^32 give different values.
    for (int64_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint32_t>(i) * 2654435761u;
    return v;
}

inline std::vector<double> makeDoubles(int64_t n) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<double>(i) * 1.0001 + 0.5;
    return v;
}

// W5: a small object of an int32 rectangle, a pair of doubles, a bool and
// a vector of 16 int32.
struct Object {
    static constexpr int kInts = 16;
    qstd_rect32 rect{};
    qstd_pairD pair{};
    int32_t flag = 0;  // a q_Bool: 0 or 1
    int32_t ints[kInts] = {};
};

inline std::vector<Object> makeObjects(int64_t n) {
    std::vector<Object> v(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        Object& o = v[static_cast<size_t>(i)];
        const auto k = static_cast<int32_t>(i);
        // The fields mix signs and sizes: k = 2 gives 2, -2, 7 and 99998.
        o.rect = {k, -k, k * 3 + 1, 100000 - k};
        o.pair = {k * 0.5, -k * 0.25 - 1.0};
        o.flag = k & 1;
        // Object 1 holds -69984 to -69969. The int32_t product k * 16 limits n to 2^27 objects.
        for (int32_t j = 0; j < Object::kInts; ++j) o.ints[j] = k * 16 + j - 70000;
    }
    return v;
}

// Compares bits, not numbers, so 0.0 and -0.0 differ. The members are compared one by one, which
// keeps any padding between them out of the result.
inline bool sameObject(const Object& a, const Object& b) {
    return std::memcmp(&a.rect, &b.rect, sizeof a.rect) == 0 && std::memcmp(&a.pair, &b.pair, sizeof a.pair) == 0 &&
           a.flag == b.flag && std::memcmp(a.ints, b.ints, sizeof a.ints) == 0;
}

// ---- dizarev's handles ---------------------------------------------------------

struct Archive {
    qarca_archiveSave handle{};
    Archive() { qarca_archiveSave_construct(&handle); }
    ~Archive() { qarca_archiveSave_destruct(&handle); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    // Returns a copy, so the result stays usable after the archive has changed or gone.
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

// Wraps one of the C vector types, with its functions given as template arguments. T must be
// trivially copyable, because the contents are moved with memcpy and compared with memcmp.
template <class V, class T, int32_t (*Construct)(V*, int32_t), int32_t (*Destruct)(V*),
          int32_t (*Resize)(V*, int64_t), int32_t (*GetBegin)(V*, T**), int32_t (*GetSize)(const V*, int32_t*)>
struct Vector {
    V handle{};
    Vector() { Construct(&handle, 0); }
    // Delegating to the default constructor makes sure the handle is constructed before assign
    // resizes it.
    explicit Vector(const std::vector<T>& values) : Vector() { assign(values.data(), values.size()); }
    ~Vector() { Destruct(&handle); }
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    void assign(const T* values, size_t n) {
        // The resize comes first because it may move the storage, so a pointer fetched earlier
        // could be stale. With n at 0 the copy is skipped, as values may then be null.
        Resize(&handle, static_cast<int64_t>(n));
        T* first = nullptr;
        GetBegin(&handle, &first);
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
    // The sizes are compared first, so memcmp does not read past the shorter side. It is not const
    // because data() needs a mutable handle.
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
    // The view points into the archive's bytes, so the vector must outlive it and must not be
    // resized meanwhile.
    qarca_archiveLoad view{};
    qarca_archiveLoad_setBuffer(&view, archive.data());
    return view;
}

// ---- the format, by hand -------------------------------------------------------

// Little-endian host: a field is its bytes in memory.
template <class T>
inline uint8_t* put(uint8_t* out, const T& value) {
    // memcpy lets out have any alignment. The returned position is where the next field goes, so
    // calls can be chained.
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

template <class T>
inline T get(const uint8_t* in) {
    T value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

inline uint8_t* putHeader(uint8_t* out, uint32_t tag, uint32_t length) {
    // The top bit is set in every header written here, so tag 6 becomes 0x80000006. The length
    // includes the 8 header bytes, so a 4-byte value has length 12.
    out = put(out, tag | 0x80000000u);
    return put(out, length);
}

inline uint8_t* putMagic(uint8_t* out) {
    static constexpr uint8_t kMagic[4] = {0x15, 0xDA, 0xA3, 0xBA};
    std::memcpy(out, kMagic, 4);
    return out + 4;
}

// The header test of a by-value reader: by value, the expected tag, and the
// element inside the bytes.
inline bool headerFits(const uint8_t* at, const uint8_t* end, uint32_t tag, uint32_t payload) {
    // Both header words are read below, so 8 bytes must be there first.
    if (end - at < 8) return false;
    const uint32_t preamble = get<uint32_t>(at);
    const uint32_t length = get<uint32_t>(at + 4);
    // A length above 8 + payload is accepted if the bytes reach that far. With tag 6, payload 4
    // and 12 bytes left, length 12 passes and length 16 fails.
    return (preamble & 0x8000u) == 0 && (preamble & 0x7FFFu) == tag && length >= 8 + payload &&
           static_cast<uint64_t>(end - at) >= length;
}

}  // namespace bench
