// W1: 1,000,000 q_UInt32 values written as separate elements into one
// in-memory archive. W2: the same values read back, type-checked.
// Also W1 at 10^3, 10^5 and 10^7 values, for how its cost grows.
#include <cereal/archives/binary.hpp>
#include <cbor.h>
#include <msgpack.h>

#include <istream>
#include <map>
#include <memory>
#include <ostream>

#include "bare_call.h"
#include "data.hpp"
#include "heap_hook.hpp"
#include "peers.hpp"
#include "suite.hpp"

namespace bench {
namespace {

constexpr int64_t kValues = 1000000;

// The values of one size, and their archive as the hand-written encoder
// writes it: the reference every writer's bytes and every reader's input
// come from.
struct Values {
    std::vector<uint32_t> values;
    std::vector<uint8_t> archive;
    // Four bytes of magic, then 12 per value: an 8-byte header and the 4-byte value. A million
    // values take 12,000,004 bytes. The size is exact, since the writes below have no bounds
    // check.
    explicit Values(int64_t n) : values(makeUInt32s(n)), archive(4 + 12 * static_cast<size_t>(n)) {
        uint8_t* out = putMagic(archive.data());
        // The 12 is the length of the whole element, header included; handRead steps by it to
        // reach the next one.
        for (uint32_t v : values) out = put(putHeader(out, 6, 12), v);
    }
    size_t size() const { return values.size(); }
};

// Builds the data of a size on first request and keeps it for the life of the process. The map
// holds pointers, so references handed out earlier stay valid when another size is added.
const Values& valuesOf(int64_t n) {
    static std::map<int64_t, std::unique_ptr<Values>> made;
    // A new key gets a null pointer here, which is what marks the size as not built yet.
    auto& slot = made[n];
    if (!slot) slot = std::make_unique<Values>(n);
    return *slot;
}

// Where every reader puts what it reads, kept across repetitions.
struct Readback {
    // Its length also tells the readers how many values to read, so it must be sized before the
    // call.
    std::vector<uint32_t> out;
    explicit Readback(size_t n) : out(n) {}
    bool matches(const Values& v) const { return out == v.values; }
};

// ---- one call per value: dizarev and the bare call ----------------------------------

template <auto Append, class Vector>
int64_t writeEach(const Values& v, Vector* out) {
    // The function is a template argument, so the library and the bare call go through the same
    // loop and differ only in the call itself. A negative status counts as one failure, and the
    // loop goes on.
    int64_t failures = 0;
    for (const uint32_t& value : v.values) failures += Append(out, &value) < 0;
    return failures;
}

template <auto Load>
int64_t readEach(const Values& v, Readback& r) {
    // A new view per pass starts at the beginning of the archive; the loads then move it forward,
    // one value per call.
    qarca_archiveLoad view = viewOver(v.archive);
    int64_t failures = 0;
    for (uint32_t& value : r.out) failures += Load(&view, &value) < 0;
    return failures;
}

int64_t dizarevWrite(const Values& v, Archive& archive) {
    return writeEach<qarca_archiveSave_byValue_q_UInt32>(v, &archive.handle);
}

// Growth runs stay warm: they show how the cost per value changes with size.
void addDizarevWrite(const std::string& workload, int64_t n, bool startCold) {
    add(workload, kDizarev, {n, 12 * n},
        [n] {
            // Fetched inside the lambda, so the data of a size is built when its check or run
            // starts, and before the loop, so building it is not timed.
            const Values& v = valuesOf(n);
            // The check demands the same bytes as the hand-written encoder, not merely values that
            // read back.
            Archive archive;
            return dizarevWrite(v, archive) == 0 && archive.bytes() == v.archive;
        },
        [n, startCold](benchmark::State& state) {
            const Values& v = valuesOf(n);
            for (auto _ : state) {
                if (startCold) cold(state);
                // Declared in the loop body, so an iteration covers growth from empty and the
                // release at the end.
                Archive archive;
                keep(dizarevWrite(v, archive));
            }
        });
}

// ---- msgpack-c -----------------------------------------------------------------

void msgpackWrite(const Values& v, msgpack_sbuffer& sb) {
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    // msgpack picks the shortest form for the value: 5 takes one byte, 300 takes three, 70,000
    // takes five.
    for (uint32_t value : v.values) msgpack_pack_uint32(&pk, value);
}

int64_t msgpackRead(const msgpack_sbuffer& sb, msgpack_unpacked& result, Readback& r) {
    // msgpack_unpack_next moves this past the object it decoded, so the next call finds the
    // following one.
    size_t offset = 0;
    int64_t failures = 0;
    for (uint32_t& value : r.out) {
        // Success alone is not enough: the type test rejects an object of another kind, such as a
        // string or a negative number, before its union is taken as u64.
        const bool ok = msgpack_unpack_next(&result, sb.data, sb.size, &offset) == MSGPACK_UNPACK_SUCCESS &&
                        result.data.type == MSGPACK_OBJECT_POSITIVE_INTEGER;
        failures += !ok;
        value = static_cast<uint32_t>(result.data.via.u64);
    }
    return failures;
}

// ---- libcbor -------------------------------------------------------------------

// The caller sizes the buffer: at most 5 bytes for a uint32.
size_t cborWrite(const Values& v, unsigned char* out, size_t size) {
    size_t n = 0;
    // The encoder returns the bytes it wrote, so n is both the position and the total; size - n is
    // the room left. It too uses the shortest form: 10 takes one byte, 200 takes two, 70,000 takes
    // five.
    for (uint32_t value : v.values) n += cbor_encode_uint(value, out + n, size - n);
    return n;
}

// The context libcbor passes back to the callbacks as a void pointer. The decoder reports values
// only through callbacks, so at is aimed at the destination before each decode.
struct CborReader {
    uint32_t* at = nullptr;
    int64_t failures = 0;
};

cbor_callbacks cborCallbacks() {
    // Starts from callbacks that do nothing, so items of other types are ignored without a crash
    // and leave the destination untouched.
    cbor_callbacks c = cbor_empty_callbacks;
    // Three widths are needed because the encoder shortens small values. A 64-bit handler is not,
    // since the source values are 32-bit.
    c.uint8 = [](void* s, uint8_t v) { *static_cast<CborReader*>(s)->at = v; };
    c.uint16 = [](void* s, uint16_t v) { *static_cast<CborReader*>(s)->at = v; };
    c.uint32 = [](void* s, uint32_t v) { *static_cast<CborReader*>(s)->at = v; };
    return c;
}

int64_t cborRead(const std::vector<unsigned char>& bytes, Readback& r) {
    // The table of callbacks is built on the first call and shared by later passes.
    static const cbor_callbacks callbacks = cborCallbacks();
    CborReader reader;
    size_t offset = 0;
    for (uint32_t& value : r.out) {
        reader.at = &value;
        // One call decodes one item and reports how many bytes it consumed, which moves the offset
        // to the next.
        const cbor_decoder_result got =
            cbor_stream_decode(bytes.data() + offset, bytes.size() - offset, &callbacks, &reader);
        reader.failures += got.status != CBOR_DECODER_FINISHED;
        offset += got.read;
    }
    return reader.failures;
}

std::vector<unsigned char> cborBytes(const Values& v) {
    std::vector<unsigned char> bytes(5 * v.size());
    // The vector starts at the upper bound of 5 bytes per value and is cut to what was written, so
    // a reader meets no trailing zeros.
    bytes.resize(cborWrite(v, bytes.data(), bytes.size()));
    return bytes;
}

// ---- cereal --------------------------------------------------------------------

void cerealWrite(const Values& v, GrowingOutput& buffer) {
    // The stream and the archive are made per write, so their setup is part of the measured cost;
    // the values go out as raw 4-byte integers without tags.
    std::ostream stream(&buffer);
    cereal::BinaryOutputArchive archive(stream);
    for (uint32_t value : v.values) archive(value);
}

// The binary archive carries no types: nothing to check but the length.
bool cerealRead(const char* data, size_t size, Readback& r) {
    MemoryInput input(data, size);
    std::istream stream(&input);
    cereal::BinaryInputArchive archive(stream);
    // The number of reads comes from the output vector, not from the data. Input that is too short
    // makes cereal throw, and atEnd afterwards catches input that is too long.
    for (uint32_t& value : r.out) archive(value);
    return input.atEnd();
}

// ---- the limits ----------------------------------------------------------------

void handWrite(const Values& v, uint8_t* out) {
    // The caller must supply v.archive.size() bytes; nothing here checks the room.
    out = putMagic(out);
    for (uint32_t value : v.values) out = put(putHeader(out, 6, 12), value);
}

int64_t handRead(const Values& v, Readback& r) {
    // Skips the 4-byte magic. From there an element has its length at offset 4 and its value at
    // offset 8.
    const uint8_t* at = v.archive.data() + 4;
    const uint8_t* end = v.archive.data() + v.archive.size();
    int64_t failures = 0;
    for (uint32_t& value : r.out) {
        // Tested before the value is touched, so a truncated or foreign element is not read.
        if (!headerFits(at, end, 6, 4)) {
            ++failures;
            // With a bad header the position of the next element is unknown, so the pass ends; the
            // failure count here is therefore 0 or 1.
            break;
        }
        value = get<uint32_t>(at + 8);
        at += get<uint32_t>(at + 4);
    }
    return failures;
}

struct BareVector {
    // Starts with a null pointer, size zero and the inline capacity, the empty state from which
    // the bare call grows it; the destructor gives back what it took.
    qstd_vector8 v{nullptr, 0, QSTD_VECTOR8_INLINE_CAPACITY, {}};
    ~BareVector() { bare_release(&v); }
};

int64_t bareWrite(const Values& v, BareVector& out) { return writeEach<bare_appendUInt32>(v, &out.v); }

// ---- registration ----------------------------------------------------------------

[[maybe_unused]] const bool registered = [] {
    // The work counts 12 bytes per value for every participant, even those whose own encoding is
    // shorter, so ratios compare time for the same values and not for the bytes produced.
    const Work w1{kValues, 12 * kValues};
    addDizarevWrite("W1", kValues, true);
    add("W1", kMsgpack, w1,
        [] {
            const Values& v = valuesOf(kValues);
            MsgpackBytes bytes;
            msgpackWrite(v, bytes.sb);
            MsgpackResult result;
            // The peer formats differ from the archive, so these checks write, read back and
            // compare the values instead of comparing bytes.
            Readback r(v.size());
            return msgpackRead(bytes.sb, result.result, r) == 0 && r.matches(v);
        },
        [](benchmark::State& state) {
            const Values& v = valuesOf(kValues);
            for (auto _ : state) {
                cold(state);
                MsgpackBytes bytes;
                msgpackWrite(v, bytes.sb);
                keep(bytes.sb.size);
            }
        });
    add("W1", kCbor, w1,
        [] {
            const Values& v = valuesOf(kValues);
            Readback r(v.size());
            return cborRead(cborBytes(v), r) == 0 && r.matches(v);
        },
        [](benchmark::State& state) {
            const Values& v = valuesOf(kValues);
            for (auto _ : state) {
                cold(state);
                const size_t size = 5 * v.size();
                // new without an initializer leaves the bytes unset, so no zero fill is timed,
                // while the allocation itself is. A std::vector of this size would write the
                // memory twice.
                std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
                keep(cborWrite(v, out.get(), size));
            }
        });
    add("W1", kCereal, w1,
        [] {
            const Values& v = valuesOf(kValues);
            GrowingOutput buffer;
            cerealWrite(v, buffer);
            Readback r(v.size());
            return cerealRead(buffer.data(), buffer.size(), r) && r.matches(v);
        },
        [](benchmark::State& state) {
            const Values& v = valuesOf(kValues);
            for (auto _ : state) {
                cold(state);
                GrowingOutput buffer;
                cerealWrite(v, buffer);
                keep(buffer.size());
            }
        });
    // The same bytes copied, for the write and for the read: one copy into a kept buffer.
    for (const char* workload : {"W1", "W2"}) {
        // Runs for both workloads because the copy is the same in either direction, which gives
        // each a floor to compare with.
        add(workload, kMemcpy, w1,
            [] {
                const Values& v = valuesOf(kValues);
                std::vector<uint8_t> out(v.archive.size());
                std::memcpy(out.data(), v.archive.data(), v.archive.size());
                return out == v.archive;
            },
            [](benchmark::State& state) {
                const Values& v = valuesOf(kValues);
                // Made before the loop, so the timed part is the copy without an allocation.
                std::vector<uint8_t> out(v.archive.size());
                for (auto _ : state) {
                    cold(state);
                    std::memcpy(out.data(), v.archive.data(), v.archive.size());
                    keep(out.data());
                }
            });
    }
    add("W1", kHandWritten, w1,
        [] {
            const Values& v = valuesOf(kValues);
            std::vector<uint8_t> out(v.archive.size());
            handWrite(v, out.data());
            return out == v.archive;
        },
        [](benchmark::State& state) {
            const Values& v = valuesOf(kValues);
            for (auto _ : state) {
                cold(state);
                std::unique_ptr<uint8_t[]> out(new uint8_t[v.archive.size()]);
                handWrite(v, out.get());
                // Reads back the first byte after the magic, so the result of the writes is used.
                keep(out[4]);
            }
        });
    add("W1", kBareCall, w1,
        [] {
            const Values& v = valuesOf(kValues);
            BareVector out;
            // The bare call writes no magic, so its output is compared with the archive from
            // offset 4 on. A million elements are far past the inline capacity, so the heap
            // pointer is the one to read.
            return bareWrite(v, out) == 0 && std::memcmp(out.v.heap, v.archive.data() + 4, 12 * v.size()) == 0;
        },
        [](benchmark::State& state) {
            const Values& v = valuesOf(kValues);
            for (auto _ : state) {
                cold(state);
                BareVector out;
                keep(bareWrite(v, out));
            }
        });

    // W2: every reader fills the caller's array, kept across repetitions.
    const auto addRead = [](const std::string& who, auto prepare, auto read) {
        // prepare runs once, outside the timed loop, and returns a pointer to the input that read
        // is then given on each pass. The lambdas capture by copy because prepare and read are
        // parameters and are gone when addRead returns.
        add("W2", who, {kValues, 12 * kValues},
            [=] {
                const Values& v = valuesOf(kValues);
                auto input = prepare(v);
                Readback r(v.size());
                return read(v, *input, r) && r.matches(v);
            },
            [=](benchmark::State& state) {
                const Values& v = valuesOf(kValues);
                auto input = prepare(v);
                Readback r(v.size());
                for (auto _ : state) {
                    cold(state);
                    keep(read(v, *input, r));
                }
            });
    };
    // For readers that take v.archive directly: a dummy int, so that addRead has something to
    // dereference.
    const auto none = [](const Values&) { return std::make_unique<int>(0); };
    addRead(kDizarev, none, [](const Values& v, int, Readback& r) { return readEach<qarca_archiveLoad_byValue_q_UInt32>(v, r) == 0; });
    addRead(kDizarevVerified, none, [](const Values& v, int, Readback& r) {
        int32_t bad = -1;
        // The verification is inside the timed pass, and a failed one ends it before any value is
        // loaded.
        return qarca_archiveLoad_verifyBuffer(v.archive.data(), static_cast<int32_t>(v.archive.size()), &bad) == 0 &&
               readEach<qarca_archiveLoad_byValue_q_UInt32>(v, r) == 0;
    });
    addRead(
        kMsgpack,
        [](const Values& v) {
            // Holds the encoded bytes together with the unpack result, so the result object is
            // reused between passes instead of being set up again.
            auto input = std::make_unique<MsgpackInput>();
            msgpackWrite(v, input->bytes.sb);
            return input;
        },
        [](const Values&, MsgpackInput& input, Readback& r) {
            return msgpackRead(input.bytes.sb, input.result.result, r) == 0;
        });
    addRead(
        kCbor, [](const Values& v) { return std::make_unique<std::vector<unsigned char>>(cborBytes(v)); },
        [](const Values&, const std::vector<unsigned char>& bytes, Readback& r) { return cborRead(bytes, r) == 0; });
    addRead(
        kCereal,
        [](const Values& v) {
            // On the heap because addRead works through a pointer; the same encoded bytes serve
            // all passes.
            auto buffer = std::make_unique<GrowingOutput>();
            cerealWrite(v, *buffer);
            return buffer;
        },
        [](const Values&, const GrowingOutput& buffer, Readback& r) {
            return cerealRead(buffer.data(), buffer.size(), r);
        });
    addRead(kHandWritten, none, [](const Values& v, int, Readback& r) { return handRead(v, r) == 0; });
    // Shares readEach with dizarev, so the difference between the two figures is the cost of the
    // load call and not of the loop.
    addRead(kBareCall, none, [](const Values& v, int, Readback& r) { return readEach<bare_loadUInt32>(v, r) == 0; });

    // Not in the table: what verifying bytes from outside costs before they are read.
    add("verify", kDizarev, {kValues, static_cast<int64_t>(valuesOf(kValues).archive.size())},
        [] {
            int32_t bad = -1;
            // The full archive with its magic, 12,000,004 bytes, is what the byte count of this
            // entry states, unlike the read entries, which leave out the 4 magic bytes.
            const std::vector<uint8_t>& bytes = valuesOf(kValues).archive;
            return qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &bad) == 0;
        },
        [](benchmark::State& state) {
            const std::vector<uint8_t>& bytes = valuesOf(kValues).archive;
            for (auto _ : state) {
                cold(state);
                int32_t bad = -1;
                keep(qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &bad));
            }
        });

    // Growth, with the bare call beside it: both grow their vectors from empty.
    for (int64_t n : {int64_t{1000}, int64_t{100000}, int64_t{10000000}}) {
        // main builds the same strings to look the figures up, so the prefix and the plain decimal
        // number must agree there.
        const std::string workload = "W1 growth " + std::to_string(n);
        addDizarevWrite(workload, n, false);
        add(workload, kBareCall, {n, 12 * n},
            [n] {
                const Values& v = valuesOf(n);
                BareVector out;
                // The size is tested first, so a vector that came out short is not compared past
                // its end.
                return bareWrite(v, out) == 0 && out.v.size == 12 * n &&
                       std::memcmp(out.v.heap, v.archive.data() + 4, 12 * v.size()) == 0;
            },
            [n](benchmark::State& state) {
                const Values& v = valuesOf(n);
                for (auto _ : state) {
                    BareVector out;
                    keep(bareWrite(v, out));
                }
            });
    }

    addNote("W1 heap allocations per value written", [] {
        // Fetched before counting starts, so building the test data does not show up as
        // allocations of the archive.
        const Values& v = valuesOf(kValues);
        heap::start();
        {
            Archive archive;
            // The inner block destroys the archive before heap::stop, so its release falls inside
            // the measured span.
            dizarevWrite(v, archive);
        }
        const heap::Figures f = heap::stop();
        return std::to_string(f.allocations) + " for " + std::to_string(v.size()) + " values (" +
               std::to_string(static_cast<double>(f.allocations) / static_cast<double>(v.size())) + " per value)";
    });
    // The value has no meaning; initializing the constant is what runs the registrations, before
    // main begins.
    return true;
}();

}  // namespace
}  // namespace bench
