#include "sync/apply.hpp"

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "storage/inputs.hpp"
#include "storage/last_interaction.hpp"
#include "storage/sync_field_times.hpp"
#include "storage/tag_name_marks.hpp"
#include "sync/merge.hpp"
#include "sync/sent.hpp"
#include "sync/translate.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/log_text.hpp"
#include "util/time.hpp"

namespace cloud_sync {

namespace {

using Json = nlohmann::json;

// The marks a tag's name carries when it gives the name up (storage/tag_name_marks.hpp).
using tag_name_marks::kPutAwayMark;

// "a", "b" -> "\"a\", \"b\"" and friends.  Table and column names come from
// the constant kind tables only.
std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

std::string make_upsert_sql(const translate::KindInfo& info) {
    std::string cols, params, assigns;
    bool has_id = false;
    for (size_t i = 0; i < info.columns.size(); ++i) {
        const char* c = info.columns[i];
        if (i) {
            cols += ", ";
            params += ", ";
        }
        cols += quoted(c);
        params += "?" + std::to_string(i + 1);
        if (std::string_view(c) == "id") {
            has_id = true;
            continue;
        }
        if (!assigns.empty()) assigns += ", ";
        assigns += quoted(c) + " = excluded." + quoted(c);
    }
    if (has_id)
        return "INSERT INTO " + quoted(info.table) + " (" + cols + ") VALUES (" + params +
               ") ON CONFLICT(\"id\") DO UPDATE SET " + assigns;
    return "INSERT OR REPLACE INTO " + quoted(info.table) + " (" + cols + ") VALUES (" + params + ")";
}

// The upsert text of a kind, made once: every row of a page runs it.
const std::string& upsert_sql(const translate::KindInfo& info) {
    static std::mutex mu;
    static std::unordered_map<const translate::KindInfo*, std::string> made;
    std::lock_guard lock(mu);
    auto it = made.find(&info);
    if (it == made.end()) it = made.emplace(&info, make_upsert_sql(info)).first;
    return it->second;
}

bool has_id_column(const translate::KindInfo& info) {
    for (const char* c : info.columns)
        if (std::string_view(c) == "id") return true;
    return false;
}

// The value classes of a pulled column.
db::Value bind_value(std::string_view kind, std::string_view column, const Json& data, std::string_view user_id,
                     std::vector<std::string>& texts) {
    if (column == "user_id") return db::Value(user_id);
    // A pulled tag is no change of this device's: without a change time it
    // is not sent back, where an old copy could undo a later rename.
    if (kind == "tag" && column == "updated_at") return db::Value();
    auto it = data.find(std::string(column));
    const Json* v = it == data.end() ? nullptr : &*it;
    if (kind == "reminder" && (column == "dispatched" || column == "dismissed"))
        return db::Value(int64_t{v && v->is_boolean() && v->get<bool>() ? 1 : 0});
    if (kind == "event" && column == "reminder_lead_minutes") {
        if (v && v->is_number_integer()) {
            if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
                return db::Value();
            return db::Value(v->get<int64_t>());
        }
        return db::Value();
    }
    // Where an interaction came from ("📅 来自日程" for a logged meeting;
    // refusal() holds it to the words): a row from a version that sent
    // none was typed in.
    if (kind == "interaction" && column == "source" && (!v || !v->is_string()))
        return db::Value(std::string_view("manual"));
    if (kind == "action" && column == "priority") {
        if (v && v->is_number_integer()) {
            if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
                return db::Value(int64_t{0});
            return db::Value(v->get<int64_t>());
        }
        return db::Value(int64_t{0});
    }
    if (!v || v->is_null()) return db::Value();
    if (v->is_string()) return db::Value(std::string_view(v->get_ref<const std::string&>()));
    texts.push_back(jsonutil::dump(*v));
    return db::Value(std::string_view(texts.back()));
}

Result<void> upsert(db::Connection& conn, const translate::KindInfo& info, const std::string& kind_received,
                    const std::string& op, const std::optional<Json>& data, std::string_view user_id);

// Interactions [row "interactions and reminders" of the table above]: a
// logged meeting or archived row is one interaction per source, record and
// contact.  Two rows of one such key (made on two devices, or one moved
// onto the other's contact) are one: the one with the smaller id stays,
// the other is marked deleted and typed in (source 'manual', no record), on
// every device that meets both, whichever comes first.
Result<void> upsert_interaction(db::Connection& conn, const translate::KindInfo& info, const api::ChangeRow& change,
                                std::string_view user_id) {
    if (!change.data || !change.data->is_object())
        return upsert(conn, info, change.kind, change.op, change.data, user_id);
    Json row = *change.data;
    auto text = [&](const char* name) -> std::optional<std::string> {
        auto v = row.find(name);
        if (v == row.end() || !v->is_string()) return std::nullopt;
        return v->get<std::string>();
    };
    const auto id = text("id"), source = text("source"), ref = text("source_ref"), contact = text("contact_id");
    if (id && source && ref && contact && *source != "manual") {
        auto st = conn.prepare_cached(
            "SELECT id FROM Interaction WHERE source = ?1 AND source_ref = ?2 AND contact_id = ?3 AND id <> ?4");
        if (!st) return st.error();
        TRY((*st)->bind_all({*source, *ref, *contact, *id}));
        std::optional<std::string> other;
        TRY(db::for_each_row(**st, [&](const db::Statement& r) {
            other = r.text_at(0);
            return false;
        }));
        (*st)->reset();
        if (other) {
            const std::string now = timeutil::now_text();
            if (*other > *id) {
                TRY(
                    conn.execute("UPDATE Interaction SET source = 'manual', source_ref = NULL, deleted_at = "
                                 "COALESCE(deleted_at, ?2) WHERE id = ?1",
                                 {*other, now}));
            } else {
                row["source"] = "manual";
                row["source_ref"] = nullptr;
                if (!row.contains("deleted_at") || row["deleted_at"].is_null()) row["deleted_at"] = now;
            }
        }
    }
    return upsert(conn, info, change.kind, change.op, row, user_id);
}

Result<void> upsert(db::Connection& conn, const translate::KindInfo& info, const std::string& kind_received,
                    const std::string& op, const std::optional<Json>& data, std::string_view user_id) {
    if (!data || data->is_null()) return Error::message("no data for " + kind_received + " " + op);
    Json row = translate::obj_snake_to_camel(*data);
    if (!row.is_object()) return Error::message("data is not an object");
    if (info.columns.empty()) return Error::message("no columns for " + kind_received);
    if (has_id_column(info)) {
        // A row without its own id cannot be named; refuse it rather than
        // write a row with a NULL key.
        auto id = row.find("id");
        if (id == row.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
            return Error::message("no id for " + kind_received);
    }
    auto st = conn.prepare_cached(upsert_sql(info));
    if (!st) return st.error();
    std::vector<std::string> texts;
    texts.reserve(info.columns.size());
    std::vector<db::Value> values;
    values.reserve(info.columns.size());
    for (const char* c : info.columns) values.push_back(bind_value(info.kind, c, row, user_id, texts));
    TRY((*st)->bind_all(values));
    return (*st)->run();
}

bool is_live(const Json& row) {
    auto it = row.find("deleted_at");
    return it == row.end() || it->is_null();
}

// A pulled tag whose name another tag of ours holds (the name is unique
// among a user's tags, deleted ones included).  A live tag of ours under a
// live pulled one is the same tag made on each device: its contacts move to
// the pulled tag and ours is put away, its deletion sent like any other.
// Otherwise the deleted one of the two gives up the name, as a rename does
// (tag_name_marks::kDeletedMark).
Result<void> upsert_tag(db::Connection& conn, const translate::KindInfo& info, const api::ChangeRow& change,
                        std::string_view user_id) {
    if (!change.data || !change.data->is_object())
        return upsert(conn, info, change.kind, change.op, change.data, user_id);
    Json row = translate::obj_snake_to_camel(*change.data);
    auto id_it = row.find("id");
    auto name_it = row.find("name");
    if (id_it == row.end() || !id_it->is_string() || name_it == row.end() || !name_it->is_string())
        return upsert(conn, info, change.kind, change.op, change.data, user_id);
    const std::string id = id_it->get<std::string>(), name = name_it->get<std::string>();
    const bool pulled_live = is_live(row);

    struct Ours {
        std::string id;
        bool live;
    };
    std::vector<Ours> ours;
    {
        auto st = conn.prepare(
            "SELECT id, deleted_at IS NULL AS live FROM Tag WHERE user_id = ?1 AND name = ?2 AND id <> ?3");
        if (!st) return st.error();
        TRY(st->bind_all({user_id, name, id}));
        TRY(db::for_each_row(*st, [&](const db::Statement& r) {
            auto tag = r.opt_text("id");
            auto live = r.opt_integer("live");
            if (tag && *tag && live && *live) ours.push_back({**tag, **live != 0});
        }));
    }
    const std::string now = timeutil::now_text();
    // Ours put away for a tag of its name (its name marked 已合并), pulled
    // back live: the put-away is undone, and the contacts it took off come
    // back.  Back under another name, it had been renamed on another device
    // before a tag was made there under its old name, so the two were never
    // one tag: the contacts it gave that tag go back to it (tags in the
    // table above).
    struct Undone {
        std::string put_away;
        std::optional<std::string> into;
    };
    std::optional<Undone> undone;
    if (pulled_live) {
        auto st = conn.prepare(
            "SELECT t.deleted_at, (SELECT n.id FROM Tag n WHERE n.user_id = t.user_id AND n.deleted_at IS NULL AND "
            "n.name = substr(t.name, 1, instr(t.name, ?2) - 1) AND n.name <> ?3) AS into_id FROM Tag t WHERE t.id = "
            "?1 AND t.deleted_at IS NOT NULL AND instr(t.name, ?2) > 0");
        if (!st) return st.error();
        TRY(st->bind_all({id, kPutAwayMark, name}));
        TRY(db::for_each_row(*st, [&](const db::Statement& r) {
            if (auto at = r.text_at(0)) undone = Undone{*at, r.text_at(1)};
            return false;
        }));
    }
    std::vector<std::string> merged;
    for (const auto& tag : ours) {
        if (tag.live && !pulled_live) {
            // Ours stays; the pulled deleted tag is kept under another name.
            row["name"] = tag_name_marks::deleted_name(name, id);
            continue;
        }
        TRY(tag_name_marks::give_up(conn, tag.id, tag.live, now));
        if (tag.live) merged.push_back(tag.id);
    }
    TRY(upsert(conn, info, change.kind, change.op, row, user_id));
    // The contacts move as tags put on and taken off, so every device takes
    // the move (links in the table above): each keeps the time it was put
    // on, so a removal made elsewhere later still holds.  Ours taken off
    // carry the time ours was put away: a merge undone finds them by it.
    for (const auto& old : merged) {
        TRY(
            conn.execute("INSERT INTO ContactTag (user_id, contact_id, tag_id, added_at) SELECT user_id, contact_id, "
                         "?1, added_at FROM ContactTag WHERE tag_id = ?2 AND deleted_at IS NULL AND true ON "
                         "CONFLICT(contact_id, tag_id) DO UPDATE SET deleted_at = NULL, added_at = excluded.added_at "
                         "WHERE deleted_at IS NOT NULL AND julianday(excluded.added_at) > julianday(deleted_at)",
                         {id, old}));
        TRY(conn.execute("UPDATE ContactTag SET deleted_at = ?2 WHERE tag_id = ?1 AND deleted_at IS NULL", {old, now}));
    }
    if (undone && undone->into) {
        TRY(
            conn.execute("UPDATE ContactTag SET deleted_at = ?4 WHERE tag_id = ?1 AND deleted_at IS NULL AND EXISTS "
                         "(SELECT 1 FROM ContactTag t WHERE t.tag_id = ?3 AND t.contact_id = ContactTag.contact_id "
                         "AND t.deleted_at = ?2 AND t.added_at IS ContactTag.added_at)",
                         {*undone->into, undone->put_away, id, now}));
    }
    if (undone) {
        // Back as they were where the service still holds them on (the
        // taking off never left this device): no user put them on again,
        // so a removal made elsewhere meanwhile still holds.  A taking off
        // that went out is followed by a putting on later than it.
        TRY(conn.execute(
            "UPDATE ContactTag SET deleted_at = NULL, added_at = CASE WHEN EXISTS (SELECT 1 FROM SyncSentRow s "
            "WHERE s.kind = 'contact_tag' AND s.row_key = ContactTag.contact_id || '|' || ContactTag.tag_id AND "
            "json_valid(s.base) AND json_extract(s.base, '$.deleted_at') IS NULL AND json_extract(s.base, "
            "'$.added_at') IS ContactTag.added_at) THEN added_at ELSE ?3 END WHERE tag_id = ?1 AND deleted_at = ?2",
            {id, undone->put_away, now}));
    }
    return success();
}

// The id and key of a pulled setting, and when it was written ("" when the
// row says not); none when the row names no id or key.
struct PulledSetting {
    std::string id, key, updated_at;
};
std::optional<PulledSetting> pulled_setting(const api::ChangeRow& change) {
    if (change.kind != "setting" || (change.op != "INSERT" && change.op != "UPDATE") || !change.data ||
        !change.data->is_object())
        return std::nullopt;
    const Json& row = *change.data;
    auto id = row.find("id"), key = row.find("key"), at = row.find("updated_at");
    if (id == row.end() || !id->is_string() || key == row.end() || !key->is_string()) return std::nullopt;
    return PulledSetting{id->get<std::string>(), key->get<std::string>(),
                         at != row.end() && at->is_string() ? at->get<std::string>() : std::string()};
}

// A pulled setting written over the one this device holds under the same
// key and another id (setting_kept_over found the pulled one later): that
// row goes, the pulled one takes its key.
Result<void> upsert_setting(db::Connection& conn, const translate::KindInfo& info, const api::ChangeRow& change,
                            std::string_view user_id) {
    if (auto pulled = pulled_setting(change))
        TRY(conn.execute("DELETE FROM \"Setting\" WHERE \"user_id\" = ?1 AND \"key\" = ?2 AND \"id\" <> ?3",
                         {user_id, pulled->key, pulled->id}));
    return upsert(conn, info, change.kind, change.op, change.data, user_id);
}

// The link kinds.  A removed link stays as a row marked deleted
// (deleted_at); `added` holds when it was last put on.  `key` is the
// natural key the table keeps unique, user_id meaning the local user.
struct LinkKind {
    const char* kind;
    const char* table;
    std::vector<const char*> key;
    bool has_id;
    const char* added;
};

const LinkKind* link_kind(std::string_view kind) {
    static const LinkKind kLinks[] = {
        {"contact_tag", "ContactTag", {"contact_id", "tag_id"}, false, "added_at"},
        {"project_contact", "ProjectContact", {"project_id", "contact_id"}, false, "added_at"},
        {"note_entity", "NoteEntity", {"note_id", "entity_type", "entity_id"}, true, "created_at"},
        {"entity_link",
         "EntityLink",
         {"user_id", "from_type", "from_id", "to_type", "to_id", "relation_type"},
         true,
         "created_at"},
    };
    for (const auto& k : kLinks)
        if (kind == k.kind) return &k;
    return nullptr;
}

// "\"a\" = ?1 AND \"b\" = ?2": the link's natural key, its parameters
// numbered from `first`.  Names come from the constant link table only.
std::string key_condition(const LinkKind& link, size_t first = 1) {
    std::string sql;
    for (size_t i = 0; i < link.key.size(); ++i) {
        if (i) sql += " AND ";
        sql += quoted(link.key[i]) + " = ?" + std::to_string(first + i);
    }
    return sql;
}

// The values of the natural key a pulled row names, in order; none when a
// member is missing or not a text.  The texts stay in `row`.
std::optional<std::vector<db::Value>> key_values(const LinkKind& link, const Json& row, std::string_view user_id) {
    std::vector<db::Value> params;
    for (const char* c : link.key) {
        if (std::string_view(c) == "user_id") {
            params.emplace_back(user_id);
            continue;
        }
        auto v = row.find(c);
        if (v == row.end() || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
        params.emplace_back(std::string_view(v->get_ref<const std::string&>()));
    }
    return params;
}

// The text member `name` of a pulled row, or NULL.
db::Value text_or_null(const Json& row, const char* name) {
    auto v = row.find(name);
    if (v == row.end() || !v->is_string()) return db::Value();
    return db::Value(std::string_view(v->get_ref<const std::string&>()));
}

// A pulled link row is written over the link this device holds with the
// same natural key, under this device's id: otherwise the unique key
// would refuse it as a conflict, and a removal would not reach the link.
Result<void> upsert_link(db::Connection& conn, const translate::KindInfo& info, const LinkKind& link,
                         const api::ChangeRow& change, std::string_view user_id) {
    if (!change.data || !change.data->is_object())
        return upsert(conn, info, change.kind, change.op, change.data, user_id);
    Json row = translate::obj_snake_to_camel(*change.data);
    auto id = row.find("id");
    if (id == row.end() || !id->is_string()) return upsert(conn, info, change.kind, change.op, row, user_id);
    auto params = key_values(link, row, user_id);
    if (!params) return upsert(conn, info, change.kind, change.op, row, user_id);
    params->emplace_back(std::string_view(id->get_ref<const std::string&>()));
    auto st = conn.prepare_cached("SELECT \"id\" FROM " + quoted(link.table) + " WHERE " + key_condition(link) +
                                  " AND \"id\" <> ?" + std::to_string(params->size()) + " LIMIT 1");
    if (!st) return st.error();
    TRY((*st)->bind_all(*params));
    std::optional<std::string> local;
    TRY(db::for_each_row(**st, [&](const db::Statement& r) {
        if (auto found = r.text_at(0)) local = std::move(*found);
        return false;
    }));
    (*st)->reset();
    if (local) row["id"] = *local;
    return upsert(conn, info, change.kind, change.op, row, user_id);
}

// A pulled DELETE of a link marks the link this device holds deleted, by
// the natural key its data names (else by its id), as of the time the link
// was last put on (the deleted row's, or this device's when later; now when
// neither is known): a copy of the link as it was before, pushed again
// late, is then no later than the removal and does not bring it back,
// while the link put on again afterwards does.
Result<void> delete_link(db::Connection& conn, const LinkKind& link, const api::ChangeRow& change,
                         std::string_view user_id) {
    const Json data = change.data && change.data->is_object() ? *change.data : Json::object();
    const std::string added = quoted(link.added);
    const std::string head = "UPDATE " + quoted(link.table) + " SET \"deleted_at\" = CASE WHEN julianday(?1) IS NOT " +
                             "NULL AND (julianday(" + added + ") IS NULL OR julianday(?1) > julianday(" + added +
                             ")) THEN ?1 WHEN julianday(" + added + ") IS NOT NULL THEN " + added +
                             " ELSE ?2 END WHERE \"deleted_at\" IS NULL AND \"user_id\" = ?3 AND ";
    const std::string now = timeutil::now_text();
    std::vector<db::Value> params{text_or_null(data, link.added), db::Value(std::string_view(now)), db::Value(user_id)};
    std::string where;
    if (auto key = key_values(link, data, user_id)) {
        where = key_condition(link, 4);
        params.insert(params.end(), key->begin(), key->end());
    } else if (link.has_id && !change.row_id.empty()) {
        where = "\"id\" = ?4";
        params.emplace_back(std::string_view(change.row_id));
    } else {
        applog::line("sync", std::string(link.table) + " DELETE without its keys (row_id=" +
                                 logtext::one_line(change.row_id) + "); skipping");
        return success();
    }
    auto st = conn.prepare_cached(head + where);
    if (!st) return st.error();
    TRY((*st)->bind_all(params));
    return (*st)->run();
}

// The contact an interaction row names now, added to `out`.
Result<void> note_interaction_contact(db::Connection& conn, const std::string& id, std::set<std::string>& out) {
    auto st = conn.prepare_cached("SELECT contact_id FROM Interaction WHERE id = ?1");
    if (!st) return st.error();
    TRY((*st)->bind(1, id));
    return db::for_each_row(**st, [&](const db::Statement& row) {
        if (auto c = row.text_at(0)) out.insert(*c);
        return false;
    });
}

// The id an upsert or delete names: the data's id, else the change's row id.
std::string named_id(const api::ChangeRow& change) {
    if (change.data && change.data->is_object()) {
        auto it = change.data->find("id");
        if (it != change.data->end() && it->is_string()) return it->get<std::string>();
    }
    return change.row_id;
}

// The command input whose bounds a pulled row of the kind keeps: its
// fields by their keys, the other columns (ids, times, short words) by the
// short bound.  A kind without such an input has the bounds every input
// shares.
const char* bounds_record(std::string_view kind) {
    static const std::pair<const char*, const char*> kRecords[] = {
        {"contact", "CreateContactInput"},   {"tag", "CreateTagInput"},
        {"project", "CreateProjectInput"},   {"setting", "Setting"},
        {"note", "CreateNoteInput"},         {"event", "CreateEventInput"},
        {"action", "CreateActionInput"},     {"interaction", "CreateInteractionInput"},
        {"reminder", "CreateReminderInput"},
    };
    for (const auto& [k, record] : kRecords)
        if (kind == k) return record;
    return "";
}

// The key of a column in its command input, where the two differ.
const char* input_key(std::string_view kind, const char* column) {
    if (kind == "event" && std::string_view(column) == "event_type") return "type";
    return column;
}

// How a pulled column is read.  The sizes of a media row are numbers in
// the service's own rows (an uploaded avatar's) and texts in the rows this
// program sends: both read.
models::ValueKind value_kind(std::string_view kind, const char* column, const Json& v) {
    const std::string_view c(column);
    if (kind == "media" && (c == "size_bytes" || c == "width" || c == "height") && v.is_number_integer())
        return models::ValueKind::integer;
    switch (translate::column_type(kind, column)) {
        case translate::ColumnType::integer:
            return models::ValueKind::integer;
        case translate::ColumnType::boolean:
            return models::ValueKind::boolean;
        case translate::ColumnType::text:
            break;
    }
    return models::ValueKind::text;
}

}  // namespace

std::optional<std::string> refusal(const api::ChangeRow& change) {
    if (change.refused) return change.refused;
    // Only a written row's texts reach the pages; a deletion reads its keys.
    if (change.op != "INSERT" && change.op != "UPDATE") return std::nullopt;
    if (!change.data || !change.data->is_object()) return std::nullopt;
    std::string kind = change.kind == "entity_links" ? "entity_link" : change.kind;
    const translate::KindInfo* info = translate::find_kind(kind);
    if (!info) return std::nullopt;
    const char* record = bounds_record(kind);
    for (const char* c : info->columns) {
        if (std::string_view(c) == "user_id") continue;
        auto it = change.data->find(c);
        if (it == change.data->end()) continue;
        // Read as the command inputs read the field, so a row written here
        // is one every list and page can read back.
        if (auto failure = models::check_outside_value(record, input_key(kind, c), value_kind(kind, c, *it), *it))
            return decode::names_the_field(*failure) ? *failure : "`" + std::string(c) + "`: " + *failure;
    }
    return std::nullopt;
}

namespace {

// This device's tag row as the push reads it: the one the caller read,
// else read now (none: an empty object).
Result<Json> tag_as_held(db::Connection& conn, const std::string& id, std::string_view user_id,
                         const std::optional<Json>* here) {
    if (here) return *here && (*here)->is_object() ? **here : Json::object();
    const translate::KindInfo* info = translate::find_kind("tag");
    if (!info) return Json::object();
    auto held = sent::read_local(conn, *info, id, user_id);
    if (!held) return held.error();
    return *held ? std::move(**held) : Json::object();
}

// A live copy of a record this device holds deleted (at `deleted_at`) that
// was brought back from that deletion (a backup imported on its device):
// its deletion mark was taken off with its last change (the copy carries
// its fields' times, none of its own for the mark), and that change is
// later than this deletion and than the copy both sides last shared.  A
// copy edited where the deletion was not known yet carries the older time
// of a mark it never changed, or no times at all, and is none; so is one
// made again under the same id (a meeting logged again on a device that
// never held it), which is another making than the row deleted here.
Result<bool> brought_back_after(db::Connection& conn, const translate::KindInfo& info, const Json& data,
                                const std::string& deleted_at, const std::optional<Json>* here) {
    if (!sync_field_times::find(info.kind)) return false;
    auto carried = data.find(merge::kFieldTimes);
    if (carried == data.end() || !carried->is_object() || carried->empty()) return false;
    if (merge::pulled_times(info, data).contains("deleted_at")) return false;
    auto changed = data.find("updated_at");
    if (changed == data.end() || !changed->is_string()) return false;
    const auto at = timeutil::parse_instant(changed->get_ref<const std::string&>());
    const auto deleted = timeutil::parse_instant(deleted_at);
    if (!at || !deleted || !(*deleted < *at)) return false;
    auto id = data.find("id");
    auto made = data.find("created_at");
    if (id == data.end() || !id->is_string() || made == data.end() || !made->is_string()) return false;
    std::optional<std::string> made_here;
    if (here) {
        if (*here && (*here)->is_object())
            if (auto it = (*here)->find("created_at"); it != (*here)->end() && it->is_string())
                made_here = it->get<std::string>();
    } else {
        // The table name comes from the constant kind tables only.
        auto st =
            conn.prepare_cached(std::string("SELECT \"created_at\" FROM \"") + info.table + "\" WHERE \"id\" = ?1");
        if (!st) return st.error();
        TRY((*st)->bind_all({id->get_ref<const std::string&>()}));
        TRY(db::for_each_row(**st, [&](const db::Statement& row) {
            made_here = row.text_at(0);
            return false;
        }));
    }
    if (!made_here || *made_here != made->get_ref<const std::string&>()) return false;
    auto shared = sent::shared(conn, info, id->get_ref<const std::string&>());
    if (!shared) return shared.error();
    if (*shared && (*shared)->base.is_object()) {
        auto seen = (*shared)->base.find("updated_at");
        if (seen != (*shared)->base.end() && seen->is_string()) {
            const auto seen_at = timeutil::parse_instant(seen->get_ref<const std::string&>());
            if (!seen_at || !(*seen_at < *at)) return false;
        }
    }
    return true;
}

}  // namespace

Result<std::optional<std::string>> deletion_kept_over(db::Connection& conn, const api::ChangeRow& change,
                                                      std::string_view user_id, const std::optional<Json>* here) {
    using Kept = std::optional<std::string>;
    static const std::set<std::string_view> kFinal = {"contact", "project",     "note",     "event",
                                                      "action",  "interaction", "reminder", "tag"};
    if ((change.op != "INSERT" && change.op != "UPDATE") || !kFinal.count(change.kind)) return Kept();
    if (!change.data || !change.data->is_object() || !is_live(*change.data)) return Kept();
    auto id = change.data->find("id");
    if (id == change.data->end() || !id->is_string()) return Kept();
    const translate::KindInfo* info = translate::find_kind(change.kind);
    if (!info) return Kept();
    Kept kept;
    if (here) {
        if (*here && (*here)->is_object()) {
            auto at = (*here)->find("deleted_at");
            if (at != (*here)->end() && at->is_string()) kept = at->get<std::string>();
        }
    } else {
        // The table name comes from the constant kind tables only.
        auto st = conn.prepare_cached(std::string("SELECT \"deleted_at\" FROM \"") + info->table +
                                      "\" WHERE \"id\" = ?1 AND \"user_id\" = ?2 AND \"deleted_at\" IS NOT NULL");
        if (!st) return st.error();
        TRY((*st)->bind_all({id->get_ref<const std::string&>(), user_id}));
        TRY(db::for_each_row(**st, [&](const db::Statement& row) {
            kept = row.text_at(0);
            return false;
        }));
    }
    // A tag made again under its name after it was deleted is the same
    // row, live again: a copy under the same name, changed after the
    // deletion, brings it back.
    if (kept && change.kind == "tag") {
        // A tag put away when it met a tag of its name made on another
        // device (its name marked 已合并) was not deleted by anyone: the
        // devices settle which of the two stays as they meet.
        auto merged = conn.query_int("SELECT COUNT(*) FROM \"Tag\" WHERE \"id\" = ?1 AND instr(\"name\", ?2) > 0",
                                     {id->get_ref<const std::string&>(), kPutAwayMark});
        if (!merged) return merged.error();
        if (*merged > 0) return Kept();
        auto changed = change.data->find("updated_at");
        auto name = change.data->find("name");
        if (changed == change.data->end() || !changed->is_string() || changed->get_ref<const std::string&>() <= *kept ||
            name == change.data->end() || !name->is_string())
            return kept;
        auto shared = sent::shared(conn, *info, id->get_ref<const std::string&>());
        if (!shared) return shared.error();
        const bool base_known = *shared && (*shared)->base.is_object();
        // Made again after this deletion, by a making this device has
        // neither taken nor shared: the tag is back, whatever it has been
        // renamed to since.
        TRY_ASSIGN(Json mine, tag_as_held(conn, id->get_ref<const std::string&>(), user_id, here));
        if (merge::made_again_after(*change.data, mine, *kept) &&
            (!base_known || merge::made_again_after(*change.data, (*shared)->base, *kept)))
            return Kept();
        // Nor later than the copy both sides last shared (what this device
        // had seen when it deleted the tag, or its deletion as the service
        // took it): a copy sent or served again, dated after the deletion
        // by a clock ahead of this device's, is not the tag made again.
        if (base_known) {
            auto seen = (*shared)->base.find("updated_at");
            if (seen != (*shared)->base.end() && seen->is_string() &&
                timeutil::compare_instants(changed->get_ref<const std::string&>(),
                                           seen->get_ref<const std::string&>()) <= 0)
                return kept;
        }
        auto same = conn.query_int("SELECT COUNT(*) FROM \"Tag\" WHERE \"id\" = ?1 AND \"name\" = ?2",
                                   {id->get_ref<const std::string&>(), name->get_ref<const std::string&>()});
        if (!same) return same.error();
        if (*same > 0) return Kept();
    }
    // A record brought back after its deletion here: the later change holds.
    if (kept && change.kind != "tag") {
        TRY_ASSIGN(bool back, brought_back_after(conn, *info, *change.data, *kept, here));
        if (back) return Kept();
    }
    return kept;
}

Result<void> refresh_contact_times(db::Connection& conn, const std::set<std::string>& contacts) {
    for (const auto& id : contacts) TRY(last_interaction::refresh(conn, id));
    return success();
}

Result<bool> link_kept_over(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id) {
    const std::string kind = change.kind == "entity_links" ? "entity_link" : change.kind;
    const LinkKind* link = link_kind(kind);
    const translate::KindInfo* info = translate::find_kind(kind);
    if (!link || !info || !change.data || !change.data->is_object()) return false;
    const bool deletion = change.op == "DELETE";
    if (!deletion && change.op != "INSERT" && change.op != "UPDATE") return false;
    const Json& row = *change.data;
    auto key = key_values(*link, row, user_id);
    if (!key) return false;
    // The pulled row's change time: when it was removed, else when it was
    // put on; a DELETE removes the link as its data shows it.
    const bool pulled_deleted = deletion || !is_live(row);
    const db::Value when = text_or_null(row, deletion || is_live(row) ? link->added : "deleted_at");
    // A removal and an addition of one link: the later wins; at the same
    // time the removal.  A removal counts from no earlier than the putting
    // on its row still shows, the one its device saw: taken off on a
    // device whose clock runs behind, it still comes after it.  A row
    // without a change time (from a version that kept none) is older than
    // any that has one, but a DELETE without one stands.  Of two copies
    // both on or both removed (the same link put on on two devices, copies
    // read out of order), the later holds (one without a time is older):
    // at the same time, the pulled one.  Names come from the constant link table only.
    const std::string added = "julianday(" + quoted(link->added) + ")";
    const std::string local = "(CASE WHEN \"deleted_at\" IS NULL THEN " + added +
                              " ELSE max(julianday(\"deleted_at\"), COALESCE(" + added +
                              ", julianday(\"deleted_at\"))) END)";
    const std::string t = "?" + std::to_string(link->key.size() + 1), d = "?" + std::to_string(link->key.size() + 2),
                      u = "?" + std::to_string(link->key.size() + 3), a = "?" + std::to_string(link->key.size() + 4);
    const std::string pulled = "(CASE WHEN " + d + " AND " + u + " THEN max(julianday(" + t + "), COALESCE(julianday(" +
                               a + "), julianday(" + t + "))) ELSE julianday(" + t + ") END)";
    auto st = conn.prepare_cached(std::string("SELECT ") + (link->has_id ? "\"id\"" : "''") + ", CASE WHEN (" +
                                  "\"deleted_at\" IS NOT NULL) = " + d + " THEN " + u + " AND " + local +
                                  " IS NOT NULL AND (" + pulled + " IS NULL OR " + local + " > " + pulled + ") WHEN " +
                                  pulled + " IS NULL THEN " + u + " AND " + local + " IS NOT NULL WHEN " + local +
                                  " IS NULL THEN 0 WHEN " + local + " = " + pulled +
                                  " THEN \"deleted_at\" IS NOT NULL ELSE " + local + " > " + pulled + " END FROM " +
                                  quoted(link->table) + " WHERE " + key_condition(*link));
    if (!st) return st.error();
    key->push_back(when);
    key->emplace_back(int64_t{pulled_deleted ? 1 : 0});
    key->emplace_back(int64_t{deletion ? 0 : 1});
    key->push_back(text_or_null(row, link->added));
    TRY((*st)->bind_all(*key));
    std::optional<std::string> kept;
    TRY(db::for_each_row(**st, [&](const db::Statement& r) {
        if (r.integer_at(1).value_or(0) != 0) kept = r.text_at(0).value_or("");
        return false;
    }));
    (*st)->reset();
    if (!kept) return false;
    // The service holds the older copy now: this device's goes out again.
    TRY(sent::forget(conn, *info, link->has_id ? *kept : sent::row_key(*info, row)));
    return true;
}

Result<bool> setting_kept_over(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id) {
    auto pulled = pulled_setting(change);
    if (!pulled) return false;
    auto st = conn.prepare_cached(
        "SELECT \"id\", \"updated_at\" FROM \"Setting\" WHERE \"user_id\" = ?1 AND \"key\" = ?2 AND \"id\" <> ?3");
    if (!st) return st.error();
    TRY((*st)->bind_all({user_id, pulled->key, pulled->id}));
    bool kept = false;
    TRY(db::for_each_row(**st, [&](const db::Statement& r) {
        const std::string id = r.text_at(0).value_or(""), at = r.text_at(1).value_or("");
        const int later = timeutil::compare_instants(at, pulled->updated_at);
        kept = later > 0 || (later == 0 && id > pulled->id);
        return false;
    }));
    (*st)->reset();
    return kept;
}

Result<std::optional<Role>> role_here(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id) {
    using Out = std::optional<Role>;
    const std::string kind = change.kind == "entity_links" ? "entity_link" : change.kind;
    if ((kind != "project_contact" && kind != "entity_link") || change.op == "DELETE") return Out();
    const LinkKind* link = link_kind(kind);
    if (!link || !change.data || !change.data->is_object()) return Out();
    auto key = key_values(*link, *change.data, user_id);
    if (!key) return Out();
    // Names come from the constant link table only.
    auto st = conn.prepare_cached("SELECT \"role\", \"role_at\" FROM " + quoted(link->table) + " WHERE " +
                                  key_condition(*link));
    if (!st) return st.error();
    TRY((*st)->bind_all(*key));
    Out here;
    TRY(db::for_each_row(**st, [&](const db::Statement& r) {
        here = Role{r.text_at(0), r.text_at(1)};
        return false;
    }));
    (*st)->reset();
    return here;
}

Result<bool> settle_role(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id,
                         const std::optional<Role>& before) {
    if (!before) return false;
    const std::string kind = change.kind == "entity_links" ? "entity_link" : change.kind;
    const LinkKind* link = link_kind(kind);
    if (!link || !change.data || !change.data->is_object()) return false;
    auto text = [&](const char* name) -> std::optional<std::string> {
        auto v = change.data->find(name);
        if (v == change.data->end() || !v->is_string()) return std::nullopt;
        return v->get<std::string>();
    };
    const Role pulled{text("role"), text("role_at")};
    // The later set holds; one without a time is older than one with; at
    // the same time, the greater word, so every device picks the same.
    auto later = [](const Role& a, const Role& b) {
        if (a.at.has_value() != b.at.has_value()) return a.at.has_value();
        if (a.at && b.at) {
            const int c = timeutil::compare_instants(*a.at, *b.at);
            if (c != 0) return c > 0;
        }
        return a.role.value_or("") > b.role.value_or("");
    };
    const Role& winner = later(*before, pulled) ? *before : pulled;
    auto now = role_here(conn, change, user_id);
    if (!now) return now.error();
    if (!*now || ((*now)->role == winner.role && (*now)->at == winner.at)) return false;
    auto key = key_values(*link, *change.data, user_id);
    if (!key) return false;
    std::vector<db::Value> params = {winner.role ? db::Value(std::string_view(*winner.role)) : db::Value(),
                                     winner.at ? db::Value(std::string_view(*winner.at)) : db::Value()};
    params.insert(params.end(), key->begin(), key->end());
    // Names come from the constant link table only.  A row written as the
    // pulled copy and given this device's later role differs from what the
    // service holds, so the push sends it.
    auto st = conn.prepare_cached("UPDATE " + quoted(link->table) + " SET \"role\" = ?1, \"role_at\" = ?2 WHERE " +
                                  key_condition(*link, 3));
    if (!st) return st.error();
    TRY((*st)->bind_all(params));
    TRY((*st)->run());
    return true;
}

Result<void> apply_change(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id,
                          std::set<std::string>* contacts_touched) {
    if (auto refused = refusal(change)) return Error::message(*refused);
    std::string kind = change.kind == "entity_links" ? "entity_link" : change.kind;
    const translate::KindInfo* info = translate::find_kind(kind);
    if (!info) return Error::message("unknown entity kind: " + change.kind);
    const std::string& op = change.op;
    if (contacts_touched && (op == "INSERT" || op == "UPDATE" || op == "DELETE")) {
        std::string id = named_id(change);
        if (kind == "contact") contacts_touched->insert(id);
        if (kind == "interaction") {
            // Before the write: the contact it named; after it: the one it names.
            TRY(note_interaction_contact(conn, id, *contacts_touched));
            auto applied = apply_change(conn, change, user_id, nullptr);
            if (!applied) return applied;
            return note_interaction_contact(conn, id, *contacts_touched);
        }
    }
    // "entity_links" writes with the entity_link columns; failure texts
    // name the kind as received.
    if ((op == "INSERT" || op == "UPDATE") && kind == "tag") return upsert_tag(conn, *info, change, user_id);
    if ((op == "INSERT" || op == "UPDATE") && kind == "setting") return upsert_setting(conn, *info, change, user_id);
    if ((op == "INSERT" || op == "UPDATE") && kind == "interaction")
        return upsert_interaction(conn, *info, change, user_id);
    const LinkKind* link = link_kind(kind);
    if (op == "INSERT" || op == "UPDATE") {
        if (link && link->has_id) return upsert_link(conn, *info, *link, change, user_id);
        return upsert(conn, *info, change.kind, op, change.data, user_id);
    }
    if (op != "DELETE") return Error::message("unknown op: " + op);
    if (link) return delete_link(conn, *link, change, user_id);

    std::string table = info->table;
    Result<int64_t> r = int64_t{0};
    if (kind == "setting") {
        // A setting has no deleted_at: the row goes outright, by id and owner.
        r = conn.execute("DELETE FROM \"" + table + "\" WHERE \"id\" = ?1 AND \"user_id\" = ?2",
                         {change.row_id, user_id});
    } else {
        std::string now = timeutil::now_text();
        bool has_updated_at = kind == "contact" || kind == "project" || kind == "note" || kind == "event" ||
                              kind == "action" || kind == "media" || kind == "interaction" || kind == "reminder";
        if (has_updated_at)
            r = conn.execute(
                "UPDATE \"" + table +
                    "\" SET \"deleted_at\" = ?1, \"updated_at\" = ?1 WHERE \"id\" = ?2 AND \"user_id\" = ?3 "
                    "AND \"deleted_at\" IS NULL",
                {now, change.row_id, user_id});
        else
            r = conn.execute(
                "UPDATE \"" + table +
                    "\" SET \"deleted_at\" = ?1 WHERE \"id\" = ?2 AND \"user_id\" = ?3 AND \"deleted_at\" IS NULL",
                {now, change.row_id, user_id});
    }
    if (!r) return r.error();
    return success();
}

}  // namespace cloud_sync
