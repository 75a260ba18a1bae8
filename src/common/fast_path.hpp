// The library's fast paths. On success each gives the bytes, status and
// state of the literal steps beside it, and it is taken only where none of
// the service calls it leaves out could fail or be seen. A service call it
// does make that fails ends the operation with that failure, as a failed
// step ends the literal steps; what it leaves then is what those promise (a
// prefix of the element in a buffer, an archive as it was), perhaps less of it.
//
// They exist only in the default build (DIZAREV_INLINE_SERVICES=ON), where
// the library and the bundled stand-ins are one package: the fast paths and
// the helpers below read and set the stand-ins' own vector fields. Built
// with QSTD_NO_INLINE (DIZAREV_INLINE_SERVICES=OFF, and the literal
// failure-injection build) the library takes the literal steps only, calls
// only the services' exported operations, and reads no field of theirs.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "rodave.h"

namespace dizarev {

#ifdef QSTD_NO_INLINE
inline constexpr bool kFastPaths = false;
#else
inline constexpr bool kFastPaths = true;
#endif

// On a little-endian host an integer or IEEE field's bytes in the format are
// its bytes in memory, so whole runs of them move with one copy.
inline constexpr bool kFormatIsMemoryOrder = std::endian::native == std::endian::little;

// The exports called once per element or field start on a 64-byte line:
// the hot path of one, a few dozen bytes, is then one fetch window wherever
// the linker places it, and an edit elsewhere in the library cannot slow it
// by moving it across a line (a by-value load measured 10 % slower so).
#if defined(__GNUC__)
#  define DIZAREV_PER_ELEMENT [[gnu::aligned(64)]]
#else
#  define DIZAREV_PER_ELEMENT
#endif

// What the fast paths know of the bundled stand-ins' vectors beyond their
// exported operations. Where a vector must grow, each calls the exported
// operation that the literal steps call; with QSTD_NO_INLINE each is that
// operation alone.
namespace bundled {

// The bytes that can be added before the vector must grow: a caller that
// finds room for what it is about to write may write it past the end and
// then take it in with resizeForOverwrite, and nothing it does can fail.
// Without inline services there is no such promise: always 0.
inline int64_t room(const qstd_vector8* vector) {
#ifndef QSTD_NO_INLINE
    return vector->capacity - vector->size;
#else
    (void)vector;
    return 0;
#endif
}

// Resize as the vector's resize does, except that elements added within the
// capacity the vector already has are not written: they hold whatever they
// held. Only for a caller that writes every new element itself before anyone
// else can see the vector. A vector that must grow, and a negative size, go
// to the resize (new elements zero, refusals as it documents).
template <class V, int32_t (*Resize)(V*, int64_t)>
int32_t resizeForOverwrite(V* vector, int64_t size) {
#ifndef QSTD_NO_INLINE
    if (size >= 0 && size <= vector->capacity) {
        vector->size = size;
        return 0;
    }
#endif
    return Resize(vector, size);
}

inline int32_t resizeForOverwrite(qstd_vector8* vector, int64_t size) {
    return resizeForOverwrite<qstd_vector8, qstd_vector8_resize>(vector, size);
}

// Where count (0 or more) bytes can be written on the vector's end without
// its growing, and its size before them; `at` is null where it has less room
// than that, and always without inline services. What is written there the
// vector takes in with takeIn.
struct Room {
    uint8_t* at;
    int64_t size;
    explicit operator bool() const { return at != nullptr; }
};

inline Room roomFor(qstd_vector8* vector, int64_t count) {
#ifndef QSTD_NO_INLINE
    const int64_t size = vector->size;
    if (vector->capacity - size >= count) return {(vector->heap ? vector->heap : vector->inlineStore) + size, size};
#else
    (void)vector;
    (void)count;
#endif
    return {nullptr, 0};
}

// The same, and none too where the size would then pass INT32_MAX, beyond
// which the vector's size query is no longer answered inline.
inline Room roomFor32(qstd_vector8* vector, int64_t count) {
#ifndef QSTD_NO_INLINE
    if (vector->size > INT32_MAX - count) return {nullptr, 0};
#endif
    return roomFor(vector, count);
}

// Takes in count bytes written in the room: no second check, nothing can
// fail. The new size comes from the size the room was found at, not from
// the vector again: the bytes just written could, for all the compiler
// knows, have changed it, and reading it back would wait for those stores.
inline void takeIn(qstd_vector8* vector, const Room& room, int64_t count) {
#ifndef QSTD_NO_INLINE
    vector->size = room.size + count;
#else
    (void)vector;
    (void)room;
    (void)count;
#endif
}

// count (0 or more) bytes copied onto the end where there is room for them;
// false, and nothing done, where there is not.
inline bool copyIntoRoom(qstd_vector8* vector, const uint8_t* bytes, int64_t count) {
    const Room room = roomFor(vector, count);
    if (!room) return false;
    if (count > 0) std::memcpy(room.at, bytes, static_cast<size_t>(count));
    takeIn(vector, room, count);
    return true;
}

// count bytes inserted at the end in one call, which grows the vector once;
// a failure has changed nothing.
inline int32_t insertAtEnd(qstd_vector8* vector, const uint8_t* bytes, int64_t count) {
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    const int32_t status = qstd_vector8_getBeginEndConst_inline(vector, &begin, &end);
    if (status < 0) return status;
    return qstd_vector8_insert(vector, end, bytes, bytes + count);
}

// Appends count bytes as count byte appends would: the same bytes, the status
// of the last one, stopping at the first failure. With inline services a run
// of more than one byte is one copy where there is room, else one insertion,
// whose status stands for its last byte's; a failed insertion appends none
// of the run, a prefix of what the appends would have left.
inline int32_t pushBackRun(qstd_vector8* vector, const uint8_t* bytes, int32_t count) {
    if constexpr (kFastPaths) {
        if (count > 1) {
            if (copyIntoRoom(vector, bytes, count)) return 0;
            return insertAtEnd(vector, bytes, count);
        }
    }
    int32_t status = 0;
    for (int32_t i = 0; i < count; ++i) {
        status = qstd_vector8_pushBack_inline(vector, bytes + i);
        if (status < 0) return status;
    }
    return status;
}

}  // namespace bundled

}  // namespace dizarev
