// Writing raw fields and whole elements into a byte vector. The exported
// object save functions, and the archive's by-value saves, use these.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/fast_path.hpp"
#include "encoding/byte_order.hpp"
#include "encoding/format.hpp"
#include "encoding/value_types.hpp"
#include "rodave.h"

namespace dizarev::save {

// Where the encoder's bytes go.
//
// Into the buffer through its services: one call per byte (a run with room
// is one copy, which is the same); the status of the last call is the
// result, and the first failure stops the run.
struct IntoBuffer {
    qstd_vector8* buffer;
    int32_t put(const uint8_t* bytes, int32_t count) const {
        return bundled::pushBackRun(buffer, bytes, count);
    }
};

// Straight into storage known to have room for all that is written there:
// no service is called and nothing can fail.
struct IntoStorage {
    uint8_t* at;
    int32_t put(const uint8_t* bytes, int32_t count) {
        std::memcpy(at, bytes, static_cast<size_t>(count));
        at += count;
        return 0;
    }
};

template <class Sink, class T>
int32_t push(Sink& out, field::Integer<T>, const T& value) {
    uint8_t bytes[sizeof(T)];
    storeLittleEndian(bytes, value);
    return out.put(bytes, sizeof(T));
}

template <class Sink>
int32_t push(Sink& out, field::Boolean, const q_Bool& value) {
    const uint8_t byte = value != 0 ? 1 : 0;
    return out.put(&byte, 1);
}

template <class Sink, class T>
int32_t push(Sink& out, field::Floating<T>, const T& value) {
    uint8_t block[sizeof(T)];
    int32_t status = qsys_memory_copy_inline(sizeof(T), &value, block);
    if (status < 0) return status;
    swapIfBigEndian(block);
    return out.put(block, sizeof(T));
}

template <class Sink, class T, class M, auto... Members>
int32_t push(Sink& out, field::Composite<T, M, Members...>, const T& value) {
    int32_t status = 0;
    for (auto member : field::Composite<T, M, Members...>::members) {
        status = push(out, M{}, value.*member);
        if (status < 0) return status;
    }
    return status;
}

// For fast paths: count bytes appended with one growth at most and one
// copy, into the room the buffer has or else by one insertion. The bytes are
// those of count single appends; a failure has changed nothing.
inline int32_t appendRun(qstd_vector8* buffer, const uint8_t* bytes, int64_t count) {
    intptr_t size = 0;
    uint8_t* first = nullptr;
    if (count <= 0) return 0;
    if (bundled::room(buffer) >= count && qstd_vector8_getSizeIntPtr_inline(buffer, &size) >= 0 &&
        qstd_vector8_getBegin_inline(buffer, &first) >= 0) {
        std::memcpy(first + size, bytes, static_cast<size_t>(count));
        return bundled::resizeForOverwrite(buffer, size + count);
    }
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    const int32_t status = qstd_vector8_getBeginEndConst_inline(buffer, &begin, &end);
    if (status < 0) return status;
    return qstd_vector8_insert(buffer, end, bytes, bytes + count);
}

// The count, then each element: the source's size and first element are
// taken once, before the buffer grows.
template <class V, class F, class E, auto... Ops>
int32_t push(const IntoBuffer& out, field::Vector<V, F, E, Ops...>, const V& vector) {
    using Kind = field::Vector<V, F, E, Ops...>;
    int32_t count = 0;
    int32_t status = Kind::getSize(&vector, &count);
    if (status < 0) return status;
    const E* elements = nullptr;
    status = Kind::getBeginConst(&vector, &elements);
    if (status < 0) return status;
    status = push(out, field::Int32{}, count);
    if (status < 0) return status;
    if constexpr (kFastPaths && kFormatIsMemoryOrder && field::isSingleValue<F>) {
        // Fast path: the elements' bytes are their values, so the whole run
        // goes in at once, the same bytes as one append per element. Should
        // its growth fail, that failure ends the save, as the first failed
        // append would; the buffer then ends at the count, a prefix of what
        // the literal steps would have left.
        if (count <= 0) return status;
        const auto* bytes = reinterpret_cast<const uint8_t*>(elements);
        return appendRun(out.buffer, bytes, static_cast<int64_t>(count) * sizeof(E));
    }
    for (int32_t i = 0; i < count; ++i) {
        status = push(out, F{}, elements[i]);
        if (status < 0) return status;
    }
    return status;
}

template <class Kind>
int32_t pushField(qstd_vector8* buffer, const typename Kind::Value& value) {
    const IntoBuffer out{buffer};
    return push(out, Kind{}, value);
}

// The preamble word (bit 31 set for a nonzero flag), then the length word.
template <class Sink>
int32_t pushHeader(Sink& out, uint32_t preamble, uint32_t length) {
    uint8_t header[format::kHeaderSize];
    storeLittleEndian(header, preamble);
    storeLittleEndian(header + format::kLengthOffset, length);
    return out.put(header, format::kHeaderSize);
}

inline int32_t writePreamble(qstd_vector8* buffer, int32_t flag, uint32_t tag) {
    const IntoBuffer out{buffer};
    return pushHeader(out, flag != 0 ? (tag | format::kByValueBit) : tag, 0);
}

// Frames one element: header with length word 0, payload, then the length
// word set in place. The result is the status of the final size query.
template <class Element>
int32_t saveElement(qstd_vector8* buffer, const typename Element::Value& value) {
    int32_t start = 0;
    int32_t status = qstd_vector8_getSize_inline(buffer, &start);
    if (status < 0) return status;
    status = writePreamble(buffer, 1, Element::tag);
    if (status < 0) return status;
    const IntoBuffer out{buffer};
    status = push(out, typename Element::Payload{}, value);
    if (status < 0) return status;
    uint8_t* first = nullptr;
    status = qstd_vector8_getBegin_inline(buffer, &first);
    if (status < 0) return status;
    int32_t end = 0;
    status = qstd_vector8_getSize_inline(buffer, &end);
    if (status < 0) return status;
    storeLittleEndian(first + start + format::kLengthOffset, static_cast<uint32_t>(end - start));
    return status;
}

int32_t pushUInt8Array(qstd_vector8* buffer, const q_UInt8* values, int32_t count);
int32_t pushUInt16Array(qstd_vector8* buffer, const q_UInt16* values, int32_t count);

}  // namespace dizarev::save
