// The background sync of a linked cloud account: a dedicated thread with
// its own database connection that, for the life of the process, runs a
// sync pass whenever an account is linked and then sleeps — 30 s after a
// pass that pulled changes, the full interval otherwise (1800 s at
// start-up).  A cycle whose pass lock is held by another pass (a command,
// or another process) skips its pass.
//
// spawn_periodic starts it detached.  PeriodicSync is the same loop with
// injectable intervals and a stop(), for tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sync/api.hpp"
#include "sync/pass.hpp"

namespace cloud_sync {

struct PeriodicIntervals {
    std::chrono::milliseconds interval{1800 * 1000};
    std::chrono::milliseconds after_pull{30 * 1000};
};

// Starts the detached periodic thread on the database file `db_path`; its
// passes hand their work on through `hooks` (hooks.passed is told, on the
// periodic thread, of each pass that changed rows or refused pulled ones).  Throws
// std::runtime_error("failed to spawn thread: …") when the system refuses
// the thread.
void spawn_periodic(const std::string& db_path, uint64_t interval_seconds, PassHooks hooks);

class PeriodicSync {
public:
    PeriodicSync(std::string db_path, PeriodicIntervals intervals, PassHooks hooks = {});
    ~PeriodicSync();  // stop() and join
    PeriodicSync(const PeriodicSync&) = delete;
    PeriodicSync& operator=(const PeriodicSync&) = delete;

    // Ends the loop at its next sleep (a running pass finishes first).
    void stop();
    // Completed cycles (a link test, and a pass when linked), for tests.
    uint64_t cycles() const { return state_->cycles.load(); }

    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool stopping = false;
        std::atomic<uint64_t> cycles{0};
    };

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace cloud_sync
