// Runs every registered benchmark (Google Benchmark's own flags apply, e.g.
// --benchmark_filter or --benchmark_repetitions), then prints one table of
// all figures of the run, each the best of its repetitions (the least time
// per iteration), the ratios dizarev/peer and dizarev/limit, the goals, and
// the notes; and writes the figures, ratios and goals as CSV (--csv=PATH;
// by default results.csv beside the executable), which bench/chart.sh draws.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    // Keyed by the function part of the run name, without arguments or repetition suffixes.
    // Table::time looks entries up as "workload/participant", so benchmarks must be registered
    // under names of that form.
    std::map<std::string, double> seconds;
    std::map<std::string, int> repetitions;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates such as mean and standard
            // deviation. They are left out here: a standard deviation taken as a time would nearly
            // always win as the least one, and aggregates would raise the repetition count.
            if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration) continue;
            const std::string& name = run.run_name.function_name;
            // The accumulated time is the total in seconds over all iterations of the run: 0.5 s
            // over 200 iterations gives 0.0025 s.
            const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
            // emplace leaves an existing entry alone and returns it, so repetitions of 3.0, 2.5
            // and 2.7 ms end at 2.5 ms.
            const auto [at, fresh] = seconds.emplace(name, t);
            if (!fresh) at->second = std::min(at->second, t);
            ++repetitions[name];
        }
        // This collector takes the place of the display reporter, so without this call the usual
        // line for each run would not appear on the console.
        ConsoleReporter::ReportRuns(runs);
    }
    // Zero means "none seen yet", which is unambiguous because a name enters the map with a count
    // of at least 1. Counts of 5, 3 and 5 give 3; if nothing ran the result is 0.
    int fewestRepetitions() const {
        int fewest = 0;
        for (const auto& [name, n] : repetitions) fewest = fewest == 0 ? n : std::min(fewest, n);
        return fewest;
    }
};

// nsPerItem divides the time by the items of the Work entry and is better when lower; gbPerSecond
// divides its bytes by the time, with 1 GB as 1e9 bytes, and is better when higher.
enum class Unit { nsPerItem, gbPerSecond };

struct Column {
    const char* workload;
    const char* heading;
    Unit unit;
};

// The workload text is the lookup key for both the time and the Work entry, so a misspelt one
// shows up only as an empty column. The heading is plain text and has to be kept in step with the
// unit by hand.
const Column kColumns[] = {
    {"W1", "W1 ns/value", Unit::nsPerItem},          {"W2", "W2 ns/value", Unit::nsPerItem},
    {"W3", "W3 GB/s", Unit::gbPerSecond},            {"W4", "W4 GB/s", Unit::gbPerSecond},
    {"W5 write", "W5 write ns/obj", Unit::nsPerItem}, {"W5 read", "W5 read ns/obj", Unit::nsPerItem},
    {"W6 store", "W6 store GB/s", Unit::gbPerSecond}, {"W6 load", "W6 load GB/s", Unit::gbPerSecond},
};

// Only the participant is used for lookups and in the CSV; the title is what the printed table
// shows. The name is held by reference and must outlive the row.
struct Row {
    const std::string& participant;
    const char* title;
};

// Not every participant takes part in every workload; a pair that did not run gets an empty cell
// and no CSV row.
const Row kRows[] = {
    {kDizarev, "dizarev (reads unverified; W5 write: by-value saves straight into the archive)"},
    {kDizarevVerified, "dizarev verified (verifyBuffer, then the same reads)"},
    {kDizarevObjects, "dizarev, W5 write: a new object save buffer per object, appended"},
    {kDizarevReusedObject, "dizarev, W5 write: one object save buffer reused (assigned an empty one), appended"},
    {kCpp, "dizarev C++ (dizarev.hpp; reads check each element as they load it; W5: a described struct; W6 load: into a byte vector kept across loads)"},
    {kCppVerified, "dizarev C++ verified (the whole archive verified first, then the same reads)"},
    {kCodec, "codec (dizarev/codec.hpp inline; reads check each element against the end as they take it)"},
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
    {kCpp, kDizarev},               {kCppVerified, kDizarevVerified},
    {kCpp, kHandWritten},           {kCpp, kCodec},
    {kCpp, kFlatbuffersVerified},   {kCppVerified, kFlatbuffersVerified},
    {kCodec, kHandWritten},         {kCodec, kDizarev},
};

// The rows of the CSV: kind (figure, ratio, goal), workload, participant,
// the other participant (ratios and goals), value, unit, goal, verdict.
class Csv {
public:
    void row(const char* kind, const std::string& workload, const std::string& first, const std::string& second,
             double value, const std::string& unit, std::optional<double> goal = std::nullopt) {
        char number[32];
        // Six significant digits, so 0.123456789 becomes 0.123457; even with a sign and an
        // exponent this fits well within the 32 characters.
        std::snprintf(number, sizeof number, "%.6g", value);
        std::string line = std::string(kind) + "," + quoted(workload) + "," + quoted(first) + "," + quoted(second) +
                           "," + number + "," + quoted(unit) + ",";
        if (goal) {
            std::snprintf(number, sizeof number, "%.6g", *goal);
            // Lower counts as better, so a goal makes sense only for a ratio or a time, not for
            // GB/s. The test uses the unrounded value and must stay the same as the one in
            // Table::verdict.
            line += std::string(number) + "," + (value <= *goal ? "met" : "missed");
        } else {
            // Rows without a goal still need the comma between the two empty last fields, so that
            // each row has the eight fields of the header.
            line += ",";
        }
        lines_.push_back(std::move(line));
    }
    bool write(const std::string& path) const {
        std::ofstream out(path, std::ios::trunc);
        out << "kind,workload,participant,against,value,unit,goal,verdict\n";
        for (const std::string& line : lines_) out << line << "\n";
        // Closing flushes what is still buffered, so the check after it also catches an error that
        // shows up only then. A file that could not be opened fails the same check.
        out.close();
        return !out.fail();
    }

private:
    // Quotes keep a comma within a name from splitting the field. The text goes in unchanged, so
    // it must not contain a double quote itself.
    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }
    std::vector<std::string> lines_;
};

// Joins the measured seconds with the items and bytes of the registered entries. The methods are
// const yet print and goals append to the CSV through the reference, so calling one of them twice
// would write its rows twice.
class Table {
public:
    Table(const std::map<std::string, double>& seconds, Csv& csv) : seconds_(seconds), csv_(csv) {}

    // Seconds per iteration, or nothing when it did not run.
    std::optional<double> time(const std::string& workload, const std::string& participant) const {
        const auto found = seconds_.find(workload + "/" + participant);
        if (found == seconds_.end()) return std::nullopt;
        return found->second;
    }

    std::optional<double> figure(const Column& c, const std::string& participant) const {
        const auto t = time(c.workload, participant);
        const Work* w = work(c.workload, participant);
        // A figure needs both halves: a time, missing when a filter left the benchmark out, and a
        // Work entry to divide by.
        if (!t || w == nullptr) return std::nullopt;
        // For example 0.0125 s for 1,000,000 items gives 12.5 ns per item.
        if (c.unit == Unit::nsPerItem) return *t * 1e9 / static_cast<double>(w->items);
        // For example 8,000,000 bytes in 0.001 s gives 8 GB/s.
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
        // Times are compared per byte of each side's own Work entry, which matters when the two
        // differ: 1 s for 100 bytes against 1 s for 50 bytes gives 0.5, not 1.
        return (*mine / static_cast<double>(a->bytes)) / (*theirs / static_cast<double>(b->bytes));
    }

    // The fastest peer of a workload: its name and dizarev's ratio against it.
    std::optional<std::pair<std::string, double>> fastestPeer(const char* workload) const {
        std::optional<std::pair<std::string, double>> best;
        for (const std::string& peer : {kMsgpack, kCbor, kCereal, kFlatbuffers, kCapnp}) {
            const auto r = ratio(workload, peer);
            // Ratios are dizarev's time over the peer's, so the largest one belongs to the fastest
            // peer. With dizarev at 10 ms and peers at 20 and 8 ms the ratios are 0.5 and 1.25,
            // and the second peer is chosen. Peers that did not run are passed over.
            if (r && (!best || *r > best->second)) best = std::pair{peer, *r};
        }
        return best;
    }

    // Prints one Markdown table, figures first and ratios below them, and adds a CSV row for each
    // filled cell as it goes. The caller passes the fewest repetitions of any benchmark, so the
    // sentence above the table does not overstate the others.
    void print(int repetitions) const {
        std::printf("\nEach figure is the best of %d repetitions (the least time per iteration).\n", repetitions);
        std::printf("\n| |");
        for (const Column& c : kColumns) std::printf(" %s |", c.heading);
        std::printf("\n|---|");
        // The separator line needs one cell per column besides the one for the titles, or Markdown
        // would not take it as a table.
        for (size_t i = 0; i < std::size(kColumns); ++i) std::printf("---|");
        std::printf("\n");
        for (const Row& row : kRows) {
            std::printf("| %s |", row.title);
            for (const Column& c : kColumns) {
                const auto value = figure(c, row.participant);
                printCell(value, "%.3g");
                if (value) csv_.row("figure", c.workload, row.participant, "", *value, unitOf(c));
            }
            std::printf("\n");
        }
        // No new header is printed, so these rows continue the table above and share its columns,
        // though their cells are plain ratios whatever unit the heading names.
        for (const auto& [ours, theirs] : kRatios) {
            std::printf("| %s / %s |", ours.c_str(), theirs.c_str());
            for (const Column& c : kColumns) {
                const auto value = ratio(c.workload, theirs, ours);
                printCell(value, "%.2f");
                if (value) csv_.row("ratio", c.workload, ours, theirs, *value, "time ratio");
            }
            std::printf("\n");
        }
        std::printf("\nRatios are the first one's time over the other's for the same work (below 1: the first is "
                    "faster).\n");
    }

    // Each limit is the highest ratio allowed: 1.05 lets ours take 5% longer than the other, 0.5
    // asks for at most half its time. Without a last argument, ours is kDizarev.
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
        // Which peer this is measured against is decided by the results, so it can change from run
        // to run.
        peerGoal("W5 write", 1.0);
        goal("W5 read", kFlatbuffersVerified, 1.0, kDizarevVerified);
        peerGoal("W5 read", 0.6);
        goal("W5 read", kCereal, 0.5);
        goal("W6 store", kHandWritten, 1.2);
        goal("W6 load", kHandWritten, 1.05);
        std::printf("\nGoals of the C++ face (dizarev.hpp; its reads check each element as they load it):\n");
        goal("W1", kHandWritten, 1.1, kCpp);
        goal("W2", kHandWritten, 1.2, kCpp);
        goal("W3", kDizarev, 1.05, kCpp);
        goal("W4", kDizarev, 1.05, kCpp);
        goal("W5 write", kHandWritten, 1.1, kCpp);
        goal("W5 read", kHandWritten, 1.2, kCpp);
        goal("W5 read", kFlatbuffersVerified, 0.6, kCpp);
        goal("W6 store", kDizarev, 1.05, kCpp);
        // Against the C path's load into a kept byte vector.
        goal("W6 load", kDizarev, 1.05, kCpp);
    }

    void verification() const {
        // "verify" is not among kColumns, so its speed appears only in this line and not in the
        // table or the CSV. Nothing is printed if it did not run.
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
            // Sizes that did not run are skipped, so the smallest and largest below mean those
            // that did. The sizes must come in ascending order, since only the first and last are
            // remembered.
            if (!ours) continue;
            const auto theirs = per(workload, limit, perByte);
            // A limit that did not run shows as 0.000.
            std::printf("  %-16s %8.3f   %8.3f\n", label.c_str(), *ours, theirs ? *theirs : 0.0);
            if (!first) first = ours;
            last = ours;
            // Assigned even when empty, so that the closing ratio is left out rather than setting
            // the largest size against the limit of a smaller one.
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
        // For example 0.0001 s for 100,000 bytes gives 1 ns per byte.
        return *t * 1e9 / static_cast<double>(perByte ? w->bytes : w->items);
    }

    // A linear search that returns the first match, or null if that pair was not registered. The
    // pointer refers into the entry, so the list must not change while it is in use.
    const Work* work(const std::string& workload, const std::string& participant) const {
        for (const Entry& e : entries())
            if (e.workload == workload && e.participant == participant) return &e.work;
        return nullptr;
    }

    static void printCell(std::optional<double> value, const char* format) {
        if (!value) {
            // An empty cell still needs its closing bar, or the cells after it would move one
            // column to the left.
            std::printf(" |");
            return;
        }
        std::printf(" ");
        // The format comes from the caller and must take exactly one double.
        std::printf(format, *value);
        std::printf(" |");
    }

    static const char* unitOf(const Column& c) { return c.unit == Unit::nsPerItem ? "ns per item" : "GB/s"; }

    // One goal's line, and its CSV row.
    void verdict(const char* workload, const std::string& ours, const std::string& other, const std::string& what,
                 std::optional<double> r, double limit) const {
        // A goal that could not be measured is listed as not run and adds no CSV row, so it counts
        // neither as met nor as missed.
        if (!r) {
            std::printf("  %-72s   not run\n", what.c_str());
            return;
        }
        // The comparison uses the full value but the print has two decimals: a ratio of 1.0504
        // against 1.05 reads 1.05 and still says MISSED.
        std::printf("  %-72s %6.2f  (goal <= %.2f)  %s\n", what.c_str(), *r, limit, *r <= limit ? "met" : "MISSED");
        csv_.row("goal", workload, ours, other, *r, "time ratio", limit);
    }

    void goal(const char* workload, const std::string& other, double limit,
              const std::string& ours = kDizarev) const {
        // Ours is named in the label only when it is not kDizarev, which keeps apart goals that
        // share a workload and an opponent.
        const std::string what = std::string(workload) + (ours == kDizarev ? "" : " (" + ours + ")") + " against " + other;
        verdict(workload, ours, other, what, ratio(workload, other, ours), limit);
    }

    void peerGoal(const char* workload, double limit) const {
        const auto best = fastestPeer(workload);
        const std::string what = std::string(workload) + " against the fastest peer" +
                                 (best ? " (" + best->first + ")" : std::string());
        // With no peer measured, the placeholder name goes along with an empty ratio, and verdict
        // then reports the goal as not run.
        verdict(workload, kDizarev, best ? best->first : std::string("fastest peer"), what,
                best ? std::optional<double>(best->second) : std::nullopt, limit);
    }

    // Both are borrowed: the collector's map and the Csv have to outlive the table.
    const std::map<std::string, double>& seconds_;
    Csv& csv_;
};

// Takes --csv=PATH out of the arguments (Google Benchmark refuses flags it
// does not know); the default is results.csv beside the executable.
std::string csvPath(int& argc, char** argv) {
    // If argv[0] has no folder part, the parent path is empty and the default is results.csv in
    // the working directory.
    std::string path = (std::filesystem::path(argv[0]).parent_path() / "results.csv").string();
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        // Other arguments slide down over the removed ones and keep their order; argv[0] is never
        // matched. If the flag is given twice, the last one wins.
        if (i > 0 && std::strncmp(argv[i], "--csv=", 6) == 0) path = argv[i] + 6;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    return path;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    // Has to come before Initialize and the check for unrecognized arguments, which would
    // otherwise stop the program at --csv.
    const std::string csvPath = bench::csvPath(argc, argv);
    bench::registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    bench::Csv csv;
    const bench::Table table(collector.seconds, csv);
    // print comes before goals so that the CSV lists figures, then ratios, then goals; both have
    // to run before csv.write.
    table.print(collector.fewestRepetitions());
    table.goals();
    std::vector<std::pair<std::string, std::string>> w1, w3;
    // These names must equal the registered workloads, here "W1 growth 1000" and so on, because
    // growth skips a name it cannot find without a message.
    for (const char* n : {"1000", "100000", "10000000"}) w1.push_back({std::string("W1 growth ") + n, n + std::string(" values")});
    for (long long b = 1000; b <= 100000000; b *= 10) w3.push_back({"W3 growth " + std::to_string(b), std::to_string(b) + " bytes"});
    table.growth("W1 as it grows", w1, false, bench::kBareCall);
    table.growth("W3 as it grows", w3, true, bench::kHandWritten);
    table.verification();

    std::printf("\nMeasured once, outside the timed runs:\n");
    // measure() does its work here, after the timed runs, so its cost cannot disturb them.
    for (const bench::Note& note : bench::notes()) std::printf("  %s: %s\n", note.what.c_str(), note.measure().c_str());
    // A failed write is reported on stderr but leaves the exit status at 0.
    if (csv.write(csvPath)) std::printf("\nThe table as CSV: %s\n", csvPath.c_str());
    else std::fprintf(stderr, "dizarev_bench: cannot write %s\n", csvPath.c_str());
    benchmark::Shutdown();
    return 0;
}
