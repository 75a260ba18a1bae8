// Many threads at once, as callers use the library: each with archives of
// its own, all reading the same bytes, all storing to one path, and all
// making the registry's first call together. Run under ThreadSanitizer as
// well (the tsan preset), which reports any data race among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "file_support.hpp"
#include "test_support.hpp"
#include "thread_support.hpp"
#include "type_table.hpp"

namespace {

using namespace testing_support;
using ::dizarev::TypeList;

constexpr int kThreads = 8;

// Runs work(i) on kThreads threads that all start at once, and fails naming
// any that has not finished within a bound. Not a std::latch: MinGW-w64's
// loses wake-ups under load (see thread_support.hpp).
template <class Work>
void onEveryThread(Work work) {
    onThreads(kThreads, work);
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
    onEveryThread([&](int i, ThreadActivity& activity) {
        const auto shift = static_cast<size_t>(i);
        const PathString path = utf16(dir.path("thread" + std::to_string(i) + ".arc"));
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE("thread " + std::to_string(i) + ", round " + std::to_string(round));
            activity.now("saving", round);
            ArchiveSave archive;
            ASSERT_TRUE(saveEvery(&archive.handle, shift));
            ASSERT_EQ(archive.bytes(), expected[shift]);
            ObjectSave object;
            const qstd_rectD rect{1.0 * i, 2.0, 3.0, -4.0 * round};
            ASSERT_SUCCEEDS(qarca_archiveObjectSave_byValue_qstd_rectD(&object.handle, &rect));
            ASSERT_SUCCEEDS(qarca_archiveSave_appendObject(&archive.handle, &object.handle));
            activity.now("storing", round);
            ASSERT_SUCCEEDS(qarca_archiveSave_storeFilename(&archive.handle, path.c_str()));
            activity.now("loading", round);
            Vector8 file;
            qarca_archiveLoad view{};
            ASSERT_SUCCEEDS(qarca_archiveLoad_loadFilename(&view, file.get(), path.c_str()));
            ASSERT_EQ(file.bytes(), archive.bytes());
            ASSERT_TRUE(loadEvery(&view, shift, ::dizarev::AllElementTypes{}));
            qstd_rectD back{};
            ASSERT_SUCCEEDS(qarca_archiveLoad_byValue_qstd_rectD(&view, &back));
            ASSERT_TRUE(sameBits(back, rect));
        }
    });
}

// Views never write the bytes they read: all threads read one archive, from
// its save handle and from a plain buffer, with bookmarks of their own.
TEST(Concurrency, SharedReadOnlyBytes) {
    ArchiveSave archive;
    ASSERT_TRUE(saveEvery(&archive.handle, 3));
    const Bytes bytes = archive.bytes();
    onEveryThread([&](int i, ThreadActivity& activity) {
        for (int round = 0; round < 50; ++round) {
            SCOPED_TRACE("thread " + std::to_string(i) + ", round " + std::to_string(round));
            activity.now("reading", round);
            ASSERT_TRUE(readsBack(bytes, 3));
            qarca_archiveLoad view{};
            qarca_archiveLoad bookmark{};
            ASSERT_SUCCEEDS(qarca_archiveLoad_assignFromSave(&view, &archive.handle));
            ASSERT_SUCCEEDS(qarca_archiveLoad_constructCopy(&bookmark, &view));
            ASSERT_TRUE(loadEvery(&view, 3, ::dizarev::AllElementTypes{}));
            ASSERT_SUCCEEDS(qarca_archiveLoad_assign(&view, &bookmark));
            ASSERT_TRUE(loadEvery(&view, 3, ::dizarev::AllElementTypes{}));
        }
    });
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
    onEveryThread([&](int i, ThreadActivity& activity) {
        ArchiveSave archive;
        ASSERT_TRUE(saveEvery(&archive.handle, static_cast<size_t>(i)));
        for (int round = 0; round < 10; ++round) {
            activity.now("storing", round);
            const int32_t status = qarca_archiveSave_storeFilename(&archive.handle, utf16(path).c_str());
            if (status >= 0) {
                ++stored;
            } else {
                EXPECT_TRUE(status == qarca_fileWriteIncomplete || status == qarca_fileOpenFailed)
                    << "thread " << i << ", round " << round << ": " << describeStatus(status);
            }
        }
    });
    EXPECT_GT(stored.load(), 0);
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
    onEveryThread([&](int i) {
        qarca_archiveAllocatorAndDeallocator found{};
        EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructor(i % kSlots, &found), qarca_registrySlotEmpty)
            << "thread " << i;
    });

    // Installs run alone, as they must.
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const qarca_archiveAllocatorAndDeallocator record{constructNumber, nullptr, countLoad, sizeof(int64_t)};
        ASSERT_EQ(qarca_install_archiveAllocatorAndConstructor(slot, &record), 0);
    }
    onEveryThread([&](int i, ThreadActivity& activity) {
        for (int round = 0; round < 100; ++round) {
            SCOPED_TRACE("thread " + std::to_string(i) + ", round " + std::to_string(round));
            activity.now("looking up", round);
            const int32_t slot = (i + round) % kSlots;
            qarca_archiveAllocatorAndDeallocator found{};
            ASSERT_STATUS(qarca_lookup_archiveAllocatorAndConstructor(slot, &found), 0);
            ASSERT_EQ(found.constructFunction, constructNumber);
            void* object = nullptr;
            ASSERT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(slot, &object), 0);
            EXPECT_EQ(*static_cast<int64_t*>(object), 42);
            EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(slot, object, nullptr), 0);
            qsys_memory_free_internal(object);
        }
    });
    EXPECT_EQ(loads.load(), kThreads * 100);
}

}  // namespace
