// Many threads at once, as callers use the library: each with archives of
// its own, all reading the same bytes, all storing to one path, and all
// making the registry's first call together. Run under ThreadSanitizer as
// well (the tsan preset), which reports any data race among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "file_support.hpp"
#include "test_support.hpp"
#include "type_table.hpp"

namespace {

using namespace testing_support;
using ::dizarev::TypeList;

constexpr int kThreads = 8;

// Runs work(i) on kThreads threads that all start at once.
template <class Work>
void onEveryThread(Work work) {
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            work(i);
        });
    }
    for (std::thread& t : threads) t.join();
}

// ---- one archive of every tagged type -------------------------------------------
//
// Every sample of every fixed type and a vector of every element sample,
// starting at sample `shift`, so that each thread writes an archive of its own.

template <class Kind>
auto rotatedSamples(size_t shift) {
    auto values = Samples<Kind>::values();
    std::rotate(values.begin(), values.begin() + static_cast<ptrdiff_t>(shift % values.size()), values.end());
    return values;
}

template <class Kind>
bool saveKind(qarca_archiveSave* archive, size_t shift) {
    using Api = ElementApi<Kind>;
    if constexpr (field::isVector<Kind>) {
        const TestVector<typename Kind::Value> vector(rotatedSamples<typename Kind::Element>(shift));
        return Api::archiveSave(archive, vector.get()) >= 0;
    } else {
        for (const auto& value : rotatedSamples<Kind>(shift))
            if (Api::archiveSave(archive, &value) < 0) return false;
        return true;
    }
}

template <class Kind>
bool loadKind(qarca_archiveLoad* view, size_t shift) {
    using Api = ElementApi<Kind>;
    if constexpr (field::isVector<Kind>) {
        TestVector<typename Kind::Value> back;
        if (Api::archiveLoad(view, back.get()) < 0) return false;
        const auto got = back.values();
        const auto expected = rotatedSamples<typename Kind::Element>(shift);
        return got.size() == expected.size() &&
               std::equal(got.begin(), got.end(), expected.begin(), [](auto a, auto b) { return sameBits(a, b); });
    } else {
        for (const auto& expected : rotatedSamples<Kind>(shift)) {
            typename Kind::Value back{};
            if (Api::archiveLoad(view, &back) < 0 || !sameBits(back, expected)) return false;
        }
        return true;
    }
}

template <class... E>
bool saveEvery(qarca_archiveSave* archive, size_t shift, TypeList<E...>) {
    return (saveKind<typename E::Payload>(archive, shift) && ...);
}

template <class... E>
bool loadEvery(qarca_archiveLoad* view, size_t shift, TypeList<E...>) {
    return (loadKind<typename E::Payload>(view, shift) && ...);
}

bool saveEvery(qarca_archiveSave* archive, size_t shift) {
    return saveEvery(archive, shift, ::dizarev::AllElementTypes{});
}

// Reads an archive's bytes back whole: every element, then exactly its end.
bool readsBack(const Bytes& bytes, size_t shift) {
    int32_t bad = -1;
    if (qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &bad) != 0) return false;
    qarca_archiveLoad view{};
    if (qarca_archiveLoad_setBuffer(&view, bytes.data()) < 0 ||
        !loadEvery(&view, shift, ::dizarev::AllElementTypes{}))
        return false;
    int32_t position = -1;
    qarca_archiveLoad_getPosition(&view, &position);
    return position == static_cast<int32_t>(bytes.size()) - 4;
}

Bytes archiveBytes(size_t shift) {
    ArchiveSave archive;
    EXPECT_TRUE(saveEvery(&archive.handle, shift));
    return archive.bytes();
}

// ---- the tests --------------------------------------------------------------------

// Each thread builds its archives (by value, and through object save buffers
// appended), stores them to a file of its own and loads them back.
TEST(Concurrency, ThreadsWithTheirOwnArchives) {
    std::vector<Bytes> expected;
    for (int i = 0; i < kThreads; ++i) expected.push_back(archiveBytes(static_cast<size_t>(i)));
    TempDir dir;
    std::atomic<int> good{0};
    onEveryThread([&](int i) {
        const auto shift = static_cast<size_t>(i);
        const PathString path = utf16(dir.path("thread" + std::to_string(i) + ".arc"));
        bool ok = true;
        for (int round = 0; round < 20 && ok; ++round) {
            ArchiveSave archive;
            ok = saveEvery(&archive.handle, shift) && archive.bytes() == expected[shift];
            ObjectSave object;
            const qstd_rectD rect{1.0 * i, 2.0, 3.0, -4.0 * round};
            ok = ok && qarca_archiveObjectSave_byValue_qstd_rectD(&object.handle, &rect) >= 0 &&
                 qarca_archiveSave_appendObject(&archive.handle, &object.handle) >= 0 &&
                 qarca_archiveSave_storeFilename(&archive.handle, path.c_str()) >= 0;
            Vector8 file;
            qarca_archiveLoad view{};
            ok = ok && qarca_archiveLoad_loadFilename(&view, file.get(), path.c_str()) >= 0 &&
                 file.bytes() == archive.bytes() && loadEvery(&view, shift, ::dizarev::AllElementTypes{});
            qstd_rectD back{};
            ok = ok && qarca_archiveLoad_byValue_qstd_rectD(&view, &back) >= 0 && sameBits(back, rect);
        }
        if (ok) ++good;
    });
    EXPECT_EQ(good.load(), kThreads);
}

// Views never write the bytes they read: all threads read one archive, from
// its save handle and from a plain buffer, with bookmarks of their own.
TEST(Concurrency, SharedReadOnlyBytes) {
    ArchiveSave archive;
    ASSERT_TRUE(saveEvery(&archive.handle, 3));
    const Bytes bytes = archive.bytes();
    std::atomic<int> good{0};
    onEveryThread([&](int) {
        bool ok = true;
        for (int round = 0; round < 50 && ok; ++round) {
            ok = readsBack(bytes, 3);
            qarca_archiveLoad view{};
            qarca_archiveLoad bookmark{};
            ok = ok && qarca_archiveLoad_assignFromSave(&view, &archive.handle) >= 0 &&
                 qarca_archiveLoad_constructCopy(&bookmark, &view) >= 0 && loadEvery(&view, 3, ::dizarev::AllElementTypes{}) &&
                 qarca_archiveLoad_assign(&view, &bookmark) >= 0 && loadEvery(&view, 3, ::dizarev::AllElementTypes{});
        }
        if (ok) ++good;
    });
    EXPECT_EQ(good.load(), kThreads);
}

// Stores of different archives to one path, all at once: each store takes
// the path or says that it could not, the file ends up holding one of the
// archives whole, and no temporary of a store is left beside it.
TEST(Concurrency, StoresToOnePath) {
    std::vector<Bytes> candidates;
    for (int i = 0; i < kThreads; ++i) candidates.push_back(archiveBytes(static_cast<size_t>(i)));
    TempDir dir;
    const std::string path = dir.path("shared.arc");
    std::atomic<int> stored{0};
    std::atomic<int> unexplained{0};
    onEveryThread([&](int i) {
        ArchiveSave archive;
        if (!saveEvery(&archive.handle, static_cast<size_t>(i))) return;
        for (int round = 0; round < 10; ++round) {
            const int32_t status = qarca_archiveSave_storeFilename(&archive.handle, utf16(path).c_str());
            if (status >= 0) {
                ++stored;
            } else if (status != qarca_fileWriteIncomplete && status != qarca_fileOpenFailed) {
                ++unexplained;
            }
        }
    });
    EXPECT_GT(stored.load(), 0);
    EXPECT_EQ(unexplained.load(), 0);
    const Bytes content = readFile(path);
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), content), candidates.end())
        << "the file is none of the archives stored, but " << content.size() << " bytes";
    std::vector<std::string> left;
    for (const std::string& name : dir.entries())
        if (name != "shared.arc" && name.rfind("shared.arc.", 0) == 0) left.push_back(name);
    EXPECT_EQ(left, std::vector<std::string>{}) << "a store's temporary";
#ifndef _WIN32
    // Here every store can take the path: a rename goes over a file that is open.
    EXPECT_EQ(stored.load(), kThreads * 10);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"shared.arc"});
#endif
}

// The registry is created by whichever first call gets there: all threads
// make their first call at once, each finds an empty registry, and what is
// installed afterwards every thread finds, constructs and loads with.
// Nothing else in this program touches the registry, so its first call is here.
int32_t constructNumber(void* object) {
    *static_cast<int64_t*>(object) = 42;
    return 0;
}

std::atomic<int> loads{0};
int32_t countLoad(void*, void*) {
    ++loads;
    return 0;
}

TEST(Concurrency, TheRegistrysFirstUseRaced) {
    constexpr int32_t kSlots = 4;
    std::atomic<int> empty{0};
    onEveryThread([&](int i) {
        qarca_archiveAllocatorAndDeallocator found{};
        if (qarca_lookup_archiveAllocatorAndConstructor(i % kSlots, &found) == qarca_registrySlotEmpty) ++empty;
    });
    EXPECT_EQ(empty.load(), kThreads);

    // Installs run alone, as they must.
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const qarca_archiveAllocatorAndDeallocator record{constructNumber, nullptr, countLoad, sizeof(int64_t)};
        ASSERT_EQ(qarca_install_archiveAllocatorAndConstructor(slot, &record), 0);
    }
    std::atomic<int> good{0};
    onEveryThread([&](int i) {
        bool ok = true;
        for (int round = 0; round < 100 && ok; ++round) {
            const int32_t slot = (i + round) % kSlots;
            qarca_archiveAllocatorAndDeallocator found{};
            void* object = nullptr;
            ok = qarca_lookup_archiveAllocatorAndConstructor(slot, &found) == 0 &&
                 found.constructFunction == constructNumber &&
                 qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(slot, &object) == 0 &&
                 *static_cast<int64_t*>(object) == 42 &&
                 qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(slot, object, nullptr) == 0;
            qsys_memory_free_internal(object);
        }
        if (ok) ++good;
    });
    EXPECT_EQ(good.load(), kThreads);
    EXPECT_EQ(loads.load(), kThreads * 100);
}

}  // namespace
