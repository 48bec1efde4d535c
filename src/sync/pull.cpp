#include "sync/pull.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "net/http.hpp"
#include "storage/search_index.hpp"
#include "sync/api.hpp"
#include "sync/apply.hpp"
#include "sync/config.hpp"
#include "sync/conflicts.hpp"
#include "sync/sent.hpp"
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

bool is_constraint_refusal(db::Connection& conn, const Error& error) {
    return error.kind() == Error::Kind::sqlite && (sqlite3_extended_errcode(conn.handle()) & 0xff) == SQLITE_CONSTRAINT;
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

// While the pull runs, its page commits are not flushed to the disk one by
// one (synchronous=NORMAL, in WAL mode only, where a power cut can then
// lose the last commits but never corrupts the file).  A lost page loses
// nothing: its revision is stored in the same commit, so the next pass
// asks for it again.  Every commit after the pull (the catch-up, any other
// writer) flushes the log with everything before it.
class UnflushedPages {
public:
    explicit UnflushedPages(db::Connection& conn) : conn_(conn) {
        auto mode = conn.prepare("PRAGMA journal_mode");
        if (!mode) return;
        auto row = mode->step();
        if (!row || !*row || mode->text_at(0).value_or("") != "wal") return;
        auto level = conn.query_int("PRAGMA synchronous");
        if (!level || *level <= 1) return;
        if (conn.exec("PRAGMA synchronous=NORMAL")) restore_ = *level;
    }
    ~UnflushedPages() {
        if (restore_) (void)conn_.exec("PRAGMA synchronous=" + std::to_string(*restore_));
    }
    UnflushedPages(const UnflushedPages&) = delete;
    UnflushedPages& operator=(const UnflushedPages&) = delete;

private:
    db::Connection& conn_;
    std::optional<int64_t> restore_;
};

}  // namespace

namespace {

std::mutex pulled_contacts_mu;
PulledContactsListener pulled_contacts_listener;

// The pulled contacts' keep-in-touch reminders now, from the times just
// derived; one that cannot be planned keeps what it had.
void tell_pulled_contacts(db::Connection& conn, const std::set<std::string>& contacts) {
    PulledContactsListener listener;
    {
        std::lock_guard lk(pulled_contacts_mu);
        listener = pulled_contacts_listener;
    }
    if (!listener) return;
    for (const auto& id : contacts)
        if (auto told = listener(conn, id); !told)
            applog::line("sync", "after pulling contact " + logtext::one_line(id) + ": " +
                                     logtext::one_line(told.error().to_text()));
}

}  // namespace

void set_pulled_contacts_listener(PulledContactsListener listener) {
    std::lock_guard lk(pulled_contacts_mu);
    pulled_contacts_listener = std::move(listener);
}

Result<void> pull_all(db::Connection& conn, const std::string& base, const std::string& token, SyncResult& result,
                      const config::LinkedAccount* account) {
    auto since = config::last_pulled_revision(conn);
    if (!since) return since.error();
    int64_t since_revision = *since;
    UnflushedPages unflushed(conn);
    // The request for the next page goes out as soon as this page's answer
    // names its revision, and is answered while this page is written; the
    // pages are still written one after the other, in order.  A pull that
    // stops early waits for the request under way and drops its answer.
    std::future<Result<api::PullResp>> ahead;
    // A page whose answer is over the cap (200 long notes can be) is asked
    // for again in halves, down to one row, and the pass goes on with the
    // smaller pages: otherwise that page would stop every pass for good.
    int64_t rows = kPullPageRows;
    auto smaller_if_too_large = [&](int64_t from, Result<api::PullResp> answer) {
        while (!answer && rows > 1 && net::is_over_body_cap(answer.error())) {
            rows = std::max<int64_t>(1, rows / 2);
            applog::line("sync", "pull: a page was larger than the answer cap; asking for " + std::to_string(rows) +
                                     " rows a page");
            answer = api::pull(base, token, from, rows);
        }
        return answer;
    };
    auto page = smaller_if_too_large(since_revision, api::pull(base, token, since_revision, rows));
    for (;;) {
        if (!page) return page.error();
        if (page->has_more && page->latest_revision > since_revision) {
            try {
                ahead = std::async(std::launch::async, [&base, &token, next = page->latest_revision, rows] {
                    return api::pull(base, token, next, rows);
                });
            } catch (const std::system_error&) {
                ahead = {};  // no thread to spare: asked for after this page
            }
        }
        TRY(conn.exec("BEGIN DEFERRED"));
        // Undoes the page (its revision stays, so the next pass asks again) and fails with e.
        auto undone = [&](Error e) {
            (void)finish_page(conn, false);
            return e;
        };
        // The page's rows wait for the text index until the pass is over
        // (search reads them meanwhile); the flag never outlives the page's
        // transaction.
        if (auto deferred = search_index::defer_writes(conn, true); !deferred) {
            return undone(deferred.error());
        }
        uint64_t applied = 0;
        std::set<std::string> page_kinds;
        std::vector<api::Conflict> page_refusals;
        std::set<std::string> contacts_touched;
        // A refused change goes to the conflict log with its reason.
        auto refuse = [&](const api::ChangeRow& change, const std::string& reason) -> Result<void> {
            const api::Conflict refused = bounded({change.kind, change.row_id, kRefusedReasonPrefix + reason});
            applog::line("sync", "conflict " + conflict_log_text(refused));
            TRY(persist_sync_conflict(conn, SyncConflict{refused.kind, refused.row_id, refused.reason}));
            page_refusals.push_back(refused);
            return success();
        };
        for (const auto& change : page->rows) {
            if (auto reason = refusal(change)) {
                // Beyond the bounds of local input, or nested too deep: never
                // written, so never shown or carried further.
                applog::line("sync", std::string("apply ") + logtext::one_line(change.kind) + " " +
                                         logtext::one_line(change.row_id) + " refused: " + logtext::one_line(*reason));
                if (auto recorded = refuse(change, *reason); !recorded) {
                    return undone(recorded.error());
                }
                continue;
            }
            // A link this device added or removed later than the pulled copy
            // stays as it is here, and goes out again.
            auto kept = link_kept_over(conn, change, kLocalUserId);
            if (!kept) return undone(kept.error());
            if (*kept) continue;
            auto r = apply_change(conn, change, kLocalUserId, &contacts_touched);
            if (r) {
                ++applied;
                page_kinds.insert(change.kind == "entity_links" ? "entity_link" : change.kind);
                // The row as written here is what the service holds: it is
                // not this device's change to send back.
                if (auto noted = sent::remember_pulled(conn, change, kLocalUserId); !noted) {
                    if (is_transient_db_failure(conn, noted.error())) return undone(noted.error());
                    applog::line("sync", std::string("apply ") + logtext::one_line(change.kind) + " " +
                                             logtext::one_line(change.row_id) +
                                             " not noted: " + logtext::one_line(noted.error().to_text()));
                }
                continue;
            }
            if (is_transient_db_failure(conn, r.error())) {
                // The change is fine; the database is not.  Undo the page
                // and keep the revision so the next pass asks again.
                return undone(r.error());
            }
            applog::line("sync", std::string("apply ") + logtext::one_line(change.kind) + " " +
                                     logtext::one_line(change.row_id) +
                                     " failed: " + logtext::one_line(r.error().to_text()));
            if (is_constraint_refusal(conn, r.error())) {
                // The local data refuses the row (an e-mail another live
                // contact has, say): the user has to settle it, so it goes
                // to the conflict log and is announced like any conflict.
                if (auto recorded = refuse(change, r.error().to_text()); !recorded) {
                    // Not recorded, not lost: the page is undone and asked for again.
                    return undone(recorded.error());
                }
            }
        }
        // The page and the revision it reached land together, with the
        // last-interaction times its contacts and interactions give.
        Result<void> kept = refresh_contact_times(conn, contacts_touched);
        if (kept) tell_pulled_contacts(conn, contacts_touched);
        if (kept && account) kept = config::expect_linked(conn, *account);
        if (kept) kept = config::set(conn, "last_pulled_revision", std::to_string(page->latest_revision));
        if (kept) kept = search_index::defer_writes(conn, false);
        if (!kept) return undone(kept.error());
        TRY(finish_page(conn, true));
        result.pulled += applied;
        result.changed_kinds.merge(page_kinds);
        // Counted only once their page (and its record of them) is kept.
        for (const auto& c : page_refusals) {
            list_conflict(result.conflict_details, c);
            list_conflict(result.refused_pulls, c);
            ++result.conflicts;
            ++result.refused;
        }
        if (!page->has_more) break;
        if (page->latest_revision <= since_revision) {
            applog::line("sync", "pull: revision did not advance; stopping");
            break;
        }
        since_revision = page->latest_revision;
        page = smaller_if_too_large(since_revision,
                                    ahead.valid() ? ahead.get() : api::pull(base, token, since_revision, rows));
    }
    return success();
}

}  // namespace cloud_sync
