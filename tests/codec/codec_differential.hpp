// The codec (include/dizarev/codec.hpp) and the C++ face (dizarev.hpp)
// against the C interface: the same value sequence written the three ways
// must give the same bytes, and any bytes read every way (verification, then
// the C loaders; the codec's bounded reader; the face's views, unverified and
// verified) the same values up to the first fault and the same status at the
// same position. Public headers only, so that the unit tests and the fuzz
// target share it. Each check returns "" or what differed.
//
// Positions are counted in element bytes after the magic: the C view's
// getPosition, the codec reader's position(), the face view's position(),
// and for a fault, verification's bad position (which a failed Status names).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dizarev.h"
#include "dizarev.hpp"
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

// Through the C++ face: its saves, object buffers and appends, as a caller
// writes them.
namespace face = ::dizarev;

// The C++ type of a tagged scalar type: its C type, bool for q_Bool.
template <class E>
using FaceValue = std::conditional_t<E::tag == qarca_tag_q_Bool, bool, typename E::Value>;
// The C++ type of a raw field kind: its C type, bool for q_Bool.
template <class F>
using FaceField = std::conditional_t<std::is_same_v<F, codec::Bool>, bool, typename F::Value>;

// The face's table of types is the codec's, in its order.
template <class... E, class... F>
constexpr bool faceTypesMatch(codec::TypeList<E...>, face::Types<F...>) {
    return sizeof...(E) == sizeof...(F) && ((face::ElementTraits<F>::tag == E::tag) && ...);
}
static_assert(faceTypesMatch(codec::ElementTypes{}, face::ElementTypes{}));
template <class... F>
constexpr bool faceFieldsMatch(codec::TypeList<F...>) {
    return ((F::kind == codec::Kind::array || std::string_view(face::FieldTraits<FaceField<F>>::name) == F::name) && ...);
}
static_assert(faceFieldsMatch(codec::RawFields{}));

template <class T>
std::vector<T> itemsFrom(const Bytes& memory, int32_t count) {
    std::vector<T> items(static_cast<size_t>(count));
    if (!items.empty()) std::memcpy(items.data(), memory.data(), items.size() * sizeof(T));
    return items;
}

// A tagged value saved into an ArchiveSave or an ObjectSave; a vector from a
// std::span, a std::vector or a BasicVector by turns (its count picks).
template <class Save>
face::Status saveTaggedFace(Save& save, const Value& value) {
    face::Status status(qarca_failure);
    codec::visitElement(value.tag, [&]<class E>() {
        if constexpr (E::isVector) {
            using Unit = typename E::Payload::Element::Value;
            const std::vector<Unit> items = itemsFrom<Unit>(value.memory, value.count);
            switch (value.count % 3) {
            case 0: status = save.save(std::span<const Unit>(items)); break;
            case 1: status = save.save(items); break;
            default: {
                auto owned = face::BasicVector<typename E::Value>::from(items);
                status = owned ? save.save(*owned) : owned.status();
            }
            }
        } else if constexpr (E::tag == qarca_tag_q_Bool) {
            status = save.save(as<q_Bool>(value.memory) != 0);
        } else {
            status = save.save(as<typename E::Value>(value.memory));
        }
    });
    return status;
}

inline face::Status pushRawFace(face::ObjectSave& object, const Value& value) {
    face::Status status(qarca_failure);
    visitRaw(value.field, [&]<class F>() {
        if constexpr (F::kind == codec::Kind::array) {
            const auto items = itemsFrom<typename F::Value>(value.memory, value.count);
            status = object.saveField(std::span<const typename F::Value>(items));
        } else if constexpr (std::is_same_v<F, codec::Bool>) {
            status = object.saveField(as<q_Bool>(value.memory) != 0);
        } else {
            status = object.saveField(as<typename F::Value>(value.memory));
        }
    });
    return status;
}

// A framed element in an ObjectSave of its own, then appended: the header
// through writePreamble and closeElement, or (an odd number of parts) through
// beginElement and its writer.
inline face::Status framedFace(face::ArchiveSave& archive, const Item& item) {
    auto object = face::ObjectSave::create();
    if (!object) return object.status();
    const bool byValue = (item.preambleWord & codec::kByValueBit) != 0;
    const uint32_t word = item.preambleWord & ~codec::kByValueBit;
    auto parts = [&] {
        face::Status status;
        for (const Value& part : item.parts) {
            status = part.raw ? pushRawFace(*object, part) : saveTaggedFace(*object, part);
            if (!status) break;
        }
        return status;
    };
    face::Status status;
    if (item.parts.size() % 2 == 0) {
        status = object->writePreamble(byValue ? 1 : 0, word);
        if (status) status = parts();
        if (status) status = object->closeElement(0);
    } else {
        auto element = object->beginElement(word, byValue);
        if (!element) return element.status();
        status = parts();
        const face::Status closed = element->close();
        if (status) status = closed;
    }
    if (status) status = archive.append(*object);
    return status;
}

inline int32_t writeFace(const Script& script, Bytes& out) {
    auto archive = face::ArchiveSave::create();
    if (!archive) return archive.status().code();
    face::Status status;
    for (const Item& item : script) {
        status = item.framed ? framedFace(*archive, item) : saveTaggedFace(*archive, item.value);
        if (!status) return status.code();
    }
    const auto bytes = archive->bytes();
    if (!bytes) return bytes.status().code();
    out.assign(bytes->begin(), bytes->end());
    return 0;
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

// Where two writers' bytes part, or "".
inline std::string firstDifference(const char* what, const Bytes& c, const Bytes& mine) {
    if (mine == c) return "";
    size_t at = 0;
    while (at < c.size() && at < mine.size() && c[at] == mine[at]) ++at;
    return "bytes differ at " + std::to_string(at) + " (sizes " + std::to_string(c.size()) + ", " +
           std::to_string(mine.size()) + "): C " + hex(c, at) + "| " + what + " " + hex(mine, at);
}

// The same bytes all three ways; C and the face must succeed (values that
// fit in memory).
inline std::string compareWrites(const Script& script, Bytes* written = nullptr) {
    Bytes c;
    const int32_t status = writeC(script, c);
    if (status < 0) return "the C interface failed: " + std::string(qarca_statusName(status));
    std::string differs = firstDifference("codec", c, writeCodec(script));
    if (!differs.empty()) return differs;
    Bytes faced;
    const int32_t faceStatus = writeFace(script, faced);
    if (faceStatus < 0) return "the C++ face failed: " + std::string(qarca_statusName(faceStatus));
    differs = firstDifference("face", c, faced);
    if (!differs.empty()) return differs;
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

// What one load gave: its status, the position a failure names (-1: none),
// and the value's memory as the C loader lays it out (q_Bool an int32_t of
// 0 or 1).
struct Taken {
    int32_t status = 0;
    int32_t named = -1;
    Bytes value;
};

// One value of tagged type E through the C loader of a view's level.
template <class E, class CView>
Taken loadC(CView& view) {
    auto load = [&](auto* out) {
        if constexpr (std::is_same_v<CView, qarca_archiveLoad>) return CElement<E::tag>::load(&view, out);
        else return CElement<E::tag>::objectLoad(&view, out);
    };
    Taken c;
    if constexpr (E::isVector) {
        CVectorValue<E> vector;
        if (vector.status < 0) return Taken{vector.status, -1, {}};
        c.status = load(&vector.vector);
        if (c.status >= 0) c.value = vector.items();
    } else {
        typename E::Value value{};
        c.status = load(&value);
        if (c.status >= 0) c.value = memoryOf(&value);
    }
    return c;
}

// One element of type E both ways, from a C view at the codec reader's
// position (both stand there); c receives what the C loader gave.
template <class E>
std::string loadBoth(qarca_archiveLoad& view, codec::Reader& reader, uint32_t length, Taken& c) {
    const size_t start = reader.position();
    c = loadC<E>(view);
    int32_t mine = 0;
    Bytes codecValue;
    if constexpr (E::isVector) {
        codec::VectorRef<E> ref;
        mine = reader.take(ref);
        if (mine >= 0) codecValue = itemsOf(ref);
    } else {
        typename E::Value value{};
        mine = reader.take<E>(value);
        codecValue = memoryOf(&value);
    }
    const std::string type(E::name);
    if ((c.status < 0) != (mine < 0) || (c.status < 0 && c.status != mine))
        return at(start, type + ": " + statuses(c.status, mine));
    if (c.status >= 0 && c.value != codecValue)
        return at(start, type + ": values differ: C " + hex(c.value) + "| codec " + hex(codecValue));
    if (mine < 0) {
        // The codec stays at a refused element; the C view stands past it.
        if (reader.position() != start) return at(start, type + ": a refusal moved the reader");
        const int32_t skipped = reader.skip();
        if (skipped < 0) return at(start, "a sound element does not skip: " + std::string(qarca_statusName(skipped)));
    }
    if (reader.position() != start + length) return at(start, type + ": the reader did not step by the length word");
    return "";
}

// ---- the C++ face's reads -----------------------------------------------------

// The face's views answer at a fault as the C side does: elementMalformed at
// verification's bad position, the view staying there; next() and iteration
// stopping there with that status; an object view standing where the C
// object view does after refusing a sound element (past its header). With
// false, a fault is only asked to be refused and nothing after it is
// compared: a way to see how far a face that reads otherwise agrees.
inline constexpr bool kFaceFaultsAsTheCSide = true;

// One value of tagged type E through a face view (an ArchiveLoad or an
// ObjectLoad): load(out), or, asResult, load<T>().
template <class E, class View>
Taken loadFace(View& view, bool asResult) {
    Taken taken;
    auto note = [&](const face::Status& status) {
        taken.status = status.code();
        taken.named = status.position().value_or(-1);
    };
    auto into = [&]<class T>(T& out) {
        if (!asResult) return note(view.load(out));
        auto result = view.template load<T>();
        note(result.status());
        if (result) out = *result;
    };
    if constexpr (E::isVector) {
        std::vector<typename E::Payload::Element::Value> items;
        into(items);
        if (taken.status >= 0) taken.value = memoryOf(items.data(), items.size());
    } else {
        FaceValue<E> value{};
        into(value);
        if constexpr (std::is_same_v<FaceValue<E>, bool>) {
            const q_Bool stored = value ? 1 : 0;
            if (taken.status >= 0) taken.value = memoryOf(&stored);
        } else {
            if (taken.status >= 0) taken.value = memoryOf(&value);
        }
    }
    return taken;
}

// The face's load of an element against the C loader's, from start.
inline std::string sameTake(const char* who, std::string_view type, size_t start, const Taken& c, const Taken& mine) {
    const std::string what = std::string(who) + " " + std::string(type);
    if ((c.status < 0) != (mine.status < 0) || (c.status < 0 && c.status != mine.status))
        return at(start, what + ": C " + qarca_statusName(c.status) + ", face " + qarca_statusName(mine.status));
    if (c.status >= 0 && c.value != mine.value)
        return at(start, what + ": values differ: C " + hex(c.value) + "| face " + hex(mine.value));
    if (mine.named >= 0 && static_cast<size_t>(mine.named) != start)
        return at(start, what + ": the status names position " + std::to_string(mine.named));
    return "";
}

// One element as the C walk reads its header.
struct Walked {
    size_t start = 0;
    bool isValue = false;
    int32_t tag = 0;
    uint32_t length = 0;
};

// A face view in a walk, and how it loads: load(out), or load<T>().
template <class View>
struct FaceView {
    const char* who;
    View view;
    bool asResult;
};

// The face's iteration over view against the C walk: the same elements, then
// the end of sound bytes (a success), or the fault at stop (elementMalformed
// there).
template <class View>
std::string compareIteration(const FaceView<View>& f, const std::vector<Walked>& walked, bool sound, size_t stop,
                             bool faultsAsTheCSide) {
    const std::string what = std::string(f.who) + " iteration";
    auto it = f.view.begin();
    size_t index = 0;
    for (; it != std::default_sentinel; ++it, ++index) {
        const face::Element element = *it;
        if (index == walked.size()) {
            if (!sound && !faultsAsTheCSide) return "";  // past the fault: not compared today
            return at(static_cast<size_t>(element.position()), what + " yields an element past the C walk");
        }
        const Walked& c = walked[index];
        if (static_cast<size_t>(element.position()) != c.start || element.byValue() != c.isValue ||
            element.tag() != static_cast<uint32_t>(c.tag) || element.length() != c.length)
            return at(c.start, what + ": the element's header or position differs");
    }
    if (index < walked.size()) return at(walked[index].start, what + " stops early: " + it.status().name());
    if (sound) {
        if (!it.status()) return at(stop, what + " ends with " + it.status().message());
    } else if (faultsAsTheCSide) {
        if (it.status().code() != qarca_elementMalformed || it.status().position() != static_cast<int32_t>(stop))
            return at(stop, what + " ends with " + it.status().message());
    }
    return "";
}

// At the first fault, or the end, every face view's next() and its loads of
// every type say expected, naming stop if they name a position, and the view
// stays at stop. Today's face at a fault (not exact) is only asked that its
// loads refuse, from a copy of the view so that where it then stands does not
// matter.
template <class View>
std::string refuseAtStop(std::vector<FaceView<View>>& faces, int32_t expected, size_t stop, bool exact) {
    std::string differs;
    auto refuse = [&](FaceView<View>& f, const char* what, const Taken& taken) {
        if (!differs.empty()) return;
        const std::string who = std::string(f.who) + " " + what;
        if (!exact) {
            if (taken.status >= 0) differs = at(stop, who + " took an element verification refuses");
            return;
        }
        if (taken.status != expected || f.view.position() != static_cast<int32_t>(stop) ||
            (taken.named >= 0 && static_cast<size_t>(taken.named) != stop))
            differs = at(stop, who + ": face " + qarca_statusName(taken.status) +
                                   (taken.named >= 0 ? " naming " + std::to_string(taken.named) : std::string()) +
                                   ", view at " + std::to_string(f.view.position()) + "; C side " +
                                   qarca_statusName(expected));
    };
    for (FaceView<View>& f : faces) {
        // next() of today's face walks into an element of sound length that
        // verification refuses: compared once the views read as the C side.
        if (!exact) continue;
        auto next = f.view.next();
        refuse(f, "next", Taken{next.status().code(), next ? -1 : next.status().position().value_or(-1), {}});
    }
    [&]<class... E>(codec::TypeList<E...>) {
        (
            [&] {
                for (FaceView<View>& f : faces) {
                    FaceView<View> probe = f;
                    FaceView<View>& asked = exact ? f : probe;
                    refuse(asked, E::name.data(), loadFace<E>(asked.view, asked.asResult));
                }
            }(),
            ...);
    }(codec::ElementTypes{});
    return differs;
}

// A verified face view exists just where verification passes; otherwise it
// holds verification's status, naming its bad position.
template <class View>
std::string verifiedViewAgrees(const char* who, const face::Result<View>& view, int32_t verified, int32_t bad) {
    const std::string what = std::string("the verified ") + who + " view";
    if (verified >= 0) return view ? "" : what + " refused sound bytes: " + view.status().message();
    if (view) return what + " took what verification refuses";
    if (view.status().code() != verified || view.status().position() != bad)
        return what + ": " + view.status().message() + ", verification " + qarca_statusName(verified) + " at " +
               std::to_string(bad);
    return "";
}

// Everything verification and the loaders say of bytes, compared with the
// codec's reader and the face's views.
inline std::string compareReads(const uint8_t* data, size_t size, Choice choice,
                                bool faultsAsTheCSide = kFaceFaultsAsTheCSide) {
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

    // The face's views: unverified, and verified (which only a sound archive
    // gives; otherwise it names verification's status and bad position).
    const std::span<const uint8_t> bytes(data, size);
    auto faced = face::ArchiveLoad::over(bytes, face::unverified);
    auto checked = face::ArchiveLoad::over(bytes);
    if (std::string differs = verifiedViewAgrees("face", checked, verified, cBad); !differs.empty()) return differs;

    codec::Reader reader;
    const int32_t opened = codec::openArchive(data, size, reader);
    if (verified == qarca_bufferNotArchive) {
        if (opened != qarca_bufferNotArchive) return "open: " + statuses(verified, opened);
        if (faced || faced.status().code() != opened)
            return "the face view over what is no archive: " + faced.status().message();
        if (size >= codec::kMagicSize) {
            qarca_archiveLoad refused{nullptr, nullptr};
            const int32_t set = qarca_archiveLoad_setBuffer(&refused, data);
            if (set != opened) return "setBuffer: " + statuses(set, opened);
        }
        return "";
    }
    if (opened != 0) return "open: " + statuses(0, opened);
    if (!faced) return "the face view refused an archive: " + faced.status().message();
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    if (qarca_archiveLoad_setBuffer(&view, data) != 0) return "setBuffer refused an archive";
    std::vector<FaceView<face::ArchiveLoad>> faces{{"face", *faced, false}};
    if (checked) faces.push_back({"verified face", *checked, true});
    const auto atStart = faces;

    // Trusted up to the first fault: there the C loaders may be called.
    const size_t elementBytes = size - codec::kMagicSize;
    const auto limit = static_cast<size_t>(verified == 0 ? static_cast<int32_t>(elementBytes) : cBad);
    std::vector<Walked> walked;
    for (size_t index = 0;; ++index) {
        int32_t position = 0;
        qarca_archiveLoad_getPosition(&view, &position);
        if (static_cast<size_t>(position) != reader.position())
            return at(reader.position(), "C view at " + std::to_string(position));
        for (const auto& f : faces)
            if (f.view.position() != position || f.view.atEnd() != (reader.position() == elementBytes))
                return at(reader.position(), std::string(f.who) + " view at " + std::to_string(f.view.position()) +
                                                 (f.view.atEnd() ? ", at its end" : ""));
        if (reader.position() >= limit) break;
        // The element's header, as the C walk reads it.
        qarca_archiveLoad peek = view;
        qarca_archiveObjectLoad element;
        qarca_archiveLoad_popFrontArchiveObjectLoad(&peek, &element);
        int32_t isValue = 0;
        int32_t tag = 0;
        uint32_t length = 0;
        qarca_archiveObjectLoad_readPreamble(&element, &isValue, &tag, &length);
        walked.push_back({reader.position(), isValue != 0, tag, length});
        const uint32_t wanted = choice(index, static_cast<uint32_t>(tag));
        const size_t start = reader.position();
        if (wanted == 0) {
            codec::ElementRef ref;
            const int32_t taken = reader.next(ref);
            if (taken != 0) return at(start, "next: " + statuses(0, taken));
            if (ref.header.byValue() != (isValue != 0) || ref.header.tag() != static_cast<uint32_t>(tag) ||
                ref.header.length != length || ref.start != data + codec::kMagicSize + start)
                return at(start, "the element's header differs");
            for (auto& f : faces) {
                auto next = f.view.next();
                if (!next) return at(start, std::string(f.who) + " next: " + next.status().message());
                if (next->cursor() != ref.start || next->limit() != ref.start + length)
                    return at(start, std::string(f.who) + " next: the element's bytes differ");
            }
            view = peek;
            continue;
        }
        std::string differs;
        codec::visitElement(wanted, [&]<class E>() {
            Taken c;
            differs = loadBoth<E>(view, reader, length, c);
            for (auto& f : faces)
                if (differs.empty()) differs = sameTake(f.who, E::name, start, c, loadFace<E>(f.view, f.asResult));
        });
        if (!differs.empty()) return differs;
    }
    // At the first fault, or the end: every take says so, and stays.
    const size_t stop = reader.position();
    const bool sound = verified == 0;
    const int32_t expected = sound ? qarca_endOfData : qarca_elementMalformed;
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
    if (differs.empty()) differs = refuseAtStop(faces, expected, stop, sound || faultsAsTheCSide);
    for (const auto& f : atStart)
        if (differs.empty()) differs = compareIteration(f, walked, sound, stop, faultsAsTheCSide);
    return differs;
}

// The same bytes as a run of elements at the object level: verifyElements,
// then the C object loaders, against the face's ObjectLoad views (unverified,
// and verified when the run is sound). A load that refuses a sound element
// leaves the C view past its header: where a face view then stands is
// compared with faults (kFaceFaultsAsTheCSide), and the walk goes on from
// the element's end either way.
inline std::string compareObjectReads(const uint8_t* run, size_t size, Choice choice, bool faultsAsTheCSide) {
    if (size > static_cast<size_t>(codec::kMaxSize)) return "";
    int32_t bad = -1;
    const int32_t verified = qarca_archiveObjectLoad_verifyElements(run, static_cast<int32_t>(size), &bad);
    const std::span<const uint8_t> bytes(run, size);
    auto checked = face::ObjectLoad::over(bytes);
    if (std::string differs = verifiedViewAgrees("face object", checked, verified, bad); !differs.empty())
        return differs;
    std::vector<FaceView<face::ObjectLoad>> faces{{"face object", face::ObjectLoad::over(bytes, face::unverified), false}};
    if (checked) faces.push_back({"verified face object", *checked, true});
    const auto atStart = faces;
    const size_t limit = verified == 0 ? size : static_cast<size_t>(bad);
    qarca_archiveObjectLoad view{run, run};
    std::vector<Walked> walked;
    size_t start = 0;
    for (size_t index = 0;; ++index) {
        for (const auto& f : faces)
            if (static_cast<size_t>(f.view.position()) != start || f.view.atEnd() != (start == size))
                return at(start, std::string(f.who) + " view at " + std::to_string(f.view.position()));
        if (start >= limit) break;
        qarca_archiveObjectLoad header = view;
        int32_t isValue = 0;
        int32_t tag = 0;
        uint32_t length = 0;
        qarca_archiveObjectLoad_readPreamble(&header, &isValue, &tag, &length);
        walked.push_back({start, isValue != 0, tag, length});
        const uint32_t wanted = choice(index, static_cast<uint32_t>(tag));
        std::string differs;
        if (wanted == 0) {
            for (auto& f : faces) {
                auto next = f.view.next();
                if (!next || next->cursor() != run + start || next->limit() != run + start + length)
                    return at(start, std::string(f.who) + " next: " + next.status().message());
            }
        } else {
            codec::visitElement(wanted, [&]<class E>() {
                const auto before = faces;
                const Taken c = loadC<E>(view);
                const auto cAt = static_cast<int32_t>(view.cursor - run);
                for (size_t i = 0; i < faces.size() && differs.empty(); ++i) {
                    auto& f = faces[i];
                    differs = sameTake(f.who, E::name, start, c, loadFace<E>(f.view, f.asResult));
                    if (differs.empty() && (c.status >= 0 || faultsAsTheCSide) && f.view.position() != cAt)
                        differs = at(start, std::string(f.who) + " " + std::string(E::name) + ": the view at " +
                                                std::to_string(f.view.position()) + ", the C view at " +
                                                std::to_string(cAt));
                    if (c.status < 0) {  // on from the element's end
                        f = before[i];
                        (void)f.view.next();
                    }
                }
            });
            if (!differs.empty()) return differs;
        }
        start += length;
        view.cursor = run + start;
    }
    const bool sound = verified == 0;
    std::string differs =
        refuseAtStop(faces, sound ? qarca_endOfData : qarca_elementMalformed, start, sound || faultsAsTheCSide);
    for (const auto& f : atStart)
        if (differs.empty()) differs = compareIteration(f, walked, sound, start, faultsAsTheCSide);
    return differs;
}

// The framed elements' parts read back every way: raw fields by popFront,
// the codec's pop and the face's loadField; nested elements by the object
// view's loaders, take and the face's load.
inline std::string compareParts(const Bytes& archive, const Script& script) {
    codec::Reader reader;
    if (codec::openArchive(archive.data(), archive.size(), reader) != 0) return "not an archive";
    auto faced = face::ArchiveLoad::over(archive);
    if (!faced) return "the face refused the archive: " + faced.status().message();
    for (const Item& item : script) {
        codec::ElementRef ref;
        if (reader.next(ref) != 0) return at(reader.position(), "no element");
        auto faceElement = faced->next();
        if (!faceElement) return at(reader.position(), "the face's next: " + faceElement.status().message());
        if (!item.framed) continue;
        qarca_archiveObjectLoad view{ref.start, ref.start};
        int32_t isValue = 0;
        int32_t tag = 0;
        uint32_t length = 0;
        qarca_archiveObjectLoad_readPreamble(&view, &isValue, &tag, &length);
        face::ObjectLoad& faceView = *faceElement;
        const auto preamble = faceView.readPreamble();
        if (!preamble || preamble->isValue != (isValue != 0) || preamble->tag != tag || preamble->length != length)
            return at(reader.position(), "the face reads another header");
        codec::Reader payload(ref.payload(), ref.payloadSize());
        for (const Value& part : item.parts) {
            const size_t start = payload.position();
            std::string differs;
            auto agree = [&](std::string_view name, int32_t c, int32_t mine, const Taken& faceTaken, const Bytes& cValue,
                             const Bytes& myValue) {
                if (c != 0 || mine != 0 || faceTaken.status < 0 || cValue != myValue || cValue != faceTaken.value)
                    differs = std::string(name) + ": " + statuses(c, mine) + ", face " +
                              qarca_statusName(faceTaken.status) + ", C " + hex(cValue) + "| codec " + hex(myValue) +
                              "| face " + hex(faceTaken.value);
            };
            if (part.raw) {
                visitRaw(part.field, [&]<class F>() {
                    Taken faceTaken;
                    if constexpr (F::kind == codec::Kind::array) {
                        std::vector<typename F::Value> a(static_cast<size_t>(part.count));
                        std::vector<typename F::Value> b(a.size());
                        std::vector<typename F::Value> f(a.size());
                        const int32_t c = CRaw<F>::pop(&view, a.data(), part.count);
                        const int32_t mine = payload.popArray<F>(b.data(), b.size());
                        faceTaken.status = faceView.loadField(std::span<typename F::Value>(f)).code();
                        faceTaken.value = memoryOf(f.data(), f.size());
                        agree(F::name, c, mine, faceTaken, memoryOf(a.data(), a.size()), memoryOf(b.data(), b.size()));
                    } else {
                        typename F::Value a{};
                        typename F::Value b{};
                        FaceField<F> f{};
                        const int32_t c = CRaw<F>::pop(&view, &a);
                        const int32_t mine = payload.pop<F>(b);
                        faceTaken.status = faceView.loadField(f).code();
                        const auto stored = static_cast<typename F::Value>(f);
                        faceTaken.value = memoryOf(&stored);
                        agree(F::name, c, mine, faceTaken, memoryOf(&a), memoryOf(&b));
                    }
                });
            } else {
                codec::visitElement(part.tag, [&]<class E>() {
                    const Taken c = loadC<E>(view);
                    int32_t mine = 0;
                    Bytes myValue;
                    if constexpr (E::isVector) {
                        codec::VectorRef<E> items;
                        mine = payload.take(items);
                        if (mine == 0) myValue = itemsOf(items);
                    } else {
                        typename E::Value b{};
                        mine = payload.take<E>(b);
                        myValue = memoryOf(&b);
                    }
                    agree(E::name, c.status, mine, loadFace<E>(faceView, part.count % 2 != 0), c.value, myValue);
                });
            }
            if (!differs.empty()) return at(start, "in a framed element: " + differs);
            if (view.cursor != ref.payload() + payload.position()) return at(start, "the views part ways");
            if (faceView.cursor() != view.cursor) return at(start, "the face's view parts ways");
        }
        if (!payload.atEnd()) return at(payload.position(), "a framed element's payload is not all read");
        if (!faceView.atEnd()) return at(payload.position(), "the face's view of a framed element is not at its end");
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
inline std::string compareReadsEveryWay(const Bytes& bytes, uint32_t salt,
                                        bool faultsAsTheCSide = kFaceFaultsAsTheCSide) {
    // The elements after the magic, or all the bytes, as a run.
    const bool magic = bytes.size() >= codec::kMagicSize && std::equal(codec::kMagic.begin(), codec::kMagic.end(), bytes.begin());
    const size_t skip = magic ? codec::kMagicSize : 0;
    for (const Choice choice : {Choice{Choice::ownTag, salt}, Choice{Choice::rotate, salt}, Choice{Choice::anyElement, salt}}) {
        std::string differs = compareReads(bytes.data(), bytes.size(), choice, faultsAsTheCSide);
        if (differs.empty())
            differs = compareObjectReads(bytes.data() + skip, bytes.size() - skip, choice, faultsAsTheCSide);
        if (!differs.empty()) return differs;
    }
    return "";
}

// A random sequence from source: written both ways, read back both ways, and
// then, rounds times, damaged once and again on top of that, read each time.
inline std::string compareRandomSequence(Source& source, size_t maxItems, int rounds, uint32_t salt,
                                         bool faultsAsTheCSide = kFaceFaultsAsTheCSide) {
    const Script script = randomScript(source, maxItems);
    Bytes written;
    std::string differs = compareWrites(script, &written);
    if (differs.empty()) differs = compareParts(written, script);
    if (differs.empty()) differs = compareReadsEveryWay(written, salt, faultsAsTheCSide);
    for (int round = 0; round < rounds && differs.empty() && !source.done(); ++round) {
        Bytes damaged = written;
        for (int twice = 0; twice < 2 && differs.empty(); ++twice) {
            damage(damaged, source);
            differs = compareReadsEveryWay(damaged, salt + static_cast<uint32_t>(round), faultsAsTheCSide);
            if (!differs.empty()) differs = "damage " + std::to_string(round) + "." + std::to_string(twice) + ": " + differs;
        }
    }
    return differs;
}

// ---- described structs ------------------------------------------------------

// A caller's structs as the face writes them, against the same bytes built by
// hand through the C interface: an untagged struct is its fields' elements
// one after another; a tagged one a framed element of raw fields, counts and
// elements.
enum class Shade : uint16_t {};

struct Plain {
    qstd_pair32 at{};
    double weight = 0;
    bool flag = false;
    std::vector<uint8_t> bytes;
    Shade shade{};  // a q_UInt16 element
    static constexpr auto describe() {
        return face::fields(face::member("at", &Plain::at), face::member("weight", &Plain::weight),
                            face::member("flag", &Plain::flag), face::member("bytes", &Plain::bytes),
                            face::member("shade", &Plain::shade));
    }
};

struct Record {
    static constexpr uint32_t kTag = 0x0404;
    q_Int32 id = 0;                  // a raw q_Int32
    int64_t big = 0;                 // a raw q_UInt64 of its bits
    int8_t small = 0;                // a raw q_Int8
    std::optional<double> ratio;     // a q_Bool element, then a double one
    std::vector<int16_t> series;     // a raw q_Int32 count, then q_Int16 elements
    std::string name;                // a qstd_vector8 element
    std::vector<int32_t> ints;       // a qstd_vector32s element
    Plain inner;                     // its fields' elements
    std::map<uint8_t, float> table;  // a count, then q_UInt8 and float elements
    std::vector<Plain> plains;       // a count, then each one's fields
    qstd_rectD box{};
    uint32_t number = 0;
    static constexpr auto describe() {
        return face::tagged(kTag, face::member("id", &Record::id), face::member("big", &Record::big),
                            face::member("small", &Record::small), face::member("ratio", &Record::ratio),
                            face::member("series", &Record::series), face::member("name", &Record::name),
                            face::member("ints", &Record::ints), face::member("inner", &Record::inner),
                            face::member("table", &Record::table), face::member("plains", &Record::plains),
                            face::member("box", &Record::box), face::member("number", &Record::number));
    }
};

// The first failing step's status, or the last one's.
struct Steps {
    int32_t status = 0;
    void operator()(int32_t next) {
        if (status >= 0) status = next;
    }
};

// The by-value saves of an archive, or of an object buffer.
struct ArchiveSink {
    qarca_archiveSave* archive;
    template <uint32_t Tag, class V>
    int32_t put(const V& value) const {
        return CElement<Tag>::save(archive, &value);
    }
};
struct ObjectSink {
    qarca_archiveObjectSave* buffer;
    template <uint32_t Tag, class V>
    int32_t put(const V& value) const {
        return CElement<Tag>::objectSave(buffer, &value);
    }
};

template <class E, class Sink, class T>
int32_t putVectorC(const Sink& sink, const T* first, size_t count) {
    CVectorValue<E> vector;
    const int32_t status = vector.fill(memoryOf(first, count), static_cast<int32_t>(count));
    return status < 0 ? status : sink.template put<E::tag>(vector.vector);
}

template <class Sink>
int32_t plainC(const Sink& sink, const Plain& plain) {
    Steps step;
    step(sink.template put<qarca_tag_qstd_pair32>(plain.at));
    step(sink.template put<qarca_tag_double>(plain.weight));
    step(sink.template put<qarca_tag_q_Bool>(q_Bool{plain.flag ? 1 : 0}));
    step(putVectorC<codec::Vector8Element>(sink, plain.bytes.data(), plain.bytes.size()));
    step(sink.template put<qarca_tag_q_UInt16>(static_cast<q_UInt16>(plain.shade)));
    return step.status;
}

inline int32_t recordC(qarca_archiveSave* archive, const Record& record) {
    qarca_archiveObjectSave buffer;
    const int32_t constructed = qarca_archiveObjectSave_construct(&buffer);
    if (constructed < 0) return constructed;
    const ObjectSink sink{&buffer};
    auto count = [&](size_t n) {
        const auto value = static_cast<q_Int32>(n);
        return qarca_archiveObjectSave_pushBack_q_Int32(&buffer, &value);
    };
    Steps step;
    step(qarca_archiveObjectSave_writePreamble(&buffer, 1, Record::kTag));
    step(qarca_archiveObjectSave_pushBack_q_Int32(&buffer, &record.id));
    const auto big = static_cast<q_UInt64>(record.big);
    step(qarca_archiveObjectSave_pushBack_q_UInt64(&buffer, &big));
    step(qarca_archiveObjectSave_pushBack_q_Int8(&buffer, &record.small));
    step(sink.put<qarca_tag_q_Bool>(q_Bool{record.ratio ? 1 : 0}));
    if (record.ratio) step(sink.put<qarca_tag_double>(*record.ratio));
    step(count(record.series.size()));
    for (const q_Int16 value : record.series) step(sink.put<qarca_tag_q_Int16>(value));
    step(putVectorC<codec::Vector8Element>(sink, record.name.data(), record.name.size()));
    step(putVectorC<codec::Vector32sElement>(sink, record.ints.data(), record.ints.size()));
    step(plainC(sink, record.inner));
    step(count(record.table.size()));
    for (const auto& [key, value] : record.table) {
        step(sink.put<qarca_tag_q_UInt8>(key));
        step(sink.put<qarca_tag_float>(value));
    }
    step(count(record.plains.size()));
    for (const Plain& plain : record.plains) step(plainC(sink, plain));
    step(sink.put<qarca_tag_qstd_rectD>(record.box));
    step(sink.put<qarca_tag_q_UInt32>(record.number));
    step(qarca_archiveObjectSave_closeElement(&buffer, 0));
    step(qarca_archiveSave_appendObject(archive, &buffer));
    qarca_archiveObjectSave_destruct(&buffer);
    return step.status;
}

template <class T>
T randomOf(Source& source) {
    Bytes memory;
    fill(source, memory, sizeof(T));
    return as<T>(memory);
}

template <class T>
std::vector<T> randomItems(Source& source, uint32_t most) {
    std::vector<T> items(source.below(most + 1));
    for (T& item : items) item = randomOf<T>(source);
    return items;
}

inline Plain randomPlain(Source& source) {
    Plain plain;
    plain.at = randomOf<qstd_pair32>(source);
    plain.weight = randomOf<double>(source);
    plain.flag = source.below(2) != 0;
    plain.bytes = randomItems<uint8_t>(source, 9);
    plain.shade = static_cast<Shade>(randomOf<uint16_t>(source));
    return plain;
}

inline Record randomRecord(Source& source) {
    Record record;
    record.id = randomOf<q_Int32>(source);
    record.big = randomOf<int64_t>(source);
    record.small = randomOf<int8_t>(source);
    if (source.below(2) != 0) record.ratio = randomOf<double>(source);
    record.series = randomItems<int16_t>(source, 5);
    for (const uint8_t byte : randomItems<uint8_t>(source, 12)) record.name.push_back(static_cast<char>(byte));
    record.ints = randomItems<int32_t>(source, 5);
    record.inner = randomPlain(source);
    for (const uint8_t key : randomItems<uint8_t>(source, 4)) record.table[key] = randomOf<float>(source);
    record.plains.resize(source.below(3));
    for (Plain& plain : record.plains) plain = randomPlain(source);
    record.box = randomOf<qstd_rectD>(source);
    record.number = randomOf<uint32_t>(source);
    return record;
}

// A random run of both structs written through the face (save) and by hand
// through the C interface: the same bytes. Loaded back through the face
// (load<T>()) and saved again: the same bytes once more. Then read every way,
// sound and damaged.
inline std::string compareStructs(Source& source, uint32_t salt, bool faultsAsTheCSide = kFaceFaultsAsTheCSide) {
    std::vector<Record> records(source.below(5));
    std::vector<Plain> plains(records.size());
    std::vector<bool> framed(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        framed[i] = source.below(2) != 0;
        if (framed[i]) records[i] = randomRecord(source);
        else plains[i] = randomPlain(source);
    }
    Bytes c;
    {
        qarca_archiveSave archive;
        int32_t status = qarca_archiveSave_construct(&archive);
        if (status < 0) return "the C interface failed: " + std::string(qarca_statusName(status));
        for (size_t i = 0; i < records.size() && status >= 0; ++i)
            status = framed[i] ? recordC(&archive, records[i]) : plainC(ArchiveSink{&archive}, plains[i]);
        const uint8_t* first = nullptr;
        int32_t size = 0;
        if (status >= 0) status = qarca_archiveSave_getBuffer(&archive, &first, &size);
        if (status >= 0) c.assign(first, first + size);
        qarca_archiveSave_destruct(&archive);
        if (status < 0) return "the C interface failed: " + std::string(qarca_statusName(status));
    }
    auto saveAll = [&](auto&& recordAt, auto&& plainAt) -> std::string {
        auto archive = face::ArchiveSave::create();
        if (!archive) return "the face failed: " + archive.status().message();
        for (size_t i = 0; i < framed.size(); ++i) {
            const face::Status saved = framed[i] ? archive->save(recordAt(i)) : archive->save(plainAt(i));
            if (!saved) return "the face failed: " + saved.message();
        }
        const auto bytes = archive->bytes();
        if (!bytes) return "the face failed: " + bytes.status().message();
        return firstDifference("face", c, Bytes(bytes->begin(), bytes->end()));
    };
    std::string differs = saveAll([&](size_t i) -> const Record& { return records[i]; },
                                  [&](size_t i) -> const Plain& { return plains[i]; });
    if (!differs.empty()) return "written: " + differs;

    auto view = face::ArchiveLoad::over(c);
    if (!view) return "the face refused its archive: " + view.status().message();
    std::vector<Record> recordsBack(records.size());
    std::vector<Plain> plainsBack(plains.size());
    for (size_t i = 0; i < framed.size(); ++i) {
        const int32_t at = view->position();
        face::Status loaded;
        if (framed[i]) {
            auto back = view->load<Record>();
            loaded = back.status();
            if (back) recordsBack[i] = std::move(*back);
        } else {
            auto back = view->load<Plain>();
            loaded = back.status();
            if (back) plainsBack[i] = std::move(*back);
        }
        if (!loaded) return codec_differential::at(static_cast<size_t>(at), "loaded back: " + loaded.message());
    }
    if (!view->atEnd()) return "loaded back: the view is not at its end";
    differs = saveAll([&](size_t i) -> const Record& { return recordsBack[i]; },
                      [&](size_t i) -> const Plain& { return plainsBack[i]; });
    if (!differs.empty()) return "loaded back and written again: " + differs;

    differs = compareReadsEveryWay(c, salt, faultsAsTheCSide);
    Bytes damaged = c;
    for (int round = 0; round < 2 && differs.empty(); ++round) {
        damage(damaged, source);
        differs = compareReadsEveryWay(damaged, salt + static_cast<uint32_t>(round), faultsAsTheCSide);
    }
    return differs;
}

}  // namespace codec_differential
