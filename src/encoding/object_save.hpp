// Writing raw fields and whole elements into a byte vector. The exported
// object save functions, and the archive's by-value saves, use these.
#pragma once

#include <cstdint>

#include "encoding/byte_order.hpp"
#include "encoding/format.hpp"
#include "encoding/value_types.hpp"
#include "rodave.h"

namespace dizarev::save {

// Bytes go in as one service call each (a run with room is one copy, which
// is the same); the status of the last call is the result, and the first
// failure stops the run.
inline int32_t pushByte(qstd_vector8* buffer, uint8_t byte) { return qstd_vector8_pushBack_inline(buffer, &byte); }

inline int32_t pushBytes(qstd_vector8* buffer, const uint8_t* bytes, int32_t count) {
    return qstd_vector8_pushBackRun_inline(buffer, bytes, count);
}

template <class T>
int32_t push(qstd_vector8* buffer, field::Integer<T>, const T& value) {
    uint8_t bytes[sizeof(T)];
    storeLittleEndian(bytes, value);
    return pushBytes(buffer, bytes, sizeof(T));
}

inline int32_t push(qstd_vector8* buffer, field::Boolean, const q_Bool& value) {
    return pushByte(buffer, value != 0 ? 1 : 0);
}

template <class T>
int32_t push(qstd_vector8* buffer, field::Floating<T>, const T& value) {
    uint8_t block[sizeof(T)];
    int32_t status = qsys_memory_copy_inline(sizeof(T), &value, block);
    if (status < 0) return status;
    swapIfBigEndian(block);
    return pushBytes(buffer, block, sizeof(T));
}

template <class T, class M, auto... Members>
int32_t push(qstd_vector8* buffer, field::Composite<T, M, Members...>, const T& value) {
    int32_t status = 0;
    for (auto member : field::Composite<T, M, Members...>::members) {
        status = push(buffer, M{}, value.*member);
        if (status < 0) return status;
    }
    return status;
}

// The count, then each element: the source's size and first element are
// taken once, before the buffer grows.
template <class V, class F, class E, auto... Ops>
int32_t push(qstd_vector8* buffer, field::Vector<V, F, E, Ops...>, const V& vector) {
    using Kind = field::Vector<V, F, E, Ops...>;
    int32_t count = 0;
    int32_t status = Kind::getSize(&vector, &count);
    if (status < 0) return status;
    const E* elements = nullptr;
    status = Kind::getBeginConst(&vector, &elements);
    if (status < 0) return status;
    status = push(buffer, field::Int32{}, count);
    if (status < 0) return status;
    for (int32_t i = 0; i < count; ++i) {
        status = push(buffer, F{}, elements[i]);
        if (status < 0) return status;
    }
    return status;
}

template <class Kind>
int32_t pushField(qstd_vector8* buffer, const typename Kind::Value& value) {
    return push(buffer, Kind{}, value);
}

// The preamble word (bit 31 set for a nonzero flag), then a length word of 0.
inline int32_t writePreamble(qstd_vector8* buffer, int32_t flag, uint32_t tag) {
    uint8_t header[format::kHeaderSize] = {};
    storeLittleEndian(header, flag != 0 ? (tag | format::kByValueBit) : tag);
    return pushBytes(buffer, header, format::kHeaderSize);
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
    status = push(buffer, typename Element::Payload{}, value);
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
