// Small helpers shared by the tests: byte strings from hex, owning wrappers
// for the C handles, and the bytes a save buffer or archive holds.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dizarev.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// "09 00 00 80" -> {0x09, 0x00, 0x00, 0x80}
inline Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline std::string toHex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// A gtest name for a table row: its `name`, with anything but letters and digits as '_'.
struct RowName {
    template <class Info>
    std::string operator()(const Info& row) const {
        std::string out = row.param.name;
        for (char& c : out)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return out;
    }
};

inline Bytes bytesOf(const qstd_vector8& vector) {
    const uint8_t* first = nullptr;
    const uint8_t* last = nullptr;
    qstd_vector8_getBeginEndConst(&vector, &first, &last);
    return Bytes(first, last);
}

// Owning wrappers; each constructs in its constructor and destructs once.
struct ObjectSave {
    qarca_archiveObjectSave handle{};
    ObjectSave() { EXPECT_GE(qarca_archiveObjectSave_construct(&handle), 0); }
    ~ObjectSave() { qarca_archiveObjectSave_destruct(&handle); }
    ObjectSave(const ObjectSave&) = delete;
    ObjectSave& operator=(const ObjectSave&) = delete;
    qarca_archiveObjectSave* operator&() { return &handle; }
    Bytes bytes() const { return bytesOf(handle.bytes); }
};

struct ArchiveSave {
    qarca_archiveSave handle{};
    ArchiveSave() { EXPECT_GE(qarca_archiveSave_construct(&handle), 0); }
    ~ArchiveSave() { qarca_archiveSave_destruct(&handle); }
    ArchiveSave(const ArchiveSave&) = delete;
    ArchiveSave& operator=(const ArchiveSave&) = delete;
    qarca_archiveSave* operator&() { return &handle; }
    Bytes bytes() const { return bytesOf(handle.bytes); }
};

// The typed vectors share one shape: T is the element type, V the vector.
template <class V, class T, int32_t (*Construct)(V*, int32_t), int32_t (*Destruct)(V*),
          int32_t (*Resize)(V*, int64_t), int32_t (*GetBegin)(V*, T**), int32_t (*GetSize)(const V*, int32_t*)>
struct TypedVector {
    using Element = T;
    V handle{};
    TypedVector() { Construct(&handle, 0); }
    explicit TypedVector(const std::vector<T>& values) : TypedVector() { assign(values); }
    ~TypedVector() { Destruct(&handle); }
    TypedVector(const TypedVector&) = delete;
    TypedVector& operator=(const TypedVector&) = delete;
    V* operator&() { return &handle; }
    void assign(const std::vector<T>& values) {
        Resize(&handle, static_cast<int64_t>(values.size()));
        T* first = nullptr;
        GetBegin(&handle, &first);
        if (!values.empty()) std::memcpy(first, values.data(), values.size() * sizeof(T));
    }
    std::vector<T> values() {
        int32_t n = 0;
        GetSize(&handle, &n);
        T* first = nullptr;
        GetBegin(&handle, &first);
        return std::vector<T>(first, first + n);
    }
};

using Vector32s = TypedVector<qstd_vector32s, int32_t, qstd_vector32s_construct, qstd_vector32s_destruct,
                              qstd_vector32s_resize, qstd_vector32s_getBegin, qstd_vector32s_getSize>;
using VectorChar32 = TypedVector<qstd_vectorChar32, qstd_char32, qstd_vectorChar32_construct,
                                 qstd_vectorChar32_destruct, qstd_vectorChar32_resize, qstd_vectorChar32_getBegin,
                                 qstd_vectorChar32_getSize>;
using VectorD = TypedVector<qstd_vectord, double, qstd_vectord_construct, qstd_vectord_destruct, qstd_vectord_resize,
                            qstd_vectord_getBegin, qstd_vectord_getSize>;

struct Vector8 : TypedVector<qstd_vector8, uint8_t, qstd_vector8_construct, qstd_vector8_destruct, qstd_vector8_resize,
                             qstd_vector8_getBegin, qstd_vector8_getSize> {
    using TypedVector::TypedVector;
    Bytes bytes() const { return bytesOf(handle); }
};

// A view over bytes the test holds.
inline qarca_archiveObjectLoad viewOver(const Bytes& bytes, size_t offset = 0) {
    return qarca_archiveObjectLoad{bytes.data() + offset, bytes.data() + offset};
}

inline ptrdiff_t offsetOf(const qarca_archiveObjectLoad& view, const Bytes& bytes) {
    return view.cursor - bytes.data();
}

}  // namespace testing_support
