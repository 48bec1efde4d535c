// The worker pool under load from several threads at once: every task runs
// exactly once, wait_commands waits for all command tasks, an escaping
// exception leaves the pool working, queued work still runs when the pool
// goes away and pending timed work is dropped then.
#include "util/tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/temp_home.hpp"
#include "util/boot_log.hpp"

namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, CommandTasksFromManyThreadsRunOnceAndAreAwaited) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::atomic<int>> runs(kThreads * kPerThread);
    tasks::Pool pool(3);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) pool.spawn_command([&runs, n = t * kPerThread + i] { ++runs[n]; });
        });
    for (auto& p : producers) p.join();
    pool.wait_commands();
    for (size_t n = 0; n < runs.size(); ++n) ASSERT_EQ(runs[n].load(), 1) << "task " << n;
}

TEST(WorkerPool, AnEscapedExceptionLeavesThePoolWorking) {
    testsupport::TempHome home;
    boot_log::init(home.data_dir());
    tasks::Pool pool(1);
    pool.spawn_command([] { throw std::runtime_error("boom"); });
    pool.spawn([] { throw 7; });
    std::promise<void> later;
    pool.spawn([&later] { later.set_value(); });
    later.get_future().get();
    pool.wait_commands();
    boot_log::reset_for_tests();
    // One worker runs the queue in order: both failures are recorded by now.
    std::ifstream f(home.data_dir() / "boot.log");
    std::stringstream log;
    log << f.rdbuf();
    EXPECT_NE(log.str().find("command: boom"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("task: unknown exception"), std::string::npos) << log.str();
}

TEST(WorkerPool, QueuedWorkRunsBeforeThePoolEndsAndTimedWorkIsDropped) {
    std::atomic<int> queued{0};
    std::atomic<int> timed{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        tasks::Pool pool(1);
        // The one worker waits, so the rest stays queued until the pool ends.
        pool.spawn([released] { released.wait(); });
        for (int i = 0; i < 50; ++i) pool.spawn([&queued] { ++queued; });
        pool.spawn_after(1h, [&timed] { ++timed; });
        release.set_value();
    }
    EXPECT_EQ(queued.load(), 50);
    EXPECT_EQ(timed.load(), 0);
}

TEST(WorkerPool, WorkDueBeyondTheClocksRangeNeverRuns) {
    // A reminder a thousand years ahead: its delay in nanoseconds does not
    // fit the steady clock, and must not wrap round into the past.
    std::atomic<int> far{0};
    std::promise<void> near;
    tasks::Pool pool(1);
    pool.spawn_after(std::chrono::hours(24 * 365 * 1000), [&far] { ++far; });
    pool.spawn_after(std::chrono::milliseconds::max(), [&far] { ++far; });
    pool.spawn_after(1ms, [&near] { near.set_value(); });
    near.get_future().get();
    EXPECT_EQ(far.load(), 0);
}

TEST(WorkerPool, TimedWorkFromManyThreadsRunsOnce) {
    constexpr int kTasks = 100;
    std::atomic<int> ran{0};
    std::promise<void> all;
    tasks::Pool pool(2);
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kTasks / 4; ++i)
                pool.spawn_after(std::chrono::milliseconds((t + i) % 5), [&] {
                    if (++ran == kTasks) all.set_value();
                });
        });
    for (auto& p : producers) p.join();
    all.get_future().get();
    EXPECT_EQ(ran.load(), kTasks);
}

}  // namespace
