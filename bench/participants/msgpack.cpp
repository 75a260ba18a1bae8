// msgpack-c: its packer into its growing sbuffer (W6: straight into a FILE),
// and its unpacker, every value's type checked. W5's object is
// [[left, top, right, bottom], [first, second], flag, [16 ints]].
#include <msgpack.h>
#include <msgpack/fbuffer.h>

#include <cstdio>
#include <memory>
#include <string>

#include "workloads.hpp"

namespace bench {
namespace {

// Ties the sbuffer's memory to a scope. Copying is deleted because two copies would free the same
// memory.
struct Bytes {
    msgpack_sbuffer sb;
    Bytes() { msgpack_sbuffer_init(&sb); }
    ~Bytes() { msgpack_sbuffer_destroy(&sb); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    // The copy owns its bytes, so it outlives the sbuffer.
    std::vector<uint8_t> copy() const { return std::vector<uint8_t>(sb.data, sb.data + sb.size); }
};

// Owns the memory zone behind an unpacked value. Arrays inside result.data point into that zone,
// and the next msgpack_unpack_next on the same result frees it, so anything to be kept must be
// copied out first.
struct Result {
    msgpack_unpacked result;
    Result() { msgpack_unpacked_init(&result); }
    ~Result() { msgpack_unpacked_destroy(&result); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

struct Input {
    Bytes bytes;
    Result result;
};

// write fills an sbuffer it is given, and check is the round-trip test that belongs to it. The
// timed body starts each time from an empty Bytes, so the growth of the buffer and its release are
// part of the figure.
template <class Write>
void addWrite(const char* workload, Work work, Write write, std::function<bool()> check) {
    add(workload, kMsgpack, work, std::move(check), [write] {
        return [write] {
            Bytes bytes;
            write(bytes.sb);
            keep(bytes.sb.size);
        };
    });
}

// ---- W1, W2 -------------------------------------------------------------------------

void writeValues(msgpack_sbuffer& sb) {
    // The values stand one after another with no array around them, which is why readValues
    // unpacks them one at a time. The packer picks the shortest form for each: 5 takes one byte,
    // 300 takes three.
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    for (uint32_t value : valuesOf(kValues).values) msgpack_pack_uint32(&pk, value);
}

// Counts failures instead of stopping at the first, so the loop does the same steps for each value
// and the verdict comes at the end.
bool readValues(Input& in, Readback& r) {
    size_t offset = 0;
    int64_t failures = 0;
    for (uint32_t& value : r.out) {
        // The call moves offset past the value it read, ready for the next round. The type is
        // looked at only if the unpacking succeeded.
        const bool ok = msgpack_unpack_next(&in.result.result, in.bytes.sb.data, in.bytes.sb.size, &offset) ==
                            MSGPACK_UNPACK_SUCCESS &&
                        in.result.result.data.type == MSGPACK_OBJECT_POSITIVE_INTEGER;
        failures += !ok;
        // The library holds the integer in 64 bits; writeValues packs only uint32_t, so nothing is
        // lost in narrowing its output.
        value = static_cast<uint32_t>(in.result.result.data.via.u64);
    }
    return failures == 0;
}

std::unique_ptr<Input> valueInput(const Values&) {
    auto in = std::make_unique<Input>();
    writeValues(in->bytes.sb);
    return in;
}

// ---- W3, W4, W6 -----------------------------------------------------------------------

void packDoubles(msgpack_packer& pk, const std::vector<double>& values) {
    // The array header states the count up front, so exactly that many elements must follow. Each
    // double then takes 9 bytes, a type byte and the 8 of the value.
    msgpack_pack_array(&pk, values.size());
    for (double value : values) msgpack_pack_double(&pk, value);
}

void writeDoubles(msgpack_sbuffer& sb) {
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    packDoubles(pk, doublesOf(kDoubles).values);
}

// One array of doubles into the caller's vector, every element type-checked.
bool readDoubles(const char* data, size_t size, msgpack_unpacked& result, std::vector<double>& out) {
    // Works in two passes: the library first builds an object for each element in result's zone,
    // then the loop copies the values out. Anything but an array is refused before out is touched.
    size_t offset = 0;
    if (msgpack_unpack_next(&result, data, size, &offset) != MSGPACK_UNPACK_SUCCESS ||
        result.data.type != MSGPACK_OBJECT_ARRAY)
        return false;
    const msgpack_object_array& a = result.data.via.array;
    out.resize(a.size);
    bool typed = true;
    for (uint32_t i = 0; i < a.size; ++i) {
        // The type test is gathered in a flag rather than ending the loop, so on a wrong element
        // out still gets its full size, but the result is false.
        typed &= a.ptr[i].type == MSGPACK_OBJECT_FLOAT64;
        out[i] = a.ptr[i].via.f64;
    }
    return typed;
}

struct DoublesInput {
    Input input;
    std::vector<double> out;
    bool holds() const { return out == doublesOf(kDoubles).values; }
};

// Packs straight into the FILE with no sbuffer between. fclose writes out what stdio still
// buffers, so its result decides success; nothing is synced to the disk.
bool storeFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    msgpack_packer pk;
    msgpack_packer_init(&pk, file, msgpack_fbuffer_write);
    packDoubles(pk, fileSource().values);
    return std::fclose(file) == 0;
}

// The whole file read into a kept buffer, then unpacked into the caller's vector.
bool loadFile(const std::string& path, PageBuffer& buffer, std::vector<double>& out) {
    const int64_t size = rawLoad(path, buffer.data, buffer.size);
    if (size < 0) return false;
    // A new Result for each load puts building and freeing the zone inside the load. The doubles
    // have been copied into out by the time it is destroyed.
    Result result;
    return readDoubles(reinterpret_cast<const char*>(buffer.data), static_cast<size_t>(size), result.result, out);
}

// ---- W5 -----------------------------------------------------------------------------

void writeObjects(msgpack_sbuffer& sb) {
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    for (const Object& o : objects()) {
        // The counts and the order of the fields here are what readObject tests for: four fields,
        // the first an array of 4, the second an array of 2. A change on one side needs the same
        // on the other.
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

// Packed once, on the first call, and shared by the readers afterwards. The bytes are copied out
// because the sbuffer dies at the end of the lambda.
const std::vector<uint8_t>& objectBytes() {
    static const std::vector<uint8_t> made = [] {
        Bytes bytes;
        writeObjects(bytes.sb);
        return bytes.copy();
    }();
    return made;
}

// The library sorts integers by sign, not by the type they were packed as, so an int32_t can come
// back either way: 7 as positive in u64, -3 as negative in i64. Any other type leaves out
// unchanged.
bool readInt(const msgpack_object& x, int32_t& out) {
    if (x.type == MSGPACK_OBJECT_POSITIVE_INTEGER) out = static_cast<int32_t>(x.via.u64);
    else if (x.type == MSGPACK_OBJECT_NEGATIVE_INTEGER) out = static_cast<int32_t>(x.via.i64);
    else return false;
    return true;
}

bool readObject(const msgpack_object& x, ReadObject& o) {
    // The shape is tested from the outside in, since the array pointers and counts below mean
    // something only once the types are known.
    if (x.type != MSGPACK_OBJECT_ARRAY || x.via.array.size != 4) return false;
    const msgpack_object* f = x.via.array.ptr;
    if (f[0].type != MSGPACK_OBJECT_ARRAY || f[0].via.array.size != 4 || f[1].type != MSGPACK_OBJECT_ARRAY ||
        f[1].via.array.size != 2 || f[2].type != MSGPACK_OBJECT_BOOLEAN || f[3].type != MSGPACK_OBJECT_ARRAY)
        return false;
    const msgpack_object* r = f[0].via.array.ptr;
    // A single & rather than && makes all four reads run, whatever the earlier ones gave.
    bool ok = readInt(r[0], o.rect.left) & readInt(r[1], o.rect.top) & readInt(r[2], o.rect.right) &
              readInt(r[3], o.rect.bottom);
    const msgpack_object* p = f[1].via.array.ptr;
    ok &= p[0].type == MSGPACK_OBJECT_FLOAT64 && p[1].type == MSGPACK_OBJECT_FLOAT64;
    o.pair = {p[0].via.f64, p[1].via.f64};
    o.flag = f[2].via.boolean;
    // The length comes from the data and is not compared with Object::kInts; a wrong element type
    // clears ok but does not stop the loop.
    o.ints.resize(f[3].via.array.size);
    for (uint32_t i = 0; i < f[3].via.array.size; ++i) ok &= readInt(f[3].via.array.ptr[i], o.ints[i]);
    return ok;
}

// Result cannot be copied, so it is held through a shared_ptr, which keeps ObjectRead copyable;
// copies share the one Result. The call gives the number of failures, 0 for a full read.
struct ObjectRead {
    ReadObject o;
    std::shared_ptr<Result> result = std::make_shared<Result>();
    template <class Each>
    int64_t operator()(Each each) {
        const std::vector<uint8_t>& bytes = objectBytes();
        const char* data = reinterpret_cast<const char*>(bytes.data());
        size_t offset = 0;
        int64_t failures = 0;
        for (int64_t i = 0; i < kObjects; ++i) {
            // The || keeps readObject away from a value that failed to unpack. Such an object
            // counts as one failure, and each is still called, with whatever o holds.
            failures += msgpack_unpack_next(&result->result, data, bytes.size(), &offset) != MSGPACK_UNPACK_SUCCESS ||
                        !readObject(result->result.data, o);
            each(o);
        }
        // Bytes left over after the last object count as one more failure, so a read that ends
        // early is not taken for a good one.
        return failures + (offset != bytes.size());
    }
};

// ---- registration ---------------------------------------------------------------

[[maybe_unused]] const bool registered = [] {
    // The check packs the values, unpacks them into a Readback and compares with the source; the
    // timed body is the one addWrite builds.
    addWrite("W1", kW1Work, writeValues, [] {
        const Values& v = valuesOf(kValues);
        auto in = valueInput(v);
        Readback r(v.size());
        return readValues(*in, r) && r.matches(v);
    });
    addW2(kMsgpack, valueInput, [](const Values&, Input& in, Readback& r) { return readValues(in, r); });

    addWrite("W3", kW3Work, writeDoubles, [] {
        Input in;
        writeDoubles(in.bytes.sb);
        std::vector<double> out;
        return readDoubles(in.bytes.sb.data, in.bytes.sb.size, in.result.result, out) &&
               out == doublesOf(kDoubles).values;
    });
    addW4(kMsgpack,
          [] {
              auto in = std::make_unique<DoublesInput>();
              writeDoubles(in->input.bytes.sb);
              return in;
          },
          [](DoublesInput& in) {
              // Only the size is compared in the read; DoublesInput::holds() compares the values.
              return readDoubles(in.input.bytes.sb.data, in.input.bytes.sb.size, in.input.result.result, in.out) &&
                     in.out.size() == kDoubles;
          });

    addWrite("W5 write", kW5Work, writeObjects, [] {
        Bytes bytes;
        writeObjects(bytes.sb);
        // Both sides of the comparison come from writeObjects, so it shows only that the output is
        // repeatable. The round trip is shown by readsBack.
        return bytes.copy() == objectBytes() && readsBack(ObjectRead{});
    });
    addW5Read(kMsgpack, [] { return std::make_unique<ObjectRead>(); });
    addObjectBytes(kMsgpack, [] { return objectBytes().size(); });

    addW6Store(kMsgpack, "msgpack.bin", storeFile, false);
    // The load is given storeFile as well, so the file it reads has the layout that loadFile
    // expects.
    addW6Load(kMsgpack, "msgpack.bin", storeFile, loadFile);
    return true;
}();

}  // namespace
}  // namespace bench
