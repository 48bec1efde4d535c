#include "sync/pull.hpp"

#include <sqlite3.h>

#include "sync/api.hpp"
#include "sync/apply.hpp"
#include "sync/config.hpp"
#include "util/log.hpp"
#include "util/log_text.hpp"

namespace cloud_sync {

bool is_transient_db_failure(db::Connection& conn, const Error& error) {
    if (error.kind() != Error::Kind::sqlite) return false;
    switch (sqlite3_extended_errcode(conn.handle()) & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
            return true;
        default:
            return false;
    }
}

namespace {

// Ends the page's transaction: COMMIT, and ROLLBACK whenever the
// connection is still inside a transaction afterwards.
Result<void> finish_page(db::Connection& conn, bool commit) {
    Result<void> r = success();
    if (commit) r = conn.exec("COMMIT");
    if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
    return r;
}

}  // namespace

Result<void> pull_all(db::Connection& conn, const std::string& base, const std::string& token, SyncResult& result,
                      const config::LinkedAccount* account) {
    auto since = config::last_pulled_revision(conn);
    if (!since) return since.error();
    int64_t since_revision = *since;
    for (;;) {
        auto page = api::pull(base, token, since_revision, kPullPageRows);
        if (!page) return page.error();
        TRY(conn.exec("BEGIN DEFERRED"));
        uint64_t applied = 0;
        for (const auto& change : page->rows) {
            auto r = apply_change(conn, change, kLocalUserId);
            if (r) {
                ++applied;
                continue;
            }
            if (is_transient_db_failure(conn, r.error())) {
                // The change is fine; the database is not.  Undo the page
                // and keep the revision so the next pass asks again.
                Error e = r.error();
                (void)finish_page(conn, false);
                return e;
            }
            applog::line("sync", std::string("apply ") + logtext::one_line(change.kind) + " " +
                                     logtext::one_line(change.row_id) +
                                     " failed: " + logtext::one_line(r.error().to_text()));
        }
        // The page and the revision it reached land together.
        Result<void> kept = account ? config::expect_linked(conn, *account) : success();
        if (kept) kept = config::set(conn, "last_pulled_revision", std::to_string(page->latest_revision));
        if (!kept) {
            (void)finish_page(conn, false);
            return kept.error();
        }
        TRY(finish_page(conn, true));
        result.pulled += applied;
        if (!page->has_more) break;
        if (page->latest_revision <= since_revision) {
            applog::line("sync", "pull: revision did not advance; stopping");
            break;
        }
        since_revision = page->latest_revision;
    }
    return success();
}

}  // namespace cloud_sync
