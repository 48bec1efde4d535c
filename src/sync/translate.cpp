/*
 * Holds the constant table of sync kinds, where each entry names its local table, the columns
 * pushed in select order and whether only changed rows travel, along with the lookups built on
 * that table. select_pushed_sql and read_row work as a pair: the select lists info.columns in
 * order, and read_row reads column i as info.columns[i], with column_type deciding how each value
 * becomes JSON. add_junction_id and the two object transforms reshape rows on their way out and
 * in. Only kind_to_sqlite_table accepts the plural "entity_links".
 */
#include "sync/translate.hpp"

#include <sqlite3.h>

#include "storage/db.hpp"
#include "util/uuid.hpp"

namespace cloud_sync::translate {

using Json = nlohmann::json;

const std::vector<KindInfo>& kinds() {
    // Built once on first call and never changed, so KindInfo addresses stay valid for the
    // program's life; sent.cpp caches its SQL by those addresses.
    static const std::vector<KindInfo> table = {
        {"contact",
         "Contact",
         {"id", "user_id", "nickname", "name", "company", "title", "address", "email", "phone", "wechat", "importance",
          "last_interaction_at", "created_at", "updated_at", "deleted_at"},
         true},
        // A tag travels when it changed, as a contact does: sent whole on every
        // pass, a device's old copy of a renamed tag would undo the rename.
        {"tag", "Tag", {"id", "user_id", "name", "color", "created_at", "updated_at", "deleted_at"}, true},
        {"project",
         "Project",
         {"id", "user_id", "title", "template", "stage", "start_at", "due_at", "completed_at", "archived_at",
          "created_at", "updated_at", "deleted_at"},
         true},
        {"setting", "Setting", {"id", "user_id", "key", "value", "updated_at", "deleted_at"}, true},
        {"note",
         "Note",
         {"id", "user_id", "title", "body", "archived_at", "created_at", "updated_at", "deleted_at"},
         true},
        {"event",
         "Event",
         {"id", "user_id", "title", "event_type", "start_at", "end_at", "location", "reminder_lead_minutes",
          "contact_id", "project_id", "archived_at", "created_at", "updated_at", "deleted_at"},
         true},
        {"action",
         "Action",
         {"id", "user_id", "title", "status", "priority", "category", "due_at", "contact_id", "project_id",
          "completed_at", "archived_at", "created_at", "updated_at", "deleted_at"},
         true},
        {"interaction",
         "Interaction",
         {"id", "user_id", "contact_id", "action_id", "event_id", "occurred_at", "channel", "summary", "source",
          "source_ref", "created_at", "updated_at", "deleted_at"},
         false},
        {"reminder",
         "Reminder",
         {"id", "user_id", "contact_id", "event_id", "trigger_at", "kind", "dispatched", "dismissed",
          "invitation_token", "created_at", "updated_at", "deleted_at"},
         false},
        // The link kinds keep a removed link as a row marked deleted: sent
        // like any change, it removes the link on every device.
        {"contact_tag", "ContactTag", {"user_id", "contact_id", "tag_id", "added_at", "deleted_at"}, false},
        {"project_contact",
         "ProjectContact",
         {"user_id", "project_id", "contact_id", "role", "role_at", "added_at", "deleted_at"},
         false},
        {"media",
         "Media",
         {"id", "user_id", "kind", "owner_type", "owner_id", "mime", "size_bytes", "sha256", "filename", "storage_key",
          "width", "height", "alt_text", "created_at", "updated_at"},
         true},
        {"entity_link",
         "EntityLink",
         {"id", "user_id", "from_type", "from_id", "to_type", "to_id", "relation_type", "role", "role_at", "label",
          "created_at", "deleted_at"},
         false},
        {"note_entity",
         "NoteEntity",
         {"id", "note_id", "user_id", "entity_type", "entity_id", "created_at", "deleted_at"},
         false},
    };
    return table;
}

const KindInfo* find_kind(std::string_view kind) {
    // A linear scan with exact comparison, so a case or plural variant of a kind returns null.
    for (const auto& k : kinds())
        if (kind == k.kind) return &k;
    return nullptr;
}

std::optional<std::string> kind_to_sqlite_table(std::string_view kind) {
    // The plural is checked before the lookup because find_kind has no entry for it.
    if (kind == "entity_links") return std::string("EntityLink");
    if (const KindInfo* k = find_kind(kind)) return std::string(k->table);
    return std::nullopt;
}

std::vector<std::string> push_columns(std::string_view kind) {
    const KindInfo* k = find_kind(kind);
    if (!k) return {};
    // Copies the column names into owned strings; an unknown kind yields an empty list.
    return {k->columns.begin(), k->columns.end()};
}

ColumnType column_type(std::string_view kind, std::string_view column) {
    // Only these four kind and column pairs are not text; every other column, dates and numbers
    // such as a contact's importance included, is read as text.
    if (kind == "reminder" && (column == "dispatched" || column == "dismissed")) return ColumnType::boolean;
    if (kind == "event" && column == "reminder_lead_minutes") return ColumnType::integer;
    if (kind == "action" && column == "priority") return ColumnType::integer;
    return ColumnType::text;
}

bool is_junction(std::string_view kind) {
    // entity_link and note_entity count as junctions though they carry their own id column;
    // add_junction_id fills in an id only when one is missing.
    return kind == "contact_tag" || kind == "project_contact" || kind == "entity_link" || kind == "note_entity";
}

void add_junction_id(std::string_view kind, Json& row) {
    if (!is_junction(kind) || !row.is_object() || row.contains("id")) return;
    // A link without an id of its own travels under the one its two keys
    // give, the same on every push and every device.
    const char* first = kind == "contact_tag" ? "contact_id" : kind == "project_contact" ? "project_id" : nullptr;
    // For entity_link and note_entity, first is null, so neither key is looked up and the row gets
    // a fresh v4 id.
    const char* second = kind == "contact_tag" ? "tag_id" : "contact_id";
    auto a = first ? row.find(first) : row.end();
    auto b = first ? row.find(second) : row.end();
    // A name-based UUID over the kind and both key strings gives the same id on every device; if a
    // key is missing or not a string, the row gets a new v4 id on each call.
    if (a != row.end() && b != row.end() && a->is_string() && b->is_string())
        row["id"] = uuid::named({kind, a->get_ref<const std::string&>(), b->get_ref<const std::string&>()});
    else
        row["id"] = uuid::v4();
}

// Returns an unchanged copy, so outgoing rows keep their snake_case keys.
Json obj_camel_to_snake(const Json& value) { return value; }

Json obj_snake_to_camel(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // server_revision is dropped at every depth, in objects nested inside arrays too; all
            // other keys are kept exactly as they are.
            if (it.key() == "server_revision") continue;
            out[it.key()] = obj_snake_to_camel(it.value());
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& e : value) out.push_back(obj_snake_to_camel(e));
        return out;
    }
    return value;
}

// Example for setting: SELECT "id", "user_id", "key", "value", "updated_at", "deleted_at" FROM
// "Setting" WHERE "user_id" = ?1.
std::string select_pushed_sql(const KindInfo& info) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < info.columns.size(); ++i) {
        if (i) sql += ", ";
        sql += std::string("\"") + info.columns[i] + "\"";
    }
    return sql + " FROM \"" + info.table + "\" WHERE \"user_id\" = ?1";
}

Json read_row(const KindInfo& info, const db::Statement& st) {
    Json obj = Json::object();
    // Reads the raw sqlite handle; the statement must sit on a row selected by select_pushed_sql
    // for this same info, or the column indexes will not line up.
    sqlite3_stmt* s = st.handle();
    for (size_t i = 0; i < info.columns.size(); ++i) {
        int col = static_cast<int>(i);
        int type = sqlite3_column_type(s, col);
        switch (column_type(info.kind, info.columns[i])) {
            case ColumnType::boolean:
                // A boolean stored as anything but an integer, NULL included, leaves the member
                // out.
                if (type == SQLITE_INTEGER) obj[info.columns[i]] = sqlite3_column_int64(s, col) != 0;
                break;
            case ColumnType::integer:
                if (type == SQLITE_INTEGER) obj[info.columns[i]] = static_cast<int64_t>(sqlite3_column_int64(s, col));
                break;
            case ColumnType::text:
                // A number in a text column (an INTEGER or DATETIME column
                // such as a contact's importance) travels as its text, as it
                // would have had it been stored as text: left out, the row
                // would come back with NULL in a NOT NULL column.
                if (type == SQLITE_TEXT || type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
                    // sqlite3_column_text turns an integer or float into its text form, and
                    // sqlite3_column_bytes is called after it so the count is of that text; for
                    // example, an importance stored as integer 3 is sent as "3".
                    const unsigned char* p = sqlite3_column_text(s, col);
                    int n = sqlite3_column_bytes(s, col);
                    obj[info.columns[i]] = std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
                }
                break;
        }
    }
    // nlohmann objects keep their keys sorted, so members come out in key order rather than select
    // order.
    return obj;
}

}  // namespace cloud_sync::translate
