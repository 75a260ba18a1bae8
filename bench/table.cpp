// Runs every registered benchmark (Google Benchmark's own flags apply, e.g.
// --benchmark_filter or --benchmark_repetitions), then prints one table of
// all figures of the run, the ratios dizarev/peer and dizarev/limit, the
// goals, and the notes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "suite.hpp"

namespace bench {
namespace {

// Seconds per iteration of every benchmark that ran, by name.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration)
                seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

enum class Unit { nsPerItem, gbPerSecond };

struct Column {
    const char* workload;
    const char* heading;
    Unit unit;
};

const Column kColumns[] = {
    {"W1", "W1 ns/value", Unit::nsPerItem},          {"W2", "W2 ns/value", Unit::nsPerItem},
    {"W3", "W3 GB/s", Unit::gbPerSecond},            {"W4", "W4 GB/s", Unit::gbPerSecond},
    {"W5 write", "W5 write ns/obj", Unit::nsPerItem}, {"W5 read", "W5 read ns/obj", Unit::nsPerItem},
    {"W6 store", "W6 store GB/s", Unit::gbPerSecond}, {"W6 load", "W6 load GB/s", Unit::gbPerSecond},
};

const std::string kRows[] = {kDizarev, kMsgpack, kCbor, kCereal, kMemcpy, kHandWritten, kBareCall};
const char* const kRowTitles[] = {
    "dizarev", "msgpack-c", "libcbor", "cereal (binary archive)", "memcpy of the same bytes (W6: raw write, raw read)",
    "hand-written encoder/decoder of our format (W6: our durability; read, then decode)", "bare exported call"};

class Table {
public:
    explicit Table(const std::map<std::string, double>& seconds) : seconds_(seconds) {}

    // Seconds per iteration, or nothing when it did not run.
    std::optional<double> time(const std::string& workload, const std::string& participant) const {
        const auto found = seconds_.find(workload + "/" + participant);
        if (found == seconds_.end()) return std::nullopt;
        return found->second;
    }

    std::optional<double> figure(const Column& c, const std::string& participant) const {
        const auto t = time(c.workload, participant);
        const Work* w = work(c.workload, participant);
        if (!t || w == nullptr) return std::nullopt;
        if (c.unit == Unit::nsPerItem) return *t * 1e9 / static_cast<double>(w->items);
        return static_cast<double>(w->bytes) / *t / 1e9;
    }

    // dizarev's time over the other's, for the same work.
    std::optional<double> ratio(const char* workload, const std::string& other) const {
        const auto ours = time(workload, kDizarev);
        const auto theirs = time(workload, other);
        const Work* a = work(workload, kDizarev);
        const Work* b = work(workload, other);
        if (!ours || !theirs || a == nullptr || b == nullptr) return std::nullopt;
        return (*ours / static_cast<double>(a->bytes)) / (*theirs / static_cast<double>(b->bytes));
    }

    // The fastest peer of a workload: its name and dizarev's ratio against it.
    std::optional<std::pair<std::string, double>> fastestPeer(const char* workload) const {
        std::optional<std::pair<std::string, double>> best;
        for (const std::string& peer : {kMsgpack, kCbor, kCereal}) {
            const auto r = ratio(workload, peer);
            if (r && (!best || *r > best->second)) best = std::pair{peer, *r};
        }
        return best;
    }

    void print() const {
        std::printf("\n| |");
        for (const Column& c : kColumns) std::printf(" %s |", c.heading);
        std::printf("\n|---|");
        for (size_t i = 0; i < std::size(kColumns); ++i) std::printf("---|");
        std::printf("\n");
        for (size_t r = 0; r < std::size(kRows); ++r) {
            std::printf("| %s |", kRowTitles[r]);
            for (const Column& c : kColumns) printCell(figure(c, kRows[r]), "%.3g");
            std::printf("\n");
        }
        for (size_t r = 1; r < std::size(kRows); ++r) {
            std::printf("| dizarev / %s |", kRows[r].c_str());
            for (const Column& c : kColumns) printCell(ratio(c.workload, kRows[r]), "%.2f");
            std::printf("\n");
        }
        std::printf("\nRatios are dizarev's time over the other's for the same work (below 1: dizarev is faster).\n");
    }

    void goals() const {
        std::printf("\nGoals (ratios of this run):\n");
        goal("W1", kBareCall, 1.15);
        goal("W1", kCbor, 1.0);
        goal("W1", kCereal, 1.0);
        goal("W2", kBareCall, 1.3);
        goal("W3", kMemcpy, 1.2);
        goal("W4", kMemcpy, 1.05);
        peerGoal("W5 write", 1.0);
        peerGoal("W5 read", 0.6);
        goal("W6 store", kHandWritten, 1.2);
        goal("W6 load", kHandWritten, 1.05);
    }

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
        std::printf("\n%s (ns per %s; %s beside it)\n", title, perByte ? "byte" : "value", limit.c_str());
        std::optional<double> first, last, lastLimit;
        for (const auto& [workload, label] : sizes) {
            const auto ours = per(workload, kDizarev, perByte);
            if (!ours) continue;
            const auto theirs = per(workload, limit, perByte);
            std::printf("  %-16s %8.3f   %8.3f\n", label.c_str(), *ours, theirs ? *theirs : 0.0);
            if (!first) first = ours;
            last = ours;
            lastLimit = theirs;
        }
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

    const Work* work(const std::string& workload, const std::string& participant) const {
        for (const Entry& e : entries())
            if (e.workload == workload && e.participant == participant) return &e.work;
        return nullptr;
    }

    static void printCell(std::optional<double> value, const char* format) {
        if (!value) {
            std::printf(" |");
            return;
        }
        std::printf(" ");
        std::printf(format, *value);
        std::printf(" |");
    }

    static void verdict(const char* what, std::optional<double> r, double limit) {
        if (!r) {
            std::printf("  %-44s   not run\n", what);
            return;
        }
        std::printf("  %-44s %6.2f  (goal <= %.2f)  %s\n", what, *r, limit, *r <= limit ? "holds" : "MISSED");
    }

    void goal(const char* workload, const std::string& other, double limit) const {
        verdict((std::string(workload) + " against " + other).c_str(), ratio(workload, other), limit);
    }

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

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    const bench::Table table(collector.seconds);
    table.print();
    table.goals();
    std::vector<std::pair<std::string, std::string>> w1, w3;
    for (const char* n : {"1000", "100000", "10000000"}) w1.push_back({std::string("W1 growth ") + n, n + std::string(" values")});
    for (long long b = 1000; b <= 100000000; b *= 10) w3.push_back({"W3 growth " + std::to_string(b), std::to_string(b) + " bytes"});
    table.growth("W1 as it grows", w1, false, bench::kBareCall);
    table.growth("W3 as it grows", w3, true, bench::kHandWritten);
    table.verification();

    std::printf("\nMeasured once, outside the timed runs:\n");
    for (const bench::Note& note : bench::notes()) std::printf("  %s: %s\n", note.what.c_str(), note.measure().c_str());
    benchmark::Shutdown();
    return 0;
}
