// Reading raw fields and whole elements back, in place, from the caller's
// bytes. The exported object load functions and the archive's by-value
// loaders use these. Nothing here knows where the bytes end: callers verify
// untrusted bytes first.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/fast_path.hpp"
#include "dizarev_types.h"
#include "encoding/byte_order.hpp"
#include "encoding/format.hpp"
#include "encoding/value_types.hpp"
#include "rodave.h"

namespace dizarev::load {

template <class T>
int32_t pop(const uint8_t*& cursor, field::Integer<T>, T& out) {
    out = loadLittleEndian<T>(cursor);
    cursor += sizeof(T);
    return 0;
}

inline int32_t pop(const uint8_t*& cursor, field::Boolean, q_Bool& out) {
    out = *cursor != 0 ? 1 : 0;
    cursor += 1;
    return 0;
}

// The cursor moves past the field even when the copy fails.
template <class T>
int32_t pop(const uint8_t*& cursor, field::Floating<T>, T& out) {
    uint8_t block[sizeof(T)];
    for (unsigned i = 0; i < sizeof(T); ++i) block[i] = cursor[i];
    swapIfBigEndian(block);
    cursor += sizeof(T);
    return qsys_memory_copy_inline(sizeof(T), block, &out);
}

// As the save: a fold, each member's offset a constant.
template <class T, class M, auto... Members>
int32_t pop(const uint8_t*& cursor, field::Composite<T, M, Members...>, T& out) {
    int32_t status = 0;
    (((status = pop(cursor, M{}, out.*Members)) >= 0) && ...);
    return status;
}

// The count, one resize of the caller's vector, then each element decoded
// straight into its storage. With a count of 0 or below the result is the
// status of the begin query.
template <class V, class F, class E, auto... Ops>
int32_t pop(const uint8_t*& cursor, field::Vector<V, F, E, Ops...>, V& vector) {
    using Kind = field::Vector<V, F, E, Ops...>;
    int32_t count = 0;
    pop(cursor, field::Int32{}, count);
    if constexpr (kFastPaths && kFormatIsMemoryOrder && field::isSingleValue<F>) {
        // Fast path: here neither the begin query nor an element's copy can
        // fail, so every element the resize adds is written before the caller
        // sees the vector (no need to zero it first), and the elements' bytes
        // are their values: the whole run is one copy. A move, not a copy:
        // the vector may be the one that holds these very bytes (a byte
        // vector loaded into the vector that owns the archive), which the
        // resize only shortens, leaving the elements ahead of the cursor;
        // element by element that is a well-defined forward copy, and so is this.
        int32_t status = Kind::resizeForOverwrite(&vector, count);
        if (status < 0) return status;
        E* elements = nullptr;
        status = Kind::getBegin(&vector, &elements);
        if (status < 0 || count <= 0) return status;
        const size_t bytes = static_cast<size_t>(count) * sizeof(E);
        std::memmove(elements, cursor, bytes);
        cursor += bytes;
        return status;
    }
    int32_t status = Kind::resize(&vector, count);
    if (status < 0) return status;
    E* elements = nullptr;
    status = Kind::getBegin(&vector, &elements);
    if (status < 0) return status;
    for (int32_t i = 0; i < count; ++i) {
        status = pop(cursor, F{}, elements[i]);
        if (status < 0) return status;
    }
    return status;
}

template <class Kind>
int32_t popField(const uint8_t*& cursor, typename Kind::Value& out) {
    return pop(cursor, Kind{}, out);
}

struct Header {
    uint32_t preamble;
    uint32_t length;
};

inline Header readHeader(const uint8_t*& cursor) {
    Header header{loadLittleEndian<uint32_t>(cursor), loadLittleEndian<uint32_t>(cursor + format::kLengthOffset)};
    cursor += format::kHeaderSize;
    return header;
}

// One frame for every tagged type: header first (the cursor is then 8 bytes
// in, before any test), the reference bit before the tag, the payload in
// place, and on success the cursor at the element start plus its length word.
template <class Element>
int32_t loadElement(qarca_archiveObjectLoad* view, typename Element::Value& out) {
    const uint8_t* start = view->cursor;
    const Header header = readHeader(view->cursor);
    if (header.preamble & format::kReferenceBit) return qarca_elementNotByValue;
    if ((header.preamble & format::kTagMask) != Element::tag) return qarca_elementTypeMismatch;
    const int32_t status = pop(view->cursor, typename Element::Payload{}, out);
    if (status < 0) return status;
    view->cursor = advance(start, header.length);
    return status;
}

}  // namespace dizarev::load
