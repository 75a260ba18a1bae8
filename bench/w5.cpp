// W5: a small object 100,000 times (an int32 rectangle, a pair of doubles, a
// bool and a vector of 16 int32), each written through an object save buffer
// appended to the archive, then read back into the caller's object.
#include <cereal/archives/binary.hpp>
#include <cereal/types/vector.hpp>
#include <cbor.h>
#include <msgpack.h>

#include <istream>
#include <memory>
#include <ostream>

#include "data.hpp"
#include "heap_hook.hpp"
#include "peers.hpp"
#include "suite.hpp"

// cereal finds these by argument-dependent lookup: the value types are the C interface's.
template <class Archive>
void serialize(Archive& archive, qstd_rect32& r) {
    archive(r.left, r.top, r.right, r.bottom);
}
template <class Archive>
void serialize(Archive& archive, qstd_pairD& p) {
    archive(p.first, p.second);
}

namespace bench {
namespace {

constexpr int64_t kObjects = 100000;
constexpr int64_t kElementsPerObject = 4;
constexpr uint32_t kObjectBytes = 24 + 24 + 9 + 12 + 4 * Object::kInts;

const std::vector<Object>& objects() {
    static const std::vector<Object> made = makeObjects(kObjects);
    return made;
}

// ---- dizarev: the caller's objects hold the library's vector type ------------------

struct DizarevObject {
    qstd_rect32 rect{};
    qstd_pairD pair{};
    q_Bool flag = 0;
    Vector32s ints;
    void from(const Object& o) {
        rect = o.rect;
        pair = o.pair;
        flag = o.flag;
        ints.assign(o.ints, Object::kInts);
    }
    bool matches(const Object& o) {
        return std::memcmp(&rect, &o.rect, sizeof rect) == 0 && std::memcmp(&pair, &o.pair, sizeof pair) == 0 &&
               flag == o.flag && ints.holds(o.ints, Object::kInts);
    }
};

const DizarevObject* dizarevObjects() {
    static const std::unique_ptr<DizarevObject[]> made = [] {
        std::unique_ptr<DizarevObject[]> all(new DizarevObject[kObjects]);
        for (int64_t i = 0; i < kObjects; ++i) all[static_cast<size_t>(i)].from(objects()[static_cast<size_t>(i)]);
        return all;
    }();
    return made.get();
}

int64_t dizarevWrite(Archive& archive) {
    const DizarevObject* all = dizarevObjects();
    int64_t failures = 0;
    for (int64_t i = 0; i < kObjects; ++i) {
        const DizarevObject& o = all[i];
        ObjectBuffer buffer;
        failures += qarca_archiveObjectSave_byValue_qstd_rect32(&buffer.handle, &o.rect) < 0;
        failures += qarca_archiveObjectSave_byValue_qstd_pairD(&buffer.handle, &o.pair) < 0;
        failures += qarca_archiveObjectSave_byValue_q_Bool(&buffer.handle, &o.flag) < 0;
        failures += qarca_archiveObjectSave_byValue_qstd_vector32s(&buffer.handle, &o.ints.handle) < 0;
        failures += qarca_archiveSave_appendObject(&archive.handle, &buffer.handle) < 0;
    }
    return failures;
}

int32_t dizarevReadOne(qarca_archiveLoad& view, DizarevObject& out) {
    int32_t failures = qarca_archiveLoad_byValue_qstd_rect32(&view, &out.rect) < 0;
    failures += qarca_archiveLoad_byValue_qstd_pairD(&view, &out.pair) < 0;
    failures += qarca_archiveLoad_byValue_q_Bool(&view, &out.flag) < 0;
    failures += qarca_archiveLoad_byValue_qstd_vector32s(&view, &out.ints.handle) < 0;
    return failures;
}

// ---- the format by hand ------------------------------------------------------------

uint8_t* handWriteOne(uint8_t* out, const Object& o) {
    out = put(putHeader(out, 33, 24), o.rect);
    out = put(putHeader(out, 37, 24), o.pair);
    out = putHeader(out, 9, 9);
    *out++ = o.flag != 0 ? 1 : 0;
    out = put(putHeader(out, 66, 12 + 4 * Object::kInts), int32_t{Object::kInts});
    std::memcpy(out, o.ints, sizeof o.ints);
    return out + sizeof o.ints;
}

std::vector<uint8_t> handArchive() {
    std::vector<uint8_t> bytes(4 + kObjectBytes * kObjects);
    uint8_t* out = putMagic(bytes.data());
    for (const Object& o : objects()) out = handWriteOne(out, o);
    return bytes;
}

const std::vector<uint8_t>& archiveBytes() {
    static const std::vector<uint8_t> made = handArchive();
    return made;
}

// The caller's object, with its vector kept across reads.
struct HandObject {
    qstd_rect32 rect{};
    qstd_pairD pair{};
    int32_t flag = 0;
    std::vector<int32_t> ints;
};

const uint8_t* handReadOne(const uint8_t* at, const uint8_t* end, HandObject& o) {
    if (!headerFits(at, end, 33, 16)) return nullptr;
    o.rect = get<qstd_rect32>(at + 8);
    at += get<uint32_t>(at + 4);
    if (!headerFits(at, end, 37, 16)) return nullptr;
    o.pair = get<qstd_pairD>(at + 8);
    at += get<uint32_t>(at + 4);
    if (!headerFits(at, end, 9, 1)) return nullptr;
    o.flag = at[8] != 0;
    at += get<uint32_t>(at + 4);
    if (!headerFits(at, end, 66, 4)) return nullptr;
    const int32_t n = get<int32_t>(at + 8);
    if (n < 0 || 12 + 4 * static_cast<uint64_t>(n) > get<uint32_t>(at + 4)) return nullptr;
    o.ints.resize(static_cast<size_t>(n));
    std::memcpy(o.ints.data(), at + 12, 4 * static_cast<size_t>(n));
    return at + get<uint32_t>(at + 4);
}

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
    std::ostream stream(&buffer);
    cereal::BinaryOutputArchive archive(stream);
    for (const CerealObject& o : cerealObjects()) archive(o);
}

// ---- msgpack-c: [[left, top, right, bottom], [first, second], flag, [16 ints]] -------

void msgpackWrite(msgpack_sbuffer& sb) {
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    for (const Object& o : objects()) {
        msgpack_pack_array(&pk, 4);
        msgpack_pack_array(&pk, 4);
        for (int32_t v : {o.rect.left, o.rect.top, o.rect.right, o.rect.bottom}) msgpack_pack_int32(&pk, v);
        msgpack_pack_array(&pk, 2);
        msgpack_pack_double(&pk, o.pair.first);
        msgpack_pack_double(&pk, o.pair.second);
        if (o.flag) msgpack_pack_true(&pk); else msgpack_pack_false(&pk);
        msgpack_pack_array(&pk, Object::kInts);
        for (int32_t v : o.ints) msgpack_pack_int32(&pk, v);
    }
}

bool msgpackInt(const msgpack_object& x, int32_t& out) {
    if (x.type == MSGPACK_OBJECT_POSITIVE_INTEGER) out = static_cast<int32_t>(x.via.u64);
    else if (x.type == MSGPACK_OBJECT_NEGATIVE_INTEGER) out = static_cast<int32_t>(x.via.i64);
    else return false;
    return true;
}

bool msgpackReadOne(const msgpack_object& x, HandObject& o) {
    if (x.type != MSGPACK_OBJECT_ARRAY || x.via.array.size != 4) return false;
    const msgpack_object* f = x.via.array.ptr;
    if (f[0].type != MSGPACK_OBJECT_ARRAY || f[0].via.array.size != 4 || f[1].type != MSGPACK_OBJECT_ARRAY ||
        f[1].via.array.size != 2 || f[2].type != MSGPACK_OBJECT_BOOLEAN || f[3].type != MSGPACK_OBJECT_ARRAY)
        return false;
    const msgpack_object* r = f[0].via.array.ptr;
    bool ok = msgpackInt(r[0], o.rect.left) & msgpackInt(r[1], o.rect.top) & msgpackInt(r[2], o.rect.right) &
              msgpackInt(r[3], o.rect.bottom);
    const msgpack_object* p = f[1].via.array.ptr;
    ok &= p[0].type == MSGPACK_OBJECT_FLOAT64 && p[1].type == MSGPACK_OBJECT_FLOAT64;
    o.pair = {p[0].via.f64, p[1].via.f64};
    o.flag = f[2].via.boolean;
    o.ints.resize(f[3].via.array.size);
    for (uint32_t i = 0; i < f[3].via.array.size; ++i) ok &= msgpackInt(f[3].via.array.ptr[i], o.ints[i]);
    return ok;
}

// ---- libcbor: the same shape, written into a caller-sized buffer ---------------------

constexpr size_t kCborMostPerObject = 1 + (1 + 4 * 5) + (1 + 2 * 9) + 1 + (1 + Object::kInts * 5);

size_t cborInt(int32_t v, unsigned char* out, size_t size) {
    return v >= 0 ? cbor_encode_uint(static_cast<uint64_t>(v), out, size)
                  : cbor_encode_negint(static_cast<uint64_t>(-1 - static_cast<int64_t>(v)), out, size);
}

size_t cborWrite(unsigned char* out, size_t size) {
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
    HandObject* o = nullptr;
    int item = 0;
    bool ok = true;
    static constexpr int kItems = 27;
    void integer(int64_t v) {
        if (item >= 2 && item <= 5) (&o->rect.left)[item - 2] = static_cast<int32_t>(v);
        else if (item >= 11 && item < 11 + Object::kInts) o->ints[static_cast<size_t>(item - 11)] = static_cast<int32_t>(v);
        else ok = false;
        ++item;
    }
};

cbor_callbacks cborCallbacks() {
    cbor_callbacks c = cbor_empty_callbacks;
    c.uint8 = [](void* s, uint8_t v) { static_cast<CborReader*>(s)->integer(v); };
    c.uint16 = [](void* s, uint16_t v) { static_cast<CborReader*>(s)->integer(v); };
    c.uint32 = [](void* s, uint32_t v) { static_cast<CborReader*>(s)->integer(v); };
    c.negint8 = [](void* s, uint8_t v) { static_cast<CborReader*>(s)->integer(-1 - static_cast<int64_t>(v)); };
    c.negint16 = [](void* s, uint16_t v) { static_cast<CborReader*>(s)->integer(-1 - static_cast<int64_t>(v)); };
    c.negint32 = [](void* s, uint32_t v) { static_cast<CborReader*>(s)->integer(-1 - static_cast<int64_t>(v)); };
    c.array_start = [](void* s, size_t n) {
        auto* r = static_cast<CborReader*>(s);
        const int at = r->item++;
        if (at == 10) r->o->ints.resize(n);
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
        r->ok &= r->item++ == 9;
        r->o->flag = v;
    };
    return c;
}

// One object from offset on; false when it is not there whole and typed.
bool cborReadOne(const std::vector<unsigned char>& bytes, size_t& offset, HandObject& o) {
    static const cbor_callbacks callbacks = cborCallbacks();
    CborReader reader{&o};
    while (reader.item < CborReader::kItems) {
        const cbor_decoder_result got =
            cbor_stream_decode(bytes.data() + offset, bytes.size() - offset, &callbacks, &reader);
        if (got.status != CBOR_DECODER_FINISHED) return false;
        offset += got.read;
    }
    return reader.ok;
}

std::vector<unsigned char> cborBytes() {
    std::vector<unsigned char> bytes(kCborMostPerObject * kObjects);
    bytes.resize(cborWrite(bytes.data(), bytes.size()));
    return bytes;
}

// ---- registration ----------------------------------------------------------------

template <class Read>
bool everyObject(Read read) {
    HandObject o;
    for (const Object& expected : objects())
        if (!read(o) || !handMatches(o, expected)) return false;
    return true;
}

[[maybe_unused]] const bool registered = [] {
    const Work work{kObjects, kObjectBytes * kObjects};

    add("W5 write", kDizarev, work,
        [] {
            Archive archive;
            return dizarevWrite(archive) == 0 && archive.bytes() == archiveBytes();
        },
        [](benchmark::State& state) {
            for (auto _ : state) {
                cold(state);
                Archive archive;
                keep(dizarevWrite(archive));
            }
        });
    add("W5 write", kMsgpack, work,
        [] {
            MsgpackBytes bytes;
            msgpackWrite(bytes.sb);
            MsgpackResult result;
            size_t offset = 0;
            return everyObject([&](HandObject& o) {
                return msgpack_unpack_next(&result.result, bytes.sb.data, bytes.sb.size, &offset) ==
                           MSGPACK_UNPACK_SUCCESS &&
                       msgpackReadOne(result.result.data, o);
            });
        },
        [](benchmark::State& state) {
            for (auto _ : state) {
                cold(state);
                MsgpackBytes bytes;
                msgpackWrite(bytes.sb);
                keep(bytes.sb.size);
            }
        });
    add("W5 write", kCbor, work,
        [] {
            const std::vector<unsigned char> bytes = cborBytes();
            size_t offset = 0;
            return everyObject([&](HandObject& o) { return cborReadOne(bytes, offset, o); });
        },
        [](benchmark::State& state) {
            for (auto _ : state) {
                cold(state);
                const size_t size = kCborMostPerObject * kObjects;
                std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
                keep(cborWrite(out.get(), size));
            }
        });
    add("W5 write", kCereal, work,
        [] {
            GrowingOutput buffer;
            cerealWrite(buffer);
            MemoryInput input(buffer.data(), buffer.size());
            std::istream stream(&input);
            cereal::BinaryInputArchive archive(stream);
            CerealObject c;
            return everyObject([&](HandObject& o) {
                archive(c);
                o = {c.rect, c.pair, c.flag, c.ints};
                return true;
            }) && input.atEnd();
        },
        [](benchmark::State& state) {
            for (auto _ : state) {
                cold(state);
                GrowingOutput buffer;
                cerealWrite(buffer);
                keep(buffer.size());
            }
        });
    add("W5 write", kHandWritten, work, [] { return everyObject([at = archiveBytes().data() + 4,
                                                                 end = archiveBytes().data() + archiveBytes().size()](
                                                                    HandObject& o) mutable {
                                                 at = handReadOne(at, end, o);
                                                 return at != nullptr;
                                             }); },
        [](benchmark::State& state) {
            for (auto _ : state) {
                cold(state);
                std::unique_ptr<uint8_t[]> out(new uint8_t[4 + kObjectBytes * kObjects]);
                uint8_t* at = putMagic(out.get());
                for (const Object& o : objects()) at = handWriteOne(at, o);
                keep(at);
            }
        });
    for (const char* workload : {"W5 write", "W5 read"}) {
        add(workload, kMemcpy, work, [] { return true; },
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

    add("W5 read", kDizarev, work,
        [] {
            qarca_archiveLoad view = viewOver(archiveBytes());
            DizarevObject out;
            for (const Object& expected : objects())
                if (dizarevReadOne(view, out) != 0 || !out.matches(expected)) return false;
            return true;
        },
        [](benchmark::State& state) {
            DizarevObject out;
            for (auto _ : state) {
                cold(state);
                qarca_archiveLoad view = viewOver(archiveBytes());
                int32_t failures = 0;
                for (int64_t i = 0; i < kObjects; ++i) failures += dizarevReadOne(view, out);
                keep(failures);
            }
        });
    add("W5 read", kMsgpack, work, [] { return true; },  // checked with the write
        [](benchmark::State& state) {
            MsgpackBytes bytes;
            msgpackWrite(bytes.sb);
            MsgpackResult result;
            HandObject o;
            for (auto _ : state) {
                cold(state);
                size_t offset = 0;
                int32_t failures = 0;
                for (int64_t i = 0; i < kObjects; ++i)
                    failures += msgpack_unpack_next(&result.result, bytes.sb.data, bytes.sb.size, &offset) !=
                                    MSGPACK_UNPACK_SUCCESS ||
                                !msgpackReadOne(result.result.data, o);
                keep(failures);
            }
        });
    add("W5 read", kCbor, work, [] { return true; },
        [](benchmark::State& state) {
            const std::vector<unsigned char> bytes = cborBytes();
            HandObject o;
            for (auto _ : state) {
                cold(state);
                size_t offset = 0;
                int32_t failures = 0;
                for (int64_t i = 0; i < kObjects; ++i) failures += !cborReadOne(bytes, offset, o);
                keep(failures);
            }
        });
    add("W5 read", kCereal, work, [] { return true; },
        [](benchmark::State& state) {
            GrowingOutput buffer;
            cerealWrite(buffer);
            CerealObject o;
            for (auto _ : state) {
                cold(state);
                MemoryInput input(buffer.data(), buffer.size());
                std::istream stream(&input);
                cereal::BinaryInputArchive archive(stream);
                for (int64_t i = 0; i < kObjects; ++i) archive(o);
                keep(input.atEnd());
            }
        });
    add("W5 read", kHandWritten, work, [] { return true; },  // checked with the write
        [](benchmark::State& state) {
            const std::vector<uint8_t>& bytes = archiveBytes();
            HandObject o;
            for (auto _ : state) {
                cold(state);
                const uint8_t* at = bytes.data() + 4;
                const uint8_t* end = bytes.data() + bytes.size();
                for (int64_t i = 0; i < kObjects && at != nullptr; ++i) at = handReadOne(at, end, o);
                keep(at);
            }
        });

    addNote("W5 heap allocations per element written", [] {
        dizarevObjects();
        heap::start();
        {
            Archive archive;
            dizarevWrite(archive);
        }
        const heap::Figures f = heap::stop();
        const int64_t elements = kObjects * kElementsPerObject;
        return std::to_string(f.allocations) + " for " + std::to_string(elements) + " elements (" +
               std::to_string(static_cast<double>(f.allocations) / static_cast<double>(elements)) + " per element)";
    });
    return true;
}();

}  // namespace
}  // namespace bench
