// W5: a small object 100,000 times (an int32 rectangle, a pair of doubles, a
// bool and a vector of 16 int32), written into one archive as the README
// writes values (the archive's by-value saves, one per member), and as a C
// caller frames objects of its own: each collected in an object save buffer
// appended to the archive, a new buffer per object or one reused; then read
// back into the caller's object, unverified and verified.
#include <cereal/archives/binary.hpp>
#include <cereal/types/vector.hpp>
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <cbor.h>
#include <flatbuffers/flatbuffers.h>
#include <msgpack.h>

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>

#include "data.hpp"
#include "heap_hook.hpp"
#include "objects.capnp.h"
#include "objects_generated.h"
#include "peers.hpp"
#include "suite.hpp"

// cereal finds these by argument-dependent lookup: the value types are the C interface's.
template <class Archive>
void serialize(Archive& archive, qstd_rect32& r) {
    // cereal uses this one function for both saving and loading, so the order of the fields here
    // is the order of the bytes in its stream. Reordering them changes both directions together.
    archive(r.left, r.top, r.right, r.bottom);
}
template <class Archive>
void serialize(Archive& archive, qstd_pairD& p) {
    archive(p.first, p.second);
}

namespace bench {
namespace {

// Sizes every input, loop and expected count below. The input builders and the readers all take it
// from here, so a change carries through, but the preallocated sizes and the verifier's limits
// have to hold for the new count too.
constexpr int64_t kObjects = 100000;
// Rectangle, pair, flag and vector, so 400,000 elements in all. Only the allocation note divides
// by it.
constexpr int64_t kElementsPerObject = 4;
// Each element counts its 8-byte header: 24 for the rectangle, 24 for the pair, 9 for the flag,
// and 12 + 64 for the vector with its count. That is 133 bytes an object, so the archive is 4 +
// 13,300,000 bytes.
constexpr uint32_t kObjectBytes = 24 + 24 + 9 + 12 + 4 * Object::kInts;

// The source for every format. Each writer walks it in order and readsBack compares by index, so
// the set has to stay the same for the whole run; the function-local static makes it once, on
// first use.
const std::vector<Object>& objects() {
    static const std::vector<Object> made = makeObjects(kObjects);
    return made;
}

// ---- dizarev: the caller's objects hold the library's vector type ------------------

struct DizarevObject {
    qstd_rect32 rect{};
    qstd_pairD pair{};
    q_Bool flag = 0;
    // Wrapped vector whose handle is what the by-value saves and loads take. As a member of a kept
    // object it is loaded into again and again.
    Vector32s ints;
    // Copies the values out of the source object, so the timed writes touch only the library's own
    // vector.
    void from(const Object& o) {
        rect = o.rect;
        pair = o.pair;
        flag = o.flag;
        ints.assign(o.ints, Object::kInts);
    }
    // Compares the rectangle and the pair byte for byte, so a double has to come back with the
    // same bits: 0.0 and -0.0 would count as different.
    bool matches(const Object& o) {
        return std::memcmp(&rect, &o.rect, sizeof rect) == 0 && std::memcmp(&pair, &o.pair, sizeof pair) == 0 &&
               flag == o.flag && ints.holds(o.ints, Object::kInts);
    }
};

// Returns the whole set as a plain array of kObjects elements, built in place on the first call
// and owned by the static pointer. That first call allocates, so the heap notes make it before
// they start counting.
const DizarevObject* dizarevObjects() {
    static const std::unique_ptr<DizarevObject[]> made = [] {
        std::unique_ptr<DizarevObject[]> all(new DizarevObject[kObjects]);
        for (int64_t i = 0; i < kObjects; ++i) all[static_cast<size_t>(i)].from(objects()[static_cast<size_t>(i)]);
        return all;
    }();
    return made.get();
}

// The README's way: each member saved into the archive by value.
int64_t dizarevWrite(Archive& archive) {
    const DizarevObject* all = dizarevObjects();
    // Each save adds 1 when its status is negative, so an object can add up to 4. The loop goes on
    // after a failure, and the check accepts nothing but 0.
    int64_t failures = 0;
    for (int64_t i = 0; i < kObjects; ++i) {
        const DizarevObject& o = all[i];
        // The order rectangle, pair, flag, vector is the archive's layout. handWriteOne and
        // dizarevReadOne keep the same order, and the check compares the bytes.
        failures += qarca_archiveSave_byValue_qstd_rect32(&archive.handle, &o.rect) < 0;
        failures += qarca_archiveSave_byValue_qstd_pairD(&archive.handle, &o.pair) < 0;
        failures += qarca_archiveSave_byValue_q_Bool(&archive.handle, &o.flag) < 0;
        failures += qarca_archiveSave_byValue_qstd_vector32s(&archive.handle, &o.ints.handle) < 0;
    }
    return failures;
}

// A C caller's own object: its members collected in an object save buffer,
// which then goes into the archive whole.
int64_t collectAndAppend(Archive& archive, ObjectBuffer& buffer, const DizarevObject& o) {
    // The buffer has to be empty on entry. Members still in it from the object before would go
    // into the archive a second time, so the callers either make a new buffer or empty the kept
    // one first.
    int64_t failures = qarca_archiveObjectSave_byValue_qstd_rect32(&buffer.handle, &o.rect) < 0;
    failures += qarca_archiveObjectSave_byValue_qstd_pairD(&buffer.handle, &o.pair) < 0;
    failures += qarca_archiveObjectSave_byValue_q_Bool(&buffer.handle, &o.flag) < 0;
    failures += qarca_archiveObjectSave_byValue_qstd_vector32s(&buffer.handle, &o.ints.handle) < 0;
    // Appending has to add no framing of its own: the check expects this route to give the same
    // bytes as saving the members straight into the archive.
    failures += qarca_archiveSave_appendObject(&archive.handle, &buffer.handle) < 0;
    return failures;
}

// A new object save buffer per object.
int64_t dizarevWriteObjects(Archive& archive) {
    const DizarevObject* all = dizarevObjects();
    int64_t failures = 0;
    for (int64_t i = 0; i < kObjects; ++i) {
        // Declared inside the loop, so that its construction, its growth and its destruction are
        // paid for each object. That cost is what sets this route apart from the reused buffer.
        ObjectBuffer buffer;
        failures += collectAndAppend(archive, buffer, all[i]);
    }
    return failures;
}

// One object save buffer for all objects, emptied before each by assigning
// it an empty one, which keeps its storage (the header says so).
int64_t dizarevWriteReusedObject(Archive& archive) {
    const DizarevObject* all = dizarevObjects();
    // Never written to; it only serves as the empty value assigned to the working buffer.
    const ObjectBuffer empty;
    ObjectBuffer buffer;
    int64_t failures = 0;
    for (int64_t i = 0; i < kObjects; ++i) {
        // Has to come before the members are collected, on the first round as well as the later
        // ones, so that each append carries one object only.
        failures += qarca_archiveObjectSave_assign(&buffer.handle, &empty.handle) < 0;
        failures += collectAndAppend(archive, buffer, all[i]);
    }
    return failures;
}

// Each load takes the next element from the view, so the calls have to follow the order of
// writing. Returns how many of the four failed, and goes on after a failure.
int32_t dizarevReadOne(qarca_archiveLoad& view, DizarevObject& out) {
    int32_t failures = qarca_archiveLoad_byValue_qstd_rect32(&view, &out.rect) < 0;
    failures += qarca_archiveLoad_byValue_qstd_pairD(&view, &out.pair) < 0;
    failures += qarca_archiveLoad_byValue_q_Bool(&view, &out.flag) < 0;
    failures += qarca_archiveLoad_byValue_qstd_vector32s(&view, &out.ints.handle) < 0;
    return failures;
}

// ---- the format by hand ------------------------------------------------------------

uint8_t* handWriteOne(uint8_t* out, const Object& o) {
    // The last argument of putHeader is the size of the whole element, header included: 8 + 16 =
    // 24 here. The reader steps from element to element by that number, so it has to match what is
    // written.
    out = put(putHeader(out, 33, 24), o.rect);
    out = put(putHeader(out, 37, 24), o.pair);
    out = putHeader(out, 9, 9);
    *out++ = o.flag != 0 ? 1 : 0;
    // The vector's element is 8 bytes of header, 4 of count and 4 for each value: 12 + 64 = 76 for
    // 16 values.
    out = put(putHeader(out, 66, 12 + 4 * Object::kInts), int32_t{Object::kInts});
    std::memcpy(out, o.ints, sizeof o.ints);
    return out + sizeof o.ints;
}

// Sizes the buffer exactly, four bytes of magic and 133 for each object, since handWriteOne writes
// through a bare pointer and checks no end. A change to the layout has to change kObjectBytes as
// well.
std::vector<uint8_t> handArchive() {
    std::vector<uint8_t> bytes(4 + kObjectBytes * kObjects);
    uint8_t* out = putMagic(bytes.data());
    for (const Object& o : objects()) out = handWriteOne(out, o);
    return bytes;
}

// The reference archive: the three library routes and the handwritten one have to reproduce it
// byte for byte, and both DizarevRead and HandRead read from it.
const std::vector<uint8_t>& archiveBytes() {
    static const std::vector<uint8_t> made = handArchive();
    return made;
}

// The caller's object, with its vector kept across reads.
struct HandObject {
    // The common target of the other readers too, so that one comparison serves every format;
    // cereal's reader copies into it only when its objects are looked at.
    qstd_rect32 rect{};
    qstd_pairD pair{};
    // The readers store 0 or 1 here, which handMatches compares directly with the source's flag.
    int32_t flag = 0;
    // Resized or reassigned for each object. After the first one the capacity is already there, so
    // reading the rest needs no allocation for it.
    std::vector<int32_t> ints;
};

// Returns the position just past the object, or null as soon as an element has the wrong header.
// On failure the members read before that point stay changed in o.
const uint8_t* handReadOne(const uint8_t* at, const uint8_t* end, HandObject& o) {
    if (!headerFits(at, end, 33, 16)) return nullptr;
    o.rect = get<qstd_rect32>(at + 8);
    // Steps by the size stored in the header, not by a constant, so the next element is found from
    // the data itself: 24 bytes on after a rectangle.
    at += get<uint32_t>(at + 4);
    if (!headerFits(at, end, 37, 16)) return nullptr;
    o.pair = get<qstd_pairD>(at + 8);
    at += get<uint32_t>(at + 4);
    if (!headerFits(at, end, 9, 1)) return nullptr;
    o.flag = at[8] != 0;
    at += get<uint32_t>(at + 4);
    if (!headerFits(at, end, 66, 4)) return nullptr;
    const int32_t n = get<int32_t>(at + 8);
    // The sign is tested first, because a negative count would turn into a huge unsigned one. The
    // product is taken in 64 bits so that a large count cannot wrap: 16 values need 12 + 64 = 76
    // bytes, and a count of 17 in an element of 76 is refused.
    if (n < 0 || 12 + 4 * static_cast<uint64_t>(n) > get<uint32_t>(at + 4)) return nullptr;
    // Runs only once the count has been held against the element's size, so a false count is not
    // turned into an allocation.
    o.ints.resize(static_cast<size_t>(n));
    std::memcpy(o.ints.data(), at + 12, 4 * static_cast<size_t>(n));
    return at + get<uint32_t>(at + 4);
}

// The length is compared before the contents, because the last memcmp reads 16 values from the
// vector whatever its size.
bool handMatches(const HandObject& h, const Object& o) {
    return std::memcmp(&h.rect, &o.rect, sizeof h.rect) == 0 && std::memcmp(&h.pair, &o.pair, sizeof h.pair) == 0 &&
           h.flag == o.flag && h.ints.size() == Object::kInts &&
           std::memcmp(h.ints.data(), o.ints, sizeof o.ints) == 0;
}

// ---- cereal ------------------------------------------------------------------------

struct CerealObject {
    qstd_rect32 rect{};
    qstd_pairD pair{};
    bool flag = false;
    std::vector<int32_t> ints;
    template <class Archive>
    void serialize(Archive& archive) {
        // Saving and loading both go through here, so the fields are always in the same order. The
        // binary form has no headers: 16 + 16 + 1 bytes, then an 8-byte length and 64 bytes of
        // values, 105 in all.
        archive(rect, pair, flag, ints);
    }
};

const std::vector<CerealObject>& cerealObjects() {
    static const std::vector<CerealObject> made = [] {
        std::vector<CerealObject> all;
        for (const Object& o : objects())
            all.push_back({o.rect, o.pair, o.flag != 0, std::vector<int32_t>(o.ints, o.ints + Object::kInts)});
        return all;
    }();
    return made;
}

void cerealWrite(GrowingOutput& buffer) {
    // The archive writes through the stream into the caller's buffer, so both are made for each
    // call while the buffer outlives them and holds the result.
    std::ostream stream(&buffer);
    cereal::BinaryOutputArchive archive(stream);
    for (const CerealObject& o : cerealObjects()) archive(o);
}

// ---- msgpack-c: [[left, top, right, bottom], [first, second], flag, [16 ints]] -------

void msgpackWrite(msgpack_sbuffer& sb) {
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    for (const Object& o : objects()) {
        // An array header states its count and the items simply follow, so each count has to agree
        // with the number of values packed after it; nothing closes an array.
        msgpack_pack_array(&pk, 4);
        msgpack_pack_array(&pk, 4);
        for (int32_t v : {o.rect.left, o.rect.top, o.rect.right, o.rect.bottom}) msgpack_pack_int32(&pk, v);
        msgpack_pack_array(&pk, 2);
        msgpack_pack_double(&pk, o.pair.first);
        msgpack_pack_double(&pk, o.pair.second);
        if (o.flag) msgpack_pack_true(&pk); else msgpack_pack_false(&pk);
        msgpack_pack_array(&pk, Object::kInts);
        // msgpack picks the shortest form for each value, so the size of an object depends on its
        // numbers.
        for (int32_t v : o.ints) msgpack_pack_int32(&pk, v);
    }
}

// Integers come back as one of two types according to their sign, whatever width they were packed
// in, and each type has its own member of the union. Any other type is refused and leaves out as
// it was.
bool msgpackInt(const msgpack_object& x, int32_t& out) {
    if (x.type == MSGPACK_OBJECT_POSITIVE_INTEGER) out = static_cast<int32_t>(x.via.u64);
    else if (x.type == MSGPACK_OBJECT_NEGATIVE_INTEGER) out = static_cast<int32_t>(x.via.i64);
    else return false;
    return true;
}

bool msgpackReadOne(const msgpack_object& x, HandObject& o) {
    if (x.type != MSGPACK_OBJECT_ARRAY || x.via.array.size != 4) return false;
    const msgpack_object* f = x.via.array.ptr;
    // Type and size are settled here, before the pointers into the inner arrays are followed. The
    // vector may have any length at this point; a wrong one shows up in handMatches.
    if (f[0].type != MSGPACK_OBJECT_ARRAY || f[0].via.array.size != 4 || f[1].type != MSGPACK_OBJECT_ARRAY ||
        f[1].via.array.size != 2 || f[2].type != MSGPACK_OBJECT_BOOLEAN || f[3].type != MSGPACK_OBJECT_ARRAY)
        return false;
    const msgpack_object* r = f[0].via.array.ptr;
    // A single & and not &&, so all four fields are read even when one fails; ok carries the
    // failure to the end.
    bool ok = msgpackInt(r[0], o.rect.left) & msgpackInt(r[1], o.rect.top) & msgpackInt(r[2], o.rect.right) &
              msgpackInt(r[3], o.rect.bottom);
    const msgpack_object* p = f[1].via.array.ptr;
    ok &= p[0].type == MSGPACK_OBJECT_FLOAT64 && p[1].type == MSGPACK_OBJECT_FLOAT64;
    o.pair = {p[0].via.f64, p[1].via.f64};
    o.flag = f[2].via.boolean;
    o.ints.resize(f[3].via.array.size);
    // The vector has just been given the array's own size, so this index fits both sides.
    for (uint32_t i = 0; i < f[3].via.array.size; ++i) ok &= msgpackInt(f[3].via.array.ptr[i], o.ints[i]);
    return ok;
}

// ---- libcbor: the same shape, written into a caller-sized buffer ---------------------

constexpr size_t kCborMostPerObject = 1 + (1 + 4 * 5) + (1 + 2 * 9) + 1 + (1 + Object::kInts * 5);

// CBOR stores a negative number n as -1 - n, which is never negative: -5 is written as 4, and the
// smallest int32 as 2147483647.
size_t cborInt(int32_t v, unsigned char* out, size_t size) {
    return v >= 0 ? cbor_encode_uint(static_cast<uint64_t>(v), out, size)
                  : cbor_encode_negint(static_cast<uint64_t>(-1 - static_cast<int64_t>(v)), out, size);
}

size_t cborWrite(unsigned char* out, size_t size) {
    // Bytes written so far, which is both the next position and the amount taken off the room
    // left. An encoder that lacks room writes nothing and returns 0, so the buffer has to be large
    // enough from the start.
    size_t n = 0;
    for (const Object& o : objects()) {
        n += cbor_encode_array_start(4, out + n, size - n);
        n += cbor_encode_array_start(4, out + n, size - n);
        for (int32_t v : {o.rect.left, o.rect.top, o.rect.right, o.rect.bottom}) n += cborInt(v, out + n, size - n);
        n += cbor_encode_array_start(2, out + n, size - n);
        n += cbor_encode_double(o.pair.first, out + n, size - n);
        n += cbor_encode_double(o.pair.second, out + n, size - n);
        n += cbor_encode_bool(o.flag != 0, out + n, size - n);
        n += cbor_encode_array_start(Object::kInts, out + n, size - n);
        for (int32_t v : o.ints) n += cborInt(v, out + n, size - n);
    }
    return n;
}

// The stream decoder hands items over one by one: the reader places each by
// its position in the object (27 items: 4 arrays, 20 integers, 2 doubles, a bool).
struct CborReader {
    // The target, owned by the caller. The reader itself lives for one object only.
    HandObject* o = nullptr;
    // Position of the next item: 0 is the outer array, 1 the rectangle's, 2 to 5 its sides, 6 the
    // pair's array, 7 and 8 its doubles, 9 the flag, 10 the vector's array and 11 to 26 its
    // values.
    int item = 0;
    bool ok = true;
    static constexpr int kItems = 27;
    // Stores by position alone: item 3 is the second side of the rectangle, and item 13 is
    // ints[2]. An integer at any other position clears ok but still counts, so the loop in
    // cborReadOne comes to its end.
    void integer(int64_t v) {
        if (item >= 2 && item <= 5) (&o->rect.left)[item - 2] = static_cast<int32_t>(v);
        else if (item >= 11 && item < 11 + Object::kInts) o->ints[static_cast<size_t>(item - 11)] = static_cast<int32_t>(v);
        else ok = false;
        ++item;
    }
};

cbor_callbacks cborCallbacks() {
    // Begins with libcbor's callbacks that do nothing, so that no entry is left null; the kinds of
    // item the writer produces are then replaced.
    cbor_callbacks c = cbor_empty_callbacks;
    // The encoder picks the shortest width for each value, so one field can arrive through any of
    // these callbacks. An int32 never needs more than 32 bits, which is why the 64-bit ones are
    // left alone.
    c.uint8 = [](void* s, uint8_t v) { static_cast<CborReader*>(s)->integer(v); };
    c.uint16 = [](void* s, uint16_t v) { static_cast<CborReader*>(s)->integer(v); };
    c.uint32 = [](void* s, uint32_t v) { static_cast<CborReader*>(s)->integer(v); };
    // Undoes the offset of the encoding: a stored 4 becomes -5. The value is widened first, so the
    // subtraction is done in 64 bits.
    c.negint8 = [](void* s, uint8_t v) { static_cast<CborReader*>(s)->integer(-1 - static_cast<int64_t>(v)); };
    c.negint16 = [](void* s, uint16_t v) { static_cast<CborReader*>(s)->integer(-1 - static_cast<int64_t>(v)); };
    c.negint32 = [](void* s, uint32_t v) { static_cast<CborReader*>(s)->integer(-1 - static_cast<int64_t>(v)); };
    c.array_start = [](void* s, size_t n) {
        auto* r = static_cast<CborReader*>(s);
        const int at = r->item++;
        // Sizes the vector when its array header arrives, ahead of the values that are then stored
        // by index.
        if (at == 10) r->o->ints.resize(n);
        // Each position that may hold an array has one permitted length. An array anywhere else,
        // or of another length, clears ok.
        r->ok &= (at == 0 && n == 4) || (at == 1 && n == 4) || (at == 6 && n == 2) || (at == 10 && n == Object::kInts);
    };
    c.float8 = [](void* s, double v) {
        auto* r = static_cast<CborReader*>(s);
        const int at = r->item++;
        if (at == 7) r->o->pair.first = v;
        else if (at == 8) r->o->pair.second = v;
        else r->ok = false;
    };
    c.boolean = [](void* s, bool v) {
        auto* r = static_cast<CborReader*>(s);
        // Counts the item and tests its position in one step; the flag belongs at 9.
        r->ok &= r->item++ == 9;
        r->o->flag = v;
    };
    return c;
}

// One object from offset on; false when it is not there whole and typed.
bool cborReadOne(const std::vector<unsigned char>& bytes, size_t& offset, HandObject& o) {
    // The table of callbacks is the same for every object, so it is built once and not 100,000
    // times.
    static const cbor_callbacks callbacks = cborCallbacks();
    CborReader reader{&o};
    // Each call decodes one item and runs one callback, which advances item. An array header
    // counts as an item of its own, so its contents come in later calls.
    while (reader.item < CborReader::kItems) {
        const cbor_decoder_result got =
            cbor_stream_decode(bytes.data() + offset, bytes.size() - offset, &callbacks, &reader);
        // Not enough data or a malformed item ends the object here, with offset still at that
        // item. The members placed so far stay in o.
        if (got.status != CBOR_DECODER_FINISHED) return false;
        offset += got.read;
    }
    return reader.ok;
}

std::vector<unsigned char> cborBytes() {
    // Allocates for the worst case, 123 bytes an object when every integer takes 5, and then cuts
    // the vector down to the length really written.
    std::vector<unsigned char> bytes(kCborMostPerObject * kObjects);
    bytes.resize(cborWrite(bytes.data(), bytes.size()));
    return bytes;
}

// ---- flatbuffers: the generated code, one builder kept across archives ----------

// As its documentation advises for speed, the builder is kept and cleared
// between archives (it keeps its storage), and so is the caller's list of
// the objects' offsets; the rectangle and the pair are structs, stored inline.
struct FlatbuffersWriter {
    flatbuffers::FlatBufferBuilder builder;
    // Offsets of the finished objects, collected because the list that refers to them can only be
    // written after them.
    std::vector<flatbuffers::Offset<fb::Object>> offsets;
    // The finished buffer, valid until the next write.
    flatbuffers::span<const uint8_t> write() {
        // Both are emptied first, so a second write begins from nothing and gives the same bytes.
        // The storage returned by the last call is used again here.
        builder.Clear();
        offsets.clear();
        offsets.reserve(kObjects);
        for (const Object& o : objects()) {
            const fb::Rect rect(o.rect.left, o.rect.top, o.rect.right, o.rect.bottom);
            const fb::Pair pair(o.pair.first, o.pair.second);
            // A FlatBuffers table cannot be begun while another is open or a vector is being
            // written. The inner CreateVector is an argument, so it is done before CreateObject
            // opens its table.
            offsets.push_back(
                fb::CreateObject(builder, &rect, &pair, o.flag != 0, builder.CreateVector(o.ints, Object::kInts)));
        }
        // The same order once more: first the vector of offsets, then the root table that refers
        // to it, then Finish, after which the buffer can be read.
        builder.Finish(fb::CreateObjects(builder, builder.CreateVector(offsets)));
        return flatbuffers::span<const uint8_t>(builder.GetBufferPointer(), builder.GetSize());
    }
};

bool flatbuffersReadOne(const fb::Object* x, HandObject& o) {
    const fb::Rect* rect = x->rect();
    const fb::Pair* pair = x->pair();
    const flatbuffers::Vector<int32_t>* ints = x->ints();
    // An accessor returns null for a field that is absent from the table, so all three are tested
    // before any is used.
    if (rect == nullptr || pair == nullptr || ints == nullptr) return false;
    o.rect = {rect->left(), rect->top(), rect->right(), rect->bottom()};
    o.pair = {pair->first(), pair->second()};
    o.flag = x->flag();
    o.ints.assign(ints->begin(), ints->end());
    return true;
}

// Every object of the buffer into the caller's object, each handed to each(o); the failures.
template <class Each>
int64_t flatbuffersRead(const uint8_t* bytes, HandObject& o, Each each) {
    const flatbuffers::Vector<flatbuffers::Offset<fb::Object>>* all = fb::GetObjects(bytes)->objects();
    // Without the list there is nothing to visit, so the result is the same as if every object had
    // failed, and each is not called at all.
    if (all == nullptr) return kObjects;
    // A wrong count is one failure, however far off it is; the objects present are still read.
    int64_t failures = all->size() != kObjects;
    for (const fb::Object* x : *all) {
        failures += !flatbuffersReadOne(x, o);
        each(o);
    }
    return failures;
}

bool flatbuffersVerify(const uint8_t* bytes, size_t size) {
    // A separate pass over the buffer ahead of the read. It meets one table for each object and
    // the root, 100,001 in all, under the verifier's default limit of 1,000,000; ten times the
    // objects would be refused.
    flatbuffers::Verifier verifier(bytes, size);
    return fb::VerifyObjectsBuffer(verifier);
}

const std::vector<uint8_t>& flatbuffersBytes() {
    static const std::vector<uint8_t> made = [] {
        FlatbuffersWriter writer;
        const auto bytes = writer.write();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }();
    return made;
}

// ---- Cap'n Proto: one message of a list of objects, a new message per archive ----

// Its documentation advises a first segment of about the message's size when
// that is known: the message is then one segment, read without far pointers.
// The segments are the output, as they would go to writeMessage.
constexpr unsigned kCapnpWords = 152 * kObjects / 8;

size_t capnpWrite(capnp::MallocMessageBuilder& message) {
    // Allocates all the objects at once as one list, so each later step fills a place that already
    // exists. The rectangles, pairs and vectors are allocated as the loop reaches them.
    auto list = message.initRoot<cp::Objects>().initObjects(kObjects);
    for (size_t i = 0; i < static_cast<size_t>(kObjects); ++i) {
        const Object& o = objects()[i];
        cp::Object::Builder x = list[static_cast<unsigned>(i)];
        cp::Rect::Builder rect = x.initRect();
        rect.setLeft(o.rect.left);
        rect.setTop(o.rect.top);
        rect.setRight(o.rect.right);
        rect.setBottom(o.rect.bottom);
        cp::Pair::Builder pair = x.initPair();
        pair.setFirst(o.pair.first);
        pair.setSecond(o.pair.second);
        x.setFlag(o.flag != 0);
        x.setInts(kj::arrayPtr(o.ints, Object::kInts));
    }
    // Returns the number of segments, not a size. The check wants exactly 1, which shows that the
    // first segment was large enough for everything.
    return message.getSegmentsForOutput().size();
}

const kj::Array<capnp::word>& capnpBytes() {
    static const kj::Array<capnp::word> made = [] {
        // 152 bytes for each object comes to 1,900,000 words. The flat array puts a segment table
        // in front of the message, so it is slightly longer than the segments the timed write
        // produces.
        capnp::MallocMessageBuilder message(kCapnpWords);
        capnpWrite(message);
        return capnp::messageToFlatArray(message);
    }();
    return made;
}

// The reader checks every pointer as it follows it; the default traversal
// limit (64 MiB of words) holds the whole message.
template <class Each>
int64_t capnpRead(const kj::Array<capnp::word>& words, HandObject& o, Each each) {
    // The traversal limit counts down within one reader. A new one for each call keeps repeated
    // reads from using it up.
    capnp::FlatArrayMessageReader reader(words.asPtr());
    const auto all = reader.getRoot<cp::Objects>().getObjects();
    // Only the number of objects is counted as a failure here. A field whose pointer is null reads
    // as its default value, so a missing one shows up as a mismatch in the comparison.
    int64_t failures = all.size() != kObjects;
    for (cp::Object::Reader x : all) {
        const cp::Rect::Reader rect = x.getRect();
        const cp::Pair::Reader pair = x.getPair();
        o.rect = {rect.getLeft(), rect.getTop(), rect.getRight(), rect.getBottom()};
        o.pair = {pair.getFirst(), pair.getSecond()};
        o.flag = x.getFlag();
        const auto ints = x.getInts();
        o.ints.resize(ints.size());
        for (unsigned j = 0; j < ints.size(); ++j) o.ints[j] = ints[j];
        each(o);
    }
    return failures;
}

// ---- registration ----------------------------------------------------------------

const std::vector<uint8_t>& msgpackBytes() {
    static const std::vector<uint8_t> made = [] {
        MsgpackBytes bytes;
        msgpackWrite(bytes.sb);
        return std::vector<uint8_t>(bytes.sb.data, bytes.sb.data + bytes.sb.size);
    }();
    return made;
}

const std::vector<unsigned char>& cborInput() {
    static const std::vector<unsigned char> made = cborBytes();
    return made;
}

const std::vector<uint8_t>& cerealBytes() {
    static const std::vector<uint8_t> made = [] {
        GrowingOutput buffer;
        cerealWrite(buffer);
        return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
    }();
    return made;
}

bool same(const HandObject& h, const Object& o) { return handMatches(h, o); }
// Overload for the reader that fills the library's own object, so that readsBack can compare
// either kind with the same call.
bool same(DizarevObject& d, const Object& o) { return d.matches(o); }

// What a timed read hands each object to.
constexpr auto ignore = [](const auto&) {};
using Ignore = std::remove_cvref_t<decltype(ignore)>;

// The readers: each reads all objects of its input (made once, untimed) into
// the caller's object, kept across reads, hands each to each(o), and
// returns the failures it saw.
struct DizarevRead {
    explicit DizarevRead(bool verifying = false) : verify(verifying) {}
    // When set, the whole buffer is verified before each read, and the time of that pass counts as
    // part of the read.
    bool verify;
    DizarevObject o;
    template <class Each>
    int64_t operator()(Each each) {
        const std::vector<uint8_t>& bytes = archiveBytes();
        int32_t bad = -1;
        // Any result but 0 rejects the whole input before a single object is handed on. The size
        // fits the int32 parameter: 13,300,004 bytes.
        if (verify && qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &bad) != 0)
            return kObjects;
        // A new view for each call, because loading moves it forward; a kept one would already be
        // at the end on the second read.
        qarca_archiveLoad view = viewOver(bytes);
        int64_t failures = 0;
        for (int64_t i = 0; i < kObjects; ++i) {
            failures += dizarevReadOne(view, o);
            each(o);
        }
        return failures;
    }
};

struct HandRead {
    HandObject o;
    template <class Each>
    int64_t operator()(Each each) {
        const std::vector<uint8_t>& bytes = archiveBytes();
        // Steps over the four bytes of magic that handArchive writes first.
        const uint8_t* at = bytes.data() + 4;
        const uint8_t* end = bytes.data() + bytes.size();
        for (int64_t i = 0; i < kObjects; ++i) {
            at = handReadOne(at, end, o);
            // Where an element does not parse, the start of the next object is unknown, so this
            // one and all after it count as failed: stopping at i = 10 returns 99,990.
            if (at == nullptr) return kObjects - i;
            each(o);
        }
        return 0;
    }
};

struct MsgpackRead {
    HandObject o;
    std::shared_ptr<MsgpackResult> result = std::make_shared<MsgpackResult>();
    template <class Each>
    int64_t operator()(Each each) {
        const std::vector<uint8_t>& bytes = msgpackBytes();
        const char* data = reinterpret_cast<const char*>(bytes.data());
        size_t offset = 0;
        int64_t failures = 0;
        for (int64_t i = 0; i < kObjects; ++i) {
            // The object is looked at only when unpacking succeeded, so each one adds at most 1.
            // Each call releases what the last one unpacked, which is why msgpackReadOne copies
            // the values out.
            failures += msgpack_unpack_next(&result->result, data, bytes.size(), &offset) != MSGPACK_UNPACK_SUCCESS ||
                        !msgpackReadOne(result->result.data, o);
            each(o);
        }
        // Bytes left over after the last object count as one more failure.
        return failures + (offset != bytes.size());
    }
};

struct CborRead {
    HandObject o;
    template <class Each>
    int64_t operator()(Each each) {
        size_t offset = 0;
        int64_t failures = 0;
        for (int64_t i = 0; i < kObjects; ++i) {
            failures += !cborReadOne(cborInput(), offset, o);
            each(o);
        }
        // The offset runs on from object to object, so it has to end exactly at the end of the
        // input; otherwise one failure is added.
        return failures + (offset != cborInput().size());
    }
};

// The binary archive carries no types: nothing to check but the length.
struct CerealRead {
    CerealObject c;
    HandObject o;
    template <class Each>
    int64_t operator()(Each each) {
        const std::vector<uint8_t>& bytes = cerealBytes();
        MemoryInput input(bytes.data(), bytes.size());
        std::istream stream(&input);
        cereal::BinaryInputArchive archive(stream);
        for (int64_t i = 0; i < kObjects; ++i) {
            // cereal throws when the input runs short, so a truncated stream ends the read and
            // does not add to the count.
            archive(c);
            // The copy into the common object is needed only for comparing. With ignore as the
            // receiver it is left out at compile time, so the timed read does not pay for it.
            if constexpr (!std::is_same_v<Each, Ignore>) {
                o = {c.rect, c.pair, c.flag, c.ints};
                each(o);
            }
        }
        // Gives 1 when input is left over, and 0 otherwise.
        return !input.atEnd();
    }
};

struct FlatbuffersRead {
    explicit FlatbuffersRead(bool verifying = false) : verify(verifying) {}
    bool verify;
    HandObject o;
    template <class Each>
    int64_t operator()(Each each) {
        const std::vector<uint8_t>& bytes = flatbuffersBytes();
        // A buffer that fails verification is not read at all, and each sees none of it.
        if (verify && !flatbuffersVerify(bytes.data(), bytes.size())) return kObjects;
        return flatbuffersRead(bytes.data(), o, each);
    }
};

struct CapnpRead {
    HandObject o;
    template <class Each>
    int64_t operator()(Each each) {
        return capnpRead(capnpBytes(), o, each);
    }
};

// A writer's output read back and compared, object by object.
template <class Reader>
bool readsBack(Reader&& reader) {
    size_t i = 0;
    bool matching = true;
    const int64_t failures = reader([&](auto& o) {
        // Once an object differs, matching stays false and no more are compared. The index is
        // tested before it is used, in case a reader hands over too many.
        matching = matching && i < objects().size() && same(o, objects()[i]);
        ++i;
    });
    // All three are needed: a reader may stop early without a mismatch, and then i falls short of
    // the count.
    return failures == 0 && matching && i == objects().size();
}

// Registers a reader, made by make(): its check reads every object and
// compares it with the one written; its timed body reads them all.
template <class Make>
void addRead(const std::string& who, Make make) {
    // The reader made for the check is a temporary, which lives until the whole expression is
    // done, so it outlasts the call.
    add("W5 read", who, {kObjects, kObjectBytes * kObjects}, [make] { return readsBack(*make()); },
        [make](benchmark::State& state) {
            // Made once, outside the timed loop, so the object's vector keeps its capacity from
            // one pass to the next.
            const auto reader = make();
            for (auto _ : state) {
                cold(state);
                keep((*reader)(ignore));
            }
        });
}

// memcpy of the archive's bytes into a kept buffer.
void addCopy(const char* workload) {
    add(workload, kMemcpy, {kObjects, kObjectBytes * kObjects},
        [] {
            const std::vector<uint8_t>& bytes = archiveBytes();
            // Allocated and filled with zeros before the loop, so the timed part is the copy
            // alone. The writers, by contrast, have to provide their own output.
            std::vector<uint8_t> out(bytes.size());
            std::memcpy(out.data(), bytes.data(), bytes.size());
            return out == bytes;
        },
        [](benchmark::State& state) {
            const std::vector<uint8_t>& bytes = archiveBytes();
            std::vector<uint8_t> out(bytes.size());
            for (auto _ : state) {
                cold(state);
                std::memcpy(out.data(), bytes.data(), bytes.size());
                keep(out.data());
            }
        });
}

// Registration is a side effect of initialising this constant at start-up, and nothing reads its
// value. The inputs sit behind function-local statics, so they do not depend on the order in which
// such constants are initialised.
[[maybe_unused]] const bool registered = [] {
    // Every format is registered with the same figures, the dizarev archive's 13,300,000 bytes,
    // and not with the size of its own output. The note on bytes per object gives the real sizes.
    const Work work{kObjects, kObjectBytes * kObjects};

    // The three routes of a C caller: by-value saves straight into the
    // archive, a new object save buffer per object, one reused.
    for (const auto& [who, write] : {std::pair{kDizarev, &dizarevWrite}, std::pair{kDizarevObjects, &dizarevWriteObjects},
                                     std::pair{kDizarevReusedObject, &dizarevWriteReusedObject}}) {
        add("W5 write", who, work,
            [write = write] {
                Archive archive;
                // The left side runs first, so the archive is complete by the time its bytes are
                // compared.
                return write(archive) == 0 && archive.bytes() == archiveBytes();
            },
            [write = write](benchmark::State& state) {
                for (auto _ : state) {
                    cold(state);
                    // A new archive for each pass, so its growth from empty is part of what is
                    // measured.
                    Archive archive;
                    keep(write(archive));
                }
            });
    }
    add("W5 write", kMsgpack, work,
        [] {
            MsgpackBytes bytes;
            msgpackWrite(bytes.sb);
            return std::vector<uint8_t>(bytes.sb.data, bytes.sb.data + bytes.sb.size) == msgpackBytes() &&
                   readsBack(MsgpackRead{});
        },
        [](benchmark::State& state) {
            for (auto _ : state) {
                cold(state);
                MsgpackBytes bytes;
                msgpackWrite(bytes.sb);
                keep(bytes.sb.size);
            }
        });
    add("W5 write", kCbor, work, [] { return cborBytes() == cborInput() && readsBack(CborRead{}); },
        [](benchmark::State& state) {
            for (auto _ : state) {
                cold(state);
                const size_t size = kCborMostPerObject * kObjects;
                // new without an initialiser leaves the bytes unset. A vector would first fill all
                // 12,300,000 of them with zeros, and the time for that would count as encoding.
                std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
                keep(cborWrite(out.get(), size));
            }
        });
    add("W5 write", kCereal, work,
        [] {
            GrowingOutput buffer;
            cerealWrite(buffer);
            return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()) == cerealBytes() &&
                   readsBack(CerealRead{});
        },
        [](benchmark::State& state) {
            for (auto _ : state) {
                cold(state);
                GrowingOutput buffer;
                cerealWrite(buffer);
                keep(buffer.size());
            }
        });
    add("W5 write", kFlatbuffers, work,
        [] {
            FlatbuffersWriter writer;
            writer.write();  // twice: a kept builder writes the same bytes again
            const auto bytes = writer.write();
            return std::vector<uint8_t>(bytes.begin(), bytes.end()) == flatbuffersBytes() &&
                   readsBack(FlatbuffersRead(true));
        },
        [](benchmark::State& state) {
            // Kept outside the loop, so after the first pass the builder and the offsets have
            // their storage and later passes mostly measure the writing.
            FlatbuffersWriter writer;
            for (auto _ : state) {
                cold(state);
                keep(writer.write().size());
            }
        });
    add("W5 write", kCapnp, work,
        [] {
            capnp::MallocMessageBuilder message(kCapnpWords);
            if (capnpWrite(message) != 1) return false;
            const kj::Array<capnp::word> words = capnp::messageToFlatArray(message);
            return words.asBytes() == capnpBytes().asBytes() && readsBack(CapnpRead{});
        },
        [](benchmark::State& state) {
            for (auto _ : state) {
                cold(state);
                capnp::MallocMessageBuilder message(kCapnpWords);
                keep(capnpWrite(message));
            }
        });
    add("W5 write", kHandWritten, work,
        [] {
            std::vector<uint8_t> out(4 + kObjectBytes * kObjects);
            uint8_t* at = putMagic(out.data());
            for (const Object& o : objects()) at = handWriteOne(at, o);
            // The end position shows that the objects fill the buffer exactly, which confirms
            // kObjectBytes against what handWriteOne writes.
            return at == out.data() + out.size() && out == archiveBytes() && readsBack(HandRead{});
        },
        [](benchmark::State& state) {
            for (auto _ : state) {
                cold(state);
                // Left uninitialised as well, since every byte is about to be written.
                std::unique_ptr<uint8_t[]> out(new uint8_t[4 + kObjectBytes * kObjects]);
                uint8_t* at = putMagic(out.get());
                for (const Object& o : objects()) at = handWriteOne(at, o);
                keep(at);
            }
        });
    addCopy("W5 write");
    addCopy("W5 read");

    // Each registration passes a function that makes the reader, so the check and every timed run
    // begin with one of their own and share no state.
    addRead(kDizarev, [] { return std::make_unique<DizarevRead>(); });
    addRead(kDizarevVerified, [] { return std::make_unique<DizarevRead>(true); });
    addRead(kMsgpack, [] { return std::make_unique<MsgpackRead>(); });
    addRead(kCbor, [] { return std::make_unique<CborRead>(); });
    addRead(kCereal, [] { return std::make_unique<CerealRead>(); });
    addRead(kFlatbuffers, [] { return std::make_unique<FlatbuffersRead>(); });
    addRead(kFlatbuffersVerified, [] { return std::make_unique<FlatbuffersRead>(true); });
    addRead(kCapnp, [] { return std::make_unique<CapnpRead>(); });
    addRead(kHandWritten, [] { return std::make_unique<HandRead>(); });

    addNote("W5 bytes per object written", [] {
        // Keeps the first five characters: 13,300,004 bytes over 100,000 objects give 133.000040,
        // printed as 133.0. The digits are cut off, not rounded.
        const auto per = [](size_t bytes) { return std::to_string(static_cast<double>(bytes) / kObjects).substr(0, 5); };
        return "dizarev " + per(archiveBytes().size()) + ", msgpack-c " + per(msgpackBytes().size()) + ", libcbor " +
               per(cborInput().size()) + ", cereal " + per(cerealBytes().size()) + ", flatbuffers " +
               per(flatbuffersBytes().size()) + ", Cap'n Proto " + per(capnpBytes().asBytes().size());
    });
    addNote("W5 heap allocations per element written", [] {
        // Builds the source objects now, so that their allocations stay out of the count.
        dizarevObjects();
        heap::start();
        {
            // The inner block destroys the archive before counting stops, so its whole life lies
            // inside the measured span.
            Archive archive;
            dizarevWrite(archive);
        }
        const heap::Figures f = heap::stop();
        const int64_t elements = kObjects * kElementsPerObject;
        return std::to_string(f.allocations) + " for " + std::to_string(elements) + " elements (" +
               std::to_string(static_cast<double>(f.allocations) / static_cast<double>(elements)) + " per element)";
    });
    addNote("W5 heap allocations per object, through object save buffers", [] {
        dizarevObjects();
        const auto per = [](int64_t (*write)(Archive&)) {
            heap::start();
            {
                Archive archive;
                write(archive);
            }
            // Six characters are kept because the reused buffer gives small figures: 21
            // allocations in all would print as 0.0002.
            return std::to_string(static_cast<double>(heap::stop().allocations) / kObjects).substr(0, 6);
        };
        // Each call of per starts and stops its own count, so the two figures do not depend on
        // which is worked out first.
        return "a new buffer per object " + per(&dizarevWriteObjects) + ", one reused " +
               per(&dizarevWriteReusedObject) + " (the archive's own growth included)";
    });
    return true;
}();

}  // namespace
}  // namespace bench
