// Clean-up lists, one-time initialisation, shutdown and memory services.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rodave.h"
#include "thread_support.hpp"

namespace {

using testing_support::onThreads;

// ---- clean-up lists

std::vector<void*> destroyed;

// Stands in for a destructor and notes the address it was given. The list is shared by the tests,
// so each one that uses it clears it first.
int32_t recordDestroy(void* object) {
    destroyed.push_back(object);
    return 0;
}

// A temporary is destroyed whatever the status. An output under construction is destroyed only
// when the status is negative: 5 is positive and counts as success, so the caller keeps the
// object.
TEST(Cleanup, KindAndStatusDecideWhatIsDestroyed) {
    const struct {
        int32_t kind;
        int32_t status;
        bool destroys;
    } cases[] = {
        {qsys_cleanupTemporary, qstd_statusOutOfMemory, true},
        {qsys_cleanupTemporary, 0, true},
        {qsys_cleanupTemporary, 5, true},
        {qsys_cleanupOutputUnderConstruction, qstd_statusOutOfMemory, true},
        {qsys_cleanupOutputUnderConstruction, 0, false},
        {qsys_cleanupOutputUnderConstruction, 5, false},
        {7, qstd_statusOutOfMemory, false},  // a kind it does not know is left alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.status));
        destroyed.clear();
        int object = 0;
        qsys_cleanupEntry entry{0, c.kind, &object, recordDestroy};
        int32_t count = 1;
        EXPECT_EQ(qsys_cleanupExecute_(&entry, &count, &c.status, -1), 0);
        // The list is emptied even when its entry was passed over, so running it again would
        // destroy nothing.
        EXPECT_EQ(count, 0);
        // Comparing the whole list checks the address and also that the function ran just once.
        EXPECT_EQ(destroyed, c.destroys ? std::vector<void*>{&object} : std::vector<void*>{});
    }
}

// Entries are taken from the end of the array, so a, b, c are destroyed as c, b, a, and an object
// goes before those entered ahead of it.
TEST(Cleanup, LastEnteredIsDestroyedFirst) {
    destroyed.clear();
    int a = 0, b = 0, c = 0;
    qsys_cleanupEntry entries[] = {{0, qsys_cleanupTemporary, &a, recordDestroy},
                                   {0, qsys_cleanupTemporary, &b, recordDestroy},
                                   {0, qsys_cleanupTemporary, &c, recordDestroy}};
    int32_t count = 3;
    const int32_t status = 0;
    EXPECT_EQ(qsys_cleanupExecute_(entries, &count, &status, -1), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(destroyed, (std::vector<void*>{&c, &b, &a}));
}

// The entry names the variable holding the address that the allocation wrote to.
TEST(Cleanup, MemoryBlockIsReleasedAndNulledOnlyOnFailure) {
    // Of these only the first is negative. Both 0 and 3 are successes and must leave the block
    // with the caller.
    for (const int32_t status : {qstd_statusOutOfMemory, int32_t{0}, int32_t{3}}) {
        SCOPED_TRACE(status);
        void* block = nullptr;
        // The entry is given the address of this variable, so the clean-up has to go through out
        // to reach block, both to free it and to set it to null.
        void** out = &block;
        ASSERT_EQ(qsys_memory_alloc_internal(64, out), 0);
        std::memset(block, 1, 64);
        qsys_cleanupEntry entry{0, qsys_cleanupMemoryBlock, &out, qsys_memory_free_internal};
        int32_t count = 1;
        EXPECT_EQ(qsys_cleanupExecute_(&entry, &count, &status, -1), 0);
        EXPECT_EQ(count, 0);
        // After a success the block is still allocated and the free below releases it. After a
        // failure block is null, which the free accepts.
        EXPECT_EQ(block == nullptr, status < 0);
        EXPECT_EQ(qsys_memory_free_internal(block), 0);  // a released block would be freed twice here
    }
}

// ---- one-time initialisation

std::atomic<int> runs{0};
std::atomic<bool> finished{false};
// What initializeWithResult returns on its next run. It is not atomic, as only tests that call
// from a single thread use it.
int32_t nextResult = 0;

// Sets finished as its very last step, so a caller that returns before the run is complete would
// still read false.
int32_t slowInitialize() {
    runs.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // keeps the others waiting on it
    finished.store(true);
    return 0;
}

int32_t initializeWithResult() {
    runs.fetch_add(1);
    return nextResult;
}

TEST(InitializeOnce, ConcurrentFirstCallersWaitForTheOneRun) {
    runs = 0;
    finished = false;
    // Zero means not yet run. Every caller must pass the same flag, since the outcome is kept
    // there and not with the function.
    int32_t flag = 0;
    constexpr int threads = 16;
    std::vector<int32_t> statuses(threads, -1);
    // Elements are char because std::vector<bool> packs its values into shared words, and threads
    // writing neighbouring elements would then race.
    std::vector<char> sawFinished(threads, 0);
    onThreads(threads, [&](int i) {
        statuses[i] = qsys_initializeOnce(slowInitialize, 0, &flag);
        sawFinished[i] = finished.load();
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(statuses, std::vector<int32_t>(threads, 0));
    EXPECT_EQ(sawFinished, std::vector<char>(threads, 1));
}

TEST(InitializeOnce, OutcomeOfTheOneRunIsKept) {
    const struct {
        int32_t result;
        int32_t first;
        int32_t later;
    } cases[] = {
        {0, 0, 0},
        {7, 7, 0},  // a positive status goes to the caller that ran it
        {qstd_statusOutOfMemory, qstd_statusOutOfMemory, qstd_statusOutOfMemory},  // never retried
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        runs = 0;
        nextResult = c.result;
        int32_t flag = 0;
        EXPECT_EQ(qsys_initializeOnce(initializeWithResult, 0, &flag), c.first);
        // From here a second run would report success. The failing case must still return its old
        // status, which shows that the status was kept and not computed again, and the count of
        // runs confirms it.
        nextResult = 0;
        EXPECT_EQ(qsys_initializeOnce(initializeWithResult, 0, &flag), c.later);
        EXPECT_EQ(qsys_initializeOnce(initializeWithResult, 0, &flag), c.later);
        EXPECT_EQ(runs, 1);
    }
}

TEST(InitializeOnce, NonZeroReservedArgumentIsRefused) {
    runs = 0;
    int32_t flag = 0;
    EXPECT_EQ(qsys_initializeOnce(initializeWithResult, 1, &flag), qstd_statusInvalidArgument);
    EXPECT_EQ(runs, 0);
    // An untouched flag means that a later, correct call can still run the function.
    EXPECT_EQ(flag, 0);
}

// ---- shutdown: process-wide, so each test runs in a child process

int32_t writeLetter(void* letter) {
    // Goes to the descriptor, so the letter appears at the moment of the call and its place in the
    // output shows when the function ran.
    const ssize_t written = write(STDERR_FILENO, letter, 1);
    return written == 1 ? 0 : -1;
}

// Static storage, because the registered functions read the letters as late as process exit.
char letters[] = "abc";

// The child prints a bracket before and after the first shutdown, so the pattern proves that the
// letters came from that call, in the order c, b, a. The $ at the end rules out another letter
// from the second call or from the exit.
TEST(ShutdownDeathTest, RunsLastRegisteredFirstAndOnlyOnce) {
    EXPECT_EXIT(
        {
            for (char& letter : letters) {
                // The loop also visits the terminator of the array, which is skipped. A failed
                // registration leaves through _Exit, which runs no exit handlers, and its code 2
                // fails the test.
                if (letter != '\0' && qsys_shutdown_register(writeLetter, &letter) != 0) std::_Exit(2);
            }
            // Flushed, since the letters bypass the stream (and Windows buffers stderr in a pipe).
            std::fputs("[", stderr);
            std::fflush(stderr);
            const int32_t first = qsys_shutdown();
            std::fputs("]", stderr);
            const int32_t again = qsys_shutdown();
            const int32_t late = qsys_shutdown_register(writeLetter, &letters[0]);
            std::fprintf(stderr, " first=%d again=%d late=%s", first, again,
                         late == qstd_statusNotInitialized ? "NotInitialized" : std::to_string(late).c_str());
            std::exit(0);  // exiting must not run them again
        },
        ::testing::ExitedWithCode(0), "\\[cba\\] first=0 again=0 late=NotInitialized$");
}

// Nothing calls qsys_shutdown here. The letters can only come from the exit itself, again with the
// last registered first.
TEST(ShutdownDeathTest, ProcessExitShutsDown) {
    EXPECT_EXIT(
        {
            if (qsys_shutdown_register(writeLetter, &letters[0]) != 0) std::_Exit(2);
            if (qsys_shutdown_register(writeLetter, &letters[1]) != 0) std::_Exit(2);
            std::fputs("exiting:", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "exiting:ba$");
}

std::atomic<int> shutdownCalls{0};

int32_t countShutdownCall(void*) {
    shutdownCalls.fetch_add(1);
    return 0;
}

// Eight threads register 100 functions each, so a shutdown that lost none makes exactly 800 calls.
// The counter lives in the child, so the parent reads the total from stderr.
TEST(ShutdownDeathTest, RegistrationFromManyThreadsKeepsEveryFunction) {
    EXPECT_EXIT(
        {
            onThreads(8, [](int) {
                for (int j = 0; j < 100; ++j)
                    if (qsys_shutdown_register(countShutdownCall, nullptr) != 0) std::_Exit(2);
            });
            qsys_shutdown();
            std::fprintf(stderr, "calls=%d", shutdownCalls.load());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "calls=800$");
}

// ---- memory

TEST(Memory, EmptyBlocksAreDistinctAndFreeable) {
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(qsys_memory_alloc_internal(0, &a), 0);
    ASSERT_EQ(qsys_memory_alloc_internal(0, &b), 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    // Both blocks are live at this point, so a shared address for empty blocks would be caught.
    EXPECT_NE(a, b);
    EXPECT_EQ(qsys_memory_free_internal(a), 0);
    EXPECT_EQ(qsys_memory_free_internal(b), 0);
    EXPECT_EQ(qsys_memory_free_internal(nullptr), 0);
}

TEST(Memory, BlocksAreAlignedAndWritable) {
    for (const int64_t size : {1, 7, 16, 1000}) {
        void* block = nullptr;
        ASSERT_EQ(qsys_memory_alloc_internal(size, &block), 0);
        // The block may hold any ordinary type, so even a one-byte request must be aligned for the
        // strictest of them.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        std::memset(block, 0xCD, static_cast<size_t>(size));
        EXPECT_EQ(qsys_memory_free_internal(block), 0);
    }
}

TEST(Memory, CopyMovesExactlyCountBytes) {
    using Copy = int32_t (*)(int64_t, const void*, void*);
    // The exported and the inline form go through one pointer type and must pass the same checks.
    for (const Copy copy : {Copy{qsys_memory_copy}, Copy{qsys_memory_copy_inline}}) {
        for (const int64_t count : {0, 1, 5}) {
            SCOPED_TRACE(count);
            char target[] = "--------";
            EXPECT_EQ(copy(count, "abcdefgh", target), 0);
            // For a count of 5 this is "abcde---": the rest of the target, from the first byte
            // after the count, stays as it was.
            EXPECT_EQ(std::string(target), std::string("abcdefgh", static_cast<size_t>(count)) +
                                               std::string(8 - static_cast<size_t>(count), '-'));
        }
        char target[] = "--";
        // With nothing to copy the pointers are not looked at, so null is accepted for both.
        EXPECT_EQ(copy(0, nullptr, nullptr), 0);
        EXPECT_EQ(copy(-1, "ab", target), qstd_statusInvalidArgument);
        EXPECT_STREQ(target, "--");
    }
}

}  // namespace
