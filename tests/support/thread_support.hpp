// Threads that start together and must finish within a bound: a test that
// runs many threads at once waits for them no longer than that, and then
// fails, naming each thread that did not finish and what it was doing.
//
// They meet at a barrier of a mutex and a condition variable with a
// predicate: std::latch, std::barrier and std::atomic::wait of MinGW-w64
// GCC 12's libstdc++ (atomic waits without a futex) lose wake-ups under load
// on Windows, and leave a thread waiting for ever.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace testing_support {

// Long enough for the slowest build (ThreadSanitizer, Wine) on a loaded
// machine, where the tests here take seconds; short of ctest's timeout, so
// that a thread that does not finish is named before ctest stops the program.
inline constexpr std::chrono::seconds kThreadBound{90};

// What one thread is doing, set by its work as it goes: a step and a round.
class ThreadActivity {
public:
    void now(const char* step, int round = -1) {
        round_.store(round, std::memory_order_relaxed);
        step_.store(step, std::memory_order_release);
    }
    const char* step() const { return step_.load(std::memory_order_acquire); }
    int round() const { return round_.load(std::memory_order_relaxed); }

private:
    std::atomic<const char*> step_{"starting"};
    std::atomic<int> round_{-1};
};

// Runs work(i) (or work(i, activity)) on `count` threads that all start at
// once, and waits for them until `bound` has passed since the call. A thread
// that has not finished by then is a failure of the test, and the end of the
// program: its work still refers to what the caller holds.
template <class Work>
void onThreads(int count, Work work, std::chrono::steady_clock::duration bound = kThreadBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int finished = 0;
    const auto activities = std::make_unique<ThreadActivity[]>(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            ThreadActivity& activity = activities[static_cast<size_t>(i)];
            bool started = false;
            {
                std::unique_lock lock(mutex);
                if (++arrived == count) changed.notify_all();
                activity.now("waiting for the others to start");
                started = changed.wait_until(lock, deadline, [&] { return arrived == count; });
            }
            if (started) {
                activity.now("working");
                if constexpr (std::is_invocable_v<Work&, int, ThreadActivity&>)
                    work(i, activity);
                else
                    work(i);
                activity.now("finished");
            } else {
                activity.now("gave up waiting for the others to start");
            }
            const std::lock_guard lock(mutex);
            ++finished;
            changed.notify_all();
        });
    }
    bool allFinished = false;
    {
        std::unique_lock lock(mutex);
        allFinished = changed.wait_until(lock, deadline, [&] { return finished == count; });
    }
    if (!allFinished) {
        std::ostringstream report;
        report << "threads not finished within " << std::chrono::duration_cast<std::chrono::seconds>(bound).count()
               << " s:";
        for (int i = 0; i < count; ++i) {
            const ThreadActivity& activity = activities[static_cast<size_t>(i)];
            if (activity.step() == std::string_view("finished")) continue;
            report << "\n  thread " << i << ": " << activity.step();
            if (activity.round() >= 0) report << ", round " << activity.round();
        }
        ADD_FAILURE() << report.str();
        std::fflush(nullptr);
        std::_Exit(1);
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < count; ++i) {
        const ThreadActivity& activity = activities[static_cast<size_t>(i)];
        EXPECT_STREQ(activity.step(), "finished") << "thread " << i;
    }
}

}  // namespace testing_support
