// Runs every registered benchmark (Google Benchmark's own flags apply, e.g.
// --benchmark_filter or --benchmark_repetitions), then prints one table of
// all figures of the run, each the best of its repetitions (the least time
// per iteration), the ratios dizarev/peer and dizarev/limit, the goals, and
// the notes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "suite.hpp"

namespace bench {
namespace {

// Seconds per iteration of every benchmark that ran, by name: the best of
// its repetitions, since what other processes take from a run only adds to
// its time.
class Collector : public benchmark::ConsoleReporter {
public:
    // Keyed by "<workload>/<participant>", the same text that Table::time puts together. A name is
    // present only if at least one of its runs was counted.
    std::map<std::string, double> seconds;
    std::map<std::string, int> repetitions;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows such as mean and median are left out, as they would pass for further
            // repetitions. A run without iterations would divide by zero.
            if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration) continue;
            const std::string& name = run.run_name.function_name;
            // The accumulated time covers all iterations of the run: 0.5 s over 1000 iterations
            // gives 0.0005 s.
            const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
            // emplace leaves an existing entry alone and reports it as not fresh; only then is the
            // smaller time kept.
            const auto [at, fresh] = seconds.emplace(name, t);
            if (!fresh) at->second = std::min(at->second, t);
            ++repetitions[name];
        }
        // The base class still prints its usual console lines, skipped runs included.
        ConsoleReporter::ReportRuns(runs);
    }
    // Zero stands for "none seen yet", which is unambiguous because a counted name has at least
    // one repetition. Counts of 5 and 3 give 3; with no runs the result is 0.
    int fewestRepetitions() const {
        int fewest = 0;
        for (const auto& [name, n] : repetitions) fewest = fewest == 0 ? n : std::min(fewest, n);
        return fewest;
    }
};

// Chooses the formula in Table::figure: time per item, where less is better, or payload per
// second, where more is better.
enum class Unit { nsPerItem, gbPerSecond };

// workload is the key for the lookup and must match the registered name exactly; heading is only
// printed.
struct Column {
    const char* workload;
    const char* heading;
    Unit unit;
};

// The order here is the order of the printed columns, for the figures and the ratios alike.
const Column kColumns[] = {
    {"W1", "W1 ns/value", Unit::nsPerItem},          {"W2", "W2 ns/value", Unit::nsPerItem},
    {"W3", "W3 GB/s", Unit::gbPerSecond},            {"W4", "W4 GB/s", Unit::gbPerSecond},
    {"W5 write", "W5 write ns/obj", Unit::nsPerItem}, {"W5 read", "W5 read ns/obj", Unit::nsPerItem},
    {"W6 store", "W6 store GB/s", Unit::gbPerSecond}, {"W6 load", "W6 load GB/s", Unit::gbPerSecond},
};

// participant is the lookup key, title the text of the row's first cell.
struct Row {
    const std::string& participant;
    const char* title;
};

// Each row is printed whether or not its participant ran; what did not run shows as blank cells.
const Row kRows[] = {
    {kDizarev, "dizarev (reads unverified; W5 write: by-value saves straight into the archive)"},
    {kDizarevVerified, "dizarev verified (verifyBuffer, then the same reads)"},
    {kDizarevObjects, "dizarev, W5 write: a new object save buffer per object, appended"},
    {kDizarevReusedObject, "dizarev, W5 write: one object save buffer reused (assigned an empty one), appended"},
    {kMsgpack, "msgpack-c"},
    {kCbor, "libcbor"},
    {kCereal, "cereal (binary archive)"},
    {kFlatbuffers, "flatbuffers (reads unverified)"},
    {kFlatbuffersVerified, "flatbuffers verified (its Verifier, then the same reads)"},
    {kCapnp, "Cap'n Proto (reads bounds-checked)"},
    {kMemcpy, "memcpy of the same bytes (W6: raw write, raw read)"},
    {kHandWritten, "hand-written encoder/decoder of our format (W6 store: temporary, write, fsync, rename, folder fsync; W6 load: read, then decode)"},
    {kBareCall, "bare exported call"},
};

// The ratio rows: ours over theirs. Verified reads are set beside the peers
// that check as they read.
const std::pair<const std::string&, const std::string&> kRatios[] = {
    {kDizarev, kMsgpack},           {kDizarev, kCbor},
    {kDizarev, kCereal},            {kDizarev, kFlatbuffers},
    {kDizarev, kCapnp},             {kDizarev, kMemcpy},
    {kDizarev, kHandWritten},       {kDizarev, kBareCall},
    {kDizarevVerified, kMsgpack},   {kDizarevVerified, kCbor},
    {kDizarevVerified, kCereal},    {kDizarevVerified, kFlatbuffersVerified},
    {kDizarevVerified, kCapnp},     {kDizarevVerified, kHandWritten},
    {kDizarevObjects, kFlatbuffers}, {kDizarevReusedObject, kFlatbuffers},
    {kDizarevObjects, kDizarev},    {kDizarevReusedObject, kDizarev},
};

// Turns the collected times into figures, ratios and goals. It joins two sources by workload and
// participant: the seconds from the Collector and the Work from entries(). A miss in either gives
// an empty optional that is printed as a blank or "not run", so a filtered run still yields a
// table. It keeps a reference to the map, which must outlive it.
class Table {
public:
    explicit Table(const std::map<std::string, double>& seconds) : seconds_(seconds) {}

    // Seconds per iteration, or nothing when it did not run.
    std::optional<double> time(const std::string& workload, const std::string& participant) const {
        // The slash and the order of the two parts must match the names under which the benchmarks
        // are registered.
        const auto found = seconds_.find(workload + "/" + participant);
        if (found == seconds_.end()) return std::nullopt;
        return found->second;
    }

    std::optional<double> figure(const Column& c, const std::string& participant) const {
        const auto t = time(c.workload, participant);
        const Work* w = work(c.workload, participant);
        if (!t || w == nullptr) return std::nullopt;
        // Seconds become nanoseconds and are shared among the items: 0.002 s for 1000000 items is
        // 2 ns each.
        if (c.unit == Unit::nsPerItem) return *t * 1e9 / static_cast<double>(w->items);
        // A gigabyte is 10^9 bytes here: 8000000 bytes in 0.001 s is 8 GB/s.
        return static_cast<double>(w->bytes) / *t / 1e9;
    }

    // One participant's time over the other's, for the same work.
    std::optional<double> ratio(const char* workload, const std::string& other,
                                const std::string& ours = kDizarev) const {
        const auto mine = time(workload, ours);
        const auto theirs = time(workload, other);
        const Work* a = work(workload, ours);
        const Work* b = work(workload, other);
        if (!mine || !theirs || a == nullptr || b == nullptr) return std::nullopt;
        // Each time is divided by its own payload first, so the two may have different amounts of
        // work: 2 ms for 8 MB against 1 ms for 4 MB gives 1.00.
        return (*mine / static_cast<double>(a->bytes)) / (*theirs / static_cast<double>(b->bytes));
    }

    // The fastest peer of a workload: its name and dizarev's ratio against it.
    std::optional<std::pair<std::string, double>> fastestPeer(const char* workload) const {
        std::optional<std::pair<std::string, double>> best;
        for (const std::string& peer : {kMsgpack, kCbor, kCereal, kFlatbuffers, kCapnp}) {
            // The ratio is dizarev's time over the peer's, so the largest one belongs to the
            // fastest peer: of 0.8 and 0.5, the peer at 0.8 is the faster. Peers that did not run
            // are passed over, and if none ran the result is empty.
            const auto r = ratio(workload, peer);
            if (r && (!best || *r > best->second)) best = std::pair{peer, *r};
        }
        return best;
    }

    // Writes a Markdown table with the figures first and the ratios below, both under the same
    // columns. The ratio rows compare times even in the GB/s columns, so below 1 means faster
    // throughout.
    void print(int repetitions) const {
        std::printf("\nEach figure is the best of %d repetitions (the least time per iteration).\n", repetitions);
        std::printf("\n| |");
        for (const Column& c : kColumns) std::printf(" %s |", c.heading);
        std::printf("\n|---|");
        // One separator per column, to match the heading row; the one for the row titles is
        // already written.
        for (size_t i = 0; i < std::size(kColumns); ++i) std::printf("---|");
        std::printf("\n");
        for (const Row& row : kRows) {
            std::printf("| %s |", row.title);
            for (const Column& c : kColumns) printCell(figure(c, row.participant), "%.3g");
            std::printf("\n");
        }
        for (const auto& [ours, theirs] : kRatios) {
            std::printf("| %s / %s |", ours.c_str(), theirs.c_str());
            for (const Column& c : kColumns) printCell(ratio(c.workload, theirs, ours), "%.2f");
            std::printf("\n");
        }
        std::printf("\nRatios are the first one's time over the other's for the same work (below 1: the first is "
                    "faster).\n");
    }

    // Each number is the highest ratio that still meets the goal: 1.05 allows 5 % more time than
    // the other, 0.5 asks for half its time. The participant measured is dizarev unless a fourth
    // argument names another.
    void goals() const {
        std::printf("\nGoals (ratios of this run):\n");
        goal("W1", kBareCall, 1.05);
        goal("W1", kMsgpack, 1.0);
        goal("W1", kCbor, 1.0);
        goal("W1", kCereal, 1.0);
        goal("W2", kBareCall, 1.10);
        goal("W3", kMemcpy, 1.2);
        goal("W4", kMemcpy, 1.05);
        goal("W5 write", kFlatbuffers, 1.0);
        goal("W5 write", kFlatbuffers, 1.5, kDizarevObjects);
        goal("W5 write", kFlatbuffers, 1.0, kDizarevReusedObject);
        peerGoal("W5 write", 1.0);
        goal("W5 read", kFlatbuffersVerified, 1.0, kDizarevVerified);
        peerGoal("W5 read", 0.6);
        goal("W5 read", kCereal, 0.5);
        goal("W6 store", kHandWritten, 1.2);
        goal("W6 load", kHandWritten, 1.05);
    }

    // The "verify" workload has no column in the table, so its figures are printed here, and
    // nothing at all is printed if it did not run.
    void verification() const {
        const auto t = time("verify", kDizarev);
        const Work* w = work("verify", kDizarev);
        if (t && w != nullptr)
            std::printf("\nVerifying the W2 archive (qarca_archiveLoad_verifyBuffer): %.2f GB/s, %.3f ns per element\n",
                        static_cast<double>(w->bytes) / *t / 1e9, *t * 1e9 / static_cast<double>(w->items));
    }

    // Per value or per byte at each size, dizarev and the limit beside it.
    void growth(const char* title, const std::vector<std::pair<std::string, std::string>>& sizes, bool perByte,
                const std::string& limit) const {
        // sizes must run from smallest to largest, because the closing line compares the last size
        // that ran with the first.
        std::printf("\n%s (ns per %s; %s beside it)\n", title, perByte ? "byte" : "value", limit.c_str());
        std::optional<double> first, last, lastLimit;
        for (const auto& [workload, label] : sizes) {
            const auto ours = per(workload, kDizarev, perByte);
            // A size that dizarev did not run is left out. If only the limit is missing, the line
            // stays and shows 0.000 in its place.
            if (!ours) continue;
            const auto theirs = per(workload, limit, perByte);
            std::printf("  %-16s %8.3f   %8.3f\n", label.c_str(), *ours, theirs ? *theirs : 0.0);
            if (!first) first = ours;
            last = ours;
            // Overwritten even when empty, so that the final ratio sets dizarev and the limit side
            // by side at the same size, never at two different ones.
            lastLimit = theirs;
        }
        // A cost per unit that stays flat gives about 1: 2.0 ns at the smallest size and 2.2 ns at
        // the largest give 1.10. With a single size it is exactly 1.00.
        if (first && last) std::printf("  dizarev, largest size over smallest: %.2f", *last / *first);
        if (last && lastLimit) std::printf("; over the %s at the largest: %.2f", limit.c_str(), *last / *lastLimit);
        if (first && last) std::printf("\n");
    }

private:
    std::optional<double> per(const std::string& workload, const std::string& participant, bool perByte) const {
        const auto t = time(workload, participant);
        const Work* w = work(workload, participant);
        if (!t || w == nullptr) return std::nullopt;
        return *t * 1e9 / static_cast<double>(perByte ? w->bytes : w->items);
    }

    // A plain search through the registered entries, nullptr if there is none. The pointer leads
    // into entries() itself, so it is meant for use after registration has ended.
    const Work* work(const std::string& workload, const std::string& participant) const {
        for (const Entry& e : entries())
            if (e.workload == workload && e.participant == participant) return &e.work;
        return nullptr;
    }

    // format must take exactly one double. The bar that opens the cell has been printed by the
    // cell before it or by the row title.
    static void printCell(std::optional<double> value, const char* format) {
        if (!value) {
            std::printf(" |");
            return;
        }
        std::printf(" ");
        std::printf(format, *value);
        std::printf(" |");
    }

    // The comparison uses the full value while the print rounds to two places, so 1.204 against a
    // limit of 1.2 shows as 1.20 and still counts as missed. A ratio exactly at the limit holds.
    static void verdict(const char* what, std::optional<double> r, double limit) {
        if (!r) {
            std::printf("  %-60s   not run\n", what);
            return;
        }
        std::printf("  %-60s %6.2f  (goal <= %.2f)  %s\n", what, *r, limit, *r <= limit ? "holds" : "MISSED");
    }

    void goal(const char* workload, const std::string& other, double limit,
              const std::string& ours = kDizarev) const {
        // The participant is named in the label only when it is not dizarev, as in "W5 write
        // (dizarev object buffers) against flatbuffers".
        const std::string what = std::string(workload) + (ours == kDizarev ? "" : " (" + ours + ")") + " against " + other;
        verdict(what.c_str(), ratio(workload, other, ours), limit);
    }

    // The peer is chosen from this run's results, so its name goes into the label; without one the
    // goal is shown as not run.
    void peerGoal(const char* workload, double limit) const {
        const auto best = fastestPeer(workload);
        const std::string what = std::string(workload) + " against the fastest peer" +
                                 (best ? " (" + best->first + ")" : std::string());
        verdict(what.c_str(), best ? std::optional<double>(best->second) : std::nullopt, limit);
    }

    const std::map<std::string, double>& seconds_;
};

}  // namespace
}  // namespace bench

// Initialize takes the library's own flags out of argv, so whatever is left is unknown and ends
// the program with 1 before anything runs. The table is built only after all benchmarks have
// reported to the collector.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::Collector collector;
    // Given as the display reporter, the collector both prints the runs and records them.
    benchmark::RunSpecifiedBenchmarks(&collector);

    const bench::Table table(collector.seconds);
    table.print(collector.fewestRepetitions());
    table.goals();
    std::vector<std::pair<std::string, std::string>> w1, w3;
    // These names must match the registered growth runs, and the sizes must rise, as growth()
    // expects. A name that matches nothing is skipped without a message.
    for (const char* n : {"1000", "100000", "10000000"}) w1.push_back({std::string("W1 growth ") + n, n + std::string(" values")});
    for (long long b = 1000; b <= 100000000; b *= 10) w3.push_back({"W3 growth " + std::to_string(b), std::to_string(b) + " bytes"});
    table.growth("W1 as it grows", w1, false, bench::kBareCall);
    table.growth("W3 as it grows", w3, true, bench::kHandWritten);
    table.verification();

    std::printf("\nMeasured once, outside the timed runs:\n");
    // The measuring itself happens here, when measure() is called, so its cost falls after the
    // timed runs.
    for (const bench::Note& note : bench::notes()) std::printf("  %s: %s\n", note.what.c_str(), note.measure().c_str());
    benchmark::Shutdown();
    return 0;
}
