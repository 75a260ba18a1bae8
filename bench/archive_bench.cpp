// The hot paths against peers: writing and reading many small records
// (uint32, double, bool, int16), and one large vector of doubles. Each peer
// writes into fresh storage per iteration and reads every value back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dizarev.h"

#ifdef HAVE_MSGPACK
#include <msgpack.h>
#endif
#ifdef HAVE_CBOR
#include <cbor.h>
#endif

namespace {

// Each record is written as four separate values, so one pass handles 4000 of them, while the item
// rates of the record benchmarks count 1000 records.
constexpr int kRecords = 1000;
constexpr int kDoubles = 10000;

struct Record {
    uint32_t id;
    double value;
    // Holds 0 or 1 as an int32_t, because the q_Bool save and load calls are given the address of
    // this field directly.
    int32_t flag;
    int16_t delta;
};

std::vector<Record> makeRecords() {
    std::vector<Record> r(kRecords);
    // The id is computed in unsigned arithmetic and wraps modulo 2^32, so record 2 gets 1013904226
    // and the ids spread over the 32-bit range. The delta runs from -500 to 499, which gives the
    // formats both signs to encode.
    for (int i = 0; i < kRecords; ++i)
        r[i] = {static_cast<uint32_t>(i * 2654435761u), i * 0.37, i & 1, static_cast<int16_t>(i - 500)};
    return r;
}

std::vector<double> makeDoubles() {
    std::vector<double> d(kDoubles);
    for (int i = 0; i < kDoubles; ++i) d[i] = i * 1.0001;
    return d;
}

// Both data sets are built during static initialisation, so no benchmark times their creation, and
// the writers of every format take the same constant values.
const std::vector<Record> kRecordsData = makeRecords();
const std::vector<double> kDoublesData = makeDoubles();

// ---- dizarev ---------------------------------------------------------------

// Each record as four by-value elements.
void writeRecords(qarca_archiveObjectSave* b) {
    for (const Record& r : kRecordsData) {
        // The order id, value, flag, delta is the layout of the stream. BM_Dizarev_ReadRecords
        // loads in this same order, so a change here must be made there too.
        qarca_archiveObjectSave_byValue_q_UInt32(b, &r.id);
        qarca_archiveObjectSave_byValue_double(b, &r.value);
        qarca_archiveObjectSave_byValue_q_Bool(b, &r.flag);
        qarca_archiveObjectSave_byValue_q_Int16(b, &r.delta);
    }
}

// Encodes the records once, as input for the read and verify benchmarks, and returns a copy that
// no longer depends on the save buffer.
std::vector<uint8_t> dizarevRecords() {
    qarca_archiveObjectSave b;
    qarca_archiveObjectSave_construct(&b);
    writeRecords(&b);
    const uint8_t* first;
    const uint8_t* last;
    qstd_vector8_getBeginEndConst(&b.bytes, &first, &last);
    // The copy must come before the destruct, since first and last point into storage that belongs
    // to b.
    std::vector<uint8_t> out(first, last);
    qarca_archiveObjectSave_destruct(&b);
    return out;
}

void BM_Dizarev_WriteRecords(benchmark::State& state) {
    for (auto _ : state) {
        // Constructing and destructing inside the loop makes each iteration start from an empty
        // buffer, so the cost of growing it is part of the figure.
        qarca_archiveObjectSave b;
        qarca_archiveObjectSave_construct(&b);
        writeRecords(&b);
        benchmark::DoNotOptimize(b.bytes.size);
        qarca_archiveObjectSave_destruct(&b);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Dizarev_WriteRecords);

void BM_Dizarev_ReadRecords(benchmark::State& state) {
    const std::vector<uint8_t> bytes = dizarevRecords();
    for (auto _ : state) {
        // A new view at the start of the bytes rewinds the input for each iteration. The bytes
        // themselves are encoded once, outside the timed loop.
        qarca_archiveObjectLoad view{bytes.data(), bytes.data()};
        Record r{};
        uint64_t sum = 0;
        for (int i = 0; i < kRecords; ++i) {
            qarca_archiveObjectLoad_byValue_q_UInt32(&view, &r.id);
            qarca_archiveObjectLoad_byValue_double(&view, &r.value);
            qarca_archiveObjectLoad_byValue_q_Bool(&view, &r.flag);
            qarca_archiveObjectLoad_byValue_q_Int16(&view, &r.delta);
            // A negative delta converts to uint64_t modulo 2^64, so adding -500 has the effect of
            // subtracting 500. The total has no meaning beyond making the loaded fields count as
            // used.
            sum += r.id + static_cast<uint64_t>(r.flag) + static_cast<uint64_t>(r.delta);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    // The encoded size is reported beside the speed. The msgpack and CBOR record readers set the
    // same counter, so the sizes can be compared.
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_Dizarev_ReadRecords);

// One element per archive save: the temporary buffer lives in the vector's
// inline store, so this measures the element path without the heap.
void BM_Dizarev_ArchiveByValueUInt32(benchmark::State& state) {
    qarca_archiveSave archive;
    qarca_archiveSave_construct(&archive);
    uint32_t v = 0;
    for (auto _ : state) {
        qarca_archiveSave_byValue_q_UInt32(&archive, &v);
        // The archive is replaced after 4096 elements so that it cannot grow with the iteration
        // count. The increment comes first, so the value 4095 is the last one in the first
        // archive. The replacement is timed, but its cost is spread over 4096 iterations.
        if (++v % 4096 == 0) {
            qarca_archiveSave_destruct(&archive);
            qarca_archiveSave_construct(&archive);
        }
    }
    qarca_archiveSave_destruct(&archive);
    // One iteration saves a single element here, so the item count has no kRecords factor.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dizarev_ArchiveByValueUInt32);

// The caller's vector of kDoubles doubles.
struct DoublesVector {
    qstd_vectord v;
    DoublesVector() {
        qstd_vectord_construct(&v, 0);
        // The resize comes before qstd_vectord_getBegin, so that p points at room for kDoubles
        // values when memcpy fills it.
        qstd_vectord_resize(&v, kDoubles);
        double* p;
        qstd_vectord_getBegin(&v, &p);
        std::memcpy(p, kDoublesData.data(), kDoubles * sizeof(double));
    }
    ~DoublesVector() { qstd_vectord_destruct(&v); }
};

void BM_Dizarev_WriteDoubles(benchmark::State& state) {
    const DoublesVector source;
    for (auto _ : state) {
        qarca_archiveObjectSave b;
        qarca_archiveObjectSave_construct(&b);
        // The whole vector goes in with one call, unlike the records, which need one call per
        // field.
        qarca_archiveObjectSave_byValue_qstd_vectord(&b, &source.v);
        benchmark::DoNotOptimize(b.bytes.size);
        qarca_archiveObjectSave_destruct(&b);
    }
    // Counts the payload alone, 10000 * 8 = 80000 bytes per iteration, and leaves out headers. The
    // peers use the same formula, so their rates compare even though their encodings differ in
    // size.
    state.SetBytesProcessed(state.iterations() * kDoubles * 8);
}
BENCHMARK(BM_Dizarev_WriteDoubles);

void BM_Dizarev_ReadDoubles(benchmark::State& state) {
    const DoublesVector source;
    qarca_archiveObjectSave b;
    qarca_archiveObjectSave_construct(&b);
    qarca_archiveObjectSave_byValue_qstd_vectord(&b, &source.v);
    const uint8_t* first;
    // The pointer is taken after the save, because writing may move the storage as it grows. It
    // stays good through the loop, where b is left alone until its destruct.
    qstd_vector8_getBeginConst(&b.bytes, &first);
    qstd_vectord out;
    // The output vector is kept across iterations, as the peers keep theirs, so constructing and
    // destructing it stays outside the timing.
    qstd_vectord_construct(&out, 0);
    for (auto _ : state) {
        qarca_archiveObjectLoad view{first, first};
        qarca_archiveObjectLoad_byValue_qstd_vectord(&view, &out);
        benchmark::DoNotOptimize(out.data);
    }
    qstd_vectord_destruct(&out);
    qarca_archiveObjectSave_destruct(&b);
    state.SetBytesProcessed(state.iterations() * kDoubles * 8);
}
BENCHMARK(BM_Dizarev_ReadDoubles);

// Times the verification pass by itself, with no values read out, over the same bytes that
// BM_Dizarev_ReadRecords loads.
void BM_Dizarev_VerifyRecords(benchmark::State& state) {
    const std::vector<uint8_t> bytes = dizarevRecords();
    for (auto _ : state) {
        int32_t bad = 0;
        benchmark::DoNotOptimize(
            qarca_archiveObjectLoad_verifyElements(bytes.data(), static_cast<int32_t>(bytes.size()), &bad));
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    // This byte rate counts the full encoded size, headers included, because the pass works on the
    // encoded elements. The rates for doubles count payload only.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Dizarev_VerifyRecords);

// ---- msgpack-c -------------------------------------------------------------

#ifdef HAVE_MSGPACK
void packRecords(msgpack_packer* pk) {
    // msgpack-c picks the shortest form for each integer, so the record size varies: id 0 takes 1
    // byte, and delta -500 takes 3.
    for (const Record& r : kRecordsData) {
        msgpack_pack_uint32(pk, r.id);
        msgpack_pack_double(pk, r.value);
        // MessagePack has two distinct one-byte codes for true and false, and the C API offers one
        // function for each, hence the branch.
        if (r.flag) msgpack_pack_true(pk); else msgpack_pack_false(pk);
        msgpack_pack_int16(pk, r.delta);
    }
}

void BM_Msgpack_WriteRecords(benchmark::State& state) {
    for (auto _ : state) {
        msgpack_sbuffer sb;
        // The buffer starts without storage in each iteration, so its growth is timed, as it is
        // for the dizarev writer. The packer only borrows sb and needs no cleanup of its own.
        msgpack_sbuffer_init(&sb);
        msgpack_packer pk;
        msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
        packRecords(&pk);
        benchmark::DoNotOptimize(sb.size);
        msgpack_sbuffer_destroy(&sb);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Msgpack_WriteRecords);

void BM_Msgpack_ReadRecords(benchmark::State& state) {
    msgpack_sbuffer sb;
    msgpack_sbuffer_init(&sb);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    packRecords(&pk);
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    for (auto _ : state) {
        // msgpack_unpack_next advances off past the object it has read, so resetting it to 0
        // restarts the stream. Four calls per record follow the order of packRecords.
        size_t off = 0;
        uint64_t sum = 0;
        for (int i = 0; i < kRecords; ++i) {
            msgpack_unpack_next(&result, sb.data, sb.size, &off);
            sum += result.data.via.u64;
            msgpack_unpack_next(&result, sb.data, sb.size, &off);
            // The double is kept alive separately, because the running sum is an integer.
            benchmark::DoNotOptimize(result.data.via.f64);
            msgpack_unpack_next(&result, sb.data, sb.size, &off);
            sum += result.data.via.boolean;
            msgpack_unpack_next(&result, sb.data, sb.size, &off);
            // A delta of zero or more unpacks as a positive integer stored in u64. Reading i64
            // from the same union gives the same number, as the values end at 499.
            sum += static_cast<uint64_t>(result.data.via.i64);
        }
        benchmark::DoNotOptimize(sum);
    }
    msgpack_unpacked_destroy(&result);
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["bytes"] = static_cast<double>(sb.size);
    msgpack_sbuffer_destroy(&sb);
}
BENCHMARK(BM_Msgpack_ReadRecords);

void BM_Msgpack_WriteDoubles(benchmark::State& state) {
    for (auto _ : state) {
        msgpack_sbuffer sb;
        msgpack_sbuffer_init(&sb);
        msgpack_packer pk;
        msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
        // The array header promises kDoubles elements, and exactly that many must follow. For
        // 10000 elements the header takes 3 bytes and each double 9, which makes 90003 bytes.
        msgpack_pack_array(&pk, kDoubles);
        for (double d : kDoublesData) msgpack_pack_double(&pk, d);
        benchmark::DoNotOptimize(sb.size);
        msgpack_sbuffer_destroy(&sb);
    }
    state.SetBytesProcessed(state.iterations() * kDoubles * 8);
}
BENCHMARK(BM_Msgpack_WriteDoubles);

void BM_Msgpack_ReadDoubles(benchmark::State& state) {
    msgpack_sbuffer sb;
    msgpack_sbuffer_init(&sb);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    msgpack_pack_array(&pk, kDoubles);
    for (double d : kDoublesData) msgpack_pack_double(&pk, d);
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    std::vector<double> out(kDoubles);
    for (auto _ : state) {
        size_t off = 0;
        // Unpacking builds one msgpack_object per element in memory owned by result. The loop
        // below then copies the doubles out, so both steps are timed.
        msgpack_unpack_next(&result, sb.data, sb.size, &off);
        // This reference is good until the next unpack into result, which releases the previous
        // objects.
        const msgpack_object_array& a = result.data.via.array;
        for (uint32_t i = 0; i < a.size; ++i) out[i] = a.ptr[i].via.f64;
        benchmark::DoNotOptimize(out.data());
    }
    msgpack_unpacked_destroy(&result);
    msgpack_sbuffer_destroy(&sb);
    state.SetBytesProcessed(state.iterations() * kDoubles * 8);
}
BENCHMARK(BM_Msgpack_ReadDoubles);
#endif

// ---- libcbor ---------------------------------------------------------------

#ifdef HAVE_CBOR
size_t encodeRecords(unsigned char* out, size_t size) {
    // Counts the bytes written so far. Each encoder returns the length of its item, which moves
    // the write position and shrinks the room left for the next one.
    size_t n = 0;
    for (const Record& r : kRecordsData) {
        n += cbor_encode_uint32(r.id, out + n, size - n);
        n += cbor_encode_double(r.value, out + n, size - n);
        n += cbor_encode_bool(r.flag != 0, out + n, size - n);
        // CBOR stores a negative integer as -1 - value, so -500 is written as 499. Both branches
        // use the fixed 16-bit form of 3 bytes, which makes each record 5 + 9 + 1 + 3 = 18 bytes.
        n += r.delta >= 0 ? cbor_encode_uint16(static_cast<uint16_t>(r.delta), out + n, size - n)
                          : cbor_encode_negint16(static_cast<uint16_t>(-1 - r.delta), out + n, size - n);
    }
    return n;
}

void BM_Cbor_WriteRecords(benchmark::State& state) {
    for (auto _ : state) {
        // 32 bytes per record leave ample room for the 18 that encodeRecords writes. Allocating
        // and zero-filling the vector is part of the timed work.
        std::vector<unsigned char> out(kRecords * 32);
        benchmark::DoNotOptimize(encodeRecords(out.data(), out.size()));
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Cbor_WriteRecords);

// The context pointer handed to the decoder callbacks. Integers and booleans go into sum, while
// doubles go either to last or, when doubles is set, into that vector at position at.
struct CborSink {
    uint64_t sum = 0;
    double last = 0;
    std::vector<double>* doubles = nullptr;
    // Advances with each stored double and is not reset by the callbacks, so a new pass needs a
    // new sink. The target vector must already have an element for each double in the stream.
    size_t at = 0;
};

cbor_callbacks sinkCallbacks() {
    // Starting from libcbor's empty callbacks gives the item types not set below a function that
    // does nothing, so the decoder can call through every pointer.
    cbor_callbacks c = cbor_empty_callbacks;
    c.uint16 = [](void* s, uint16_t v) { static_cast<CborSink*>(s)->sum += v; };
    c.uint32 = [](void* s, uint32_t v) { static_cast<CborSink*>(s)->sum += v; };
    // The argument is the encoded -1 - value, so a delta of -500 adds 499 here.
    c.negint16 = [](void* s, uint16_t v) { static_cast<CborSink*>(s)->sum += v; };
    c.uint8 = [](void* s, uint8_t v) { static_cast<CborSink*>(s)->sum += v; };
    c.negint8 = [](void* s, uint8_t v) { static_cast<CborSink*>(s)->sum += v; };
    c.boolean = [](void* s, bool v) { static_cast<CborSink*>(s)->sum += v; };
    c.array_start = [](void*, size_t) {};
    c.float8 = [](void* s, double v) {
        auto* sink = static_cast<CborSink*>(s);
        if (sink->doubles) (*sink->doubles)[sink->at++] = v; else sink->last = v;
    };
    return c;
}

void BM_Cbor_ReadRecords(benchmark::State& state) {
    std::vector<unsigned char> bytes(kRecords * 32);
    // Shrinks the buffer to the encoded length, 18000 of 32000 bytes. The zero bytes behind it
    // would otherwise be decoded as further integers of value 0.
    bytes.resize(encodeRecords(bytes.data(), bytes.size()));
    const cbor_callbacks callbacks = sinkCallbacks();
    for (auto _ : state) {
        CborSink sink;
        // Each decode call handles one item and reports the bytes it read. The loop needs whole
        // items up to the end, since an incomplete item reports 0 bytes read.
        size_t off = 0;
        while (off < bytes.size()) off += cbor_stream_decode(bytes.data() + off, bytes.size() - off, &callbacks, &sink).read;
        benchmark::DoNotOptimize(sink.sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_Cbor_ReadRecords);

size_t encodeDoubles(unsigned char* out, size_t size) {
    // The array start takes 3 bytes for 10000 elements, and each double takes 9, so 90003 bytes
    // are written. The callers' 16 spare bytes cover the array start.
    size_t n = cbor_encode_array_start(kDoubles, out, size);
    for (double d : kDoublesData) n += cbor_encode_double(d, out + n, size - n);
    return n;
}

void BM_Cbor_WriteDoubles(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<unsigned char> out(kDoubles * 9 + 16);
        benchmark::DoNotOptimize(encodeDoubles(out.data(), out.size()));
    }
    state.SetBytesProcessed(state.iterations() * kDoubles * 8);
}
BENCHMARK(BM_Cbor_WriteDoubles);

void BM_Cbor_ReadDoubles(benchmark::State& state) {
    std::vector<unsigned char> bytes(kDoubles * 9 + 16);
    bytes.resize(encodeDoubles(bytes.data(), bytes.size()));
    const cbor_callbacks callbacks = sinkCallbacks();
    std::vector<double> out(kDoubles);
    for (auto _ : state) {
        // A new sink per iteration puts its position back to 0, so each pass overwrites out from
        // the first element.
        CborSink sink;
        sink.doubles = &out;
        size_t off = 0;
        while (off < bytes.size()) off += cbor_stream_decode(bytes.data() + off, bytes.size() - off, &callbacks, &sink).read;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kDoubles * 8);
}
BENCHMARK(BM_Cbor_ReadDoubles);
#endif

}  // namespace
