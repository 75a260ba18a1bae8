/*
 * Keeps two lists, the registered runs and the notes, and hands them out read-only. Registering a
 * run stores its entry and also passes it to Google Benchmark, wrapped so that a failed round-trip
 * check skips the timing. A separate helper empties the CPU caches with the timer paused.
 */
#include "suite.hpp"

#include <utility>

namespace bench {

namespace {
// A function-local static is built on first use, so registrations made during static
// initialisation find the list ready.
std::vector<Entry>& allEntries() {
    static std::vector<Entry> list;
    return list;
}
std::vector<Note>& allNotes() {
    static std::vector<Note> list;
    return list;
}
}  // namespace

void add(const std::string& workload, const std::string& participant, Work work, std::function<bool()> check,
         Body body) {
    allEntries().push_back({workload, participant, work});
    benchmark::RegisterBenchmark((workload + "/" + participant).c_str(),
                                 [check = std::move(check), body = std::move(body)](benchmark::State& state) {
                                     if (!check()) {
                                         state.SkipWithError("the output does not round-trip");
                                         return;
                                     }
                                     body(state);
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

const std::vector<Entry>& entries() { return allEntries(); }

void cold(benchmark::State& state) {
    // Twice the last-level cache of the machines we run on; read, not
    // written, so that the lines left behind are clean and cost nothing to drop.
    static const std::vector<uint64_t> sweep(size_t{64} << 20 >> 3, 1);
    state.PauseTiming();
    uint64_t sum = 0;
    // A step of 8 words is 64 bytes, so 1048576 reads touch each 64-byte line of the 64 MiB once.
    for (size_t i = 0; i < sweep.size(); i += 8) sum += sweep[i];
    benchmark::DoNotOptimize(sum);
    state.ResumeTiming();
}

void addNote(std::string what, std::function<std::string()> measure) {
    allNotes().push_back({std::move(what), std::move(measure)});
}

const std::vector<Note>& notes() { return allNotes(); }

}  // namespace bench
