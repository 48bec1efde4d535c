#include "business/tag.hpp"

#include <sqlite3.h>

#include <cstdint>

#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::tag {

namespace {
constexpr const char* kSelectLive =
    "SELECT id, user_id, name, color, created_at, deleted_at FROM Tag WHERE id = ?1 AND deleted_at IS NULL";

Result<models::Tag> read_one(db::Connection& conn, const char* sql, const std::string& id) {
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all({id}));
    auto row = st->step();
    if (!row) return row.error();
    if (!*row) return Error::not_found();
    return row_to_tag(*st);
}
}  // namespace

std::string_view color_for_name(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<uint32_t>(static_cast<unsigned char>(c));
        h *= 16777619u;
    }
    return TAG_PALETTE[h % 12];
}

Result<models::Tag> row_to_tag(const db::Statement& row) {
    models::Tag t;
    auto id = row.text("id");
    if (!id) return id.error();
    auto user_id = row.text("user_id");
    if (!user_id) return user_id.error();
    auto name = row.text("name");
    if (!name) return name.error();
    auto color = row.opt_text("color");
    if (!color) return color.error();
    auto created_at = row.text("created_at");
    if (!created_at) return created_at.error();
    t.id = std::move(*id);
    t.user_id = std::move(*user_id);
    t.name = std::move(*name);
    t.color = std::move(*color);
    t.created_at = std::move(*created_at);
    // deleted_at is taken only when it holds text, and never fails the row.
    int i = row.column_index("deleted_at");
    if (i >= 0 && row.column_type(i) == SQLITE_TEXT) t.deleted_at = row.text_at(i);
    return t;
}

Result<std::vector<models::Tag>> list(db::Connection& conn, const std::string& user_id) {
    auto st = conn.prepare(
        "SELECT id, user_id, name, color, created_at, deleted_at FROM Tag "
        "WHERE user_id = ?1 AND deleted_at IS NULL ORDER BY name ASC");
    if (!st) return st.error();
    TRY(st->bind_all({user_id}));
    std::vector<models::Tag> out;
    for (;;) {
        auto more = st->step();
        if (!more || !*more) break;
        auto t = row_to_tag(*st);
        if (t) out.push_back(std::move(*t));
    }
    return out;
}

Result<models::Tag> create(db::Connection& conn, const models::CreateTagInput& input) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    // The unique name index also holds the user's deleted tags: a name only
    // a deleted tag still holds brings that tag back instead of failing for
    // ever.  A live tag of that name still makes the insert fail.
    std::string id;
    {
        auto st = conn.prepare(
            "SELECT id FROM Tag WHERE user_id = ?1 AND name = ?2 AND deleted_at IS NOT NULL AND NOT EXISTS "
            "(SELECT 1 FROM Tag live WHERE live.user_id = ?1 AND live.name = ?2 AND live.deleted_at IS NULL) "
            "LIMIT 1");
        if (!st) return st.error();
        TRY(st->bind_all({input.user_id, input.name}));
        auto has = st->step();
        if (!has) return has.error();
        if (*has) {
            auto found = st->text("id");
            if (!found) return found.error();
            id = std::move(*found);
        }
    }
    if (!id.empty()) {
        TRY(conn.execute("UPDATE Tag SET deleted_at = NULL, color = ?1 WHERE id = ?2",
                         {color_for_name(input.name), id}));
    } else {
        id = uuid::v4();
        TRY(conn.execute("INSERT INTO Tag (id, user_id, name, color) VALUES (?1, ?2, ?3, ?4)",
                         {id, input.user_id, input.name, color_for_name(input.name)}));
    }
    auto tag = read_one(conn, kSelectLive, id);
    if (!tag) return tag.error();
    TRY(tx->commit());
    return tag;
}

Result<models::Tag> update(db::Connection& conn, const models::UpdateTagInput& input) {
    // The name is a required column: null keeps it like an absent member.
    if (input.name.has_value()) {
        // Only a live tag is renamed, so a deleted one is never changed
        // behind a failing answer.
        TRY(conn.execute("UPDATE Tag SET name = ?1, color = ?2 WHERE id = ?3 AND deleted_at IS NULL",
                         {input.name.value(), color_for_name(input.name.value()), input.id}));
    }
    return read_one(conn, kSelectLive, input.id);
}

Result<void> remove(db::Connection& conn, const std::string& id) {
    TRY(conn.execute("UPDATE Tag SET deleted_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                     {timeutil::now_text(), id}));
    return success();
}

}  // namespace business::tag
