#include "sync/account.hpp"

#include <sqlite3.h>

#include "storage/install_id.hpp"
#include "sync/api.hpp"
#include "sync/config.hpp"
#include "sync/pending.hpp"
#include "sync/pull.hpp"
#include "sync/sent.hpp"

namespace cloud_sync {

void to_json(nlohmann::ordered_json& j, const CloudStatus& s) {
    j = nlohmann::ordered_json::object();
    j["linked"] = s.linked;
    j["server_url"] = s.server_url ? nlohmann::ordered_json(*s.server_url) : nlohmann::ordered_json(nullptr);
    j["user_email"] = s.user_email ? nlohmann::ordered_json(*s.user_email) : nlohmann::ordered_json(nullptr);
    j["last_pulled_revision"] = s.last_pulled_revision;
    j["last_pushed_revision"] = s.last_pushed_revision;
}

namespace account {

Result<db::Connection> open_db(const std::string& path) {
    auto opened = db::Connection::open_existing(path);
    if (!opened) return opened.error();
    db::Connection conn = std::move(*opened);
    TRY(conn.exec("PRAGMA foreign_keys=ON;"));
    // As the shared connection: temporary data in memory.  This also keeps
    // each statement's rollback journal in small pieces of memory; with
    // temporary files allowed, SQLite takes one 64 KiB block for it per
    // statement, which the C library hands back to the system at every
    // statement's end (a pull writes thousands of rows, each with its
    // triggers, in one transaction per page).
    TRY(conn.exec("PRAGMA temp_store=MEMORY;"));
    return conn;
}

CloudStatus cloud_status_inner(db::Connection& conn) {
    CloudStatus s;
    auto linked = config::is_linked(conn);
    s.linked = linked && *linked;
    auto url = config::get(conn, "server_url");
    if (url) s.server_url = *url;
    auto email = config::get(conn, "user_email");
    if (email) s.user_email = *email;
    auto pulled = config::last_pulled_revision(conn);
    if (pulled) s.last_pulled_revision = *pulled;
    auto pushed = config::last_pushed_revision(conn);
    if (pushed) s.last_pushed_revision = *pushed;
    return s;
}

Result<SyncResult> link(db::Connection& conn, const std::string& server_url, const std::string& email,
                        const std::string& password, const PassHooks& hooks) {
    std::string base = server_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // A running pass ends before the account changes under it; the lock is
    // kept through the first pass of the new account.
    auto lock = PassLock::take(conn);
    if (!lock) return lock.error();
    auto login = api::login(base, email, password, install_id::get_or_create());
    if (!login) return login.error();
    {
        // The account's keys land together: a failure part-way leaves the
        // previous state (or none) rather than a half-linked account.
        auto tx = db::Transaction::begin(conn);
        if (!tx) return tx.error();
        TRY(config::set(conn, "server_url", base));
        TRY(config::set(conn, "access_token", login->access_token));
        TRY(config::set(conn, "refresh_token", login->refresh_token));
        TRY(config::set(conn, "device_id", login->device_id));
        TRY(config::set(conn, "user_id", login->user_id));
        TRY(config::set(conn, "user_email", email));
        TRY(config::set(conn, "last_pulled_revision", "0"));
        // An earlier account's endless pull does not stop this one's.
        TRY(config::set(conn, "pull_unended_rows", "0"));
        TRY(config::set(conn, kPullGrowthKey, ""));
        // Whatever an earlier account held, this one gets every row once
        // (merged with the copies it holds when it is the same account).
        TRY(sent::signed_in(conn, login->user_id));
        // Changes held for an earlier account's rows are not this one's.
        TRY(pending::clear(conn));
        TRY(tx->commit());
    }
    return run_pass(conn, *lock, hooks);
}

Result<void> logout(db::Connection& conn) {
    // At once, without waiting for a running pass: the pass checks in each
    // of its writes and before each page that its account is still the
    // linked one, and stops at the first check after this.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    auto account = config::get(conn, "user_id");
    if (!account) return account.error();
    auto r = conn.execute("DELETE FROM SyncState");
    if (!r) return r.error();
    TRY(sent::signed_out(conn, account->value_or("")));
    TRY(pending::clear(conn));
    return tx->commit();
}

Result<void> repair_repush(db::Connection& conn) {
    auto lock = PassLock::take(conn);
    if (!lock) return lock.error();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(config::set(conn, "last_pushed_at", ""));
    TRY(sent::send_all_again(conn));
    return tx->commit();
}

}  // namespace account
}  // namespace cloud_sync
