// The fixed vocabulary of the cloud sync: the fourteen sync kinds (wire
// names of the synchronised tables), the local table of each kind, the
// columns that travel to the service and how each is read, and the small
// transforms applied to rows going out and coming in.
//
// Constant data and pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace db {
class Statement;
}

namespace cloud_sync::translate {

// How a pushed column is read from its row.
enum class ColumnType { text, boolean, integer };

struct KindInfo {
    const char* kind;                  // wire name
    const char* table;                 // local table
    std::vector<const char*> columns;  // pushed columns, in select order
    bool changed_only;                 // true: only rows whose updated_at passed the watermark
};

// The fourteen kinds in the order a pass reads and pushes them.
const std::vector<KindInfo>& kinds();
// The kind's entry, or null (exact, case-sensitive; "entity_links" has none).
const KindInfo* find_kind(std::string_view kind);

// The table of a kind ("entity_links" is a second name of "entity_link").
std::optional<std::string> kind_to_sqlite_table(std::string_view kind);
// The pushed columns of a kind; empty for any other text, "entity_links" included.
std::vector<std::string> push_columns(std::string_view kind);
// The reading of one pushed column of a kind.
ColumnType column_type(std::string_view kind, std::string_view column);

// "SELECT \"id\", … FROM \"Table\" WHERE \"user_id\" = ?1": the kind's pushed
// columns of the rows of one owner, to which callers add their conditions.
std::string select_pushed_sql(const KindInfo& info);

// True for contact_tag, project_contact, entity_link and note_entity.
bool is_junction(std::string_view kind);
// Junction kinds: adds "id" when the object has no member "id" (a present
// one, null included, stays): for a tag on a contact or a project member,
// the name-based UUID of its kind and two keys (the same on every push and
// every device), else a fresh v4 UUID.  Other kinds: no change.
void add_junction_id(std::string_view kind, nlohmann::json& row);

// A deep copy, keys and values unchanged (rows going out pass through it).
nlohmann::json obj_camel_to_snake(const nlohmann::json& value);
// A deep copy without any member named "server_revision", at any depth
// (rows coming in pass through it).
nlohmann::json obj_snake_to_camel(const nlohmann::json& value);

// Reads the current row of a statement that selected `info.columns` in
// order into its pushed object: booleans as true/false, integers as
// numbers, the rest as strings; a NULL or a value of another stored type
// leaves its member out.  Members come out in key order.
nlohmann::json read_row(const KindInfo& info, const db::Statement& st);

}  // namespace cloud_sync::translate
