#include "sync/sent.hpp"

#include <string_view>

#include "util/digest.hpp"
#include "util/json.hpp"

namespace cloud_sync::sent {

namespace {

using Json = nlohmann::json;

// The two keys naming a link row that has no id of its own.
std::pair<const char*, const char*> link_keys(std::string_view kind) {
    if (kind == "contact_tag") return {"contact_id", "tag_id"};
    if (kind == "project_contact") return {"project_id", "contact_id"};
    return {nullptr, nullptr};
}

std::string text_member(const Json& row, const char* name) {
    auto it = row.find(name);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The kind's pushed columns of one local row, named by its key.  Table and
// column names come from the constant kind tables only.
std::string select_one_sql(const translate::KindInfo& info) {
    std::string sql = translate::select_pushed_sql(info) + " AND ";
    auto [first, second] = link_keys(info.kind);
    if (first)
        sql += std::string("\"") + first + "\" = ?2 AND \"" + second + "\" = ?3";
    else
        sql += "\"id\" = ?2";
    return sql;
}

}  // namespace

std::string row_key(const translate::KindInfo& info, const Json& row) {
    auto [first, second] = link_keys(info.kind);
    if (first) return text_member(row, first) + "|" + text_member(row, second);
    return text_member(row, "id");
}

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
        if (key && digest) out.emplace(std::move(*key), std::move(*digest));
    }));
    return out;
}

Result<void> remember(db::Connection& conn, const translate::KindInfo& info, const std::string& key,
                      const std::string& digest) {
    auto st = conn.prepare_cached(
        "INSERT INTO \"SyncSentRow\" (\"kind\", \"row_key\", \"digest\") VALUES (?1, ?2, ?3) "
        "ON CONFLICT(\"kind\", \"row_key\") DO UPDATE SET \"digest\" = excluded.\"digest\"");
    if (!st) return st.error();
    TRY((*st)->bind_all({std::string_view(info.kind), key, digest}));
    return (*st)->run();
}

Result<void> forget(db::Connection& conn, const translate::KindInfo& info, const std::string& key) {
    auto gone = conn.prepare_cached("DELETE FROM \"SyncSentRow\" WHERE \"kind\" = ?1 AND \"row_key\" = ?2");
    if (!gone) return gone.error();
    TRY((*gone)->bind_all({std::string_view(info.kind), key}));
    return (*gone)->run();
}

Result<void> remember_pulled(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id) {
    const translate::KindInfo* info = translate::find_kind(change.kind == "entity_links" ? "entity_link" : change.kind);
    if (!info || info->columns.empty()) return success();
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
        return forget(conn, *info, key);
    }
    const std::string digest = row_digest(translate::read_row(*info, **st));
    (*st)->reset();
    return remember(conn, *info, key, digest);
}

Result<void> forget_all(db::Connection& conn) {
    auto r = conn.execute("DELETE FROM \"SyncSentRow\"");
    if (!r) return r.error();
    return success();
}

}  // namespace cloud_sync::sent
