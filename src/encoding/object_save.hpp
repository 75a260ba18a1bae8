// Writing raw fields and whole elements into a byte vector. The exported
// object save functions, and the archive's by-value saves, use these.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Member by member, stopping at the first failure: a fold rather than a loop
// over the table of members, so that each member's offset is a constant.
template <class Sink, class T, class M, auto... Members>
int32_t push(Sink& out, field::Composite<T, M, Members...>, const T& value) {
    int32_t status = 0;
    (((status = push(out, M{}, value.*Members)) >= 0) && ...);
    return status;
}

// For fast paths: count bytes appended with one growth at most and one
// copy, into the room the buffer has or else by one insertion. The bytes are
// those of count single appends; a failure has changed nothing.
inline int32_t appendRun(qstd_vector8* buffer, const uint8_t* bytes, int64_t count) {
    if (count <= 0 || bundled::copyIntoRoom(buffer, bytes, count)) return 0;
    return bundled::insertAtEnd(buffer, bytes, count);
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

// The whole by-value element of a type of fixed size: what a fast path
// writes in place.
template <class Payload>
inline constexpr int32_t kFixedElementSize = format::kHeaderSize + Payload::size;

// Writes it into storage with room for it. Only where the floating fields'
// memory copy is inline (the fast paths), so that nothing can fail.
template <class Element>
void writeFixedElement(uint8_t* at, const typename Element::Value& value) {
    using Payload = typename Element::Payload;
    static_assert(!field::isVector<Payload>);
    IntoStorage out{at};
    pushHeader(out, Element::tag | format::kByValueBit, kFixedElementSize<Payload>);
    push(out, Payload{}, value);
}

// Frames one element: header with length word 0, payload, then the length
// word set in place. The result is the status of the final size query.
template <class Element>
int32_t frameElement(qstd_vector8* buffer, const typename Element::Value& value) {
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

// Where the buffer lacks room: the framing above, whose runs each go in by
// one insertion. Out of line, so that the fast path needs no frame.
template <class Element>
[[gnu::noinline]] int32_t frameElementOutOfLine(qstd_vector8* buffer, const typename Element::Value& value) {
    return frameElement<Element>(buffer, value);
}

// A vector whose elements' bytes in the format are their bytes in memory
// where the format is in memory order.
template <class Payload>
constexpr bool isVectorOfSingleValues() {
    if constexpr (field::isVector<Payload>) {
        return field::isSingleValue<typename Payload::Element>;
    } else {
        return false;
    }
}

// A vector of single values whose whole element fits the room: header (its
// length word already final), count and the elements' bytes in place, one
// copy. The vector is queried first, as the literal steps query it before
// any payload byte: a failed query ends the save, with less of the element
// written (none of it). Otherwise, without the room, the framing above.
template <class Element>
int32_t saveVectorInPlace(qstd_vector8* buffer, const typename Element::Value& value) {
    using Payload = typename Element::Payload;
    using Stored = typename Payload::Stored;
    if constexpr (std::is_same_v<typename Element::Value, qstd_vector8>) {
        if (&value == buffer) return frameElementOutOfLine<Element>(buffer, value);
    }
    int32_t count = 0;
    const Stored* elements = nullptr;
    int32_t status = Payload::getSize(&value, &count);
    if (status < 0) return status;
    status = Payload::getBeginConst(&value, &elements);
    if (status < 0) return status;
    if (count >= 0) {
        const int64_t payload = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(Stored));
        const int64_t length = format::kHeaderSize + field::Int32::size + payload;
        const bundled::Room room = length <= INT32_MAX ? bundled::roomFor32(buffer, length) : bundled::Room{};
        if (room) [[likely]] {
            IntoStorage out{room.at};
            pushHeader(out, Element::tag | format::kByValueBit, static_cast<uint32_t>(length));
            push(out, field::Int32{}, count);
            if (payload > 0) std::memcpy(out.at, elements, static_cast<size_t>(payload));
            bundled::takeIn(buffer, room, length);
            return 0;
        }
    }
    return frameElementOutOfLine<Element>(buffer, value);
}

// With the room for it, below the size the size queries answer inline, an
// element of fixed size, or a vector's of single values, is written in place:
// the bytes of the framing, the status of its final size query (0), and
// nothing that could fail.
template <class Element>
int32_t saveElement(qstd_vector8* buffer, const typename Element::Value& value) {
    using Payload = typename Element::Payload;
    if constexpr (kFastPaths && !field::isVector<Payload>) {
        constexpr int32_t size = kFixedElementSize<Payload>;
        if (const bundled::Room room = bundled::roomFor32(buffer, size)) [[likely]] {
            writeFixedElement<Element>(room.at, value);
            bundled::takeIn(buffer, room, size);
            return 0;
        }
        return frameElementOutOfLine<Element>(buffer, value);
    } else if constexpr (kFastPaths && kFormatIsMemoryOrder && isVectorOfSingleValues<Payload>()) {
        return saveVectorInPlace<Element>(buffer, value);
    } else {
        return frameElement<Element>(buffer, value);
    }
}

int32_t pushUInt8Array(qstd_vector8* buffer, const q_UInt8* values, int32_t count);
int32_t pushUInt16Array(qstd_vector8* buffer, const q_UInt16* values, int32_t count);

}  // namespace dizarev::save
