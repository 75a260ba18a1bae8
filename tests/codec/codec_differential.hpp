// The codec (include/dizarev/codec.hpp) against the C interface: the same
// value sequence written both ways must give the same bytes, and any bytes
// read both ways (verification, then the C loaders; the codec's bounded
// reader) the same values up to the first fault and the same status at the
// same position. Public headers only, so that the unit tests and the fuzz
// target share it. Each check returns "" or what differed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dizarev.h"
#include "dizarev/codec.hpp"

namespace codec_differential {

namespace codec = ::dizarev::codec;
using Bytes = std::vector<uint8_t>;

// ---- the C interface of each type ----------------------------------------

// The suffix of each tagged type is its C type's name.
template <uint32_t Tag>
struct CElement;
#define CODEC_DIFF_ELEMENT(suffix, tagValue)                                                                  \
    template <>                                                                                               \
    struct CElement<tagValue> {                                                                               \
        static int32_t save(qarca_archiveSave* a, const suffix* v) { return qarca_archiveSave_byValue_##suffix(a, v); } \
        static int32_t objectSave(qarca_archiveObjectSave* b, const suffix* v) {                              \
            return qarca_archiveObjectSave_byValue_##suffix(b, v);                                            \
        }                                                                                                     \
        static int32_t load(qarca_archiveLoad* view, suffix* v) { return qarca_archiveLoad_byValue_##suffix(view, v); } \
        static int32_t objectLoad(qarca_archiveObjectLoad* view, suffix* v) {                                 \
            return qarca_archiveObjectLoad_byValue_##suffix(view, v);                                         \
        }                                                                                                     \
    };
QARCA_TAGGED_TYPES(CODEC_DIFF_ELEMENT)
#undef CODEC_DIFF_ELEMENT

// The stand-in vectors, through their exported operations.
template <class V>
struct CVector;
#define CODEC_DIFF_VECTOR(V, Item)                                                                    \
    template <>                                                                                       \
    struct CVector<V> {                                                                               \
        static int32_t construct(V* v) { return V##_construct(v, 0); }                                \
        static int32_t destruct(V* v) { return V##_destruct(v); }                                     \
        static int32_t resize(V* v, int64_t n) { return V##_resize(v, n); }                           \
        static int32_t getSize(const V* v, int32_t* n) { return V##_getSize(v, n); }                  \
        static int32_t getBegin(V* v, Item** p) { return V##_getBegin(v, p); }                        \
        static int32_t getBeginConst(const V* v, const Item** p) { return V##_getBeginConst(v, p); } \
    };
CODEC_DIFF_VECTOR(qstd_vector8, uint8_t)
CODEC_DIFF_VECTOR(qstd_vector32s, int32_t)
CODEC_DIFF_VECTOR(qstd_vectord, double)
CODEC_DIFF_VECTOR(qstd_vectorChar32, qstd_char32)
#undef CODEC_DIFF_VECTOR

// The raw fields' primitives, by codec field kind.
template <class F>
struct CRaw;
#define CODEC_DIFF_RAW(Field, suffix)                                                                     \
    template <>                                                                                           \
    struct CRaw<codec::Field> {                                                                           \
        static int32_t push(qarca_archiveObjectSave* b, const codec::Field::Value* v) {                   \
            return qarca_archiveObjectSave_pushBack_##suffix(b, v);                                       \
        }                                                                                                 \
        static int32_t pop(qarca_archiveObjectLoad* view, codec::Field::Value* v) {                       \
            return qarca_archiveObjectLoad_popFront_##suffix(view, v);                                    \
        }                                                                                                 \
        static constexpr std::string_view name = #suffix;                                                 \
    };
CODEC_DIFF_RAW(Bool, q_Bool)
CODEC_DIFF_RAW(Int8, q_Int8)
CODEC_DIFF_RAW(UInt8, q_UInt8)
CODEC_DIFF_RAW(Int16, q_Int16)
CODEC_DIFF_RAW(UInt16, q_UInt16)
CODEC_DIFF_RAW(TChar, TCHAR)
CODEC_DIFF_RAW(Int32, q_Int32)
CODEC_DIFF_RAW(UInt32, q_UInt32)
CODEC_DIFF_RAW(Char32, q_Char32)
CODEC_DIFF_RAW(UInt64, q_UInt64)
CODEC_DIFF_RAW(Float, float)
CODEC_DIFF_RAW(Double, double)
CODEC_DIFF_RAW(Pair32, qstd_pair32)
CODEC_DIFF_RAW(Span32, qstd_span32)
CODEC_DIFF_RAW(Rect32, qstd_rect32)
CODEC_DIFF_RAW(PairD, qstd_pairD)
CODEC_DIFF_RAW(RectD, qstd_rectD)
#undef CODEC_DIFF_RAW
#define CODEC_DIFF_RUN(Field, suffix)                                                                     \
    template <>                                                                                           \
    struct CRaw<codec::Field> {                                                                           \
        static int32_t push(qarca_archiveObjectSave* b, const codec::Field::Value* v, int32_t n) {        \
            return qarca_archiveObjectSave_pushBack_##suffix(b, v, n);                                    \
        }                                                                                                 \
        static int32_t pop(qarca_archiveObjectLoad* view, codec::Field::Value* v, int32_t n) {            \
            return qarca_archiveObjectLoad_popFront_##suffix(view, v, n);                                 \
        }                                                                                                 \
        static constexpr std::string_view name = #suffix;                                                 \
    };
CODEC_DIFF_RUN(UInt8Array, q_UInt8ArrayNoSize_)
CODEC_DIFF_RUN(UInt16Array, q_UInt16ArrayNoSize_)
#undef CODEC_DIFF_RUN

// The codec's raw field list names the C primitives, in their order.
template <class... F>
constexpr bool rawNamesMatch(codec::TypeList<F...>) {
    return ((F::name == CRaw<F>::name) && ...);
}
static_assert(rawNamesMatch(codec::RawFields{}));

// Calls f.template operator()<F>() for the index-th raw field kind.
template <class Fn>
void visitRaw(size_t index, Fn&& f) {
    [&]<class... F>(codec::TypeList<F...>) {
        size_t i = 0;
        (void)((i++ == index ? (f.template operator()<F>(), true) : false) || ...);
    }(codec::RawFields{});
}

// ---- value sequences ------------------------------------------------------

// One value: a tagged element (tag among the sixteen) or, inside a framed
// element, a raw field (field = index in RawFields). memory holds the value's
// bytes as it lies in memory: one value, or count items of a vector or array.
struct Value {
    bool raw = false;
    uint32_t tag = 0;
    size_t field = 0;
    int32_t count = 0;
    Bytes memory;
};

// A top-level element: one tagged value, or an element framed by hand with a
// preamble word (written through writePreamble) and parts: raw fields and
// nested tagged elements.
struct Item {
    bool framed = false;
    uint32_t preambleWord = 0;
    Value value;               // unless framed
    std::vector<Value> parts;  // if framed
};
using Script = std::vector<Item>;

// The memory of count values at first.
template <class T>
Bytes memoryOf(const T* first, size_t count = 1) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(first);
    return Bytes(bytes, bytes + count * sizeof(T));
}

template <class T>
T as(const Bytes& memory) {
    T value{};
    std::memcpy(&value, memory.data(), sizeof(T));
    return value;
}

// A vector value of the C interface, filled from items.
template <class E>
struct CVectorValue {
    using V = typename E::Value;
    using Item = typename E::Payload::Element::Value;
    V vector{};
    int32_t status = 0;
    CVectorValue() { status = CVector<V>::construct(&vector); }
    CVectorValue(const CVectorValue&) = delete;
    CVectorValue& operator=(const CVectorValue&) = delete;
    ~CVectorValue() { CVector<V>::destruct(&vector); }
    int32_t fill(const Bytes& memory, int32_t count) {
        if (status < 0) return status;
        if ((status = CVector<V>::resize(&vector, count)) < 0) return status;
        Item* first = nullptr;
        if ((status = CVector<V>::getBegin(&vector, &first)) < 0) return status;
        if (count > 0) std::memcpy(first, memory.data(), static_cast<size_t>(count) * sizeof(Item));
        return status;
    }
    Bytes items() const {
        int32_t n = 0;
        const Item* first = nullptr;
        if (CVector<V>::getSize(&vector, &n) < 0 || CVector<V>::getBeginConst(&vector, &first) < 0) return {};
        Bytes out(static_cast<size_t>(n) * sizeof(Item));
        if (n > 0) std::memcpy(out.data(), first, out.size());
        return out;
    }
};

// The memory of a vector element's values as the codec reads them.
template <class E>
Bytes itemsOf(const codec::VectorRef<E>& ref) {
    std::vector<typename E::Payload::Element::Value> items(static_cast<size_t>(ref.count));
    ref.copyTo(items.data());
    return memoryOf(items.data(), items.size());
}

// ---- writing both ways ------------------------------------------------------

// Through the C interface; the status of the first failure, or 0.
template <class Save>
int32_t saveTaggedC(const Value& value, Save&& save) {
    int32_t status = qarca_failure;
    codec::visitElement(value.tag, [&]<class E>() {
        if constexpr (E::isVector) {
            CVectorValue<E> vector;
            status = vector.fill(value.memory, value.count);
            if (status >= 0) status = save(CElement<E::tag>{}, &vector.vector);
        } else {
            const auto v = as<typename E::Value>(value.memory);
            status = save(CElement<E::tag>{}, &v);
        }
    });
    return status;
}

inline int32_t pushRawC(qarca_archiveObjectSave* buffer, const Value& value) {
    int32_t status = qarca_failure;
    visitRaw(value.field, [&]<class F>() {
        if constexpr (F::kind == codec::Kind::array) {
            std::vector<typename F::Value> items(static_cast<size_t>(value.count));
            if (!items.empty()) std::memcpy(items.data(), value.memory.data(), items.size() * sizeof(typename F::Value));
            status = CRaw<F>::push(buffer, items.data(), value.count);
        } else {
            const auto v = as<typename F::Value>(value.memory);
            status = CRaw<F>::push(buffer, &v);
        }
    });
    return status;
}

inline int32_t framedC(qarca_archiveSave* archive, const Item& item) {
    qarca_archiveObjectSave buffer;
    int32_t status = qarca_archiveObjectSave_construct(&buffer);
    if (status < 0) return status;
    const int32_t flag = (item.preambleWord & codec::kByValueBit) != 0 ? 1 : 0;
    status = qarca_archiveObjectSave_writePreamble(&buffer, flag, item.preambleWord & ~codec::kByValueBit);
    for (const Value& part : item.parts) {
        if (status < 0) break;
        if (part.raw) {
            status = pushRawC(&buffer, part);
        } else {
            status = saveTaggedC(part, [&](auto api, const auto* v) { return decltype(api)::objectSave(&buffer, v); });
        }
    }
    if (status >= 0) status = qarca_archiveObjectSave_closeElement(&buffer, 0);
    if (status >= 0) status = qarca_archiveSave_appendObject(archive, &buffer);
    qarca_archiveObjectSave_destruct(&buffer);
    return status;
}

inline int32_t writeC(const Script& script, Bytes& out) {
    qarca_archiveSave archive;
    int32_t status = qarca_archiveSave_construct(&archive);
    if (status < 0) return status;
    for (const Item& item : script) {
        if (status < 0) break;
        if (item.framed) {
            status = framedC(&archive, item);
        } else {
            status = saveTaggedC(item.value, [&](auto api, const auto* v) { return decltype(api)::save(&archive, v); });
        }
    }
    const uint8_t* first = nullptr;
    int32_t size = 0;
    if (status >= 0) status = qarca_archiveSave_getBuffer(&archive, &first, &size);
    if (status >= 0) out.assign(first, first + size);
    qarca_archiveSave_destruct(&archive);
    return status;
}

// Through the codec: sizes first, then every writer straight into the bytes.
inline size_t sizeOf(const Value& value) {
    size_t size = 0;
    if (value.raw) {
        visitRaw(value.field, [&]<class F>() {
            size = F::kind == codec::Kind::array ? F::size * static_cast<size_t>(value.count) : F::size;
        });
    } else {
        codec::visitElement(value.tag,
                            [&]<class E>() { size = static_cast<size_t>(codec::elementSize<E>(value.count)); });
    }
    return size;
}

inline uint8_t* putTagged(uint8_t* at, const Value& value) {
    codec::visitElement(value.tag, [&]<class E>() {
        if constexpr (E::isVector) {
            std::vector<typename E::Payload::Element::Value> items(static_cast<size_t>(value.count));
            if (!items.empty()) std::memcpy(items.data(), value.memory.data(), value.memory.size());
            at = codec::putVector<E>(at, items.data(), value.count);
        } else {
            at = codec::putElement<E>(at, as<typename E::Value>(value.memory));
        }
    });
    return at;
}

inline uint8_t* putRaw(uint8_t* at, const Value& value) {
    visitRaw(value.field, [&]<class F>() {
        if constexpr (F::kind == codec::Kind::array) {
            std::vector<typename F::Value> items(static_cast<size_t>(value.count));
            if (!items.empty()) std::memcpy(items.data(), value.memory.data(), value.memory.size());
            at = codec::putArray<F>(at, items.data(), items.size());
        } else {
            at = codec::put<F>(at, as<typename F::Value>(value.memory));
        }
    });
    return at;
}

inline Bytes writeCodec(const Script& script) {
    size_t size = codec::kMagicSize;
    for (const Item& item : script) {
        if (!item.framed) {
            size += sizeOf(item.value);
            continue;
        }
        size += codec::kHeaderSize;
        for (const Value& part : item.parts) size += sizeOf(part);
    }
    Bytes out(size);
    uint8_t* at = codec::putMagic(out.data());
    for (const Item& item : script) {
        if (!item.framed) {
            at = putTagged(at, item.value);
            continue;
        }
        uint8_t* start = at;
        at = codec::putHeader(at, item.preambleWord, 0);
        for (const Value& part : item.parts) at = part.raw ? putRaw(at, part) : putTagged(at, part);
        codec::closeElement(start, at);
    }
    if (at != out.data() + out.size()) return {};
    return out;
}

inline std::string hex(const Bytes& bytes, size_t from = 0, size_t count = 24) {
    std::string out;
    char digits[4];
    for (size_t i = from; i < bytes.size() && i < from + count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X ", bytes[i]);
        out += digits;
    }
    return out;
}

// The same bytes both ways; C must succeed (values that fit in memory).
inline std::string compareWrites(const Script& script, Bytes* written = nullptr) {
    Bytes c;
    const int32_t status = writeC(script, c);
    if (status < 0) return "the C interface failed: " + std::string(qarca_statusName(status));
    const Bytes mine = writeCodec(script);
    if (mine != c) {
        size_t at = 0;
        while (at < c.size() && at < mine.size() && c[at] == mine[at]) ++at;
        return "bytes differ at " + std::to_string(at) + " (sizes " + std::to_string(c.size()) + ", " +
               std::to_string(mine.size()) + "): C " + hex(c, at) + "| codec " + hex(mine, at);
    }
    if (written != nullptr) *written = c;
    return "";
}

// ---- reading both ways ------------------------------------------------------

// Which type the reader asks for at each element: a tag of the sixteen, or 0
// to take the element whatever it is (popFrontArchiveObjectLoad, next).
struct Choice {
    enum Mode { ownTag, rotate, anyElement } mode = ownTag;
    uint32_t salt = 0;
    uint32_t operator()(size_t index, uint32_t tagHere) const {
        if (mode == anyElement) return 0;
        if (mode == ownTag) return codec::findElement(tagHere) != nullptr ? tagHere : 0;
        const size_t pick = (index + salt) % (codec::kElementRows.size() + 1);
        return pick == codec::kElementRows.size() ? 0 : codec::kElementRows[pick].tag;
    }
};

inline std::string at(size_t position, const std::string& what) {
    return "at position " + std::to_string(position) + ": " + what;
}
inline std::string statuses(int32_t c, int32_t mine) {
    return std::string("C ") + qarca_statusName(c) + ", codec " + qarca_statusName(mine);
}

// One element of type E both ways, from a C view at the codec reader's
// position (both stand there).
template <class E>
std::string loadBoth(qarca_archiveLoad& view, codec::Reader& reader, uint32_t length) {
    const size_t start = reader.position();
    int32_t c = 0;
    int32_t mine = 0;
    Bytes cValue;
    Bytes codecValue;
    if constexpr (E::isVector) {
        CVectorValue<E> vector;
        if (vector.status < 0) return "no vector";
        c = CElement<E::tag>::load(&view, &vector.vector);
        if (c >= 0) cValue = vector.items();
        codec::VectorRef<E> ref;
        mine = reader.take(ref);
        if (mine >= 0) codecValue = itemsOf(ref);
    } else {
        typename E::Value cv{};
        typename E::Value value{};
        c = CElement<E::tag>::load(&view, &cv);
        mine = reader.take<E>(value);
        cValue = memoryOf(&cv);
        codecValue = memoryOf(&value);
    }
    const std::string type(E::name);
    if ((c < 0) != (mine < 0) || (c < 0 && c != mine)) return at(start, type + ": " + statuses(c, mine));
    if (c >= 0 && cValue != codecValue) return at(start, type + ": values differ: C " + hex(cValue) + "| codec " + hex(codecValue));
    if (mine < 0) {
        // The codec stays at a refused element; the C view stands past it.
        if (reader.position() != start) return at(start, type + ": a refusal moved the reader");
        const int32_t skipped = reader.skip();
        if (skipped < 0) return at(start, "a sound element does not skip: " + std::string(qarca_statusName(skipped)));
    }
    if (reader.position() != start + length) return at(start, type + ": the reader did not step by the length word");
    return "";
}

// Everything verification and the loaders say of bytes, compared.
inline std::string compareReads(const uint8_t* data, size_t size, Choice choice) {
    if (size > static_cast<size_t>(codec::kMaxSize)) return "";
    const auto size32 = static_cast<int32_t>(size);
    // Verification of a run and of an archive.
    int32_t cBad = -1;
    int32_t myBad = -1;
    int32_t cRun = qarca_archiveObjectLoad_verifyElements(data, size32, &cBad);
    int32_t myRun = codec::verifyElements(data, size32, &myBad);
    if (cRun != myRun || (cRun < 0 && cBad != myBad))
        return "verifyElements: " + statuses(cRun, myRun) + ", positions " + std::to_string(cBad) + ", " +
               std::to_string(myBad);
    cBad = myBad = -1;
    const int32_t verified = qarca_archiveLoad_verifyBuffer(data, size32, &cBad);
    const int32_t myVerified = codec::verifyArchive(data, size32, &myBad);
    if (verified != myVerified || (verified < 0 && cBad != myBad))
        return "verifyBuffer: " + statuses(verified, myVerified) + ", positions " + std::to_string(cBad) + ", " +
               std::to_string(myBad);

    codec::Reader reader;
    const int32_t opened = codec::openArchive(data, size, reader);
    if (verified == qarca_bufferNotArchive) {
        if (opened != qarca_bufferNotArchive) return "open: " + statuses(verified, opened);
        if (size >= codec::kMagicSize) {
            qarca_archiveLoad refused{nullptr, nullptr};
            const int32_t set = qarca_archiveLoad_setBuffer(&refused, data);
            if (set != opened) return "setBuffer: " + statuses(set, opened);
        }
        return "";
    }
    if (opened != 0) return "open: " + statuses(0, opened);
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    if (qarca_archiveLoad_setBuffer(&view, data) != 0) return "setBuffer refused an archive";

    // Trusted up to the first fault: there the C loaders may be called.
    const auto limit = static_cast<size_t>(verified == 0 ? size32 - static_cast<int32_t>(codec::kMagicSize) : cBad);
    for (size_t index = 0;; ++index) {
        int32_t position = 0;
        qarca_archiveLoad_getPosition(&view, &position);
        if (static_cast<size_t>(position) != reader.position())
            return at(reader.position(), "C view at " + std::to_string(position));
        if (reader.position() >= limit) break;
        // The element's header, as the C walk reads it.
        qarca_archiveLoad peek = view;
        qarca_archiveObjectLoad element;
        qarca_archiveLoad_popFrontArchiveObjectLoad(&peek, &element);
        int32_t isValue = 0;
        int32_t tag = 0;
        uint32_t length = 0;
        qarca_archiveObjectLoad_readPreamble(&element, &isValue, &tag, &length);
        const uint32_t wanted = choice(index, static_cast<uint32_t>(tag));
        if (wanted == 0) {
            codec::ElementRef ref;
            const size_t start = reader.position();
            const int32_t taken = reader.next(ref);
            if (taken != 0) return at(start, "next: " + statuses(0, taken));
            if (ref.header.byValue() != (isValue != 0) || ref.header.tag() != static_cast<uint32_t>(tag) ||
                ref.header.length != length || ref.start != data + codec::kMagicSize + start)
                return at(start, "the element's header differs");
            view = peek;
            continue;
        }
        std::string differs;
        codec::visitElement(wanted, [&]<class E>() { differs = loadBoth<E>(view, reader, length); });
        if (!differs.empty()) return differs;
    }
    // At the first fault, or the end: every take says so, and stays.
    const size_t stop = reader.position();
    const int32_t expected = verified == 0 ? qarca_endOfData : qarca_elementMalformed;
    std::string differs;
    auto refuse = [&](const char* what, int32_t status) {
        if (differs.empty() && (status != expected || reader.position() != stop))
            differs = at(stop, std::string(what) + ": " + statuses(expected, status));
    };
    codec::ElementRef ref;
    refuse("next", reader.next(ref));
    refuse("skip", reader.skip());
    [&]<class... E>(codec::TypeList<E...>) {
        (
            [&] {
                if constexpr (E::isVector) {
                    codec::VectorRef<E> items;
                    refuse(E::name.data(), reader.take(items));
                } else {
                    typename E::Value value{};
                    refuse(E::name.data(), reader.take<E>(value));
                }
            }(),
            ...);
    }(codec::ElementTypes{});
    return differs;
}

// The framed elements' parts read back both ways: raw fields by popFront and
// the codec's pop, nested elements by the object view's loaders and take.
inline std::string compareParts(const Bytes& archive, const Script& script) {
    codec::Reader reader;
    if (codec::openArchive(archive.data(), archive.size(), reader) != 0) return "not an archive";
    for (const Item& item : script) {
        codec::ElementRef ref;
        if (reader.next(ref) != 0) return at(reader.position(), "no element");
        if (!item.framed) continue;
        qarca_archiveObjectLoad view{ref.start, ref.start};
        int32_t isValue = 0;
        int32_t tag = 0;
        uint32_t length = 0;
        qarca_archiveObjectLoad_readPreamble(&view, &isValue, &tag, &length);
        codec::Reader payload(ref.payload(), ref.payloadSize());
        for (const Value& part : item.parts) {
            const size_t start = payload.position();
            std::string differs;
            if (part.raw) {
                visitRaw(part.field, [&]<class F>() {
                    int32_t c = 0;
                    int32_t mine = 0;
                    Bytes cValue;
                    Bytes myValue;
                    if constexpr (F::kind == codec::Kind::array) {
                        std::vector<typename F::Value> a(static_cast<size_t>(part.count));
                        std::vector<typename F::Value> b(a.size());
                        c = CRaw<F>::pop(&view, a.data(), part.count);
                        mine = payload.popArray<F>(b.data(), b.size());
                        cValue = memoryOf(a.data(), a.size());
                        myValue = memoryOf(b.data(), b.size());
                    } else {
                        typename F::Value a{};
                        typename F::Value b{};
                        c = CRaw<F>::pop(&view, &a);
                        mine = payload.pop<F>(b);
                        cValue = memoryOf(&a);
                        myValue = memoryOf(&b);
                    }
                    if (c != 0 || mine != 0 || cValue != myValue)
                        differs = std::string(F::name) + ": " + statuses(c, mine) + ", C " + hex(cValue) + "| codec " +
                                  hex(myValue);
                });
            } else {
                codec::visitElement(part.tag, [&]<class E>() {
                    int32_t c = 0;
                    int32_t mine = 0;
                    Bytes cValue;
                    Bytes myValue;
                    if constexpr (E::isVector) {
                        CVectorValue<E> vector;
                        c = CElement<E::tag>::objectLoad(&view, &vector.vector);
                        cValue = vector.items();
                        codec::VectorRef<E> items;
                        mine = payload.take(items);
                        if (mine == 0) myValue = itemsOf(items);
                    } else {
                        typename E::Value a{};
                        typename E::Value b{};
                        c = CElement<E::tag>::objectLoad(&view, &a);
                        mine = payload.take<E>(b);
                        cValue = memoryOf(&a);
                        myValue = memoryOf(&b);
                    }
                    if (c != 0 || mine != 0 || cValue != myValue)
                        differs = std::string(E::name) + ": " + statuses(c, mine) + ", C " + hex(cValue) + "| codec " +
                                  hex(myValue);
                });
            }
            if (!differs.empty()) return at(start, "in a framed element: " + differs);
            if (view.cursor != ref.payload() + payload.position()) return at(start, "the views part ways");
        }
        if (!payload.atEnd()) return at(payload.position(), "a framed element's payload is not all read");
    }
    return "";
}

// ---- random sequences and damage --------------------------------------------

// Entropy from bytes (a fuzzer's input, or a seeded generator's output);
// zeros once they run out.
class Source {
public:
    Source(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint8_t byte() { return at_ < size_ ? bytes_[at_++] : 0; }
    uint32_t below(uint32_t bound) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
        return bound == 0 ? 0 : value % bound;
    }
    bool done() const { return at_ >= size_; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
};

inline void fill(Source& source, Bytes& memory, size_t size) {
    memory.resize(size);
    for (uint8_t& b : memory) b = source.byte();
}

inline Value randomTagged(Source& source) {
    Value value;
    const auto& row = codec::kElementRows[source.below(codec::kElementRows.size())];
    value.tag = row.tag;
    codec::visitElement(row.tag, [&]<class E>() {
        if constexpr (E::isVector) {
            value.count = static_cast<int32_t>(source.below(24));
            fill(source, value.memory, static_cast<size_t>(value.count) * sizeof(typename E::Payload::Element::Value));
        } else {
            fill(source, value.memory, sizeof(typename E::Value));
        }
    });
    return value;
}

inline Value randomRaw(Source& source) {
    Value value;
    value.raw = true;
    value.field = source.below(codec::RawFields::size);
    visitRaw(value.field, [&]<class F>() {
        if constexpr (F::kind == codec::Kind::array) {
            value.count = static_cast<int32_t>(source.below(12));
            fill(source, value.memory, static_cast<size_t>(value.count) * sizeof(typename F::Value));
        } else {
            fill(source, value.memory, sizeof(typename F::Value));
        }
    });
    return value;
}

// Tagged values, and framed elements of a caller's tags (by value or not,
// with stray bits) holding raw fields and nested elements.
inline Script randomScript(Source& source, size_t maxItems) {
    Script script(source.below(static_cast<uint32_t>(maxItems) + 1));
    for (Item& item : script) {
        item.framed = source.below(4) == 0;
        if (!item.framed) {
            item.value = randomTagged(source);
            continue;
        }
        uint32_t word = codec::kFirstCallerTag + source.below(codec::kTagMask + 1 - codec::kFirstCallerTag);
        if (source.below(4) != 0) word |= codec::kByValueBit;
        if (source.below(8) == 0) word |= codec::kReferenceBit;
        if (source.below(8) == 0) word |= source.below(0x7FFF) << 16;
        item.preambleWord = word;
        item.parts.resize(source.below(7));
        for (Value& part : item.parts) part = source.below(3) == 0 ? randomTagged(source) : randomRaw(source);
    }
    return script;
}

// The element starts of a sound archive (after the magic).
inline std::vector<size_t> elementStarts(const Bytes& archive) {
    std::vector<size_t> starts;
    codec::Reader reader;
    if (codec::openArchive(archive.data(), archive.size(), reader) != 0) return starts;
    codec::ElementRef ref;
    for (size_t start = reader.position(); reader.next(ref) == 0; start = reader.position())
        starts.push_back(start + codec::kMagicSize);
    return starts;
}

// One damage of the kinds a bad file or a hostile writer gives: a cut, a
// length word off by a little or a lot, a huge or negative count, another
// tag, the reference bit, a flipped byte, a damaged magic.
inline void damage(Bytes& bytes, Source& source) {
    const std::vector<size_t> starts = elementStarts(bytes);
    const size_t start = starts.empty() ? 0 : starts[source.below(static_cast<uint32_t>(starts.size()))];
    auto word = [&](size_t offset, uint32_t value) {
        if (offset + 4 <= bytes.size()) codec::detail::store(bytes.data() + offset, value);
    };
    auto wordAt = [&](size_t offset) {
        return offset + 4 <= bytes.size() ? codec::detail::load<uint32_t>(bytes.data() + offset) : 0u;
    };
    static constexpr uint32_t kLengths[] = {0, 1, 7, 8, 9, 11, 12, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    static constexpr uint32_t kCounts[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFF, 0x20000001, 0x40000000, 1, 2};
    switch (source.below(9)) {
    case 0: bytes.resize(source.below(static_cast<uint32_t>(bytes.size()) + 1)); break;
    case 1: word(start + 4, wordAt(start + 4) + 1 + source.below(8)); break;
    case 2: word(start + 4, wordAt(start + 4) - 1 - source.below(8)); break;
    case 3: word(start + 4, kLengths[source.below(std::size(kLengths))]); break;
    case 4: word(start + 8, kCounts[source.below(std::size(kCounts))]); break;
    case 5: word(start + 8, wordAt(start + 8) + 1); break;
    case 6:
        word(start, (wordAt(start) & ~codec::kTagMask) |
                        (source.below(2) == 0 ? codec::kElementRows[source.below(codec::kElementRows.size())].tag
                                              : source.below(codec::kTagMask + 1)));
        break;
    case 7: word(start, wordAt(start) ^ codec::kReferenceBit); break;
    default:
        if (!bytes.empty()) bytes[source.below(static_cast<uint32_t>(bytes.size()))] ^= static_cast<uint8_t>(1 + source.byte() % 255);
        break;
    }
}

// Bytes read with every choice of types.
inline std::string compareReadsEveryWay(const Bytes& bytes, uint32_t salt) {
    for (const Choice choice : {Choice{Choice::ownTag, salt}, Choice{Choice::rotate, salt}, Choice{Choice::anyElement, salt}}) {
        std::string differs = compareReads(bytes.data(), bytes.size(), choice);
        if (!differs.empty()) return differs;
    }
    return "";
}

// A random sequence from source: written both ways, read back both ways, and
// then, rounds times, damaged once and again on top of that, read each time.
inline std::string compareRandomSequence(Source& source, size_t maxItems, int rounds, uint32_t salt) {
    const Script script = randomScript(source, maxItems);
    Bytes written;
    std::string differs = compareWrites(script, &written);
    if (differs.empty()) differs = compareParts(written, script);
    if (differs.empty()) differs = compareReadsEveryWay(written, salt);
    for (int round = 0; round < rounds && differs.empty() && !source.done(); ++round) {
        Bytes damaged = written;
        for (int twice = 0; twice < 2 && differs.empty(); ++twice) {
            damage(damaged, source);
            differs = compareReadsEveryWay(damaged, salt + static_cast<uint32_t>(round));
            if (!differs.empty()) differs = "damage " + std::to_string(round) + "." + std::to_string(twice) + ": " + differs;
        }
    }
    return differs;
}

}  // namespace codec_differential
