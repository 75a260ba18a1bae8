// The inline codec (dizarev/codec.hpp) beside our format written and read by
// hand, on the suite's W1, W2 and W5 values: what a C++ interface built on
// the codec can reach. As in the suite, each iteration starts with cold
// caches and is timed in real time; the codec's bytes are checked once
// against the hand-written ones.
//   dizarev_codec_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data.hpp"
#include "dizarev/codec.hpp"
#include "suite.hpp"

namespace {

namespace codec = ::dizarev::codec;
using bench::cold;
using bench::Object;

void require(bool sound, const char* what) {
    if (sound) return;
    std::fprintf(stderr, "codec_bench: %s\n", what);
    std::exit(1);
}

// ---- by hand: the suite's limit of our format -------------------------------

uint8_t* handHeader(uint8_t* out, uint32_t tag, uint32_t length) {
    tag |= 0x80000000u;
    std::memcpy(out, &tag, 4);
    std::memcpy(out + 4, &length, 4);
    return out + 8;
}
template <class T>
uint8_t* handPut(uint8_t* out, const T& value) {
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}
template <class T>
T handGet(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
bool handFits(const uint8_t* at, const uint8_t* end, uint32_t tag, uint32_t payload) {
    if (static_cast<size_t>(end - at) < 8 + payload) return false;
    const auto length = handGet<uint32_t>(at + 4);
    return (handGet<uint32_t>(at) & 0xFFFFu) == tag && length >= 8 + payload && length <= static_cast<size_t>(end - at);
}

// A workload's archive of size bytes: written by hand, and by the codec to
// the same bytes.
using Writer = uint8_t* (*)(uint8_t*);
std::vector<uint8_t> archiveOf(size_t size, Writer hand, Writer mine) {
    std::vector<uint8_t> bytes(size);
    require(hand(bytes.data()) == bytes.data() + bytes.size(), "the hand-written archive's size");
    std::vector<uint8_t> written(size);
    require(mine(written.data()) == written.data() + written.size() && written == bytes, "the codec's bytes");
    return bytes;
}

// One archive of size bytes and items values written into new storage per
// iteration, as the suite's hand-written writers do.
void timeWrite(benchmark::State& state, size_t size, int64_t items, Writer write) {
    for (auto _ : state) {
        cold(state);
        std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
        benchmark::DoNotOptimize(write(out.get()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * items);
}

// ---- W1 / W2: a million q_UInt32 elements ------------------------------------

constexpr int64_t kValues = 1000000;

const std::vector<uint32_t>& values() {
    static const std::vector<uint32_t> made = bench::makeUInt32s(kValues);
    return made;
}

size_t w1Size() { return codec::kMagicSize + codec::kElementSize<codec::UInt32Element> * values().size(); }

uint8_t* codecW1(uint8_t* out) {
    out = codec::putMagic(out);
    for (uint32_t value : values()) out = codec::putElement<codec::UInt32Element>(out, value);
    return out;
}
uint8_t* handW1(uint8_t* out) {
    out = codec::putMagic(out);
    for (uint32_t value : values()) out = handPut(handHeader(out, 6, 12), value);
    return out;
}

const std::vector<uint8_t>& w1Bytes() {
    static const std::vector<uint8_t> made = archiveOf(w1Size(), handW1, codecW1);
    return made;
}

template <Writer Write>
void writeW1(benchmark::State& state) {
    w1Bytes();
    timeWrite(state, w1Size(), kValues, Write);
}

int64_t codecW2(std::vector<uint32_t>& out) {
    const std::vector<uint8_t>& bytes = w1Bytes();
    codec::Reader reader;
    if (codec::openArchive(bytes.data(), bytes.size(), reader) != 0) return -1;
    for (uint32_t& value : out)
        if (reader.take<codec::UInt32Element>(value) != 0) return -1;
    return 0;
}
int64_t handW2(std::vector<uint32_t>& out) {
    const std::vector<uint8_t>& bytes = w1Bytes();
    const uint8_t* at = bytes.data() + 4;
    const uint8_t* end = bytes.data() + bytes.size();
    for (uint32_t& value : out) {
        if (!handFits(at, end, 6, 4)) return -1;
        value = handGet<uint32_t>(at + 8);
        at += handGet<uint32_t>(at + 4);
    }
    return 0;
}

template <int64_t (*Read)(std::vector<uint32_t>&)>
void readW2(benchmark::State& state) {
    std::vector<uint32_t> out(kValues);
    require(Read(out) == 0 && out == values(), "W2 reads back");
    for (auto _ : state) {
        cold(state);
        benchmark::DoNotOptimize(Read(out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

// ---- W5: 100000 objects of a rect32, a pairD, a bool and 16 int32 -----------

constexpr int64_t kObjects = 100000;
constexpr int32_t kInts = Object::kInts;
struct ReadObject {
    qstd_rect32 rect{};
    qstd_pairD pair{};
    q_Bool flag = 0;
    std::vector<int32_t> ints;
};

constexpr size_t kObjectBytes = codec::kElementSize<codec::Rect32Element> + codec::kElementSize<codec::PairDElement> +
                                codec::kElementSize<codec::BoolElement> +
                                static_cast<size_t>(codec::elementSize<codec::Vector32sElement>(kInts));
static_assert(kObjectBytes == 24 + 24 + 9 + 12 + 4 * kInts);

const std::vector<Object>& objects() {
    static const std::vector<Object> made = bench::makeObjects(kObjects);
    return made;
}

uint8_t* codecW5(uint8_t* out) {
    out = codec::putMagic(out);
    for (const Object& o : objects()) {
        out = codec::putElement<codec::Rect32Element>(out, o.rect);
        out = codec::putElement<codec::PairDElement>(out, o.pair);
        out = codec::putElement<codec::BoolElement>(out, o.flag);
        out = codec::putVector<codec::Vector32sElement>(out, o.ints, kInts);
    }
    return out;
}
uint8_t* handW5(uint8_t* out) {
    out = codec::putMagic(out);
    for (const Object& o : objects()) {
        out = handPut(handHeader(out, 33, 24), o.rect);
        out = handPut(handHeader(out, 37, 24), o.pair);
        out = handHeader(out, 9, 9);
        *out++ = o.flag != 0 ? 1 : 0;
        out = handPut(handHeader(out, 66, 12 + 4 * kInts), kInts);
        std::memcpy(out, o.ints, sizeof o.ints);
        out += sizeof o.ints;
    }
    return out;
}

size_t w5Size() { return codec::kMagicSize + kObjectBytes * kObjects; }

const std::vector<uint8_t>& w5Bytes() {
    static const std::vector<uint8_t> made = archiveOf(w5Size(), handW5, codecW5);
    return made;
}

template <Writer Write>
void writeW5(benchmark::State& state) {
    w5Bytes();
    timeWrite(state, w5Size(), kObjects, Write);
}

// Each element checked against the end as it is read; the vector into a
// std::vector kept across objects.
int64_t codecW5Read(ReadObject& o, int64_t& sum) {
    const std::vector<uint8_t>& bytes = w5Bytes();
    codec::Reader reader;
    if (codec::openArchive(bytes.data(), bytes.size(), reader) != 0) return -1;
    for (int64_t i = 0; i < kObjects; ++i) {
        codec::VectorRef<codec::Vector32sElement> ints;
        if (reader.take<codec::Rect32Element>(o.rect) != 0 || reader.take<codec::PairDElement>(o.pair) != 0 ||
            reader.take<codec::BoolElement>(o.flag) != 0 || reader.take(ints) != 0)
            return -1;
        o.ints.resize(static_cast<size_t>(ints.count));
        ints.copyTo(o.ints.data());
        sum += o.rect.left + o.flag + o.ints[0];
    }
    return 0;
}
int64_t handW5Read(ReadObject& o, int64_t& sum) {
    const std::vector<uint8_t>& bytes = w5Bytes();
    const uint8_t* at = bytes.data() + 4;
    const uint8_t* end = bytes.data() + bytes.size();
    for (int64_t i = 0; i < kObjects; ++i) {
        if (!handFits(at, end, 33, 16)) return -1;
        o.rect = handGet<qstd_rect32>(at + 8);
        at += handGet<uint32_t>(at + 4);
        if (!handFits(at, end, 37, 16)) return -1;
        o.pair = handGet<qstd_pairD>(at + 8);
        at += handGet<uint32_t>(at + 4);
        if (!handFits(at, end, 9, 1)) return -1;
        o.flag = at[8] != 0 ? 1 : 0;
        at += handGet<uint32_t>(at + 4);
        if (!handFits(at, end, 66, 4)) return -1;
        const auto count = handGet<int32_t>(at + 8);
        const auto length = handGet<uint32_t>(at + 4);
        if (count < 0 || static_cast<uint32_t>(count) > (length - 12) / 4) return -1;
        o.ints.resize(static_cast<size_t>(count));
        std::memcpy(o.ints.data(), at + 12, static_cast<size_t>(count) * 4);
        at += length;
        sum += o.rect.left + o.flag + o.ints[0];
    }
    return 0;
}

template <int64_t (*Read)(ReadObject&, int64_t&)>
void readW5(benchmark::State& state) {
    ReadObject o;
    int64_t sum = 0;
    int64_t handSum = 0;
    require(Read(o, sum) == 0 && handW5Read(o, handSum) == 0 && sum == handSum, "W5 reads back");
    for (auto _ : state) {
        cold(state);
        benchmark::DoNotOptimize(Read(o, sum));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(writeW1<codecW1>)->Name("W1 write/codec")->UseRealTime();
BENCHMARK(writeW1<handW1>)->Name("W1 write/hand-written")->UseRealTime();
BENCHMARK(readW2<codecW2>)->Name("W2 read checked/codec")->UseRealTime();
BENCHMARK(readW2<handW2>)->Name("W2 read checked/hand-written")->UseRealTime();
BENCHMARK(writeW5<codecW5>)->Name("W5 write/codec")->UseRealTime();
BENCHMARK(writeW5<handW5>)->Name("W5 write/hand-written")->UseRealTime();
BENCHMARK(readW5<codecW5Read>)->Name("W5 read checked/codec")->UseRealTime();
BENCHMARK(readW5<handW5Read>)->Name("W5 read checked/hand-written")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
