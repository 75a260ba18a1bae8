// What every fuzz target does with bytes that verification accepted: walk
// each element, try every by-value loader on it and every raw-field
// primitive that fits inside it. Under AddressSanitizer any read outside the
// input is a crash.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "dizarev.h"
#include "encoding/owned_value.hpp"
#include "encoding/value_types.hpp"
#include "type_table.hpp"

namespace fuzzing {

using dizarev::OwnedValue;
using dizarev::TypeList;
using testing_support::ElementApi;
using testing_support::RawApi;

inline void check(bool ok, const char* what) {
    if (!ok) {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_trap();
#else
        std::abort();
#endif
        (void)what;
    }
}

// The by-value loaders of every tagged type of the table.
template <class ElementTypes>
struct Loaders;
template <class... Elements>
struct Loaders<TypeList<Elements...>> {
    // Each loader on a fresh view of the element; a loader that succeeds
    // ends at the element start plus its length word.
    static void onElement(const qarca_archiveObjectLoad& element, uint32_t length) {
        (tryOne<typename Elements::Payload>(element, length), ...);
    }
    template <class Kind>
    static void tryOne(const qarca_archiveObjectLoad& element, uint32_t length) {
        qarca_archiveObjectLoad view = element;
        OwnedValue<Kind> out;
        if (ElementApi<Kind>::objectLoad(&view, out.get()) >= 0)
            check(view.cursor == element.cursor + length, "cursor after a load");
    }
    // The archive's loaders, with a bookmark restored between tries.
    static void onArchive(qarca_archiveLoad* view) { (tryArchive<typename Elements::Payload>(view), ...); }
    template <class Kind>
    static void tryArchive(qarca_archiveLoad* view) {
        qarca_archiveLoad mark;
        qarca_archiveLoad_constructCopy(&mark, view);
        OwnedValue<Kind> out;
        ElementApi<Kind>::archiveLoad(view, out.get());
        qarca_archiveLoad_assign(view, &mark);
    }
};
using AllLoaders = Loaders<dizarev::AllElementTypes>;

// The popFront primitive of every raw field kind of the table.
template <class RawFields>
struct Primitives;
template <class... Kinds>
struct Primitives<TypeList<Kinds...>> {
    // Every primitive whose field fits in the payload, read from its start.
    static void onPayload(const uint8_t* payload, uint32_t size) { (tryOne<Kinds>(payload, size), ...); }
    template <class Kind>
    static void tryOne(const uint8_t* payload, uint32_t size) {
        if (size < static_cast<uint32_t>(Kind::size)) return;
        qarca_archiveObjectLoad view{payload, payload};
        typename Kind::Value out{};
        RawApi<Kind>::pop(&view, &out);
        check(view.cursor == payload + Kind::size, "cursor after a primitive");
    }
};
using AllPrimitives = Primitives<dizarev::AllRawFields>;

inline void onElementBytes(const qarca_archiveObjectLoad& element) {
    qarca_archiveObjectLoad header = element;
    int32_t isValue = 0, tag = 0;
    uint32_t length = 0;
    qarca_archiveObjectLoad_readPreamble(&header, &isValue, &tag, &length);
    AllLoaders::onElement(element, length);
    const uint32_t payloadSize = length - 8;
    AllPrimitives::onPayload(element.cursor + 8, payloadSize);
    uint8_t scratch[64];
    const int32_t n = payloadSize < sizeof scratch ? static_cast<int32_t>(payloadSize) : 64;
    qarca_archiveObjectLoad arrays{element.cursor + 8, element.cursor + 8};
    qarca_archiveObjectLoad_popFront_q_UInt8ArrayNoSize_(&arrays, scratch, n);
    uint16_t words[32];
    qarca_archiveObjectLoad words16{element.cursor + 8, element.cursor + 8};
    qarca_archiveObjectLoad_popFront_q_UInt16ArrayNoSize_(&words16, words, n / 2 < 32 ? n / 2 : 32);
}

// A verified archive, walked to its end.
inline void walkArchive(const uint8_t* bytes, int32_t size) {
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    check(qarca_archiveLoad_setBuffer(&view, bytes) == 0, "setBuffer of a verified archive");
    int32_t position = 0;
    while (position < size - 4) {
        AllLoaders::onArchive(&view);
        qarca_archiveObjectLoad element;
        qarca_archiveLoad_popFrontArchiveObjectLoad(&view, &element);
        onElementBytes(element);
        int32_t next = 0;
        qarca_archiveLoad_getPosition(&view, &next);
        check(next > position && next <= size - 4, "position moves forward within the archive");
        position = next;
    }
}

// A verified run of elements, walked by length words.
inline void walkElements(const uint8_t* bytes, int32_t size) {
    int32_t position = 0;
    while (position < size) {
        qarca_archiveObjectLoad element{bytes + position, bytes + position};
        onElementBytes(element);
        uint32_t length = static_cast<uint32_t>(bytes[position + 4]) | (static_cast<uint32_t>(bytes[position + 5]) << 8) |
                          (static_cast<uint32_t>(bytes[position + 6]) << 16) |
                          (static_cast<uint32_t>(bytes[position + 7]) << 24);
        position += static_cast<int32_t>(length);
    }
    check(position == size, "elements end at the end");
}

}  // namespace fuzzing
