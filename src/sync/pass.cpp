#include "sync/pass.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "storage/search_index.hpp"
#include "sync/config.hpp"
#include "sync/pull.hpp"
#include "sync/push.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace cloud_sync {

void to_json(nlohmann::ordered_json& j, const SyncResult& r) {
    j = nlohmann::ordered_json::object();
    j["pushed"] = r.pushed;
    j["pulled"] = r.pulled;
    j["conflicts"] = r.conflicts;
    nlohmann::ordered_json details = nlohmann::ordered_json::array();
    for (const auto& c : r.conflict_details) details.push_back(c);
    j["conflict_details"] = std::move(details);
}

// ---- Pass lock -----------------------------------------------------------

namespace {

// The lock file beside the connection's database file; empty for a
// database without a file.
std::string lock_path(db::Connection& conn) {
    const char* file = sqlite3_db_filename(conn.handle(), "main");
    if (file == nullptr || *file == '\0') return {};
    return (std::filesystem::path(file).parent_path() / "sync.lock").string();
}

Result<int> open_lock_file(db::Connection& conn) {
    std::string path = lock_path(conn);
    if (path.empty()) return -1;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Error::message("open " + path + ": " + std::strerror(errno));
    return fd;
}

}  // namespace

Result<PassLock> PassLock::take(db::Connection& conn) {
    auto fd = open_lock_file(conn);
    if (!fd) return fd.error();
    if (*fd < 0) return PassLock(-1);
    while (::flock(*fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(*fd);
        return Error::message(std::string("lock sync.lock: ") + std::strerror(err));
    }
    return PassLock(*fd);
}

Result<std::optional<PassLock>> PassLock::try_take(db::Connection& conn) {
    auto fd = open_lock_file(conn);
    if (!fd) return fd.error();
    if (*fd < 0) return std::optional<PassLock>(PassLock(-1));
    if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(*fd);
        return std::optional<PassLock>();
    }
    return std::optional<PassLock>(PassLock(*fd));
}

PassLock::~PassLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the file releases the lock
}

// ---- The pass ------------------------------------------------------------

namespace {

Result<std::string> required(db::Connection& conn, const char* key, const char* missing) {
    auto v = config::get(conn, key);
    if (!v) return v.error();
    if (!*v) return Error::message(missing);
    return std::move(**v);
}

}  // namespace

Result<std::string> get_token(db::Connection& conn) {
    auto account = config::linked_account(conn);
    if (!account) return account.error();
    if (!*account) return get_token(conn, config::LinkedAccount{});
    return get_token(conn, **account);
}

Result<std::string> get_token(db::Connection& conn, const config::LinkedAccount& account) {
    auto base = required(conn, "server_url", "no server_url configured");
    if (!base) return base.error();
    auto access = required(conn, "access_token", "no access_token");
    if (!access) return access.error();
    auto refresh = required(conn, "refresh_token", "no refresh_token");
    if (!refresh) return refresh.error();

    // The probe's own failure is not reported: any failure leads to one refresh.
    if (api::manifest(*base, *access)) return std::move(*access);

    auto fresh = api::refresh_token(*base, *refresh);
    if (!fresh) return fresh.error();
    // Both tokens of a rotated pair land together, or neither does, and
    // only into the account they belong to.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(config::expect_linked(conn, account));
    TRY(config::set(conn, "access_token", fresh->access_token));
    if (fresh->refresh_token) TRY(config::set(conn, "refresh_token", *fresh->refresh_token));
    TRY(tx->commit());
    return std::move(fresh->access_token);
}

namespace {

// The pass after the token step: pull, push, the text index, the avatar
// files, the push revision.  The pull comes first: what this device sends
// is then its own edits merged with every copy the service held, so a
// device that is behind (signed in again, or sending everything again)
// never sends its older copies over the others' newer ones.
Result<void> pass_steps(db::Connection& conn, const config::LinkedAccount& account, const std::string& token,
                        const PassHooks& hooks, SyncResult& result) {
    const std::string& base_url = account.server_url;
    auto pulled = pull_all(conn, base_url, token, result, hooks, &account);
    // The pulled rows join the text index now, in short transactions; also
    // after a failed pull, for the pages it kept.
    search_index::catch_up_or_log(conn, "sync");
    TRY(pulled);
    // A pull that stopped before the end (at a bound of the pass, or a
    // service whose revision does not advance) leaves copies not taken in:
    // what this device made, deleted or linked goes out now, pass after
    // pass, but its edits of records the service holds would go out
    // unmerged with them, so they wait for a pass that takes them all.
    if (!result.pulled_to_end)
        applog::line("sync", "push: edits of shared records wait for a pull that takes in every change");
    Result<int64_t> revision = push_all(conn, base_url, token, account.user_id, account.device_id, result,
                                        timeutil::now_text(), &account, !result.pulled_to_end);
    if (!revision) return revision.error();
    backfill_avatar_bytes(conn, base_url, token);
    if (*revision >= 1)
        TRY(config::set_for_account(conn, account, {{"last_pushed_revision", std::to_string(*revision)}}));
    return success();
}

}  // namespace

Result<SyncResult> run_pass(db::Connection& conn, const PassLock& held, const PassHooks& hooks) {
    (void)held;
    auto linked = config::linked_account(conn);
    if (!linked) return linked.error();
    if (!*linked) return Error::message("not linked to a cloud account");
    const config::LinkedAccount account = **linked;

    auto token = get_token(conn, account);
    if (!token) return token.error();

    SyncResult result;
    auto done = pass_steps(conn, account, *token, hooks, result);
    // Every end of a pass that changed or refused rows is told from here,
    // and only from here: a pass that failed after its pull kept pages too
    // (those stay in the file).
    if (hooks.passed && (!result.changed_kinds.empty() || !result.refused_pulls.empty())) hooks.passed(result);
    if (!done) return done.error();
    return result;
}

Result<SyncResult> sync_once(db::Connection& conn, const PassHooks& hooks) {
    auto lock = PassLock::take(conn);
    if (!lock) return lock.error();
    return run_pass(conn, *lock, hooks);
}

}  // namespace cloud_sync
