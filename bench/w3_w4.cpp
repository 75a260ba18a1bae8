// W3: one vector of 1,000,000 doubles written as one element (flatbuffers:
// a table of one vector; Cap'n Proto: a struct of one list). W4: read back
// into the caller's vector, kept across reads as a caller reading archive
// after archive keeps it. Also W3 at 10^3 to 10^8 bytes, for how its cost
// grows, and the peak bytes a W3 write holds.
#include <cereal/archives/binary.hpp>
#include <cereal/types/vector.hpp>
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <cbor.h>
#include <flatbuffers/flatbuffers.h>
#include <msgpack.h>

#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "data.hpp"
#include "objects.capnp.h"
#include "objects_generated.h"
#include "heap_hook.hpp"
#include "peers.hpp"
#include "suite.hpp"

namespace bench {
namespace {

constexpr int64_t kDoubles = 1000000;

// The doubles of one size, in the caller's vector, and their archive as the
// hand-written encoder writes it.
struct Doubles {
    std::vector<double> values;
    VectorD vector;
    std::vector<uint8_t> archive;
    // The member order matters: values is declared first because both the library's vector and the
    // archive size are made from it. The size is 4 bytes of magic, 8 of header, 4 of count and 8
    // per double, so a million doubles take 8,000,016.
    explicit Doubles(int64_t n) : values(makeDoubles(n)), vector(values), archive(16 + 8 * values.size()) {
        handWrite(archive.data());
    }
    size_t size() const { return values.size(); }
    // Needs room for archive.size() bytes and returns the end of what it wrote, which lets the
    // growth check confirm the length.
    uint8_t* handWrite(uint8_t* out) const {
        out = putMagic(out);
        // The length covers the header, the count and the doubles but not the magic: 125 doubles
        // give 12 + 1000 = 1012, in an archive of 1016 bytes. The largest size registered here,
        // 12,500,000 doubles, still fits in 32 bits.
        out = putHeader(out, 67, static_cast<uint32_t>(12 + 8 * size()));
        out = put(out, static_cast<int32_t>(size()));
        std::memcpy(out, values.data(), 8 * size());
        return out + 8 * size();
    }
};

// Caches one set of doubles per size. Callers keep the reference, which stays valid because the
// map stores pointers to objects that do not move.
const Doubles& doublesOf(int64_t n) {
    static std::map<int64_t, std::unique_ptr<Doubles>> made;
    auto& slot = made[n];
    if (!slot) slot = std::make_unique<Doubles>(n);
    return *slot;
}

// ---- writers -------------------------------------------------------------------

int32_t dizarevWrite(const Doubles& d, Archive& archive) {
    // The whole vector goes in with a single call, so this measures bulk copying where W1 measures
    // the cost per call.
    return qarca_archiveSave_byValue_qstd_vectord(&archive.handle, &d.vector.handle);
}

void msgpackWrite(const Doubles& d, msgpack_sbuffer& sb) {
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    // The array header announces the count, and exactly that many values must follow. A double
    // takes 9 bytes, one for its type and 8 for its value.
    msgpack_pack_array(&pk, d.size());
    for (double value : d.values) msgpack_pack_double(&pk, value);
}

size_t cborWrite(const Doubles& d, unsigned char* out, size_t size) {
    // The header goes first and its length becomes the starting offset. A buffer of 9 bytes per
    // double plus 9 for the header is enough.
    size_t n = cbor_encode_array_start(d.size(), out, size);
    for (double value : d.values) n += cbor_encode_double(value, out + n, size - n);
    return n;
}

void cerealWrite(const Doubles& d, GrowingOutput& buffer) {
    std::ostream stream(&buffer);
    cereal::BinaryOutputArchive archive(stream);
    // cereal writes the element count and then the doubles as one block, so there is no call per
    // value.
    archive(d.values);
}

// ---- readers, into the caller's vector ---------------------------------------------

bool msgpackRead(const msgpack_sbuffer& sb, msgpack_unpacked& result, std::vector<double>& out) {
    return msgpackDoubles(sb.data, sb.size, result, out);
}

// Carries the destination and the position between callbacks. typed turns false when more doubles
// arrive than the array announced.
struct CborReader {
    std::vector<double>* out = nullptr;
    size_t at = 0;
    bool typed = true;
};

cbor_callbacks cborCallbacks() {
    cbor_callbacks c = cbor_empty_callbacks;
    c.array_start = [](void* s, size_t n) {
        auto* r = static_cast<CborReader*>(s);
        // Sized from the count in the input. On a vector kept from an earlier pass of the same
        // length this neither allocates nor fills.
        r->out->resize(n);
        r->at = 0;
    };
    c.float8 = [](void* s, double v) {
        auto* r = static_cast<CborReader*>(s);
        // The bound is tested before storing: after an array header of 3, a fourth double is
        // dropped and marks the input as wrong.
        if (r->at < r->out->size()) (*r->out)[r->at++] = v; else r->typed = false;
    };
    return c;
}

bool cborRead(const std::vector<unsigned char>& bytes, std::vector<double>& out) {
    static const cbor_callbacks callbacks = cborCallbacks();
    CborReader reader{&out};
    size_t offset = 0;
    // Runs until the bytes are used up, since the array header is an item of its own and makes one
    // more decode than there are doubles.
    while (offset < bytes.size()) {
        const cbor_decoder_result got =
            cbor_stream_decode(bytes.data() + offset, bytes.size() - offset, &callbacks, &reader);
        if (got.status != CBOR_DECODER_FINISHED) return false;
        offset += got.read;
    }
    // typed catches too many values, and the position catches too few, where the resize would
    // otherwise leave old or zero entries at the end.
    return reader.typed && reader.at == out.size();
}

bool cerealRead(const char* data, size_t size, std::vector<double>& out) {
    MemoryInput input(data, size);
    std::istream stream(&input);
    cereal::BinaryInputArchive archive(stream);
    // cereal resizes the vector from the stored count and throws if the data runs out; atEnd then
    // makes sure nothing is left over.
    archive(out);
    return input.atEnd();
}

bool handRead(const std::vector<uint8_t>& archive, std::vector<double>& out) {
    const uint8_t* at = archive.data() + 4;
    const uint8_t* end = archive.data() + archive.size();
    // Asks for at least 4 bytes after the header, so that the count can be read on the next line.
    if (!headerFits(at, end, 67, 4)) return false;
    const int32_t n = get<int32_t>(at + 8);
    // The negative test comes first because the cast would turn such a count into a huge one. The
    // product is taken in 64 bits: a count of 536,870,912 times 8 is 2^32, which would wrap to 0
    // in 32 bits and pass. For a million doubles both sides are 8,000,012.
    if (n < 0 || static_cast<uint64_t>(n) * 8 + 12 > get<uint32_t>(at + 4)) return false;
    out.resize(static_cast<size_t>(n));
    std::memcpy(out.data(), at + 12, 8 * static_cast<size_t>(n));
    return true;
}

// flatbuffers: the builder kept and cleared between writes, as its
// documentation advises; the reader copies the vector out.
struct FlatbuffersDoubles {
    flatbuffers::FlatBufferBuilder builder;
    flatbuffers::span<const uint8_t> write(const Doubles& d) {
        // Empties the builder but keeps its memory, so later writes need no new allocation.
        builder.Clear();
        builder.Finish(fb::CreateDoubles(builder, builder.CreateVector(d.values)));
        // The span points into the builder, so it is good only until the next write or the end of
        // the builder.
        return flatbuffers::span<const uint8_t>(builder.GetBufferPointer(), builder.GetSize());
    }
};

bool flatbuffersRead(const std::vector<uint8_t>& bytes, bool verify, std::vector<double>& out) {
    if (verify) {
        // Must come before GetRoot, which follows the offsets in the buffer without checking them.
        // The null argument means no file identifier is expected.
        flatbuffers::Verifier verifier(bytes.data(), bytes.size());
        if (!verifier.VerifyBuffer<fb::Doubles>(nullptr)) return false;
    }
    const flatbuffers::Vector<double>* values = flatbuffers::GetRoot<fb::Doubles>(bytes.data())->values();
    // An absent field comes back as a null pointer, not as an empty vector.
    if (values == nullptr) return false;
    out.resize(values->size());
    std::memcpy(out.data(), values->data(), 8 * out.size());
    return true;
}

// Cap'n Proto: a new message per write, its first segment of the message's
// size (one segment, as its documentation advises when the size is known),
// the list set from the caller's array; the reader checks its pointers as it
// follows them.
constexpr unsigned kCapnpWords = kDoubles + 8;

// Returns the number of segments, so the check can insist on one; more would mean that kCapnpWords
// was too small for the data.
size_t capnpWrite(const Doubles& d, capnp::MallocMessageBuilder& message) {
    message.initRoot<cp::Doubles>().setValues(kj::arrayPtr(d.values.data(), d.size()));
    return message.getSegmentsForOutput().size();
}

bool capnpRead(const kj::Array<capnp::word>& words, std::vector<double>& out) {
    // Reads in place from the words, which must outlive the reader; the loop then copies the
    // doubles out one by one.
    capnp::FlatArrayMessageReader reader(words.asPtr());
    const auto values = reader.getRoot<cp::Doubles>().getValues();
    out.resize(values.size());
    for (unsigned i = 0; i < values.size(); ++i) out[i] = values[i];
    // Malformed input is reported by an exception, so reaching this line is the success.
    return true;
}

std::vector<unsigned char> cborBytes(const Doubles& d) {
    std::vector<unsigned char> bytes(9 * d.size() + 9);
    bytes.resize(cborWrite(d, bytes.data(), bytes.size()));
    return bytes;
}

// Growth runs stay warm: they show how the cost per value changes with size.
void addDizarevWrite(const std::string& workload, int64_t n, bool startCold) {
    // One item, because the vector is a single element, and 8 bytes per double: the header and the
    // magic are left out of the rate.
    add(workload, kDizarev, {1, 8 * n},
        [n] {
            const Doubles& d = doublesOf(n);
            Archive archive;
            // A save that reports success must also give exactly the bytes of the hand-written
            // encoder.
            return dizarevWrite(d, archive) >= 0 && archive.bytes() == d.archive;
        },
        [n, startCold](benchmark::State& state) {
            const Doubles& d = doublesOf(n);
            for (auto _ : state) {
                if (startCold) cold(state);
                // A new archive per iteration, so the timing includes obtaining and releasing its
                // buffer.
                Archive archive;
                keep(dizarevWrite(d, archive));
            }
        });
}

[[maybe_unused]] const bool registered = [] {
    // The same work for all participants of W3 and W4: the 8,000,000 bytes of doubles, whatever
    // their formats add around them.
    const Work work{1, 8 * kDoubles};
    addDizarevWrite("W3", kDoubles, true);
    add("W3", kMsgpack, work,
        [] {
            MsgpackInput input;
            msgpackWrite(doublesOf(kDoubles), input.bytes.sb);
            std::vector<double> out;
            return msgpackRead(input.bytes.sb, input.result.result, out) && out == doublesOf(kDoubles).values;
        },
        [](benchmark::State& state) {
            const Doubles& d = doublesOf(kDoubles);
            for (auto _ : state) {
                cold(state);
                MsgpackBytes bytes;
                msgpackWrite(d, bytes.sb);
                keep(bytes.sb.size);
            }
        });
    add("W3", kCbor, work,
        [] {
            std::vector<double> out;
            return cborRead(cborBytes(doublesOf(kDoubles)), out) && out == doublesOf(kDoubles).values;
        },
        [](benchmark::State& state) {
            const Doubles& d = doublesOf(kDoubles);
            for (auto _ : state) {
                cold(state);
                const size_t size = 9 * d.size() + 9;
                // Left uninitialized, so the encoder is the first to write these pages and no zero
                // fill is added to its time.
                std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
                keep(cborWrite(d, out.get(), size));
            }
        });
    add("W3", kCereal, work,
        [] {
            GrowingOutput buffer;
            cerealWrite(doublesOf(kDoubles), buffer);
            std::vector<double> out;
            return cerealRead(buffer.data(), buffer.size(), out) && out == doublesOf(kDoubles).values;
        },
        [](benchmark::State& state) {
            const Doubles& d = doublesOf(kDoubles);
            for (auto _ : state) {
                cold(state);
                GrowingOutput buffer;
                cerealWrite(d, buffer);
                keep(buffer.size());
            }
        });
    add("W3", kHandWritten, work,
        [] {
            const Doubles& d = doublesOf(kDoubles);
            std::vector<uint8_t> out(d.archive.size());
            d.handWrite(out.data());
            return out == d.archive;
        },
        [](benchmark::State& state) {
            const Doubles& d = doublesOf(kDoubles);
            for (auto _ : state) {
                cold(state);
                // Fresh and uninitialized on each pass, matching the archive dizarev allocates per
                // write; the memcpy entry below keeps its buffer instead.
                std::unique_ptr<uint8_t[]> out(new uint8_t[d.archive.size()]);
                keep(d.handWrite(out.get()));
            }
        });

    add("W3", kFlatbuffers, work,
        [] {
            FlatbuffersDoubles writer;
            const auto bytes = writer.write(doublesOf(kDoubles));
            std::vector<double> out;
            // The bytes are copied out of the writer into a vector for the reader, and the check
            // verifies them even though this entry times only the writing.
            return flatbuffersRead({bytes.begin(), bytes.end()}, true, out) && out == doublesOf(kDoubles).values;
        },
        [](benchmark::State& state) {
            const Doubles& d = doublesOf(kDoubles);
            // Outside the loop on purpose: after the first write the builder reuses its memory, so
            // later iterations do not pay for allocation.
            FlatbuffersDoubles writer;
            for (auto _ : state) {
                cold(state);
                keep(writer.write(d).size());
            }
        });
    add("W3", kCapnp, work,
        [] {
            capnp::MallocMessageBuilder message(kCapnpWords);
            // Fails the check if the message spilled into a second segment, which would make the
            // timed write allocate again.
            if (capnpWrite(doublesOf(kDoubles), message) != 1) return false;
            std::vector<double> out;
            return capnpRead(capnp::messageToFlatArray(message), out) && out == doublesOf(kDoubles).values;
        },
        [](benchmark::State& state) {
            const Doubles& d = doublesOf(kDoubles);
            for (auto _ : state) {
                cold(state);
                capnp::MallocMessageBuilder message(kCapnpWords);
                keep(capnpWrite(d, message));
            }
        });

    // The same bytes copied into a kept buffer, from where dizarev reads
    // them: the caller's vector (W3), the archive's payload (W4).
    const auto addCopy = [work](const char* workload, const void* (*from)(const Doubles&)) {
        // from is a plain function pointer, so the lambdas below capture a copy of it and hold
        // nothing that ends with this call.
        add(workload, kMemcpy, work,
            [from] {
                const Doubles& d = doublesOf(kDoubles);
                std::vector<double> out(d.size());
                std::memcpy(out.data(), from(d), 8 * d.size());
                return out == d.values;
            },
            [from](benchmark::State& state) {
                const Doubles& d = doublesOf(kDoubles);
                std::vector<double> out(d.size());
                for (auto _ : state) {
                    cold(state);
                    std::memcpy(out.data(), from(d), 8 * d.size());
                    keep(out.data());
                }
            });
    };
    addCopy("W3", [](const Doubles& d) -> const void* { return d.vector.handle.data; });
    // 16 skips the magic, the header and the count, so the copy starts at the first double.
    addCopy("W4", [](const Doubles& d) -> const void* { return d.archive.data() + 16; });

    // W4: each reader's input is made once; its check reads it into a fresh
    // vector and compares, its timed body reads into a kept one.
    const auto addRead = [work](const std::string& who, auto prepare, auto read) {
        add("W4", who, work,
            [=] {
                auto input = prepare();
                // The comparison is made in the check alone; the timed body leaves it out, so its
                // cost does not reach the figures.
                return read(*input) && input->holds();
            },
            [=](benchmark::State& state) {
                // The input owns the destination vector, so it is allocated by the first pass and
                // reused by later ones.
                auto input = prepare();
                for (auto _ : state) {
                    cold(state);
                    keep(read(*input));
                }
            });
    };
    // dizarev's reader: the archive's bytes and the caller's vector, and
    // whether to verify the bytes first.
    struct DizarevInput {
        // Bound when the object is made, so the data exists before the timed loop and is not
        // looked up again in it.
        const Doubles& d = doublesOf(kDoubles);
        VectorD out;
        bool verify = false;
        // Asks the library's vector to compare itself with the source doubles, since its contents
        // are not in a std::vector.
        bool holds() { return out.holds(d.values.data(), d.size()); }
    };
    const auto dizarevRead = [](DizarevInput& in) {
        int32_t bad = -1;
        if (in.verify &&
            qarca_archiveLoad_verifyBuffer(in.d.archive.data(), static_cast<int32_t>(in.d.archive.size()), &bad) != 0)
            return false;
        // A new view per read, so each pass starts at the front of the same archive.
        qarca_archiveLoad view = viewOver(in.d.archive);
        return qarca_archiveLoad_byValue_qstd_vectord(&view, &in.out.handle) >= 0 &&
               in.out.size() == static_cast<int32_t>(in.d.size());
    };
    addRead(kDizarev, [] { return std::make_unique<DizarevInput>(); }, dizarevRead);
    addRead(kDizarevVerified, [] {
        auto in = std::make_unique<DizarevInput>();
        // The flag is the one difference between the two dizarev entries; they share dizarevRead,
        // so the gap between them is the cost of verifying.
        in->verify = true;
        return in;
    }, dizarevRead);
    // The peers' inputs, each with the caller's vector beside it.
    struct MsgpackDoubles {
        MsgpackInput input;
        // Kept beside the input, so repeated reads fill the same memory, as in dizarev's case.
        std::vector<double> out;
        bool holds() const { return out == doublesOf(kDoubles).values; }
    };
    addRead(kMsgpack,
            [] {
                auto in = std::make_unique<MsgpackDoubles>();
                msgpackWrite(doublesOf(kDoubles), in->input.bytes.sb);
                return in;
            },
            [](MsgpackDoubles& in) {
                // Testing the length is a constant cost and rejects a short read in the timed body
                // too; the values are compared by holds in the check.
                return msgpackRead(in.input.bytes.sb, in.input.result.result, in.out) && in.out.size() == kDoubles;
            });
    // Serves the readers whose input is a plain run of bytes, cbor and cereal, and gives the
    // hand-written reader its output vector.
    struct Bytes {
        std::vector<unsigned char> bytes;
        std::vector<double> out;
        bool holds() const { return out == doublesOf(kDoubles).values; }
    };
    addRead(kCbor, [] { return std::make_unique<Bytes>(Bytes{cborBytes(doublesOf(kDoubles)), {}}); },
            [](Bytes& in) { return cborRead(in.bytes, in.out) && in.out.size() == kDoubles; });
    addRead(kCereal,
            [] {
                GrowingOutput buffer;
                cerealWrite(doublesOf(kDoubles), buffer);
                const auto* first = reinterpret_cast<const unsigned char*>(buffer.data());
                // Copies the encoded bytes, because the buffer is a local and ends with this
                // lambda.
                return std::make_unique<Bytes>(Bytes{{first, first + buffer.size()}, {}});
            },
            [](Bytes& in) {
                return cerealRead(reinterpret_cast<const char*>(in.bytes.data()), in.bytes.size(), in.out) &&
                       in.out.size() == kDoubles;
            });
    struct FlatbuffersInput {
        std::vector<uint8_t> bytes;
        bool verify = false;
        std::vector<double> out;
        bool holds() const { return out == doublesOf(kDoubles).values; }
    };
    for (const bool verify : {false, true}) {
        // One loop registers both entries, so the unverified and the verified read share the same
        // data and code and differ only in the flag.
        addRead(verify ? kFlatbuffersVerified : kFlatbuffers,
                [verify] {
                    FlatbuffersDoubles writer;
                    const auto bytes = writer.write(doublesOf(kDoubles));
                    // The span refers to memory of the local writer, so the bytes are copied into
                    // the input before the writer goes away.
                    return std::make_unique<FlatbuffersInput>(
                        FlatbuffersInput{{bytes.begin(), bytes.end()}, verify, {}});
                },
                [](FlatbuffersInput& in) { return flatbuffersRead(in.bytes, in.verify, in.out); });
    }
    struct CapnpInput {
        kj::Array<capnp::word> words;
        std::vector<double> out;
        bool holds() const { return out == doublesOf(kDoubles).values; }
    };
    addRead(kCapnp,
            [] {
                capnp::MallocMessageBuilder message(kCapnpWords);
                capnpWrite(doublesOf(kDoubles), message);
                // messageToFlatArray makes its own copy of the message, so the builder can be
                // dropped here.
                return std::make_unique<CapnpInput>(CapnpInput{capnp::messageToFlatArray(message), {}});
            },
            [](CapnpInput& in) { return capnpRead(in.words, in.out); });
    // The bytes member stays empty: the archive is taken from doublesOf, and only the output
    // vector is used.
    addRead(kHandWritten, [] { return std::make_unique<Bytes>(); },
            [](Bytes& in) { return handRead(doublesOf(kDoubles).archive, in.out) && in.out.size() == kDoubles; });

    // Growth, with the hand-written encoder beside it: both take a fresh
    // buffer per write, so the cost of new pages shows in both alike.
    for (int64_t bytes = 1000; bytes <= 100000000; bytes *= 10) {
        const std::string workload = "W3 growth " + std::to_string(bytes);
        // 1,000 bytes are 125 doubles and 100,000,000 are 12,500,000. Each size divides by 8
        // without a remainder, so the work registered here equals the byte count of the entry
        // beside it.
        addDizarevWrite(workload, bytes / 8, false);
        add(workload, kHandWritten, {1, bytes},
            [n = bytes / 8] {
                const Doubles& d = doublesOf(n);
                std::vector<uint8_t> out(d.archive.size());
                // The returned end shows that the encoder filled the buffer exactly, and the
                // comparison shows that it filled it with the right bytes.
                return d.handWrite(out.data()) == out.data() + out.size() && out == d.archive;
            },
            [n = bytes / 8](benchmark::State& state) {
                const Doubles& d = doublesOf(n);
                for (auto _ : state) {
                    std::unique_ptr<uint8_t[]> out(new uint8_t[d.archive.size()]);
                    keep(d.handWrite(out.get()));
                }
            });
    }

    addNote("W3 peak bytes held while writing, per archive byte", [] {
        // Fetched before counting starts; otherwise the source doubles and the reference archive
        // could count towards the peak.
        const Doubles& d = doublesOf(kDoubles);
        heap::start();
        {
            Archive archive;
            // The archive is destroyed at the end of this block, but the peak was reached while it
            // was still held, so stopping afterwards loses nothing.
            dizarevWrite(d, archive);
        }
        const heap::Figures f = heap::stop();
        // A result of 1.0 means one buffer of exactly the archive's size; 2.0 would mean that
        // twice as much was held at some moment.
        return std::to_string(static_cast<double>(f.peakBytes) / static_cast<double>(d.archive.size())) + " (" +
               std::to_string(f.peakBytes) + " bytes for an archive of " + std::to_string(d.archive.size()) + ")";
    });
    return true;
}();

}  // namespace
}  // namespace bench
