// The asynchronous worker pool: long commands, reminder wake tasks, the
// installation ping and other background work run here.
//
// spawn() runs work on a worker thread; spawn_after() runs it once a delay
// has passed (one timer thread keeps the schedule, so a thousand pending
// reminders cost no threads).  Command tasks are counted, so the headless
// driver can wait for them at the end of its input; timed work is not.
// Every task runs inside a catch-all that records an escaped exception in
// boot.log as a panic and keeps the pool alive.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tasks {

class Pool {
public:
    explicit Pool(unsigned workers = 4);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void spawn(std::function<void()> work);
    // A command task: counted until it ends (see wait_commands).
    void spawn_command(std::function<void()> work);
    // Work due after a delay; one past the steady clock's range (about 292
    // years) never comes due.
    void spawn_after(std::chrono::milliseconds delay, std::function<void()> work);
    // Blocks until every command task spawned so far has ended.
    void wait_commands();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Runs work, recording an escaped exception as a panic of the named area.
void run_guarded(const char* area, const std::function<void()>& work);

}  // namespace tasks
