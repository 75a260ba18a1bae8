// Reading raw fields and whole elements back, in place, from the caller's
// bytes. The exported object load functions and the archive's by-value
// loaders use these. Nothing here knows where the bytes end: callers verify
// untrusted bytes first.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "common/fast_path.hpp"
#include "dizarev_types.h"
#include "dizarev/codec.hpp"
#include "encoding/read_view.hpp"
#include "encoding/value_types.hpp"
#include "rodave.h"

namespace dizarev::load {

template <class Kind>
int32_t popVector(const uint8_t*& cursor, typename Kind::Value& vector);

// One field of Kind, decoded as the codec decodes it. A floating value then
// goes through the memory service (the cursor moves past the field even when
// the copy fails); a compound, as the save, member by member.
template <class Kind>
int32_t pop(const uint8_t*& cursor, typename Kind::Value& out) {
    if constexpr (field::isVector<Kind>) {
        return popVector<Kind>(cursor, out);
    } else if constexpr (Kind::kind == codec::Kind::compound) {
        int32_t status = 0;
        codec::detail::eachMember<Kind>([&](auto member) {
            if (status >= 0) status = pop<typename Kind::Member>(cursor, out.*member());
        });
        return status;
    } else if constexpr (Kind::kind == codec::Kind::floating) {
        typename Kind::Value value;
        codec::get<Kind>(cursor, value);
        cursor += Kind::size;
        return qsys_memory_copy_inline(sizeof value, &value, &out);
    } else {
        codec::get<Kind>(cursor, out);
        cursor += Kind::size;
        return 0;
    }
}

// The count, one resize of the caller's vector, then each element decoded
// straight into its storage. With a count of 0 or below the result is the
// status of the begin query.
template <class Kind>
int32_t popVector(const uint8_t*& cursor, typename Kind::Value& vector) {
    using F = typename Kind::Element;
    using E = typename Kind::Stored;
    int32_t count = 0;
    pop<field::Int32>(cursor, count);
    if constexpr (kFastPaths && kFormatIsMemoryOrder && field::isSingleValue<F>) {
        // Fast path: here neither the begin query nor an element's copy can
        // fail, so every element the resize adds is written before the caller
        // sees the vector (no need to zero it first), and the elements' bytes
        // are their values: the whole run is one copy. A move, not a copy:
        // the vector may be the one that holds these very bytes (a byte
        // vector loaded into the vector that owns the archive), which the
        // resize only shortens, leaving the elements ahead of the cursor;
        // element by element that is a well-defined forward copy, and so is
        // this (the codec's run decode moves).
        int32_t status = Kind::resizeForOverwrite(&vector, count);
        if (status < 0) return status;
        E* elements = nullptr;
        status = Kind::getBegin(&vector, &elements);
        if (status < 0 || count <= 0) return status;
        codec::getRun<F>(cursor, elements, static_cast<size_t>(count));
        cursor += static_cast<size_t>(count) * sizeof(E);
        return status;
    }
    int32_t status = Kind::resize(&vector, count);
    if (status < 0) return status;
    E* elements = nullptr;
    status = Kind::getBegin(&vector, &elements);
    if (status < 0) return status;
    for (int32_t i = 0; i < count; ++i) {
        status = pop<F>(cursor, elements[i]);
        if (status < 0) return status;
    }
    return status;
}

template <class Kind>
int32_t popField(const uint8_t*& cursor, typename Kind::Value& out) {
    return pop<Kind>(cursor, out);
}

// The header as the codec reads it; the cursor moves past it.
inline codec::Header readHeader(const uint8_t*& cursor) {
    const codec::Header header = codec::getHeader(cursor);
    cursor += codec::kHeaderSize;
    return header;
}

// One frame for every tagged type: header first (the cursor is then 8 bytes
// in, before any test), the reference bit before the tag, the payload in
// place, and on success the cursor at the element start plus its length word.
template <class Element>
int32_t loadElement(qarca_archiveObjectLoad* view, typename Element::Value& out) {
    const uint8_t* start = view->cursor;
    const codec::Header header = readHeader(view->cursor);
    if (!header.byValue()) return qarca_elementNotByValue;
    if (header.tag() != Element::tag) return qarca_elementTypeMismatch;
    const int32_t status = pop<typename Element::Payload>(view->cursor, out);
    if (status < 0) return status;
    view->cursor = advance(start, header.length);
    return status;
}

}  // namespace dizarev::load
