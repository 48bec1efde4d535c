/*
 * Bounds every text of a conflict through cut before it is stored, logged, listed or sent.
 * list_conflict caps a pass's in-memory list. persist_sync_conflict creates, inserts and trims the
 * table in one transaction. conflicts_payload turns a list and a total count into the JSON array
 * that announce_conflicts sends, and announce_changed_kinds sends the changed kinds. Both
 * announcements return without sending when there is nothing to send or no sink, and they swallow
 * any exception from delivery.
 */
#include "sync/conflicts.hpp"

#include <algorithm>

#include "util/log_text.hpp"
#include "util/utf8.hpp"

namespace cloud_sync {

namespace {

std::string cut(std::string_view text) {
    // A text of exactly 800 bytes is kept whole. A longer one is cut by utf8::cut and gets "…"
    // appended, which is three more bytes in UTF-8.
    if (text.size() <= kConflictTextBytes) return std::string(text);
    return std::string(utf8::cut(text, kConflictTextBytes)) + "…";
}

}  // namespace

api::Conflict bounded(const api::Conflict& c) { return {cut(c.kind), cut(c.row_id), cut(c.reason)}; }

std::string conflict_log_text(const api::Conflict& c) {
    // Each text is cut before one_line runs, so the bound applies to the raw text.
    return "kind=" + logtext::one_line(cut(c.kind)) + " row_id=" + logtext::one_line(cut(c.row_id)) +
           " reason=" + logtext::one_line(cut(c.reason));
}

bool list_conflict(std::vector<api::Conflict>& list, const api::Conflict& c) {
    // Once the list holds 100 conflicts, further ones are refused; the caller counts them for the
    // total.
    if (list.size() >= kConflictsListed) return false;
    list.push_back(bounded(c));
    return true;
}

Result<void> persist_sync_conflict(db::Connection& conn, const SyncConflict& conflict) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    // The schema statements run on every insert, inside the same transaction, so first use needs
    // no separate setup step.
    TRY(conn.exec(R"SQL(
CREATE TABLE IF NOT EXISTS "SyncConflicts" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "kind" TEXT NOT NULL,
    "row_id" TEXT NOT NULL DEFAULT '',
    "reason" TEXT NOT NULL,
    "created_at" TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX IF NOT EXISTS "SyncConflicts_created_at_idx" ON "SyncConflicts"("created_at" DESC);
)SQL"));
    auto inserted = conn.execute("INSERT INTO \"SyncConflicts\" (\"kind\", \"row_id\", \"reason\") VALUES (?1, ?2, ?3)",
                                 {cut(conflict.kind), cut(conflict.row_id), cut(conflict.reason)});
    if (!inserted) return inserted.error();
    // Ties on created_at (one second apart at most) keep the later ids.
    auto trimmed = conn.execute(
        "DELETE FROM \"SyncConflicts\" WHERE \"id\" NOT IN "
        "(SELECT \"id\" FROM \"SyncConflicts\" ORDER BY \"created_at\" DESC, \"id\" DESC LIMIT 500)");
    if (!trimmed) return trimmed.error();
    return tx->commit();
}

nlohmann::ordered_json conflicts_payload(const std::vector<api::Conflict>& conflicts, uint64_t total) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Worked example: 150 conflicts with total 0 list 100 objects. Total is then raised to 150,
    // and one extra object follows with unlisted 50.
    const size_t listed = std::min(conflicts.size(), kConflictsListed);
    for (size_t i = 0; i < listed; ++i) {
        // Each item is cut again here, since callers may pass conflicts that did not go through
        // list_conflict.
        const api::Conflict c = bounded(conflicts[i]);
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        o["kind"] = c.kind;
        o["reason"] = c.reason;
        o["row_id"] = c.row_id;
        list.push_back(std::move(o));
    }
    total = std::max<uint64_t>(total, conflicts.size());
    if (total > listed) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        o["kind"] = "";
        o["reason"] = "另有 " + std::to_string(total - listed) + " 条冲突未列出";
        o["row_id"] = "";
        o["unlisted"] = total - listed;
        list.push_back(std::move(o));
    }
    return list;
}

namespace {

// A failure to deliver an event undoes nothing.
void emit_quietly(platform::EventSink* events, const char* name, const nlohmann::ordered_json& payload) {
    try {
        events->emit(name, payload);
    } catch (...) {}
}

}  // namespace

void announce_conflicts(platform::EventSink* events, const std::vector<api::Conflict>& conflicts, uint64_t total) {
    // An empty list sends nothing, even when total is above zero.
    if (conflicts.empty() || !events) return;
    emit_quietly(events, "tandrel:sync-conflicts", conflicts_payload(conflicts, total));
}

void announce_changed_kinds(platform::EventSink* events, const std::set<std::string>& kinds) {
    if (kinds.empty() || !events) return;
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["kinds"] = nlohmann::ordered_json::array();
    // std::set iterates in sorted order, which gives the payload its name order.
    for (const auto& kind : kinds) payload["kinds"].push_back(kind);
    emit_quietly(events, kSyncChangedEvent, payload);
}

}  // namespace cloud_sync
