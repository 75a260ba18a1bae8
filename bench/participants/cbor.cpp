// libcbor: its encoders into a buffer the caller sizes for the most the
// values can take (it has no growing output, nor file output: W6 encodes,
// then writes), and its stream decoder, which hands items to callbacks that
// check their types and place them.
#include <cbor.h>

#include <memory>
#include <string>

#include "workloads.hpp"

namespace bench {
namespace {

using Bytes = std::vector<unsigned char>;

// A writer into a buffer of most bytes, new per write; its size.
template <class Write>
void addWrite(const char* workload, Work work, size_t most, Write write, std::function<bool()> check) {
    add(workload, kCbor, work, std::move(check), [most, write] {
        return [most, write] {
            // Plain new leaves the bytes uninitialised; std::make_unique for an array would zero
            // all of them first and add that cost to each write.
            std::unique_ptr<unsigned char[]> out(new unsigned char[most]);
            keep(write(out.get(), most));
        };
    });
}

// Allocates for the largest possible encoding and then trims to the size that write returns.
template <class Write>
Bytes bytesOf(size_t most, Write write) {
    Bytes bytes(most);
    bytes.resize(write(bytes.data(), bytes.size()));
    return bytes;
}

// Decodes item after item from offset on until done(); false on a failure.
template <class Done>
bool decode(const unsigned char* bytes, size_t size, size_t& offset, const cbor_callbacks& callbacks, void* reader,
            Done done) {
    // done is asked before each item, so a reader that is already complete consumes nothing. If
    // the bytes run out first, the decoder reports that it needs more data, and the result is
    // false. Since offset is the caller's, a later call can go on from where this one stopped.
    while (!done()) {
        const cbor_decoder_result got = cbor_stream_decode(bytes + offset, size - offset, &callbacks, reader);
        if (got.status != CBOR_DECODER_FINISHED) return false;
        offset += got.read;
    }
    return true;
}

// ---- W1, W2: at most 5 bytes a uint32 -----------------------------------------------------

size_t writeValues(unsigned char* out, size_t size) {
    size_t n = 0;
    // The encoder picks the shortest form and returns its length: 10 takes 1 byte, 500 takes 3 and
    // 100000 takes 5. The returned length moves the write position and shrinks the room left.
    for (uint32_t value : valuesOf(kValues).values) n += cbor_encode_uint(value, out + n, size - n);
    return n;
}
// The worst case for a uint32 is one lead byte and four value bytes.
constexpr size_t kMostForValues = 5 * kValues;

// State passed to the callbacks through their void pointer. It must point at the next destination
// before each decode call, because the callbacks write through it without a check.
struct ValueReader {
    uint32_t* at = nullptr;
    int64_t failures = 0;
};

bool readValues(const Bytes& bytes, Readback& r) {
    static const cbor_callbacks callbacks = [] {
        // Starting from cbor_empty_callbacks gives the remaining item types a callback that does
        // nothing, so no slot is null.
        cbor_callbacks c = cbor_empty_callbacks;
        // A shortest-form uint32 can arrive in any of three widths, so all three callbacks widen
        // into the same destination. Values below 24, held in the lead byte itself, come through
        // uint8 as well.
        c.uint8 = [](void* s, uint8_t v) { *static_cast<ValueReader*>(s)->at = v; };
        c.uint16 = [](void* s, uint16_t v) { *static_cast<ValueReader*>(s)->at = v; };
        c.uint32 = [](void* s, uint32_t v) { *static_cast<ValueReader*>(s)->at = v; };
        return c;
    }();
    ValueReader reader;
    size_t offset = 0;
    // Decodes one item per slot of r.out, so the slots and not the bytes decide when to stop.
    for (uint32_t& value : r.out) {
        reader.at = &value;
        const cbor_decoder_result got =
            cbor_stream_decode(bytes.data() + offset, bytes.size() - offset, &callbacks, &reader);
        reader.failures += got.status != CBOR_DECODER_FINISHED;
        offset += got.read;
    }
    return reader.failures == 0;
}

// ---- W3, W4, W6: an array of doubles ---------------------------------------------------

size_t encodeDoubles(const std::vector<double>& values, unsigned char* out, size_t size) {
    size_t n = cbor_encode_array_start(values.size(), out, size);
    for (double value : values) n += cbor_encode_double(value, out + n, size - n);
    return n;
}
size_t writeDoubles(unsigned char* out, size_t size) { return encodeDoubles(doublesOf(kDoubles).values, out, size); }
// Each double takes 9 bytes, a lead byte and 8 of value, and an array head takes at most 9. For
// 1000 doubles the head needs 3, so 9003 of the 9009 bytes are used.
constexpr size_t mostForDoubles(size_t n) { return 9 * n + 9; }

struct DoublesReader {
    std::vector<double>* out = nullptr;
    size_t at = 0;
    bool typed = true;
};

// The array head sizes out and the doubles then fill it in order until the bytes are used up. A
// double beyond the announced length clears typed; too few, or an item of another type in a
// double's place, leaves at short of out.size(). An array of 3 holding 2 doubles ends with at = 2
// and fails.
bool readDoubles(const unsigned char* bytes, size_t size, std::vector<double>& out) {
    static const cbor_callbacks callbacks = [] {
        cbor_callbacks c = cbor_empty_callbacks;
        c.array_start = [](void* s, size_t n) {
            auto* r = static_cast<DoublesReader*>(s);
            r->out->resize(n);
            r->at = 0;
        };
        c.float8 = [](void* s, double v) {
            auto* r = static_cast<DoublesReader*>(s);
            if (r->at < r->out->size()) (*r->out)[r->at++] = v; else r->typed = false;
        };
        return c;
    }();
    DoublesReader reader{&out};
    size_t offset = 0;
    return decode(bytes, size, offset, callbacks, &reader, [&] { return offset >= size; }) && reader.typed &&
           reader.at == out.size();
}

// The encoded bytes are made once, and out keeps its storage from one read to the next.
struct DoublesInput {
    Bytes bytes;
    std::vector<double> out;
    bool holds() const { return out == doublesOf(kDoubles).values; }
};

bool storeFile(const std::string& path) {
    const std::vector<double>& values = fileSource().values;
    const size_t most = mostForDoubles(values.size());
    std::unique_ptr<unsigned char[]> out(new unsigned char[most]);
    // The array is encoded in full before rawStore runs, as its size is an argument of that call.
    return rawStore(path, out.get(), encodeDoubles(values, out.get(), most));
}

bool loadFile(const std::string& path, PageBuffer& buffer, std::vector<double>& out) {
    const int64_t size = rawLoad(path, buffer.data, buffer.size);
    // A negative size means the load failed. It is tested before the cast, which would turn it
    // into a huge size_t.
    return size >= 0 && readDoubles(buffer.data, static_cast<size_t>(size), out);
}

// ---- W5: the shape msgpack-c writes -----------------------------------------------------

constexpr size_t kMostPerObject = 1 + (1 + 4 * 5) + (1 + 2 * 9) + 1 + (1 + Object::kInts * 5);

// CBOR stores a negative v as the unsigned number -1 - v: -1 becomes 0 and -500 becomes 499. The
// lowest int32 becomes 2147483647, so no int32 takes more than 5 bytes.
size_t encodeInt(int32_t v, unsigned char* out, size_t size) {
    return v >= 0 ? cbor_encode_uint(static_cast<uint64_t>(v), out, size)
                  : cbor_encode_negint(static_cast<uint64_t>(-1 - static_cast<int64_t>(v)), out, size);
}

// Each object becomes an array of four: an array of 4 integers, an array of 2 doubles, a bool and
// the array of ints. ObjectReader relies on exactly this order. With 16 ints, kMostPerObject is 1
// + 21 + 19 + 1 + 81 = 123 bytes.
size_t writeObjects(unsigned char* out, size_t size) {
    size_t n = 0;
    for (const Object& o : objects()) {
        n += cbor_encode_array_start(4, out + n, size - n);
        n += cbor_encode_array_start(4, out + n, size - n);
        for (int32_t v : {o.rect.left, o.rect.top, o.rect.right, o.rect.bottom}) n += encodeInt(v, out + n, size - n);
        n += cbor_encode_array_start(2, out + n, size - n);
        n += cbor_encode_double(o.pair.first, out + n, size - n);
        n += cbor_encode_double(o.pair.second, out + n, size - n);
        n += cbor_encode_bool(o.flag != 0, out + n, size - n);
        n += cbor_encode_array_start(Object::kInts, out + n, size - n);
        for (int32_t v : o.ints) n += encodeInt(v, out + n, size - n);
    }
    return n;
}

const Bytes& objectBytes() {
    static const Bytes made = bytesOf(kMostPerObject * kObjects, writeObjects);
    return made;
}

// The stream decoder hands items over one by one: the reader places each by
// its position in the object (27 items: 4 arrays, 20 integers, 2 doubles, a bool).
struct ObjectReader {
    // Positions in item: 0 is the object's array, 1 the rect's array, 2 to 5 its fields, 6 the
    // pair's array, 7 and 8 its doubles, 9 the bool, 10 the ints' array and 11 to 26 the ints.
    ReadObject* o = nullptr;
    int item = 0;
    bool ok = true;
    static constexpr int kItems = 27;
    void integer(int64_t v) {
        // Item 4 gives index 2, the third field, so rect's four fields must be adjacent and in the
        // order they are written.
        if (item >= 2 && item <= 5) (&o->rect.left)[item - 2] = static_cast<int32_t>(v);
        else if (item >= 11 && item < 11 + Object::kInts) o->ints[static_cast<size_t>(item - 11)] = static_cast<int32_t>(v);
        else ok = false;
        ++item;
    }
};

cbor_callbacks objectCallbacks() {
    cbor_callbacks c = cbor_empty_callbacks;
    c.uint8 = [](void* s, uint8_t v) { static_cast<ObjectReader*>(s)->integer(v); };
    c.uint16 = [](void* s, uint16_t v) { static_cast<ObjectReader*>(s)->integer(v); };
    c.uint32 = [](void* s, uint32_t v) { static_cast<ObjectReader*>(s)->integer(v); };
    // The decoder hands over the stored number, so the callback turns it back: 499 becomes -1 -
    // 499 = -500.
    c.negint8 = [](void* s, uint8_t v) { static_cast<ObjectReader*>(s)->integer(-1 - static_cast<int64_t>(v)); };
    c.negint16 = [](void* s, uint16_t v) { static_cast<ObjectReader*>(s)->integer(-1 - static_cast<int64_t>(v)); };
    c.negint32 = [](void* s, uint32_t v) { static_cast<ObjectReader*>(s)->integer(-1 - static_cast<int64_t>(v)); };
    c.array_start = [](void* s, size_t n) {
        auto* r = static_cast<ObjectReader*>(s);
        const int at = r->item++;
        // The ints are sized when their array head arrives, because integer() assigns by index and
        // does not append.
        if (at == 10) r->o->ints.resize(n);
        // Both the position and the length must fit. With &=, one mismatch keeps ok false for the
        // rest of the object.
        r->ok &= (at == 0 && n == 4) || (at == 1 && n == 4) || (at == 6 && n == 2) || (at == 10 && n == Object::kInts);
    };
    c.float8 = [](void* s, double v) {
        auto* r = static_cast<ObjectReader*>(s);
        const int at = r->item++;
        if (at == 7) r->o->pair.first = v;
        else if (at == 8) r->o->pair.second = v;
        else r->ok = false;
    };
    c.boolean = [](void* s, bool v) {
        auto* r = static_cast<ObjectReader*>(s);
        // The comparison uses the position before the increment, so the bool is accepted only as
        // item 9.
        r->ok &= r->item++ == 9;
        r->o->flag = v;
    };
    return c;
}

struct ObjectRead {
    ReadObject o;
    template <class Each>
    int64_t operator()(Each each) {
        static const cbor_callbacks callbacks = objectCallbacks();
        const Bytes& bytes = objectBytes();
        size_t offset = 0;
        int64_t failures = 0;
        for (int64_t i = 0; i < kObjects; ++i) {
            // A new reader starts each object at item 0, while offset carries on through the
            // shared bytes.
            ObjectReader reader{&o};
            // An object counts as one failure whether its decoding stopped early or an item was
            // out of place.
            failures += !decode(bytes.data(), bytes.size(), offset, callbacks, &reader,
                                [&] { return reader.item >= ObjectReader::kItems; }) ||
                        !reader.ok;
            each(o);
        }
        // Bytes left after the last object add one more failure.
        return failures + (offset != bytes.size());
    }
};

// ---- registration ---------------------------------------------------------------

[[maybe_unused]] const bool registered = [] {
    addWrite("W1", kW1Work, kMostForValues, writeValues, [] {
        const Values& v = valuesOf(kValues);
        Readback r(v.size());
        return readValues(bytesOf(kMostForValues, writeValues), r) && r.matches(v);
    });
    addW2(kCbor, [](const Values&) { return std::make_unique<Bytes>(bytesOf(kMostForValues, writeValues)); },
          [](const Values&, const Bytes& bytes, Readback& r) { return readValues(bytes, r); });

    addWrite("W3", kW3Work, mostForDoubles(kDoubles), writeDoubles, [] {
        const Bytes bytes = bytesOf(mostForDoubles(kDoubles), writeDoubles);
        std::vector<double> out;
        return readDoubles(bytes.data(), bytes.size(), out) && out == doublesOf(kDoubles).values;
    });
    // The timed read also checks the length, because readDoubles by itself accepts an array of
    // whatever length its head announces.
    addW4(kCbor,
          [] { return std::make_unique<DoublesInput>(DoublesInput{bytesOf(mostForDoubles(kDoubles), writeDoubles), {}}); },
          [](DoublesInput& in) {
              return readDoubles(in.bytes.data(), in.bytes.size(), in.out) && in.out.size() == kDoubles;
          });

    // The first comparison shows that a new write repeats the shared bytes, the second that those
    // bytes decode to the source objects.
    addWrite("W5 write", kW5Work, kMostPerObject * kObjects, writeObjects,
             [] { return bytesOf(kMostPerObject * kObjects, writeObjects) == objectBytes() && readsBack(ObjectRead{}); });
    addW5Read(kCbor, [] { return std::make_unique<ObjectRead>(); });
    addObjectBytes(kCbor, [] { return objectBytes().size(); });

    addW6Store(kCbor, "cbor.bin", storeFile, false);
    addW6Load(kCbor, "cbor.bin", storeFile, loadFile);
    return true;
}();

}  // namespace
}  // namespace bench
