// What every fuzz target does with bytes that verification accepted: walk
// each element, try every by-value loader on it and every raw-field
// primitive that fits inside it; and with any bytes, verified or not, walk
// the C++ views over them down into nested payloads. Under AddressSanitizer
// any read outside the input is a crash. Built on the public headers alone,
// as a caller would be.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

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
    typename dizarev::ElementTraits<T>::CType value{};
    auto* get() { return &value; }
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
        if (dizarev::ElementTraits<T>::objectLoad(&view, out.get()) >= 0)
            check(view.cursor == element.cursor + length, "cursor after a load");
    }
    // The archive's loaders, with a bookmark restored between tries.
    static void onArchive(qarca_archiveLoad* view) { (tryArchive<Elements>(view), ...); }
    template <class T>
    static void tryArchive(qarca_archiveLoad* view) {
        qarca_archiveLoad mark;
        qarca_archiveLoad_constructCopy(&mark, view);
        Output<T> out;
        (void)dizarev::ElementTraits<T>::archiveLoad(view, out.get());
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
        constexpr size_t fieldSize = dizarev::FieldTraits<T>::size;
        if (size < fieldSize) return;
        qarca_archiveObjectLoad view{payload, payload};
        typename dizarev::FieldTraits<T>::CType out{};
        (void)dizarev::FieldTraits<T>::load(&view, &out);
        check(view.cursor == payload + fieldSize, "cursor after a primitive");
    }
};
using AllPrimitives = Primitives<dizarev::FieldTypes>;

// A struct of a caller's in its framed element, holding another: the C++
// loads of framed payloads, stand-in vectors filled by the C loaders among
// their fields. make_seeds writes one.
struct Inner {
    dizarev::DoubleVector values = dizarev::DoubleVector::create().value();
    q_UInt32 id = 0;
};
struct Outer {
    dizarev::ByteVector bytes = dizarev::ByteVector::create().value();
    Inner inner;
    std::vector<double> values;
};
inline constexpr uint32_t kInnerTag = 0x0402;
inline constexpr uint32_t kOuterTag = 0x0401;

}  // namespace fuzzing

template <>
struct dizarev::Describe<fuzzing::Inner> {
    static constexpr auto fields = std::tuple(member("values", &fuzzing::Inner::values), member("id", &fuzzing::Inner::id));
    static constexpr uint32_t tag = fuzzing::kInnerTag;
};
template <>
struct dizarev::Describe<fuzzing::Outer> {
    static constexpr auto fields = std::tuple(member("bytes", &fuzzing::Outer::bytes), member("inner", &fuzzing::Outer::inner),
                                              member("values", &fuzzing::Outer::values));
    static constexpr uint32_t tag = fuzzing::kOuterTag;
};

namespace fuzzing {

// Every type through the C++ interface's views, whatever they were made
// over: at each element, in each payload read as a caller-framed one is
// (readPreamble, then its elements, down to a few levels), after a raw
// field and after failed loads. Each load must stay inside the bytes and
// allocate no more than they can hold. What each load returned is kept in
// order: a verified view sees what an unverified one sees of the same bytes.
class ViewWalk {
public:
    std::vector<int32_t> statuses;

    void archive(dizarev::ArchiveLoad view) {
        loadAll(dizarev::ArchiveLoad(view));
        loadOuter(dizarev::ArchiveLoad(view));
        for (const dizarev::Element element : view) onElement(element, 0);
        while (!view.atEnd()) {
            auto element = view.next();
            note(element.status());
            if (!element) break;
            loadEvery(*element);
        }
    }
    void run(dizarev::ObjectLoad view, int depth = 0) {
        loadAll(dizarev::ObjectLoad(view));
        auto walk = view.begin();
        for (; walk != view.end(); ++walk) onElement(*walk, depth);
        note(walk.status());
        while (!view.atEnd()) {
            auto element = view.next();
            note(element.status());
            if (!element) break;
            loadEvery(*element);
        }
    }

private:
    static constexpr int kDepth = 4;

    void note(const dizarev::Status& status) { statuses.push_back(status.code()); }

    void onElement(const dizarev::Element& element, int depth) {
        const dizarev::ObjectLoad view = element.view();
        loadEvery(view);
        loadAll(dizarev::ObjectLoad(view));
        loadOuter(dizarev::ObjectLoad(view));
        auto contents = element.contents();
        note(contents.status());
        if (contents) loadEvery(*contents);
        dizarev::ObjectLoad field = view;
        note(field.loadField<uint8_t>().status());
        loadEvery(field);
        dizarev::ObjectLoad payload = view;
        auto header = payload.readPreamble();
        note(header.status());
        if (header && depth < kDepth) run(payload, depth + 1);
    }

    // One load of T, the view moved as it moves.
    template <class T, class View>
    void loadOne(View& view) {
        if constexpr (requires { dizarev::VectorTraits<T>::construct; })
            note(view.template load<dizarev::BasicVector<T>>().status());
        else
            note(view.template load<T>().status());
    }
    // Every type from the same place (vectors into std::vector too).
    template <class... T>
    void loadEvery(const dizarev::ObjectLoad& view, dizarev::Types<T...>) {
        (loadFrom<T>(view), ...);
    }
    void loadEvery(const dizarev::ObjectLoad& view) { loadEvery(view, dizarev::ElementTypes{}); }
    template <class T>
    void loadFrom(dizarev::ObjectLoad view) {
        dizarev::ObjectLoad again = view;
        loadOne<T>(view);
        if constexpr (requires { dizarev::VectorTraits<T>::construct; })
            note(again.load<std::vector<typename dizarev::BasicVector<T>::Element>>().status());
    }
    // Every type one after another on one view: a failed load leaves it
    // where the next one starts.
    template <class View, class... T>
    void loadAll(View view, dizarev::Types<T...>) {
        (loadOne<T>(view), ...);
    }
    template <class View>
    void loadAll(View view) {
        loadAll(view, dizarev::ElementTypes{});
    }
    template <class View>
    void loadOuter(View view) {
        Outer out;
        note(view.load(out));
    }
};

// Any bytes at all as an archive: an unverified view and by range-for, and
// when they verify a verified view, which must load alike.
inline void walkBounded(const uint8_t* bytes, size_t size) {
    const std::span<const uint8_t> all(bytes, size);
    auto view = dizarev::ArchiveLoad::over(all, dizarev::unverified);
    if (!view) return;
    ViewWalk unverified;
    unverified.archive(*view);
    if (auto verified = dizarev::ArchiveLoad::over(all)) {
        ViewWalk walk;
        walk.archive(*verified);
        check(walk.statuses == unverified.statuses, "a verified view loads as an unverified one");
    }
}

// Any bytes at all as a run of elements: verified when they verify.
inline void walkRun(std::span<const uint8_t> bytes) {
    ViewWalk unverified;
    unverified.run(dizarev::ObjectLoad::over(bytes, dizarev::unverified));
    if (auto verified = dizarev::ObjectLoad::over(bytes)) {
        ViewWalk walk;
        walk.run(*verified);
        check(walk.statuses == unverified.statuses, "a verified view loads as an unverified one");
    }
}

// Any bytes at all as the raw fields of an object and of an archive the
// library wrote: its views over them load as views over the same bytes.
inline void walkWritten(std::span<const uint8_t> raw) {
    auto object = dizarev::ObjectSave::create();
    if (!object || !object->saveField(raw)) return;
    ViewWalk fromObject;
    fromObject.run(dizarev::ObjectLoad::over(*object).value());
    ViewWalk fromBytes;
    fromBytes.run(dizarev::ObjectLoad::over(object->bytes().value(), dizarev::unverified));
    check(fromObject.statuses == fromBytes.statuses, "a view over an object loads as one over its bytes");

    auto archive = dizarev::ArchiveSave::create();
    if (!archive || !archive->append(*object)) return;
    ViewWalk fromArchive;
    fromArchive.archive(dizarev::ArchiveLoad::over(*archive).value());
    ViewWalk fromArchiveBytes;
    fromArchiveBytes.archive(dizarev::ArchiveLoad::over(archive->bytes().value(), dizarev::unverified).value());
    check(fromArchive.statuses == fromArchiveBytes.statuses, "a view over an archive loads as one over its bytes");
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
