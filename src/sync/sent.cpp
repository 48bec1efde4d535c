/*
 * Keeps, in the SyncSentRow table, one entry per synchronised row (kind plus row key) holding the
 * digest and the dumped content last shared with the service, and in perf_sync_written the rows
 * named for the next push, each under a seq. After writing a pulled change, a pull calls
 * remember_pulled, which rereads the written row, stores its digest and copy, and drops its marks.
 * A push reads marks, compares digests through known or known_digest, and clears handled marks
 * with unmark. forget, send_again and send_all_again drop or blank digests so rows go out again,
 * and signed_in and signed_out decide whether shared copies survive an account change, using an
 * account entry kept in the same table.
 */
#include "sync/sent.hpp"

#include <string_view>
#include <unordered_map>

#include "storage/sync_marks.hpp"
#include "util/digest.hpp"
#include "util/json.hpp"

namespace cloud_sync::sent {

namespace {

using Json = nlohmann::json;

// The two keys naming a link row that has no id of its own.
std::pair<const char*, const char*> link_keys(std::string_view kind) {
    // Only these two link kinds are keyed by two columns; every other kind, entity_link and
    // note_entity included, gets null keys and is keyed by its id.
    if (kind == "contact_tag") return {"contact_id", "tag_id"};
    if (kind == "project_contact") return {"project_id", "contact_id"};
    return {nullptr, nullptr};
}

// Gives an empty string when the member is missing or is not a string, so a numeric id yields an
// empty key; remember_pulled treats an empty part as no key at all.
std::string text_member(const Json& row, const char* name) {
    auto it = row.find(name);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The kind's pushed columns of one local row, named by its key, made once
// per kind and thread: a pull reads every row it writes with it.  Table
// and column names come from the constant kind tables only.
const std::string& select_one_sql(const translate::KindInfo& info) {
    // Cached by the KindInfo's address, which stays valid because kinds() returns a function-local
    // static that is never changed; thread_local means no two threads ever write the same map.
    thread_local std::unordered_map<const translate::KindInfo*, std::string> made;
    auto [it, fresh] = made.try_emplace(&info);
    if (!fresh) return it->second;
    std::string& sql = it->second;
    // Example for contact_tag: the pushed select ending in WHERE "user_id" = ?1, then AND
    // "contact_id" = ?2 AND "tag_id" = ?3; for an id kind it ends with AND "id" = ?2. read_local
    // and remember_pulled must bind the parameters in this order.
    sql = translate::select_pushed_sql(info) + " AND ";
    auto [first, second] = link_keys(info.kind);
    if (first)
        sql += std::string("\"") + first + "\" = ?2 AND \"" + second + "\" = ?3";
    else
        sql += "\"id\" = ?2";
    return sql;
}

}  // namespace

// Example: a contact_tag row with contact_id "c1" and tag_id "t9" gives "c1|t9"; read_local later
// splits the key at its first bar.
std::string row_key(const translate::KindInfo& info, const Json& row) {
    auto [first, second] = link_keys(info.kind);
    if (first) return text_member(row, first) + "|" + text_member(row, second);
    return text_member(row, "id");
}

// user_id is removed so the same content under another owner hashes alike; nlohmann objects keep
// their keys sorted, so equal objects list members in the same order.
std::string row_digest(const Json& row) {
    Json content = row;
    content.erase("user_id");
    return digest::sha256_hex(jsonutil::dump(content));
}

Result<std::unordered_map<std::string, std::string>> known(db::Connection& conn, const translate::KindInfo& info) {
    std::unordered_map<std::string, std::string> out;
    auto st = conn.prepare("SELECT \"row_key\", \"digest\" FROM \"SyncSentRow\" WHERE \"kind\" = ?1");
    if (!st) return st.error();
    TRY(st->bind(1, std::string_view(info.kind)));
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        auto key = row.text_at(0);
        auto digest = row.text_at(1);
        // An entry whose digest is empty is left out, so a row blanked by send_again or
        // send_all_again looks unknown to the push and is sent.
        if (key && digest && !digest->empty()) out.emplace(std::move(*key), std::move(*digest));
    }));
    return out;
}

Result<std::optional<Shared>> shared(db::Connection& conn, const translate::KindInfo& info, const std::string& key) {
    auto st = conn.prepare_cached(
        "SELECT \"digest\", \"base\" FROM \"SyncSentRow\" WHERE \"kind\" = ?1 AND \"row_key\" = ?2");
    if (!st) return st.error();
    TRY((*st)->bind_all({std::string_view(info.kind), key}));
    std::optional<Shared> out;
    TRY(db::for_each_row(**st, [&](const db::Statement& row) {
        Shared s;
        // A NULL digest reads as empty, and a base that fails to parse or is not an object becomes
        // null, the same as having no stored copy.
        s.digest = row.text_at(0).value_or("");
        if (auto base = row.text_at(1); base && !base->empty()) {
            s.base = Json::parse(*base, nullptr, false);
            if (!s.base.is_object()) s.base = nullptr;
        }
        out = std::move(s);
        // Returning false stops after the first row; kind and row_key are the upsert's conflict
        // target, so at most one row matches.
        return false;
    }));
    return out;
}

Result<std::optional<std::string>> known_digest(db::Connection& conn, const translate::KindInfo& info,
                                                const std::string& key) {
    auto st = conn.prepare_cached("SELECT \"digest\" FROM \"SyncSentRow\" WHERE \"kind\" = ?1 AND \"row_key\" = ?2");
    if (!st) return st.error();
    TRY((*st)->bind_all({std::string_view(info.kind), key}));
    std::optional<std::string> out;
    TRY(db::for_each_row(**st, [&](const db::Statement& row) {
        // Unlike known, a blanked digest comes back as an empty string rather than none, so
        // callers can tell a blanked entry apart from no entry.
        out = row.text_at(0).value_or("");
        return false;
    }));
    return out;
}

Result<void> remember(db::Connection& conn, const translate::KindInfo& info, const std::string& key,
                      const std::string& digest, const std::string& base) {
    // The upsert replaces digest and base together, so a call made without a base erases any
    // earlier stored copy.
    auto st = conn.prepare_cached(
        "INSERT INTO \"SyncSentRow\" (\"kind\", \"row_key\", \"digest\", \"base\") VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(\"kind\", \"row_key\") DO UPDATE SET \"digest\" = excluded.\"digest\", "
        "\"base\" = excluded.\"base\"");
    if (!st) return st.error();
    TRY((*st)->bind_all(
        {std::string_view(info.kind), key, digest, base.empty() ? db::Value() : db::Value(std::string_view(base))}));
    return (*st)->run();
}

Result<void> remember_row(db::Connection& conn, const translate::KindInfo& info, const std::string& key,
                          const Json& row) {
    // This is the same content row_digest hashes, so the stored digest equals row_digest(row), and
    // the base is exactly that text.
    Json content = row;
    content.erase("user_id");
    const std::string text = jsonutil::dump(content);
    return remember(conn, info, key, digest::sha256_hex(text), text);
}

Result<void> mark(db::Connection& conn, const translate::KindInfo& info, const std::string& key) {
    // Each call adds another mark row, and seq is not given here; marks takes the highest seq for
    // each key.
    auto st = conn.prepare_cached("INSERT INTO \"perf_sync_written\" (\"kind\", \"row_key\") VALUES (?1, ?2)");
    if (!st) return st.error();
    TRY((*st)->bind_all({std::string_view(info.kind), key}));
    return (*st)->run();
}

Result<void> forget(db::Connection& conn, const translate::KindInfo& info, const std::string& key) {
    auto gone = conn.prepare_cached("DELETE FROM \"SyncSentRow\" WHERE \"kind\" = ?1 AND \"row_key\" = ?2");
    if (!gone) return gone.error();
    TRY((*gone)->bind_all({std::string_view(info.kind), key}));
    TRY((*gone)->run());
    // The entry is deleted before the mark is written, so the next push finds no digest for the
    // key and sends the row.
    return mark(conn, info, key);
}

Result<void> send_again(db::Connection& conn, const translate::KindInfo& info, const std::string& key) {
    // Only the digest is blanked; the base stays readable through shared, so a later pull still
    // merges against the copy both sides last had.
    auto st =
        conn.prepare_cached("UPDATE \"SyncSentRow\" SET \"digest\" = '' WHERE \"kind\" = ?1 AND \"row_key\" = ?2");
    if (!st) return st.error();
    TRY((*st)->bind_all({std::string_view(info.kind), key}));
    TRY((*st)->run());
    return mark(conn, info, key);
}

Result<std::vector<Mark>> marks(db::Connection& conn, const translate::KindInfo& info) {
    std::vector<Mark> out;
    auto st = conn.prepare_cached(
        "SELECT \"row_key\", MAX(\"seq\") FROM \"perf_sync_written\" WHERE \"kind\" = ?1 GROUP BY \"row_key\"");
    if (!st) return st.error();
    TRY((*st)->bind(1, std::string_view(info.kind)));
    TRY(db::for_each_row(**st, [&](const db::Statement& row) {
        auto key = row.text_at(0);
        if (key) out.push_back({std::move(*key), row.integer_at(1).value_or(0)});
    }));
    return out;
}

Result<void> unmark(db::Connection& conn, const translate::KindInfo& info, const std::vector<Mark>& done) {
    if (done.empty()) return success();
    // All the deletes go through one transaction and become visible in a single commit.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    auto st = conn.prepare_cached(
        "DELETE FROM \"perf_sync_written\" WHERE \"kind\" = ?1 AND \"row_key\" = ?2 AND \"seq\" <= ?3");
    if (!st) return st.error();
    for (const auto& m : done) {
        TRY((*st)->bind_all({std::string_view(info.kind), m.key, m.seq}));
        // The statement is reset before the result is checked, so this cached statement is
        // reusable even after a failed run.
        auto ran = (*st)->run();
        (*st)->reset();
        if (!ran) return ran.error();
    }
    return tx->commit();
}

Result<std::optional<Json>> read_local(db::Connection& conn, const translate::KindInfo& info, const std::string& key,
                                       std::string_view user_id) {
    std::vector<db::Value> params{db::Value(user_id)};
    std::string a, b;
    if (link_keys(info.kind).first) {
        const size_t bar = key.find('|');
        // A link key without a bar names no row, so the result is empty rather than an error.
        if (bar == std::string::npos) return std::optional<Json>();
        a = key.substr(0, bar);
        b = key.substr(bar + 1);
        // a and b are declared outside the branch so the views placed in params stay valid through
        // bind_all and the step.
        params.emplace_back(std::string_view(a));
        params.emplace_back(std::string_view(b));
    } else {
        params.emplace_back(std::string_view(key));
    }
    auto st = conn.prepare_cached(select_one_sql(info));
    if (!st) return st.error();
    TRY((*st)->bind_all(params));
    // step gives true when a row is found; each path resets the cached statement before returning,
    // so the next call can bind it.
    auto row = (*st)->step();
    if (!row) {
        (*st)->reset();
        return row.error();
    }
    std::optional<Json> out;
    if (*row) out = translate::read_row(info, **st);
    (*st)->reset();
    return out;
}

Result<void> remember_pulled(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id) {
    // Maps the plural "entity_links" to "entity_link" because find_kind has no entry for the
    // plural; an unknown kind is skipped without error.
    const translate::KindInfo* info = translate::find_kind(change.kind == "entity_links" ? "entity_link" : change.kind);
    if (!info || info->columns.empty()) return success();
    // A change without object data still goes on: a two-key kind then finds empty keys and stops,
    // and an id kind falls back to change.row_id.
    const Json data = change.data && change.data->is_object() ? *change.data : Json::object();
    std::vector<db::Value> params{db::Value(user_id)};
    std::string key;
    auto [first, second] = link_keys(info->kind);
    std::string a, b;
    if (first) {
        a = text_member(data, first);
        b = text_member(data, second);
        if (a.empty() || b.empty()) return success();
        key = a + "|" + b;
        params.emplace_back(std::string_view(a));
        params.emplace_back(std::string_view(b));
    } else {
        key = text_member(data, "id");
        if (key.empty()) key = change.row_id;
        if (key.empty()) return success();
        params.emplace_back(std::string_view(key));
    }
    auto st = conn.prepare_cached(select_one_sql(*info));
    if (!st) return st.error();
    TRY((*st)->bind_all(params));
    auto row = (*st)->step();
    if (!row) return row.error();
    if (!*row) {
        (*st)->reset();
        // When no row of this user is found under the key, its entry is dropped and the key is
        // marked, so the push reconsiders it.
        return forget(conn, *info, key);
    }
    const Json written = translate::read_row(*info, **st);
    (*st)->reset();
    if (info->kind == std::string_view("tag") && !written.contains("updated_at")) {
        // A tag is written here without its change time (it is no change of
        // this device's); the copy shared keeps the time it carried, which
        // a deletion here and a copy coming again are measured against.
        auto at = data.find("updated_at");
        if (at != data.end() && at->is_string()) {
            Json content = written;
            content.erase("user_id");
            // The digest covers the row as written, so it matches what the push will read, while
            // the stored base gains the pulled updated_at; for example, a written tag without
            // updated_at gets a base with "updated_at" copied from the change.
            const std::string digest = digest::sha256_hex(jsonutil::dump(content));
            content["updated_at"] = *at;
            TRY(remember(conn, *info, key, digest, jsonutil::dump(content)));
        } else {
            TRY(remember_row(conn, *info, key, written));
        }
    } else {
        TRY(remember_row(conn, *info, key, written));
    }
    // Written as the service holds it: nothing for the push to look at.
    auto unmarked = conn.prepare_cached("DELETE FROM \"perf_sync_written\" WHERE \"kind\" = ?1 AND \"row_key\" = ?2");
    if (!unmarked) return unmarked.error();
    TRY((*unmarked)->bind_all({std::string_view(info->kind), key}));
    // Deletes every mark of the key whatever its seq, unlike unmark.
    return (*unmarked)->run();
}

Result<void> forget_all(db::Connection& conn) {
    // Every entry goes, the account entry included, so the next signed_in finds no account and
    // keeps no copies.
    auto r = conn.execute("DELETE FROM \"SyncSentRow\"");
    if (!r) return r.error();
    return sync_marks::mark_all(conn);
}

namespace {

// The account the shared copies were shared with, kept beside them under
// a kind no row has.
constexpr const char* kAccountKind = "";
// The account entry stores the user id in the digest column and has no base.
constexpr const char* kAccountKey = "account";

Result<std::optional<std::string>> copies_account(db::Connection& conn) {
    auto st = conn.prepare_cached("SELECT \"digest\" FROM \"SyncSentRow\" WHERE \"kind\" = ?1 AND \"row_key\" = ?2");
    if (!st) return st.error();
    TRY((*st)->bind_all({std::string_view(kAccountKind), std::string_view(kAccountKey)}));
    std::optional<std::string> out;
    TRY(db::for_each_row(**st, [&](const db::Statement& row) {
        // A NULL digest gives none here, which reads the same as no recorded account.
        out = row.text_at(0);
        return false;
    }));
    return out;
}

Result<void> note_copies_account(db::Connection& conn, const std::string& user_id) {
    // Upserts the digest only, so the account entry never carries a base.
    auto r = conn.execute(
        "INSERT INTO \"SyncSentRow\" (\"kind\", \"row_key\", \"digest\") VALUES (?1, ?2, ?3) "
        "ON CONFLICT(\"kind\", \"row_key\") DO UPDATE SET \"digest\" = excluded.\"digest\"",
        {std::string_view(kAccountKind), std::string_view(kAccountKey), user_id});
    if (!r) return r.error();
    return success();
}

}  // namespace

Result<void> signed_out(db::Connection& conn, const std::string& user_id) {
    // With no known account nothing can be matched at the next sign-in, so every copy is dropped
    // now.
    if (user_id.empty()) return forget_all(conn);
    // Otherwise digests are blanked but copies kept, and the account is recorded so signed_in can
    // compare against it.
    TRY(send_all_again(conn));
    return note_copies_account(conn, user_id);
}

Result<void> signed_in(db::Connection& conn, const std::string& user_id) {
    auto was = copies_account(conn);
    if (!was) return was.error();
    // Copies survive only when a recorded account equals a non-empty user_id. Example: with "u1"
    // stored, signing in as "u1" keeps the bases; signing in as "u2" drops them and records "u2".
    if (*was && !user_id.empty() && **was == user_id)
        TRY(send_all_again(conn));
    else
        TRY(forget_all(conn));
    return note_copies_account(conn, user_id);
}

Result<void> send_all_again(db::Connection& conn) {
    // Blanks row digests but keeps every base, so pulled copies still merge against the shared
    // copy.
    auto r = conn.execute("UPDATE \"SyncSentRow\" SET \"digest\" = '' WHERE \"kind\" <> ''");
    if (!r) return r.error();
    return sync_marks::mark_all(conn);
}

}  // namespace cloud_sync::sent
