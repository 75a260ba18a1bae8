// Writing raw fields and whole elements into a byte vector. The exported
// object save functions, and the archive's by-value saves, use these.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "common/fast_path.hpp"
#include "dizarev/codec.hpp"
#include "encoding/value_types.hpp"
#include "rodave.h"

namespace dizarev::save {

// Where the literal steps' bytes go: into the buffer through its services,
// one call per byte (a run with room is one copy, which is the same); the
// status of the last call is the result, and the first failure stops the
// run. The fast paths write in place, as the codec does.
struct IntoBuffer {
    qstd_vector8* buffer;
    int32_t put(const uint8_t* bytes, int32_t count) const {
        return bundled::pushBackRun(buffer, bytes, count);
    }
};

template <class Kind>
int32_t pushVector(const IntoBuffer& out, const typename Kind::Value& vector);

// One field of Kind, its bytes the codec's. A floating value goes through
// the memory service first; a compound goes member by member (each offset a
// constant, as the codec takes them) and stops at the first failure.
template <class Kind>
int32_t push(const IntoBuffer& out, const typename Kind::Value& value) {
    if constexpr (field::isVector<Kind>) {
        return pushVector<Kind>(out, value);
    } else if constexpr (Kind::kind == codec::Kind::compound) {
        int32_t status = 0;
        codec::detail::eachMember<Kind>([&](auto member) {
            if (status >= 0) status = push<typename Kind::Member>(out, value.*member());
        });
        return status;
    } else {
        typename Kind::Value copy = value;
        if constexpr (Kind::kind == codec::Kind::floating) {
            const int32_t status = qsys_memory_copy_inline(sizeof copy, &value, &copy);
            if (status < 0) return status;
        }
        uint8_t bytes[Kind::size];
        codec::put<Kind>(bytes, copy);
        return out.put(bytes, Kind::size);
    }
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
template <class Kind>
int32_t pushVector(const IntoBuffer& out, const typename Kind::Value& vector) {
    using F = typename Kind::Element;
    using E = typename Kind::Stored;
    int32_t count = 0;
    int32_t status = Kind::getSize(&vector, &count);
    if (status < 0) return status;
    const E* elements = nullptr;
    status = Kind::getBeginConst(&vector, &elements);
    if (status < 0) return status;
    status = push<field::Int32>(out, count);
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
        status = push<F>(out, elements[i]);
        if (status < 0) return status;
    }
    return status;
}

template <class Kind>
int32_t pushField(qstd_vector8* buffer, const typename Kind::Value& value) {
    const IntoBuffer out{buffer};
    return push<Kind>(out, value);
}

// The element header as the codec writes it.
inline int32_t pushHeader(const IntoBuffer& out, uint32_t preamble, uint32_t length) {
    uint8_t header[codec::kHeaderSize];
    codec::putHeader(header, preamble, length);
    return out.put(header, codec::kHeaderSize);
}

inline int32_t writePreamble(qstd_vector8* buffer, int32_t flag, uint32_t tag) {
    const IntoBuffer out{buffer};
    return pushHeader(out, codec::preamble(tag, flag), 0);
}

// The whole by-value element of a type of fixed size: what a fast path
// writes in place.
template <class Element>
inline constexpr int32_t kFixedElementSize = static_cast<int32_t>(codec::kElementSize<typename Element::Codec>);

// Writes it into storage with room for it, as the codec writes it: where the
// floating fields' memory copy is inline (the fast paths) the framing's
// bytes, with nothing that could fail.
template <class Element>
void writeFixedElement(uint8_t* at, const typename Element::Value& value) {
    static_assert(!field::isVector<typename Element::Payload>);
    codec::putElement<typename Element::Codec>(at, value);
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
    status = push<typename Element::Payload>(out, value);
    if (status < 0) return status;
    uint8_t* first = nullptr;
    status = qstd_vector8_getBegin_inline(buffer, &first);
    if (status < 0) return status;
    int32_t end = 0;
    status = qstd_vector8_getSize_inline(buffer, &end);
    if (status < 0) return status;
    codec::closeElement(first + start, first + end);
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
        const int64_t length = codec::elementSize<typename Element::Codec>(count);
        const bundled::Room room = length <= INT32_MAX ? bundled::roomFor32(buffer, length) : bundled::Room{};
        if (room) [[likely]] {
            codec::putVector<typename Element::Codec>(room.at, elements, count);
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
        constexpr int32_t size = kFixedElementSize<Element>;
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
