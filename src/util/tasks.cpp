/*
 * Runs queued jobs on a fixed set of worker threads, and one timer thread moves timed jobs into
 * that queue; all state sits behind one mutex. spawn and spawn_command append to the deque and
 * wake one worker, while spawn_after files work in a multimap keyed by due time and wakes the
 * timer thread. A command job's wrapper lowers the counter that wait_commands waits on. The
 * destructor sets stopping, drops pending timers and joins every thread.
 */
#include "util/tasks.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "util/boot_log.hpp"

namespace tasks {

// An exception from work never leaves this call, so a worker keeps taking jobs after one fails.
void run_guarded(const char* area, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        boot_log::record_escaped(area, &e);
    } catch (...) {
        boot_log::record_escaped(area, nullptr);
    }
}

struct Pool::Impl {
    std::mutex mu;
    std::condition_variable cv;        // work queued or stopping
    std::condition_variable idle_cv;   // a command task ended
    std::condition_variable timer_cv;  // timer schedule changed
    std::deque<std::function<void()>> queue;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers;
    std::vector<std::thread> workers;
    std::thread timer;
    unsigned running_commands = 0;
    bool stopping = false;

    void worker_loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lk(mu);
                cv.wait(lk, [&] { return stopping || !queue.empty(); });
                // A stop returns only once the queue is empty, so jobs already queued when
                // destruction begins still run.
                if (stopping && queue.empty()) return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            run_guarded("task", job);
        }
    }

    void timer_loop() {
        std::unique_lock lk(mu);
        for (;;) {
            if (stopping) return;
            if (timers.empty()) {
                timer_cv.wait(lk);
                continue;
            }
            auto due = timers.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                // Wakes at the earliest due time or when spawn_after or the destructor notifies;
                // the loop then re-reads begin(), so a newly added earlier timer is honoured.
                timer_cv.wait_until(lk, due);
                continue;
            }
            queue.push_back(std::move(timers.begin()->second));
            timers.erase(timers.begin());
            cv.notify_one();
        }
    }
};

Pool::Pool(unsigned workers) : impl_(std::make_unique<Impl>()) {
    // With zero workers no queued job would ever run, so at least one is made.
    if (workers == 0) workers = 1;
    for (unsigned i = 0; i < workers; ++i) impl_->workers.emplace_back([this] { impl_->worker_loop(); });
    impl_->timer = std::thread([this] { impl_->timer_loop(); });
}

Pool::~Pool() {
    {
        std::lock_guard lk(impl_->mu);
        impl_->stopping = true;
        // Timed work not yet due is dropped here and never runs.
        impl_->timers.clear();
    }
    impl_->cv.notify_all();
    impl_->timer_cv.notify_all();
    for (auto& t : impl_->workers) t.join();
    impl_->timer.join();
}

void Pool::spawn(std::function<void()> work) {
    {
        std::lock_guard lk(impl_->mu);
        impl_->queue.push_back(std::move(work));
    }
    impl_->cv.notify_one();
}

void Pool::spawn_command(std::function<void()> work) {
    {
        std::lock_guard lk(impl_->mu);
        ++impl_->running_commands;
        impl_->queue.push_back([this, w = std::move(work)] {
            run_guarded("command", w);
            // The count falls only after run_guarded returns, so a command that throws still
            // counts as ended and wait_commands cannot hang on it.
            std::lock_guard lk2(impl_->mu);
            --impl_->running_commands;
            impl_->idle_cv.notify_all();
        });
    }
    impl_->cv.notify_one();
}

void Pool::spawn_after(std::chrono::milliseconds delay, std::function<void()> work) {
    // The steady clock counts nanoseconds in 64 bits, about 292 years: a
    // later time is never reached, rather than wrapping into the past.
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    const auto due = delay >= room ? Clock::time_point::max() : now + delay;
    {
        std::lock_guard lk(impl_->mu);
        impl_->timers.emplace(due, std::move(work));
    }
    impl_->timer_cv.notify_all();
}

void Pool::wait_commands() {
    std::unique_lock lk(impl_->mu);
    impl_->idle_cv.wait(lk, [&] { return impl_->running_commands == 0; });
}

}  // namespace tasks
