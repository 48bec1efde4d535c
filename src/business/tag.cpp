#include "business/tag.hpp"

#include <cstdint>

#include "business/deleted_record.hpp"
#include "storage/tag_name_marks.hpp"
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
    return db::first_row(*st, row_to_tag);
}

// Whether another live tag of the user carries exactly this name.
Result<bool> live_name_taken(db::Connection& conn, const std::string& user_id, const std::string& name,
                             const std::string& except_id) {
    auto st =
        conn.prepare("SELECT 1 FROM Tag WHERE user_id = ?1 AND name = ?2 AND id <> ?3 AND deleted_at IS NULL LIMIT 1");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, name, except_id}));
    return st->step();
}

std::string duplicate_name_text(const std::string& name) { return "已有同名标签「" + name + "」"; }
// Marks every contact's link to the tag deleted, so the removals travel
// with the sync.
Result<void> take_off_contacts(db::Connection& conn, const std::string& tag_id, const std::string& now) {
    TRY(conn.execute("UPDATE ContactTag SET deleted_at = ?1 WHERE tag_id = ?2 AND deleted_at IS NULL", {now, tag_id}));
    return success();
}

}  // namespace

std::string_view color_for_name(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<uint32_t>(static_cast<unsigned char>(c));
        h *= 16777619u;
    }
    return kTagPalette[h % 12];
}

Result<models::Tag> row_to_tag(const db::Statement& row) {
    models::Tag t;
    db::RowReader r(row);
    r.text("id", t.id)
        .text("user_id", t.user_id)
        .text("name", t.name)
        .opt_text("color", t.color)
        .text("created_at", t.created_at)
        // deleted_at is taken only when it holds text, and never fails the row.
        .lenient_text("deleted_at", t.deleted_at);
    return r.finish(std::move(t));
}

Result<std::vector<models::Tag>> list(db::Connection& conn, const std::string& user_id) {
    auto st = conn.prepare(
        "SELECT id, user_id, name, color, created_at, deleted_at FROM Tag "
        "WHERE user_id = ?1 AND deleted_at IS NULL ORDER BY name ASC");
    if (!st) return st.error();
    TRY(st->bind_all({user_id}));
    return db::collect_rows<models::Tag>(*st, row_to_tag);
}

Result<models::Tag> create(db::Connection& conn, const models::CreateTagInput& input) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    // The unique name index also holds the user's deleted tags: a name only
    // a deleted tag still holds brings that tag back instead of failing for
    // ever.  A live tag of that name is refused.
    TRY_ASSIGN(bool taken, live_name_taken(conn, input.user_id, input.name, std::string()));
    if (taken) return Error::message(duplicate_name_text(input.name));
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
        // A new tag of an old name: the contacts the deleted one had (links
        // an older file or a pull left behind) do not come back with it.
        // It is made now: the sync tells it by that time from a rename on a
        // device that had not heard of the deletion, under any later name.
        const std::string now = timeutil::now_text();
        TRY(take_off_contacts(conn, id, now));
        TRY(conn.execute("UPDATE Tag SET deleted_at = NULL, color = ?1, created_at = ?3, updated_at = ?3 WHERE id = ?2",
                         {color_for_name(input.name), id, now}));
    } else {
        id = uuid::v4();
        TRY(conn.execute("INSERT INTO Tag (id, user_id, name, color, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                         {id, input.user_id, input.name, color_for_name(input.name), timeutil::now_text()}));
    }
    auto tag = read_one(conn, kSelectLive, id);
    if (!tag) return tag.error();
    TRY(tx->commit());
    return tag;
}

Result<models::Tag> update(db::Connection& conn, const models::UpdateTagInput& input) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    const std::string now = timeutil::now_text();
    // Only a live tag is renamed, so a deleted one is never changed behind a
    // failing answer.
    TRY(deleted_record::check_live(conn, deleted_record::Kind::tag, input.id));
    auto current = read_one(conn, kSelectLive, input.id);
    if (!current) return current.error();
    // The name is a required column: null keeps it like an absent member.
    if (input.name.has_value()) {
        const std::string& name = input.name.value();
        TRY_ASSIGN(bool taken, live_name_taken(conn, current->user_id, name, current->id));
        if (taken) return Error::message(duplicate_name_text(name));
        // A name that only a deleted tag of this user still holds is given
        // up by that tag, which nobody sees any more: the unique index
        // covers deleted rows too.
        TRY(tag_name_marks::free_for(conn, current->user_id, name, current->id, now));
        TRY(conn.execute("UPDATE Tag SET name = ?1, color = ?2, updated_at = ?4 WHERE id = ?3 AND deleted_at IS NULL",
                         {name, color_for_name(name), input.id, now}));
    }
    auto tag = read_one(conn, kSelectLive, input.id);
    if (!tag) return tag.error();
    TRY(tx->commit());
    return tag;
}

Result<void> remove(db::Connection& conn, const std::string& id) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    const std::string now = timeutil::now_text();
    TRY_ASSIGN(int64_t gone,
               conn.execute("UPDATE Tag SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                            {now, id}));
    // Its contacts lose it for good: made again under its name, the tag
    // comes back without them, on every device.
    if (gone > 0) TRY(take_off_contacts(conn, id, now));
    return tx->commit();
}

}  // namespace business::tag
