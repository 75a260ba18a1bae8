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

// Appends count bytes exactly as count byte appends would: the same bytes,
// the status of the last one, stopping at the first failure. With room in
// the vector that is one copy.
inline int32_t pushBackRun(qstd_vector8* vector, const uint8_t* bytes, int32_t count) {
#ifndef QSTD_NO_INLINE
    if (count >= 0 && vector->capacity - vector->size >= count) {
        uint8_t* data = vector->heap ? vector->heap : vector->inlineStore;
        if (count > 0) std::memcpy(data + vector->size, bytes, static_cast<size_t>(count));
        vector->size += count;
        return 0;
    }
#endif
    int32_t status = 0;
    for (int32_t i = 0; i < count; ++i) {
        status = qstd_vector8_pushBack_inline(vector, bytes + i);
        if (status < 0) return status;
    }
    return status;
}

}  // namespace bundled

}  // namespace dizarev
