#include "sync/pull.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "net/http.hpp"
#include "storage/search_index.hpp"
#include "sync/api.hpp"
#include "sync/apply.hpp"
#include "sync/config.hpp"
#include "sync/conflicts.hpp"
#include "sync/event_end.hpp"
#include "sync/merge.hpp"
#include "sync/pending.hpp"
#include "sync/sent.hpp"
#include "sync/translate.hpp"
#include "util/digest.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/log_text.hpp"
#include "util/time.hpp"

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

// What the transaction under way has done, counted into the pass's result
// once it commits.
struct Written {
    uint64_t applied = 0;
    std::vector<api::Conflict> refusals;
    // Notes whose merged body holds both sides' lines at some place: the
    // user is asked to look (a conflict, not a refusal).
    std::vector<api::Conflict> kept_both;
    std::set<std::string> contacts_touched;
    // The events whose row or lead-time reminder was written: their
    // reminders follow where they end (sync/event_end.hpp).
    std::set<std::string> events_touched;
    std::set<std::string> kinds;
    // Rows written that a held change may wait for.
    std::vector<pending::Parent> parents;
    bool any_held = false;
};

// The pulled contacts' keep-in-touch reminders now, from the times just
// derived; one that cannot be planned keeps what it had.
void tell_pulled_contacts(db::Connection& conn, const PassHooks& hooks, const std::set<std::string>& contacts) {
    if (!hooks.pulled_contact) return;
    for (const auto& id : contacts)
        if (auto told = hooks.pulled_contact(conn, id); !told)
            applog::line("sync", "after pulling contact " + logtext::one_line(id) + ": " +
                                     logtext::one_line(told.error().to_text()));
}

std::string kind_of(const api::ChangeRow& change) {
    return change.kind == "entity_links" ? "entity_link" : change.kind;
}

// A refused change goes to the conflict log with its reason.
Result<void> refuse(db::Connection& conn, Written& w, const api::ChangeRow& change, const std::string& reason) {
    const api::Conflict refused = bounded({change.kind, change.row_id, kRefusedReasonPrefix + reason});
    applog::line("sync", "conflict " + conflict_log_text(refused));
    TRY(persist_sync_conflict(conn, SyncConflict{refused.kind, refused.row_id, refused.reason}));
    w.refusals.push_back(refused);
    return success();
}

// An event written, or a reminder of one: the event's reminders settle
// once the transaction's rows are written.
void note_event(Written& w, const std::string& kind, const api::ChangeRow& change) {
    if (kind != "event" && kind != "reminder") return;
    const char* name = kind == "event" ? "id" : "event_id";
    if (change.data && change.data->is_object()) {
        auto it = change.data->find(name);
        if (it != change.data->end() && it->is_string()) w.events_touched.insert(it->get<std::string>());
    } else if (kind == "event" && change.op == "DELETE") {
        w.events_touched.insert(change.row_id);
    }
}

// After a change was written: the bookkeeping of what the service holds,
// and what may wait for the row.
Result<void> written(db::Connection& conn, Written& w, const api::ChangeRow& change, bool as_sent = true,
                     const nlohmann::json* shared = nullptr, bool fresh = false) {
    ++w.applied;
    const std::string kind = kind_of(change);
    w.kinds.insert(kind);
    note_event(w, kind, change);
    // The row as written here is what the service holds: it is not this
    // device's change to send back.
    if (!as_sent) {
        // Not what the service holds: the next push sends it.
    } else if (auto noted = sent::remember_pulled(conn, change, kLocalUserId); !noted) {
        if (is_transient_db_failure(conn, noted.error())) return noted.error();
        applog::line("sync", std::string("apply ") + logtext::one_line(change.kind) + " " +
                                 logtext::one_line(change.row_id) +
                                 " not noted: " + logtext::one_line(noted.error().to_text()));
    }
    if (const translate::KindInfo* info = translate::find_kind(kind); info && change.op != "DELETE") {
        if (change.data && change.data->is_object()) {
            // Its fields' change times are the ones the copy written
            // carries, not the moment it was written here.
            TRY(merge::keep_times(conn, *info, *change.data, shared, fresh));
            auto id = change.data->find("id");
            if (id != change.data->end() && id->is_string()) w.parents.push_back({info->table, id->get<std::string>()});
        }
    }
    return success();
}

// Why a change was not written, handled: held while its parent is missing,
// refused when the local data refuses it, else logged.  Fails only on a
// transient database failure (the transaction is then undone).
Result<void> not_written(db::Connection& conn, Written& w, const api::ChangeRow& change, const Error& error) {
    if (is_transient_db_failure(conn, error)) return error;
    if (pending::is_missing_parent(conn, error)) {
        auto parent = pending::missing_parent(conn, change);
        if (!parent) return parent.error();
        TRY(pending::hold(conn, change, *parent));
        w.any_held = true;
        return success();
    }
    applog::line("sync", std::string("apply ") + logtext::one_line(change.kind) + " " +
                             logtext::one_line(change.row_id) + " failed: " + logtext::one_line(error.to_text()));
    // The local data refuses the row (an e-mail another live contact has,
    // say): the user has to settle it, so it goes to the conflict log and
    // is announced like any conflict.
    if (is_constraint_refusal(conn, error)) return refuse(conn, w, change, error.to_text());
    return success();
}

// Records [row "records" of the table in sync/apply.hpp]: a live copy of a
// row deleted here: written deleted, as a change of this
// device's (a new change time) that the next push sends, so the device
// that edited it learns of the deletion instead of bringing the row back.
Result<void> keep_deleted(db::Connection& conn, Written& w, const api::ChangeRow& change,
                          const std::string& deleted_at) {
    api::ChangeRow deleted = change;
    (*deleted.data)["deleted_at"] = deleted_at;
    if (change.kind == "tag") {
        // A deleted tag keeps the name it was deleted under: renamed here to
        // the pulled copy's name, that copy pulled again (a page sent twice,
        // or back at the device that renamed it) would read as the tag made
        // again under its name.
        auto st = conn.prepare_cached("SELECT \"name\", \"color\" FROM \"Tag\" WHERE \"id\" = ?1");
        if (!st) return st.error();
        TRY((*st)->bind(1, change.data->value("id", std::string())));
        TRY(db::for_each_row(**st, [&](const db::Statement& r) {
            if (auto name = r.text_at(0)) (*deleted.data)["name"] = *name;
            if (auto color = r.text_at(1))
                (*deleted.data)["color"] = *color;
            else
                deleted.data->erase("color");
            return false;
        }));
        (*st)->reset();
    }
    if (change.kind == "reminder") {
        // A reminder taken off here stays off: a lead-time reminder its
        // event took away is marked dismissed as well (not the user's
        // deletion), and the copy of a device that had not heard of it does
        // not undo that.
        auto dismissed = conn.query_int("SELECT COUNT(*) FROM \"Reminder\" WHERE \"id\" = ?1 AND \"dismissed\" = 1",
                                        {change.data->value("id", std::string())});
        if (!dismissed) return dismissed.error();
        if (*dismissed > 0) (*deleted.data)["dismissed"] = true;
    }
    const std::string now = timeutil::now_text();
    bool has_change_time = false;
    const translate::KindInfo* info = translate::find_kind(change.kind);
    for (const char* c : info ? info->columns : std::vector<const char*>{})
        has_change_time = has_change_time || std::string_view(c) == "updated_at";
    if (has_change_time) (*deleted.data)["updated_at"] = now;
    auto r = apply_change(conn, deleted, kLocalUserId, &w.contacts_touched);
    if (!r) return not_written(conn, w, change, r.error());
    if (has_change_time) {
        // A pulled tag is written without a change time of this device's:
        // this one is, so the push sends it.  The table name comes from the
        // constant kind tables only.
        auto id = deleted.data->find("id");
        TRY(conn.execute(std::string("UPDATE \"") + info->table + "\" SET \"updated_at\" = ?1 WHERE \"id\" = ?2",
                         {now, id->get_ref<const std::string&>()}));
    }
    if (w.any_held) TRY(pending::drop(conn, change));
    // The service holds the live copy now: the deletion goes out again,
    // also for a row without a change time, whose deleted copy reads as
    // it did when it was last sent.
    if (info) TRY(sent::forget(conn, *info, sent::row_key(*info, *deleted.data)));
    return written(conn, w, deleted, false);
}

// Whether this device's copy holds over the pulled one, settled here: a
// link or setting changed here later stays as it is and goes out again
// (links, settings in the table of apply.hpp); a live copy of a row deleted
// here is written deleted (records, interactions and reminders).  Every
// pulled change meets these rules, also one that waited for its parent.
Result<bool> kept_here(db::Connection& conn, Written& w, const api::ChangeRow& change,
                       const std::optional<nlohmann::json>* here = nullptr) {
    auto link_kept = link_kept_over(conn, change, kLocalUserId);
    if (!link_kept) return link_kept.error();
    if (*link_kept) return true;
    auto setting_kept = setting_kept_over(conn, change, kLocalUserId);
    if (!setting_kept) return setting_kept.error();
    if (*setting_kept) return true;
    auto kept = deletion_kept_over(conn, change, kLocalUserId, here);
    if (!kept) return kept.error();
    if (!*kept) return false;
    TRY(keep_deleted(conn, w, change, **kept));
    return true;
}

// A note's body both sides changed that could not be merged into one note
// (both together pass what a note holds): the body that did not hold is
// kept whole as a note of its own, and the pass says which was kept.  The
// kept note's id comes from the note and the text, so every device that
// settles these two copies makes the same one.
Result<void> keep_apart(db::Connection& conn, Written& w, const api::ChangeRow& change, const nlohmann::json& local,
                        const nlohmann::json& pulled, const nlohmann::json& merged) {
    const nlohmann::json held = merged.value("body", nlohmann::json());
    const nlohmann::json& other = held == local.value("body", nlohmann::json()) ? pulled : local;
    const auto body = other.find("body");
    if (body == other.end() || !body->is_string() || *body == held) return success();
    const std::string title = merged.value("title", std::string());
    const std::string apart_title = title + "（另一版本）";
    const std::string hash = digest::sha256_hex(change.row_id + "\n" + body->get_ref<const std::string&>());
    const std::string id = hash.substr(0, 8) + "-" + hash.substr(8, 4) + "-5" + hash.substr(13, 3) + "-a" +
                           hash.substr(17, 3) + "-" + hash.substr(20, 12);
    const std::string at = merged.value("updated_at", timeutil::now_text());
    TRY(
        conn.execute("INSERT OR IGNORE INTO Note (id, user_id, title, body, created_at, updated_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                     {id, std::string(kLocalUserId), apart_title, body->get_ref<const std::string&>(), at}));
    const api::Conflict told = bounded(
        {change.kind, change.row_id,
         "笔记「" + title +
             "」的正文两台设备都改了，合在一起超过一条笔记能存的长度：这条笔记保留较晚的修改，另一版本存为笔记「" +
             apart_title + "」。"});
    applog::line("sync", "conflict " + conflict_log_text(told));
    TRY(persist_sync_conflict(conn, SyncConflict{told.kind, told.row_id, told.reason}));
    w.kept_both.push_back(told);
    return success();
}

// A record changed here and in the pulled copy, the pulled copy just
// written: the merge of both against the copy they last shared
// (sync/merge.hpp) over it when it differs, which the next push sends.
Result<void> merge_over(db::Connection& conn, Written& w, const api::ChangeRow& change, const merge::Plan& how) {
    auto pulled = sent::read_local(conn, *how.info, how.key, kLocalUserId);
    if (!pulled) return pulled.error();
    if (!*pulled) return written(conn, w, change);
    (*pulled)->erase("user_id");
    merge::add_pulled_times(*how.info, *change.data, **pulled);
    bool kept_both = false;
    api::ChangeRow mine = change;
    mine.op = "UPDATE";
    mine.data = merge::fields(how.local, how.base, **pulled, change.kind, &kept_both);
    // Both sides' text together longer than a note holds: the later
    // change's text holds, as for any field, and the other is kept apart.
    bool apart = change.kind == "note" && merge::too_long_to_merge(how.local.value("body", nlohmann::json()),
                                                                   (*pulled)->value("body", nlohmann::json()));
    if (mine.data->is_object() && refusal(mine)) {
        mine.data = merge::fields(how.local, how.base, **pulled);
        kept_both = false;
        apart = change.kind == "note";
    }
    // An archive made on the event's old times meets its move (events).
    if (change.kind == "event")
        event_end::undo_stale_archive(how.local, how.base, **pulled, *mine.data, timeutil::now());
    const nlohmann::json& merged = *mine.data;
    if (apart) TRY(keep_apart(conn, w, change, how.local, **pulled, merged));
    // The merge is the pulled copy, its fields' times too: the service
    // holds it.  (A field changed here later to the same value, or back to
    // it, goes out with its time.)
    if (merge::same_changes(merged, **pulled)) return written(conn, w, change);
    if (auto ours = apply_change(conn, mine, kLocalUserId, &w.contacts_touched); !ours)
        return not_written(conn, w, mine, ours.error());
    // The service holds the pulled copy; the merge goes out.
    (*pulled)->erase(merge::kFieldTimes);
    TRY(sent::remember_row(conn, *how.info, how.key, **pulled));
    TRY(sent::mark(conn, *how.info, how.key));
    if (kept_both) {
        auto title = merged.find("title");
        const api::Conflict told = bounded(
            {change.kind, change.row_id,
             merge::kept_both_reason(title != merged.end() && title->is_string() ? title->get<std::string>() : "")});
        applog::line("sync", "conflict " + conflict_log_text(told));
        TRY(persist_sync_conflict(conn, SyncConflict{told.kind, told.row_id, told.reason}));
        w.kept_both.push_back(told);
    }
    return written(conn, w, mine, false, &**pulled);
}

// A record changed here and in the pulled copy: the pulled copy is written,
// then the merge over it.
Result<void> take_merged(db::Connection& conn, Written& w, const api::ChangeRow& change, const merge::Plan& how) {
    auto r = apply_change(conn, change, kLocalUserId, &w.contacts_touched);
    if (!r) return not_written(conn, w, change, r.error());
    return merge_over(conn, w, change, how);
}

// This device's row of a pulled INSERT or UPDATE of a kind with ids of its
// own (records, tags, settings, media), as the push reads it: (true, the
// row or none); (false, none) for any other change, whose rules read what
// they need.
Result<std::pair<bool, std::optional<nlohmann::json>>> local_copy(db::Connection& conn, const api::ChangeRow& change) {
    using Out = std::pair<bool, std::optional<nlohmann::json>>;
    if ((change.op != "INSERT" && change.op != "UPDATE") || !change.data || !change.data->is_object()) return Out();
    const std::string kind = kind_of(change);
    if (translate::is_junction(kind)) return Out();
    const translate::KindInfo* info = translate::find_kind(kind);
    auto id = change.data->find("id");
    if (!info || id == change.data->end() || !id->is_string() || id->get_ref<const std::string&>().empty())
        return Out();
    auto row = sent::read_local(conn, *info, id->get<std::string>(), kLocalUserId);
    if (!row) return row.error();
    return Out{true, std::move(*row)};
}

// The pulled link's role settled (roles): a role written is a change of
// the link's rows the pass tells, also where the link's copy here stood.
Result<void> take_role(db::Connection& conn, Written& w, const api::ChangeRow& change,
                       const std::optional<Role>& before) {
    TRY_ASSIGN(const bool wrote, settle_role(conn, change, kLocalUserId, before));
    if (wrote) w.kinds.insert(kind_of(change));
    return success();
}

// One pulled change.
Result<void> take(db::Connection& conn, Written& w, const api::ChangeRow& pulled) {
    // A copy of a row that has one held, waiting for its parent: the two
    // settle as held copies do (the later holds, a deletion stands; rows
    // "records" and "links" of the table in sync/apply.hpp), and the one
    // that stays goes on, written now when its parent is here.  An older
    // copy must not be written and drop the later one that waits.
    std::optional<api::ChangeRow> held_stays;
    if (w.any_held && refusal(pulled) == std::nullopt) {
        auto waiting = pending::held_of(conn, pulled);
        if (!waiting) return waiting.error();
        if (*waiting) {
            TRY(pending::hold(conn, pulled, (*waiting)->parent));
            auto stays = pending::held_of(conn, pulled);
            if (!stays) return stays.error();
            if (*stays) {
                TRY(pending::forget(conn, (*stays)->rowid));
                held_stays = std::move((*stays)->change);
            }
        }
    }
    const api::ChangeRow& change = held_stays ? *held_stays : pulled;
    if (auto reason = refusal(change)) {
        // Of values the command inputs would not read, or nested too deep:
        // never written, so never shown or carried further.
        applog::line("sync", std::string("apply ") + logtext::one_line(change.kind) + " " +
                                 logtext::one_line(change.row_id) + " refused: " + logtext::one_line(*reason));
        TRY(refuse(conn, w, change, *reason));
        if (w.any_held) TRY(pending::drop(conn, change));
        return success();
    }
    // A member's or participant's role settles apart from its link (roles).
    auto role = role_here(conn, change, kLocalUserId);
    if (!role) return role.error();
    // This device's copy of a row with an id of its own, read once for
    // every rule below.
    auto local = local_copy(conn, change);
    if (!local) return local.error();
    const std::optional<nlohmann::json>* here_row = local->first ? &local->second : nullptr;
    auto here = kept_here(conn, w, change, here_row);
    if (!here) return here.error();
    if (*here) return take_role(conn, w, change, *role);
    // A record settles with this device's copy by the changes each carries
    // (records).
    auto settled = merge::plan(conn, change, kLocalUserId, here_row);
    if (!settled) return settled.error();
    if (settled->way == merge::Way::ours) return sent::send_again(conn, *settled->info, settled->key);
    if (settled->way == merge::Way::fields) return take_merged(conn, w, change, *settled);
    auto r = apply_change(conn, change, kLocalUserId, &w.contacts_touched);
    if (!r) return not_written(conn, w, change, r.error());
    // A later change of a held row replaces it.
    if (w.any_held) TRY(pending::drop(conn, change));
    TRY(written(conn, w, change, true, nullptr, local->first && !local->second));
    return take_role(conn, w, change, *role);
}

// Applies the held changes whose parent was just written (every held
// change with `all`), again for the rows those write, until none is left.
Result<void> apply_waiting(db::Connection& conn, Written& w, bool all) {
    while (w.any_held && (all || !w.parents.empty())) {
        std::vector<pending::Parent> parents = std::move(w.parents);
        w.parents.clear();
        auto held = pending::waiting_for(conn, parents, all);
        if (!held) return held.error();
        all = false;
        for (const auto& h : *held) {
            // Meanwhile this device may have deleted the row, or changed
            // the link later: the copy meets the rules any pulled one does.
            auto here = kept_here(conn, w, h.change);
            if (!here) return here.error();
            if (*here) {
                TRY(pending::forget(conn, h.rowid));
                continue;
            }
            // It settles with this device's copy as any pulled copy does
            // (records): an edit made here while it waited stands.
            auto settled = merge::plan(conn, h.change, kLocalUserId);
            if (!settled) return settled.error();
            if (settled->way == merge::Way::ours) {
                TRY(pending::forget(conn, h.rowid));
                TRY(sent::send_again(conn, *settled->info, settled->key));
                continue;
            }
            auto r = apply_change(conn, h.change, kLocalUserId, &w.contacts_touched);
            if (r) {
                TRY(pending::forget(conn, h.rowid));
                if (settled->way == merge::Way::fields)
                    TRY(merge_over(conn, w, h.change, *settled));
                else
                    TRY(written(conn, w, h.change));
                continue;
            }
            if (is_transient_db_failure(conn, r.error())) return r.error();
            if (pending::is_missing_parent(conn, r.error())) {
                // Still waiting, perhaps now for another of its parents.
                auto parent = pending::missing_parent(conn, h.change);
                if (!parent) return parent.error();
                TRY(pending::hold(conn, h.change, *parent));
                continue;
            }
            TRY(pending::forget(conn, h.rowid));
            TRY(not_written(conn, w, h.change, r.error()));
        }
    }
    return success();
}

// At the end of a pull: every held change is tried once more, counts one
// more pull of waiting, and is given up, listed once, when it waited long
// enough.
Result<void> settle_held(db::Connection& conn, Written& w) {
    auto any = conn.query_int("SELECT EXISTS (SELECT 1 FROM \"SyncPending\")");
    if (!any) return any.error();
    if (*any == 0) return success();
    w.any_held = true;
    TRY(apply_waiting(conn, w, true));
    TRY(pending::count_pull(conn));
    auto held = pending::waiting_for(conn, {}, true);
    if (!held) return held.error();
    for (const auto& h : *held) {
        if (h.pulls < pending::kPendingPulls) continue;
        TRY(pending::forget(conn, h.rowid));
        TRY(refuse(conn, w, h.change, pending::never_arrived(h.parent)));
    }
    return success();
}

// One transaction's rows of a page: [from, to), and whether they end the
// page (its revision is then stored with them) and the pull.
struct Slice {
    size_t from = 0;
    size_t to = 0;
    bool ends_page = false;
    bool ends_pull = false;
};

// Writes a slice of a page, with the held changes its rows free, inside the
// transaction under way.  Fails on a transient database failure or an
// account no longer linked; the caller then undoes the transaction.
Result<void> write_slice(db::Connection& conn, const std::vector<api::ChangeRow>& rows, const Slice& slice,
                         int64_t latest_revision, const PassHooks& hooks, const config::LinkedAccount* account,
                         Written& w) {
    // The rows wait for the text index until the pass is over (search reads
    // them meanwhile); the flag never outlives the transaction.
    TRY(search_index::defer_writes(conn, true));
    TRY(pending::ensure(conn));
    auto held = conn.query_int("SELECT EXISTS (SELECT 1 FROM \"SyncPending\")");
    if (!held) return held.error();
    w.any_held = *held != 0;
    for (size_t i = slice.from; i < slice.to; ++i) TRY(take(conn, w, rows[i]));
    TRY(apply_waiting(conn, w, false));
    if (slice.ends_pull) TRY(settle_held(conn, w));
    TRY_ASSIGN(bool reminders_taken, event_end::settle_lead_reminders(conn, w.events_touched));
    if (reminders_taken) w.kinds.insert("reminder");
    // The rows land with the last-interaction times their contacts and
    // interactions give.
    TRY(refresh_contact_times(conn, w.contacts_touched));
    tell_pulled_contacts(conn, hooks, w.contacts_touched);
    if (account) TRY(config::expect_linked(conn, *account));
    // The revision moves only once the whole page is written.
    if (slice.ends_page) TRY(config::set(conn, "last_pulled_revision", std::to_string(latest_revision)));
    return search_index::defer_writes(conn, false);
}

// Writes a slice in a transaction of its own, kept whole or undone whole
// (the revision then stays, so the next pass asks for the page again).
// The write lock is taken at once: a deferred transaction that read first
// could find another writer's commit in its way and fail.
Result<Written> apply_slice(db::Connection& conn, const std::vector<api::ChangeRow>& rows, const Slice& slice,
                            int64_t latest_revision, const PassHooks& hooks, const config::LinkedAccount* account) {
    TRY(conn.exec("BEGIN IMMEDIATE"));
    Written w;
    if (auto kept = write_slice(conn, rows, slice, latest_revision, hooks, account, w); !kept) {
        (void)finish_page(conn, false);
        return kept.error();
    }
    TRY(finish_page(conn, true));
    return w;
}

// Counts a kept transaction's work into the pass's result: only once the
// transaction (and its record of the refusals) is kept.
void count_kept(SyncResult& result, const Written& w) {
    result.pulled += w.applied;
    result.changed_kinds.insert(w.kinds.begin(), w.kinds.end());
    for (const auto& c : w.kept_both) {
        list_conflict(result.conflict_details, c);
        ++result.conflicts;
    }
    for (const auto& c : w.refusals) {
        list_conflict(result.conflict_details, c);
        list_conflict(result.refused_pulls, c);
        ++result.conflicts;
        ++result.refused;
    }
}

// The pull's requests, a page at a time.  The request for the next page
// may go out as soon as this page's answer names its revision, and is
// answered while this page is written; the pages are still written one
// after the other, in order.  A pull that stops early waits for the request
// under way and drops its answer.
class PageRequests {
public:
    PageRequests(const std::string& base, const std::string& token) : base_(base), token_(token) {}

    // The page of changes after `since`: the one asked for ahead when there
    // is one, else asked for now.
    Result<api::PullResp> fetch(int64_t since) {
        if (ahead_.valid() && ahead_since_ == since) return smaller_if_too_large(since, ahead_.get());
        return smaller_if_too_large(since, api::pull(base_, token_, since, rows_));
    }

    // Asks for the page after `since` now, in a thread of its own.
    void ask_ahead(int64_t since) {
        try {
            ahead_ = std::async(std::launch::async, [&base = base_, &token = token_, since, rows = rows_] {
                return api::pull(base, token, since, rows);
            });
            ahead_since_ = since;
        } catch (const std::system_error&) {
            ahead_ = {};  // no thread to spare: asked for when it is needed
        }
    }

private:
    // A page whose answer is over the cap (200 long notes can be) is asked
    // for again in halves, down to one row, and the pull goes on with the
    // smaller pages: otherwise that page would stop every pass for good.
    Result<api::PullResp> smaller_if_too_large(int64_t since, Result<api::PullResp> answer) {
        while (!answer && rows_ > 1 && net::is_over_body_cap(answer.error())) {
            rows_ = std::max<int64_t>(1, rows_ / 2);
            applog::line("sync", "pull: a page was larger than the answer cap; asking for " + std::to_string(rows_) +
                                     " rows a page");
            answer = api::pull(base_, token_, since, rows_);
        }
        return answer;
    }

    const std::string& base_;
    const std::string& token_;
    int64_t rows_ = kPullPageRows;
    int64_t ahead_since_ = 0;
    std::future<Result<api::PullResp>> ahead_;
};

}  // namespace

namespace {

// Records [row "records" of the table in sync/apply.hpp]: the page without
// the copies of a row that the same page also holds at a
// later revision (a service may send every change of a row, and not in
// order): an older copy written after the newer would undo it.  Only whole
// copies (INSERT, UPDATE) of rows other than links give way, and only to a
// later whole copy: a deletion marks without the row's values, and links
// settle between their copies by the times they carry.  None when no copy
// gives way.
std::optional<std::vector<api::ChangeRow>> latest_of_each_row(const std::vector<api::ChangeRow>& rows) {
    auto whole = [](const api::ChangeRow& c) {
        return (c.op == "INSERT" || c.op == "UPDATE") && !translate::is_junction(kind_of(c));
    };
    auto name = [](const api::ChangeRow& c) { return kind_of(c) + "\n" + pending::row_key_of(c); };
    std::unordered_map<std::string, int64_t> latest;
    bool older = false;
    for (const auto& c : rows) {
        if (!whole(c)) continue;
        auto [it, fresh] = latest.emplace(name(c), c.revision);
        if (!fresh) {
            older = older || it->second != c.revision;
            it->second = std::max(it->second, c.revision);
        }
    }
    if (!older) return std::nullopt;
    std::vector<api::ChangeRow> out;
    for (const auto& c : rows)
        if (!whole(c) || latest[name(c)] == c.revision) out.push_back(c);
    return out;
}

}  // namespace

namespace {

// The id of a pulled note, or none.
const std::string* note_id(const api::ChangeRow& change) {
    if (change.kind != "note" || !change.data || !change.data->is_object()) return nullptr;
    auto id = change.data->find("id");
    return id != change.data->end() && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
}

// The slice's pulled notes this device holds, found in one statement: a
// read a note, each outside a transaction, takes and lets go of the file's
// lock every time.  None when the file could not say.
std::optional<std::unordered_set<std::string>> notes_held(db::Connection& conn, const std::vector<api::ChangeRow>& rows,
                                                          const Slice& slice) {
    nlohmann::json ids = nlohmann::json::array();
    for (size_t i = slice.from; i < slice.to; ++i)
        if (const std::string* id = note_id(rows[i])) ids.push_back(*id);
    std::unordered_set<std::string> held;
    if (ids.empty()) return held;
    auto st = conn.prepare_cached("SELECT \"id\" FROM \"Note\" WHERE \"id\" IN (SELECT \"value\" FROM json_each(?1))");
    if (!st) return std::nullopt;
    if (!(*st)->bind(1, jsonutil::dump(ids))) return std::nullopt;
    auto read = db::for_each_row(**st, [&](const db::Statement& row) {
        if (auto id = row.text_at(0)) held.insert(std::move(*id));
    });
    if (!read) return std::nullopt;
    return held;
}

// The note bodies a slice will merge, merged before its write transaction
// (sync/merge.hpp): a long merge never holds the data file.  What changes
// meanwhile is merged again inside, as any merge.  A note new here merges
// with nothing.
void premerge_notes(db::Connection& conn, const std::vector<api::ChangeRow>& rows, const Slice& slice) {
    const auto held = notes_held(conn, rows, slice);
    for (size_t i = slice.from; i < slice.to; ++i) {
        const api::ChangeRow& change = rows[i];
        const std::string* id = note_id(change);
        if (!id || (held && held->count(*id) == 0)) continue;
        auto how = merge::plan(conn, change, kLocalUserId);
        if (!how || how->way != merge::Way::fields || refusal(change)) continue;
        nlohmann::json pulled = *change.data;
        pulled.erase("user_id");
        pulled.erase(merge::kFieldTimes);
        merge::add_pulled_times(*how->info, *change.data, pulled);
        merge::premerge(how->local, how->base, pulled);
    }
}

}  // namespace

Result<void> apply_page(db::Connection& conn, const std::vector<api::ChangeRow>& page, int64_t latest_revision,
                        bool last, SyncResult& result, const PassHooks& hooks, const config::LinkedAccount* account) {
    const auto latest = latest_of_each_row(page);
    const std::vector<api::ChangeRow>& rows = latest ? *latest : page;
    // A copy that gave way is taken, as the later one holds it.
    result.pulled += page.size() - rows.size();
    Slice slice;
    do {
        const auto started = std::chrono::steady_clock::now();
        slice.to = std::min(rows.size(), slice.from + kApplyRows);
        slice.ends_page = slice.to == rows.size();
        slice.ends_pull = slice.ends_page && last;
        premerge_notes(conn, rows, slice);
        auto kept = apply_slice(conn, rows, slice, latest_revision, hooks, account);
        merge::forget_premerged();
        if (!kept) return kept.error();
        count_kept(result, *kept);
        slice.from = slice.to;
        if (slice.from < rows.size()) db::yield_write_lock(started);
    } while (slice.from < rows.size());
    return success();
}

namespace {

// The rows pulled by the passes since the service last ended its changes.
constexpr const char* kUnendedRowsKey = "pull_unended_rows";

Result<uint64_t> unended_rows(db::Connection& conn) {
    auto stored = config::get(conn, kUnendedRowsKey);
    if (!stored) return stored.error();
    if (!*stored) return uint64_t{0};
    auto n = config::parse_revision(**stored);
    return n && *n > 0 ? static_cast<uint64_t>(*n) : uint64_t{0};
}

Result<void> store_unended_rows(db::Connection& conn, const config::LinkedAccount* account, uint64_t rows) {
    const std::string text = std::to_string(rows);
    if (account) return config::set_for_account(conn, *account, {{kUnendedRowsKey, text}});
    return config::set(conn, kUnendedRowsKey, text);
}

// The bytes the database file holds in pages in use (its size less its free
// pages), as this connection sees it.
Result<int64_t> used_bytes(db::Connection& conn) {
    auto pages = conn.query_int("SELECT page_count - freelist_count FROM pragma_page_count, pragma_freelist_count");
    if (!pages) return pages.error();
    auto size = conn.query_int("PRAGMA page_size");
    if (!size) return size.error();
    return *pages * *size;
}

// How much the pulls grew the data file since the start of the period.
struct Growth {
    timeutil::TimePoint since{};
    uint64_t bytes = 0;
};

Result<Growth> growth_so_far(db::Connection& conn, const PullBounds& bounds, timeutil::TimePoint now) {
    auto stored = config::get(conn, kPullGrowthKey);
    if (!stored) return stored.error();
    Growth g{now, 0};
    if (!*stored) return g;
    const std::string& text = **stored;
    const size_t space = text.find(' ');
    auto since = timeutil::parse_instant(text.substr(0, space));
    auto bytes = config::parse_revision(space == std::string::npos ? "" : text.substr(space + 1));
    if (!since || !bytes || *bytes < 0) return g;
    // A pull stopped for its growth stays stopped; otherwise a period that
    // has passed (or lies ahead, the clock set back) starts again.
    if (static_cast<uint64_t>(*bytes) > bounds.growth_bytes) return Growth{*since, static_cast<uint64_t>(*bytes)};
    if (now - *since >= bounds.growth_period || *since > now) return g;
    return Growth{*since, static_cast<uint64_t>(*bytes)};
}

Result<void> store_growth(db::Connection& conn, const config::LinkedAccount* account, const Growth& g) {
    const std::string text = timeutil::format_utc(g.since) + " " + std::to_string(g.bytes);
    if (account) return config::set_for_account(conn, *account, {{kPullGrowthKey, text}});
    return config::set(conn, kPullGrowthKey, text);
}

}  // namespace

Result<void> pull_all(db::Connection& conn, const std::string& base, const std::string& token, SyncResult& result,
                      const PassHooks& hooks, const config::LinkedAccount* account, const PullBounds& bounds) {
    auto since = config::last_pulled_revision(conn);
    if (!since) return since.error();
    auto unended = unended_rows(conn);
    if (!unended) return unended.error();
    if (*unended > bounds.unended_rows) return Error::message(kEndlessPullText);
    auto growth = growth_so_far(conn, bounds, timeutil::now());
    if (!growth) return growth.error();
    if (growth->bytes > bounds.growth_bytes) return Error::message(kGrowthText);
    const auto started = std::chrono::steady_clock::now();
    int64_t cursor = *since;
    int pages_pulled = 0;
    uint64_t rows_pulled = 0;
    UnflushedPages unflushed(conn);
    PageRequests pages(base, token);
    auto page = pages.fetch(cursor);
    for (;;) {
        if (!page) return page.error();
        ++pages_pulled;
        rows_pulled += page->rows.size();
        // A revision that does not advance ends the pull as its last page.
        const bool advances = page->latest_revision > cursor;
        const bool ended = !page->has_more || !advances;
        const bool bounded = !ended && (pages_pulled >= bounds.pages || rows_pulled >= bounds.rows ||
                                        std::chrono::steady_clock::now() - started >= bounds.time);
        const bool last = ended || bounded;
        if (!last) pages.ask_ahead(page->latest_revision);
        // Held changes are looked at once more (and may be given up) only
        // when the service ended its changes: a pull cut at a bound goes on
        // with the next pass, where their parents may still come.
        TRY_ASSIGN(const int64_t before, used_bytes(conn));
        TRY(apply_page(conn, page->rows, page->latest_revision, ended, result, hooks, account));
        TRY_ASSIGN(const int64_t after, used_bytes(conn));
        // What the page grew the file by counts, across passes, against the
        // period's bound; a page that grew nothing writes nothing here.
        if (after > before) {
            growth->bytes += static_cast<uint64_t>(after - before);
            TRY(store_growth(conn, account, *growth));
            if (growth->bytes > bounds.growth_bytes) {
                applog::line("sync", "pull: the pulled pages grew the data file by " + std::to_string(growth->bytes) +
                                         " bytes within the period; stopping");
                return Error::message(kGrowthText);
            }
        }
        if (last) {
            if (page->has_more && !advances) applog::line("sync", "pull: revision did not advance; stopping");
            result.pulled_to_end = !page->has_more;
            if (ended) return *unended == 0 ? success() : store_unended_rows(conn, account, 0);
            applog::line("sync", "pull: the pass pulled " + std::to_string(pages_pulled) + " pages, " +
                                     std::to_string(rows_pulled) + " rows; the next pass goes on");
            TRY(store_unended_rows(conn, account, *unended + rows_pulled));
            if (*unended + rows_pulled > bounds.unended_rows) return Error::message(kEndlessPullText);
            return success();
        }
        cursor = page->latest_revision;
        // A logout does not wait for the pass: it ends here.
        if (account) TRY(config::expect_linked(conn, *account));
        page = pages.fetch(cursor);
    }
}

}  // namespace cloud_sync
