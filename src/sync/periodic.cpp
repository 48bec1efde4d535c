/*
 * Runs the background sync loop. The thread opens its own connection, then in each cycle checks
 * the link, tries the pass lock and runs a pass, logs the outcome, counts the cycle and sleeps on
 * State's condition variable until the pause ends or stop() sets `stopping`. State is shared by
 * shared_ptr, so a detached thread keeps it alive alone.
 */
#include "sync/periodic.hpp"

#include <stdexcept>
#include <system_error>

#include "sync/account.hpp"
#include "sync/config.hpp"
#include "sync/pass.hpp"
#include "util/log.hpp"
#include "util/log_text.hpp"
#include "util/tasks.hpp"

namespace cloud_sync {

namespace {

// Sleeps, or returns false at once when the loop is asked to stop.
bool sleep_for(PeriodicSync::State& state, std::chrono::milliseconds d) {
    std::unique_lock lk(state.mu);
    // The predicate covers spurious wakeups; wait_for returns true only when `stopping` is set,
    // which this function turns into false.
    return !state.cv.wait_for(lk, d, [&] { return state.stopping; });
}

void periodic_sync_thread(const std::string& db_path, PeriodicIntervals intervals, const PassHooks& hooks,
                          std::shared_ptr<PeriodicSync::State> state) {
    auto opened = account::open_db(db_path);
    if (!opened) {
        applog::line("sync", std::string("periodic: open db: ") + opened.error().to_text());
        return;
    }
    db::Connection& conn = *opened;
    (void)conn.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
    auto failed = [](const std::string& why) { applog::line("sync", "periodic failed: " + why); };
    for (;;) {
        std::chrono::milliseconds pause = intervals.interval;
        auto linked = config::is_linked(conn);
        // A failed link check counts as unlinked: no pass runs, but the cycle is still counted.
        if (linked && *linked) {
            auto lock = PassLock::try_take(conn);
            if (!lock) {
                failed(lock.error().to_text());
            } else if (!*lock) {
                applog::line("sync", "periodic: another sync pass is running; skipped");
            } else {
                // r starts as an error, so a run whose lambda never assigns it is logged as "sync
                // pass panicked".
                Result<SyncResult> r = Error::message("sync pass panicked");
                tasks::run_guarded("sync", [&] { r = run_pass(conn, **lock, hooks); });
                // A transaction the pass left open is rolled back before the lock is released at
                // the end of this block, so the next pass starts outside a transaction.
                if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
                if (r) {
                    applog::line("sync", std::string("periodic: pushed=") + std::to_string(r->pushed) + " pulled=" +
                                             std::to_string(r->pulled) + " conflicts=" + std::to_string(r->conflicts));
                    if (r->pulled > 0) pause = intervals.after_pull;
                } else {
                    failed(logtext::one_line(r.error().to_text()));
                }
            }
        }
        // Counted after every cycle, linked or not, before the sleep.
        ++state->cycles;
        if (!sleep_for(*state, pause)) return;
    }
}

std::thread start_thread(std::string db_path, PeriodicIntervals intervals, PassHooks hooks,
                         std::shared_ptr<PeriodicSync::State> state) {
    try {
        // The std::thread constructor throws std::system_error when no thread can be made; it is
        // rethrown as the std::runtime_error the header names.
        return std::thread(periodic_sync_thread, std::move(db_path), intervals, std::move(hooks), std::move(state));
    } catch (const std::system_error& e) {
        throw std::runtime_error(std::string("failed to spawn thread: ") + e.what());
    }
}

}  // namespace

void spawn_periodic(const std::string& db_path, uint64_t interval_seconds, PassHooks hooks) {
    PeriodicIntervals intervals;
    intervals.interval = std::chrono::seconds(interval_seconds);
    // Once detached, only the thread holds the State, so this loop runs until the process ends.
    start_thread(db_path, intervals, std::move(hooks), std::make_shared<PeriodicSync::State>()).detach();
}

PeriodicSync::PeriodicSync(std::string db_path, PeriodicIntervals intervals, PassHooks hooks)
    : state_(std::make_shared<State>()),
      thread_(start_thread(std::move(db_path), intervals, std::move(hooks), state_)) {}

PeriodicSync::~PeriodicSync() {
    // Sets `stopping`, then waits for a running pass to finish.
    stop();
    if (thread_.joinable()) thread_.join();
}

void PeriodicSync::stop() {
    {
        std::lock_guard lk(state_->mu);
        state_->stopping = true;
    }
    // Notifies after the mutex is released, so the woken thread can take it at once.
    state_->cv.notify_all();
}

}  // namespace cloud_sync
