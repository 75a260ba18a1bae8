// The benchmark suite: six workloads (workloads.hpp), each run by every
// participant (bench/participants/, one file each) that can do it. A
// participant registers one run per workload, named "<workload>/<participant>":
// a check run once, untimed, and the setup of its timed iteration; the one
// timed loop here runs them all alike, and the table (table.cpp) is built
// from one run of them all.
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
// W5 write, the two routes of a C caller that frames its own objects: a new
// object save buffer per object, or one buffer emptied and reused.
inline const std::string kDizarevObjects = "dizarev object buffers";
inline const std::string kDizarevReusedObject = "dizarev reused object buffer";
// The C++ face (dizarev.hpp): reads through a view that checks each element
// as it loads it; "verified" verifies the whole archive first.
inline const std::string kCpp = "dizarev C++";
inline const std::string kCppVerified = "dizarev C++ verified";
// The inline codec of the format (dizarev/codec.hpp): each element's room,
// tag and length checked as it is read.
inline const std::string kCodec = "codec";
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

// One timed iteration, and what makes it: run once per benchmark run,
// untimed, it builds what the iterations keep (a kept builder, the caller's
// vector) and returns the iteration.
using Iteration = std::function<void()>;
using Setup = std::function<Iteration()>;

// Cold: each iteration starts with emptied CPU caches, as a program that
// serialises now and then does (the workloads of the table). Warm: the
// growth runs, which show how the cost per value changes with size.
enum class Start { cold, warm };

// Registers "<workload>/<participant>"; check runs once before timing and
// returns false when the participant's output does not round-trip. Runs are
// timed in the order of the workloads (kWorkloadOrder in suite.cpp), so that
// a workload's participants run one after another and meet the same state of
// the machine.
void add(const std::string& workload, const std::string& participant, Work work, std::function<bool()> check,
         Setup setup, Start start = Start::cold);

// Hands every run added so far to Google Benchmark, in workload order.
void registerAll();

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

// Empties the CPU caches, untimed (the heap and the pages of kept buffers
// stay as the previous iteration left them).
void cold(benchmark::State& state);

// Keeps the compiler from dropping a result.
template <class T>
inline void keep(const T& value) {
    benchmark::DoNotOptimize(value);
}

}  // namespace bench
