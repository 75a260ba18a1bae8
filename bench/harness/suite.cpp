#include "suite.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace bench {

namespace {

struct Pending {
    Entry entry;
    std::function<bool()> check;
    Setup setup;
    Start start;
};

std::vector<Pending>& pending() {
    static std::vector<Pending> list;
    return list;
}
std::vector<Entry>& allEntries() {
    static std::vector<Entry> list;
    return list;
}
std::vector<Note>& allNotes() {
    static std::vector<Note> list;
    return list;
}

// The order runs are timed in: by workload (a growth size sorts with its
// workload, smallest first), then as the participants were added.
const char* const kWorkloadOrder[] = {"W1", "W2", "verify", "W1 growth", "W3", "W4", "W3 growth",
                                      "W5 write", "W5 read", "W6 store", "W6 load"};

std::pair<size_t, long long> rank(const std::string& workload) {
    for (size_t i = std::size(kWorkloadOrder); i-- > 0;) {
        const std::string name = kWorkloadOrder[i];
        if (workload == name) return {i, 0};
        if (workload.rfind(name + " ", 0) == 0) return {i, std::stoll(workload.substr(name.size() + 1))};
    }
    return {std::size(kWorkloadOrder), 0};
}

// The one timed loop.
void run(benchmark::State& state, const Pending& p) {
    if (!p.check()) {
        state.SkipWithError("the output does not round-trip");
        return;
    }
    const Iteration once = p.setup();
    for (auto _ : state) {
        if (p.start == Start::cold) cold(state);
        once();
    }
}

}  // namespace

void add(const std::string& workload, const std::string& participant, Work work, std::function<bool()> check,
         Setup setup, Start start) {
    allEntries().push_back({workload, participant, work});
    pending().push_back({{workload, participant, work}, std::move(check), std::move(setup), start});
}

void registerAll() {
    std::vector<Pending>& all = pending();
    std::stable_sort(all.begin(), all.end(),
                     [](const Pending& a, const Pending& b) { return rank(a.entry.workload) < rank(b.entry.workload); });
    for (const Pending& p : all) {
        benchmark::RegisterBenchmark((p.entry.workload + "/" + p.entry.participant).c_str(),
                                     [&p](benchmark::State& state) { run(state, p); })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

const std::vector<Entry>& entries() { return allEntries(); }

void cold(benchmark::State& state) {
    state.PauseTiming();
    // Twice the last-level cache of the machines we run on; read, not
    // written, so that the lines left behind are clean and cost nothing to
    // drop. Made on the first call, untimed.
    static const std::vector<uint64_t> sweep(size_t{64} << 20 >> 3, 1);
    uint64_t sum = 0;
    for (size_t i = 0; i < sweep.size(); i += 8) sum += sweep[i];
    benchmark::DoNotOptimize(sum);
    state.ResumeTiming();
}

void addNote(std::string what, std::function<std::string()> measure) {
    allNotes().push_back({std::move(what), std::move(measure)});
}

const std::vector<Note>& notes() { return allNotes(); }

}  // namespace bench
