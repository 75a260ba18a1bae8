// What every fuzz target does with bytes that verification accepted: walk
// each element, try every by-value loader on it and every raw-field
// primitive that fits inside it. Under AddressSanitizer any read outside the
// input is a crash.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "dizarev.h"
#include "encoding/value_types.hpp"
#include "type_table.hpp"

namespace fuzzing {

namespace field = ::dizarev::field;
using testing_support::ElementApi;
using testing_support::RawApi;

// An output for a loader: plain storage, or a constructed vector.
template <class Kind>
struct Output {
    typename Kind::Value value{};
};
inline void constructVector(qstd_vector8* v) { qstd_vector8_construct(v, 0); }
inline void constructVector(qstd_vector32s* v) { qstd_vector32s_construct(v, 0); }
inline void constructVector(qstd_vectord* v) { qstd_vectord_construct(v, 0); }
inline void constructVector(qstd_vectorChar32* v) { qstd_vectorChar32_construct(v, 0); }
inline void destructVector(qstd_vector8* v) { qstd_vector8_destruct(v); }
inline void destructVector(qstd_vector32s* v) { qstd_vector32s_destruct(v); }
inline void destructVector(qstd_vectord* v) { qstd_vectord_destruct(v); }
inline void destructVector(qstd_vectorChar32* v) { qstd_vectorChar32_destruct(v); }
template <class V, class F, class E, auto... Ops>
struct Output<field::Vector<V, F, E, Ops...>> {
    V value{};
    Output() { constructVector(&value); }
    ~Output() { destructVector(&value); }
};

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

template <class... Kinds>
struct Loaders {
    // Each loader on a fresh view of the element; a loader that succeeds
    // ends at the element start plus its length word.
    static void onElement(const qarca_archiveObjectLoad& element, uint32_t length) {
        (tryOne<Kinds>(element, length), ...);
    }
    template <class Kind>
    static void tryOne(const qarca_archiveObjectLoad& element, uint32_t length) {
        qarca_archiveObjectLoad view = element;
        Output<Kind> out;
        if (ElementApi<Kind>::objectLoad(&view, &out.value) >= 0)
            check(view.cursor == element.cursor + length, "cursor after a load");
    }
    // The archive's loaders, with a bookmark restored between tries.
    static void onArchive(qarca_archiveLoad* view) { (tryArchive<Kinds>(view), ...); }
    template <class Kind>
    static void tryArchive(qarca_archiveLoad* view) {
        qarca_archiveLoad mark;
        qarca_archiveLoad_constructCopy(&mark, view);
        Output<Kind> out;
        ElementApi<Kind>::archiveLoad(view, &out.value);
        qarca_archiveLoad_assign(view, &mark);
    }
};
using AllLoaders = Loaders<field::UInt8, field::Int16, field::UInt16, field::UInt32, field::Float, field::Double,
                           field::Boolean, field::Rect32, field::Pair32, field::Span32, field::RectD, field::PairD,
                           field::Vector8, field::Vector32s, field::VectorD, field::VectorChar32>;

template <class... Kinds>
struct Primitives {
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
using AllPrimitives = Primitives<field::Boolean, field::Int8, field::UInt8, field::Int16, field::UInt16, field::TChar,
                                 field::Int32, field::UInt32, field::Char32, field::UInt64, field::Float,
                                 field::Double, field::Pair32, field::Span32, field::Rect32, field::PairD,
                                 field::RectD>;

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
