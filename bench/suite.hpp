// The benchmark suite: six workloads, each run by dizarev, its peers and its
// limits. Every participant registers one Google Benchmark per workload,
// named "<workload>/<participant>", with the work of one iteration; the
// table (table.cpp) is built from one run of them all.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// The participants, as the table names them.
inline const std::string kDizarev = "dizarev";
// dizarev's read of bytes from outside: qarca_archiveLoad_verifyBuffer inside
// the timed region, then the same reads, as the peers that check as they read.
inline const std::string kDizarevVerified = "dizarev verified";
// W5 write, the two routes of a caller that frames its own objects: a new
// object save buffer per object, or one buffer emptied and reused.
inline const std::string kDizarevObjects = "dizarev object buffers";
inline const std::string kDizarevReusedObject = "dizarev reused object buffer";
inline const std::string kMsgpack = "msgpack-c";
inline const std::string kCbor = "libcbor";
inline const std::string kCereal = "cereal";
inline const std::string kFlatbuffers = "flatbuffers";                   // reads trust the bytes
inline const std::string kFlatbuffersVerified = "flatbuffers verified";  // its Verifier inside the timed region
inline const std::string kCapnp = "Cap'n Proto";                         // reads always bounds-check
inline const std::string kMemcpy = "memcpy";             // the same bytes copied (W6: raw write, raw read)
inline const std::string kHandWritten = "hand-written";  // our format, written and read by hand
inline const std::string kBareCall = "bare call";        // one exported call per value doing only the work

// The work of one iteration: items are values, objects or elements, bytes
// the payload that GB/s figures count.
struct Work {
    int64_t items = 0;
    int64_t bytes = 0;
};

using Body = std::function<void(benchmark::State&)>;

// Registers "<workload>/<participant>"; check runs once before timing and
// returns false when the participant's output does not round-trip.
void add(const std::string& workload, const std::string& participant, Work work, std::function<bool()> check,
         Body body);

// One registered run, as the table finds it.
struct Entry {
    std::string workload;
    std::string participant;
    Work work;
};
const std::vector<Entry>& entries();

// Figures measured once, outside the timed runs, for the table's notes.
struct Note {
    std::string what;
    std::function<std::string()> measure;
};
void addNote(std::string what, std::function<std::string()> measure);
const std::vector<Note>& notes();

// Called first in every timed iteration of a workload of the table (not of
// the growth runs, which stay warm): the CPU caches are emptied, untimed, so
// that each iteration of those starts with cold caches, as a program that
// serialises now and then does. The heap and the pages of kept buffers stay
// as the previous iteration left them.
void cold(benchmark::State& state);

// Keeps the compiler from dropping a result.
template <class T>
inline void keep(const T& value) {
    benchmark::DoNotOptimize(value);
}

}  // namespace bench
