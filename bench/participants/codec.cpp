// The inline codec of the format (dizarev/codec.hpp), used as a C++ face
// built on it would use it: whole elements written straight at a pointer
// into storage of the archive's size, and a reader whose takes check each
// element's room, tag and length against the end as they read it. What the
// C++ face can reach. No file access: not in W6.
#include "dizarev/codec.hpp"

#include <memory>
#include <string>

#include "workloads.hpp"

namespace bench {
namespace {

namespace codec = ::dizarev::codec;

// A new buffer of the archive's size per write, as the hand-written writers take.
using Writer = uint8_t* (*)(uint8_t*);
void addWrite(const char* workload, Work work, Writer write, const std::vector<uint8_t>& (*expected)()) {
    add(workload, kCodec, work,
        [write, expected] {
            std::vector<uint8_t> out(expected().size());
            return write(out.data()) == out.data() + out.size() && out == expected();
        },
        [write, expected] {
            return [write, size = expected().size()] {
                std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
                keep(write(out.get()));
            };
        });
}

// ---- W1, W2 -------------------------------------------------------------------------

uint8_t* writeValues(uint8_t* out) {
    out = codec::putMagic(out);
    for (uint32_t value : valuesOf(kValues).values) out = codec::putElement<codec::UInt32Element>(out, value);
    return out;
}

bool readValues(const Values& v, Readback& r) {
    codec::Reader reader;
    if (codec::openArchive(v.archive.data(), v.archive.size(), reader) != 0) return false;
    for (uint32_t& value : r.out)
        if (reader.take<codec::UInt32Element>(value) != 0) return false;
    return true;
}

// ---- W3, W4 -------------------------------------------------------------------------

uint8_t* writeDoubles(uint8_t* out) {
    const Doubles& d = doublesOf(kDoubles);
    return codec::putVector<codec::VectorDElement>(codec::putMagic(out), d.values.data(), static_cast<int32_t>(d.size()));
}

struct DoublesInput {
    std::vector<double> out;
    bool holds() const { return out == doublesOf(kDoubles).values; }
};

bool readDoubles(DoublesInput& in) {
    const std::vector<uint8_t>& bytes = doublesOf(kDoubles).archive;
    codec::Reader reader;
    codec::VectorRef<codec::VectorDElement> values;
    if (codec::openArchive(bytes.data(), bytes.size(), reader) != 0 || reader.take(values) != 0) return false;
    in.out.resize(static_cast<size_t>(values.count));
    values.copyTo(in.out.data());
    return in.out.size() == kDoubles;
}

// ---- W5 -----------------------------------------------------------------------------

uint8_t* writeObjects(uint8_t* out) {
    out = codec::putMagic(out);
    for (const Object& o : objects()) {
        out = codec::putElement<codec::Rect32Element>(out, o.rect);
        out = codec::putElement<codec::PairDElement>(out, o.pair);
        out = codec::putElement<codec::BoolElement>(out, o.flag);
        out = codec::putVector<codec::Vector32sElement>(out, o.ints, Object::kInts);
    }
    return out;
}

// The vector into a std::vector kept across objects.
struct ObjectRead {
    ReadObject o;
    template <class Each>
    int64_t operator()(Each each) {
        const std::vector<uint8_t>& bytes = objectArchive();
        codec::Reader reader;
        if (codec::openArchive(bytes.data(), bytes.size(), reader) != 0) return kObjects;
        for (int64_t i = 0; i < kObjects; ++i) {
            codec::VectorRef<codec::Vector32sElement> ints;
            if (reader.take<codec::Rect32Element>(o.rect) != 0 || reader.take<codec::PairDElement>(o.pair) != 0 ||
                reader.take<codec::BoolElement>(o.flag) != 0 || reader.take(ints) != 0)
                return kObjects - i;
            o.ints.resize(static_cast<size_t>(ints.count));
            ints.copyTo(o.ints.data());
            each(o);
        }
        return 0;
    }
};

const std::vector<uint8_t>& valueArchive() { return valuesOf(kValues).archive; }
const std::vector<uint8_t>& doubleArchive() { return doublesOf(kDoubles).archive; }

[[maybe_unused]] const bool registered = [] {
    addWrite("W1", kW1Work, writeValues, valueArchive);
    addW2(kCodec, [](const Values&) { return std::make_unique<int>(0); },
          [](const Values& v, int, Readback& r) { return readValues(v, r); });
    addWrite("W3", kW3Work, writeDoubles, doubleArchive);
    addW4(kCodec, [] { return std::make_unique<DoublesInput>(); }, readDoubles);
    addWrite("W5 write", kW5Work, writeObjects, objectArchive);
    addW5Read(kCodec, [] { return std::make_unique<ObjectRead>(); });
    return true;
}();

}  // namespace
}  // namespace bench
