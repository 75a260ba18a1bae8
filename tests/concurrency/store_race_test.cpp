// Processes storing to one path at once, each killed at a random moment,
// with a loader beside them: every load finds one whole archive that some
// store wrote, never an empty, cut or mixed file, nor one that a later store
// of the same process had already replaced; and each round ends with an
// archive whose store reached the exchange, never one whose store failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "file_support.hpp"
#include "test_support.hpp"

namespace {

using namespace testing_support;

constexpr int kStorers = 6;
constexpr int kRounds = 6;
constexpr uint8_t kFirst = 0xFF;  // the storer of the archive the path holds before the first round

// Archive `sequence` of storer `storer`: one byte vector that names both and
// is as long as they say, filled with a byte they say, so that any file can
// be told apart from every other and a cut or mixed one shows.
void buildArchive(ArchiveSave& archive, uint8_t storer, uint32_t sequence) {
    const size_t length = 5 + 20000 + (storer * 7919u + sequence * 104729u) % 40000u;
    Bytes payload(length, static_cast<uint8_t>(storer * 31u + sequence * 7u + 1u));
    payload[0] = storer;
    std::memcpy(&payload[1], &sequence, sizeof sequence);
    Vector8 bytes{std::move(payload)};
    ASSERT_SUCCEEDS(qarca_archiveSave_byValue_qstd_vector8(&archive, &bytes.handle));
}

struct Identity {
    uint8_t storer = 0;
    uint32_t sequence = 0;
};

// Where the payload starts in every such archive: found once, in one built
// with a mark that shows.
size_t payloadOffset() {
    static const size_t offset = [] {
        ArchiveSave marked;
        buildArchive(marked, 0xAB, 0x5A5A5A5Au);
        const Bytes bytes = marked.bytes();
        const uint8_t mark[] = {0xAB, 0x5A, 0x5A, 0x5A, 0x5A};
        return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), std::begin(mark), std::end(mark)) -
                                   bytes.begin());
    }();
    return offset;
}

// Which archive the bytes are, when they are one of them whole.
bool identify(const Bytes& file, Identity& found) {
    const size_t at = payloadOffset();
    if (file.size() < at + 5) return false;
    found.storer = file[at];
    std::memcpy(&found.sequence, &file[at + 1], sizeof found.sequence);
    ArchiveSave expected;
    buildArchive(expected, found.storer, found.sequence);
    return expected.bytes() == file;
}

// What a storer's store returned, one record after each, kept in a file of
// its own: a record cut by the kill is no record.
struct Record {
    uint32_t sequence;
    int32_t status;
};

std::vector<Record> recordsOf(const std::string& path) {
    const Bytes bytes = readFile(path);
    std::vector<Record> records(bytes.size() / sizeof(Record));
    if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
    return records;
}

TEST(StoreRace, ProcessesStoringToOnePathLeaveOneWholeArchiveAtEveryMoment) {
    TempDir dir;
    const std::string path = dir.path("data.arc");
    const PathString path16 = utf16(path);
    // A child of this test (Windows starts it afresh) replays what comes
    // before its own start: the parent alone stores, loads and waits.
    if (!inChildProcess()) {
        ArchiveSave first;
        buildArchive(first, kFirst, 0);
        ASSERT_STATUS(qarca_archiveSave_storeFilename(&first.handle, path16.c_str()), 0);
    }
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> lifetime(50, 400);  // milliseconds

    std::map<uint8_t, uint32_t> latestSeen;  // per storer, the latest archive a load found
    int loads = 0;
    int failedStores = 0;
    int succeededStores = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<RunningChild>> storers;
        std::vector<std::chrono::steady_clock::time_point> ends;
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < kStorers; ++s) {
            const auto storer = static_cast<uint8_t>(round * kStorers + s);
            const std::string records = dir.path("records." + std::to_string(storer));
            storers.push_back(std::make_unique<RunningChild>([&, storer, records] {
                FILE* log = std::fopen(records.c_str(), "wb");
                for (uint32_t sequence = 0; log != nullptr; ++sequence) {
                    ArchiveSave archive;
                    buildArchive(archive, storer, sequence);
                    const Record record{sequence, qarca_archiveSave_storeFilename(&archive.handle, path16.c_str())};
                    std::fwrite(&record, sizeof record, 1, log);
                    std::fflush(log);
                }
            }));
            ends.push_back(start + std::chrono::milliseconds(lifetime(random)));
        }
        if (inChildProcess()) continue;
        // Load until the last storer is killed, each at its own moment.
        for (size_t alive = storers.size(); alive > 0;) {
            const auto now = std::chrono::steady_clock::now();
            for (size_t s = 0; s < storers.size(); ++s) {
                if (storers[s] != nullptr && now >= ends[s]) {
                    storers[s].reset();
                    --alive;
                }
            }
            Vector8 bytes;
            qarca_archiveLoad view;
            const int32_t status = qarca_archiveLoad_loadFilename(&view, &bytes.handle, path16.c_str());
            ASSERT_STATUS(status, 0) << "round " << round << ", load " << loads;
            ++loads;
            Identity found;
            ASSERT_TRUE(identify(bytes.bytes(), found))
                << "round " << round << ": a load found " << bytes.bytes().size() << " bytes that are no whole archive";
            const auto latest = latestSeen.find(found.storer);
            ASSERT_TRUE(latest == latestSeen.end() || latest->second <= found.sequence)
                << "round " << round << ": archive " << found.sequence << " of storer " << int(found.storer)
                << " is back at the name after its archive " << latest->second << " was loaded from it";
            latestSeen[found.storer] = found.sequence;
        }
        // All killed: the archive at the name is whole, its store did not
        // fail, and no storer's success is undone by an older archive of its own.
        Identity last;
        ASSERT_TRUE(identify(readFile(path), last)) << "round " << round << ": the name holds no whole archive";
        for (int s = 0; s < kStorers; ++s) {
            const auto storer = static_cast<uint8_t>(round * kStorers + s);
            for (const Record& record : recordsOf(dir.path("records." + std::to_string(storer)))) {
                if (record.status < 0) {
                    ++failedStores;
                    EXPECT_FALSE(storer == last.storer && record.sequence == last.sequence)
                        << "round " << round << ": the name holds the archive of a store that failed ("
                        << record.status << ")";
                } else {
                    ++succeededStores;
                    EXPECT_FALSE(storer == last.storer && record.sequence > last.sequence)
                        << "round " << round << ": storer " << int(storer) << "'s archive " << record.sequence
                        << " was stored, and its older archive " << last.sequence << " holds the name";
                }
            }
        }
        // What a killed store may leave: its temporary, never a cut file at the name.
        for (const std::string& name : dir.entries())
            EXPECT_TRUE(name == "data.arc" || name.starts_with("records.") ||
                        (name.starts_with("data.arc.") && name.ends_with(".tmp")))
                << name;
        if (HasFailure()) return;
    }
    if (!inChildProcess()) {
        EXPECT_GT(succeededStores, 0);
        std::printf("[ race     ] %d rounds of %d storers: %d stores succeeded, %d failed; %d loads\n", kRounds,
                    kStorers, succeededStores, failedStores, loads);
    }
}

}  // namespace
