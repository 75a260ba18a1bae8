// What every fuzz target does with bytes that verification accepted: walk
// each element, try every by-value loader on it and every raw-field
// primitive that fits inside it. Under AddressSanitizer any read outside the
// input is a crash. Built on the public headers alone, as a caller would be.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "dizarev.hpp"

namespace fuzzing {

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

// An output of a by-value loader: the value itself, or a stand-in vector
// owned for the length of one try.
template <class T>
struct Output {
    T value{};
    T* get() { return &value; }
};
template <class T>
    requires requires { dizarev::VectorTraits<T>::construct; }
struct Output<T> {
    dizarev::BasicVector<T> owner = dizarev::BasicVector<T>::create().value();
    T* get() { return owner.handle(); }
};

// The by-value loaders of every tagged type of the public header's table.
template <class ElementTypes>
struct Loaders;
template <class... Elements>
struct Loaders<dizarev::Types<Elements...>> {
    // Each loader on a fresh view of the element; a loader that succeeds
    // ends at the element start plus its length word.
    static void onElement(const qarca_archiveObjectLoad& element, uint32_t length) {
        (tryOne<Elements>(element, length), ...);
    }
    template <class T>
    static void tryOne(const qarca_archiveObjectLoad& element, uint32_t length) {
        qarca_archiveObjectLoad view = element;
        Output<T> out;
        if (dizarev::detail::loadValue(dizarev::ElementTraits<T>::objectLoad, &view, *out.get()) >= 0)
            check(view.cursor == element.cursor + length, "cursor after a load");
    }
    // The archive's loaders, with a bookmark restored between tries.
    static void onArchive(qarca_archiveLoad* view) { (tryArchive<Elements>(view), ...); }
    template <class T>
    static void tryArchive(qarca_archiveLoad* view) {
        qarca_archiveLoad mark;
        qarca_archiveLoad_constructCopy(&mark, view);
        Output<T> out;
        dizarev::detail::loadValue(dizarev::ElementTraits<T>::archiveLoad, view, *out.get());
        qarca_archiveLoad_assign(view, &mark);
    }
};
using AllLoaders = Loaders<dizarev::ElementTypes>;

// The popFront primitive of every raw field of the table.
template <class RawFields>
struct Primitives;
template <class... Fields>
struct Primitives<dizarev::Types<Fields...>> {
    // Every primitive whose field fits in the payload, read from its start.
    static void onPayload(const uint8_t* payload, uint32_t size) { (tryOne<Fields>(payload, size), ...); }
    template <class T>
    static void tryOne(const uint8_t* payload, uint32_t size) {
        constexpr size_t fieldSize = dizarev::detail::fieldSize<T>;
        if (size < fieldSize) return;
        qarca_archiveObjectLoad view{payload, payload};
        T out{};
        dizarev::detail::loadValue(dizarev::FieldTraits<T>::load, &view, out);
        check(view.cursor == payload + fieldSize, "cursor after a primitive");
    }
};
using AllPrimitives = Primitives<dizarev::FieldTypes>;

// Every type through the C++ interface's views, which take the bytes as
// they come (unverified): each load must stay inside them.
template <class T>
void loadAs(dizarev::ObjectLoad element) {
    if constexpr (requires { dizarev::VectorTraits<T>::construct; }) {
        dizarev::ObjectLoad again = element;
        (void)element.load<dizarev::BasicVector<T>>();
        (void)again.load<std::vector<typename dizarev::BasicVector<T>::Element>>();
    } else {
        (void)element.load<T>();
    }
}
template <class... T>
void loadEvery(const dizarev::ObjectLoad& element, dizarev::Types<T...>) {
    (loadAs<T>(element), ...);
}

// Any bytes at all, walked with an unverified archive view and by range-for.
inline void walkBounded(const uint8_t* bytes, size_t size) {
    auto view = dizarev::ArchiveLoad::over(std::span<const uint8_t>(bytes, size), dizarev::unverified);
    if (!view) return;
    for (const dizarev::Element element : *view) {
        loadEvery(element.view(), dizarev::ElementTypes{});
        (void)element.contents();
    }
    while (true) {
        auto element = view->next();
        if (!element) break;
        loadEvery(*element, dizarev::ElementTypes{});
    }
}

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
