#include "commands/sync.hpp"

#include <exception>

#include "business/keep_in_touch.hpp"
#include "commands/dispatch.hpp"
#include "storage/data_dir.hpp"
#include "storage/db.hpp"
#include "sync/config.hpp"
#include "sync/conflicts.hpp"
#include "util/log.hpp"

namespace commands::sync {

namespace {

using cloud_sync::CloudStatus;
using cloud_sync::SyncResult;
namespace account = cloud_sync::account;

// Runs one background job; an exception escaping it becomes the command's
// failure "{prefix}{what}" (the open transaction, if any, goes with the
// connection).
// The prefix of the jobs that run a sync pass (link, sync now, repair).
constexpr const char* kSyncPanicked = "sync thread panicked: ";

template <class F>
auto guarded(const char* prefix, F&& job) -> decltype(job()) {
    try {
        return job();
    } catch (const std::exception& e) {
        return Error::message(std::string(prefix) + e.what());
    } catch (...) {
        return Error::message(std::string(prefix) + "unknown exception");
    }
}

Result<db::Connection> own_connection() { return account::open_db(db::get_db_path().string()); }

}  // namespace

cloud_sync::PassHooks pass_hooks(platform::App& app) {
    cloud_sync::PassHooks hooks;
    hooks.pulled_contact = business::keep_in_touch::schedule_for_contact;
    hooks.passed = [events = app.events](const cloud_sync::SyncResult& pass) {
        cloud_sync::announce_conflicts(events.get(), pass.refused_pulls, pass.refused);
        cloud_sync::announce_changed_kinds(events.get(), pass.changed_kinds);
    };
    return hooks;
}

namespace {

Result<CloudStatus> cloud_login(platform::App& app, const std::string& server_url, const std::string& email,
                                const std::string& password) {
    auto linked = guarded(kSyncPanicked, [&]() -> Result<SyncResult> {
        auto conn = own_connection();
        if (!conn) return conn.error();
        // The login shows the first pass's conflicts itself, the refused
        // pulled rows among them.
        auto hooks = pass_hooks(app);
        hooks.passed = [events = app.events](const cloud_sync::SyncResult& pass) {
            cloud_sync::announce_changed_kinds(events.get(), pass.changed_kinds);
        };
        return account::link(*conn, server_url, email, password, hooks);
    });
    if (!linked) return linked.error();
    const SyncResult& r = *linked;
    applog::line("sync", std::string("initial sync done: pushed=") + std::to_string(r.pushed) +
                             " pulled=" + std::to_string(r.pulled) + " conflicts=" + std::to_string(r.conflicts));
    for (const auto& c : r.conflict_details) applog::line("sync", "conflict " + cloud_sync::conflict_log_text(c));
    cloud_sync::announce_conflicts(app.events.get(), r.conflict_details, r.conflicts);
    return guarded("status thread panicked: ", [&]() -> Result<CloudStatus> {
        auto conn = own_connection();
        if (!conn) return conn.error();
        return account::cloud_status_inner(*conn);
    });
}

Result<void> cloud_logout() {
    return guarded("logout thread panicked: ", [&]() -> Result<void> {
        auto conn = own_connection();
        if (!conn) return conn.error();
        return account::logout(*conn);
    });
}

// Pulled rows the local data refused are shown as conflicts after any
// pass, and open pages read again what it changed (told by the pass's end,
// through pass_hooks); the service's own conflicts only after a login.
Result<SyncResult> cloud_sync_now(platform::App& app) {
    return guarded(kSyncPanicked, [&]() -> Result<SyncResult> {
        auto conn = own_connection();
        if (!conn) return conn.error();
        return cloud_sync::sync_once(*conn, pass_hooks(app));
    });
}

Result<void> cloud_sync_repair_repush() {
    return guarded(kSyncPanicked, [&]() -> Result<void> {
        auto conn = own_connection();
        if (!conn) return conn.error();
        return account::repair_repush(*conn);
    });
}

using dispatch::task;

const dispatch::Registrar kRows{
    dispatch::locked("cloud_status", account::cloud_status_inner),
    task("cloud_login", cloud_login, "server_url", "email", "password"),
    task("cloud_logout", cloud_logout),
    task("cloud_sync_now", cloud_sync_now),
    task("cloud_sync_repair_repush", cloud_sync_repair_repush),
};
}  // namespace

}  // namespace commands::sync
