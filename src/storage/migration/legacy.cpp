// Table rebuilds for older layouts: the camelCase conversion and the
// removal of the vestigial notes/description columns.
//
// Every copy list is built from the columns the old table really has: a
// column of the new definition that the old table lacks takes its default
// or NULL instead of a quoted name (which SQLite would store as text).
#include <algorithm>
#include <string>
#include <vector>

#include "storage/migration/internal.hpp"
#include "storage/migration/migration.hpp"

namespace migration {

using namespace detail;

namespace {

// Maps one column of a camelCase table onto its snake_case replacement. When `from` is empty or
// not in the old table, source_of falls back to the new name itself, so a column the old file
// already spelled in snake_case is still copied, and one it lacks takes its default or NULL.
struct MapColumn {
    const char* name;  // column of the new definition
    const char* decl;
    const char* from;  // camelCase column it is copied from; "" = not copied
};

// One table of the camelCase conversion. `constraint` is the table-level clause handed to
// replace_table: empty where the key is declared on the id column, a composite PRIMARY KEY for the
// two join tables ContactTag and ProjectContact.
struct TableMap {
    const char* table;
    std::vector<MapColumn> columns;
    const char* constraint;
};

// The conversion list, built once on first use as a function-local static. migrate_legacy_columns
// walks it in this order inside one replacement transaction, with foreign keys off for the whole
// run, so a table may reference one that is rebuilt after it (Event's project_id names Project,
// converted later).
const std::vector<TableMap>& legacy_maps() {
    // Not every new column keeps its old name: Contact's address is filled from city and
    // last_interaction_at from lastContactedAt, Event's event_type from type; Account's token
    // columns and the two entries with an empty `from` rely on the old table already using the new
    // name.
    static const std::vector<TableMap> maps = {
        {"User",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"name", "TEXT", "name"},
          {"email", "TEXT", "email"},
          {"email_verified", "DATETIME", "emailVerified"},
          {"image", "TEXT", "image"},
          {"wechat_union_id", "TEXT", "wechatUnionId"},
          {"openid_web", "TEXT", "openidWeb"},
          {"openid_mini", "TEXT", "openidMini"},
          {"password_hash", "TEXT", "passwordHash"},
          {"is_local", "INTEGER NOT NULL DEFAULT 0", "isLocal"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"},
          {"updated_at", "DATETIME NOT NULL", "updatedAt"}},
         ""},
        {"Account",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "userId"},
          {"type", "TEXT NOT NULL", "type"},
          {"provider", "TEXT NOT NULL", "provider"},
          {"provider_account_id", "TEXT NOT NULL", "providerAccountId"},
          {"refresh_token", "TEXT", "refresh_token"},
          {"access_token", "TEXT", "access_token"},
          {"expires_at", "INTEGER", "expires_at"},
          {"token_type", "TEXT", "token_type"},
          {"scope", "TEXT", "scope"},
          {"id_token", "TEXT", "id_token"},
          {"session_state", "TEXT", "session_state"}},
         ""},
        {"Session",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"session_token", "TEXT NOT NULL", "sessionToken"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "userId"},
          {"expires", "DATETIME NOT NULL", "expires"}},
         ""},
        {"Contact",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "ownerId"},
          {"nickname", "TEXT NOT NULL", "nickname"},
          {"name", "TEXT", "name"},
          {"company", "TEXT", "company"},
          {"title", "TEXT", "title"},
          {"address", "TEXT", "city"},
          {"email", "TEXT", "email"},
          {"phone", "TEXT", "phone"},
          {"wechat", "TEXT", "wechat"},
          {"notes", "TEXT", "notes"},
          {"importance", "TEXT NOT NULL DEFAULT 'normal'", "importance"},
          {"reminder_enabled", "INTEGER NOT NULL DEFAULT 1", "reminderEnabled"},
          {"reminder_interval_days", "INTEGER", "reminderIntervalDays"},
          {"last_interaction_at", "DATETIME NOT NULL", "lastContactedAt"},
          {"keep_in_touch_cadence_days", "INTEGER", ""},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"},
          {"updated_at", "DATETIME NOT NULL", "updatedAt"}},
         ""},
        {"Tag",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "ownerId"},
          {"name", "TEXT NOT NULL", "name"},
          {"color", "TEXT", "color"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"}},
         ""},
        {"ContactTag",
         {{"user_id", "TEXT NOT NULL", "ownerId"},
          {"contact_id", "TEXT NOT NULL REFERENCES \"Contact\"(\"id\") ON DELETE CASCADE", "contactId"},
          {"tag_id", "TEXT NOT NULL REFERENCES \"Tag\"(\"id\") ON DELETE CASCADE", "tagId"}},
         "PRIMARY KEY (\"contact_id\", \"tag_id\")"},
        {"Event",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "ownerId"},
          {"title", "TEXT NOT NULL", "title"},
          {"event_type", "TEXT NOT NULL DEFAULT 'event'", "type"},
          {"start_at", "DATETIME NOT NULL", "startAt"},
          {"end_at", "DATETIME", "endAt"},
          {"location", "TEXT", "location"},
          {"notes", "TEXT", "notes"},
          {"reminder_enabled", "INTEGER NOT NULL DEFAULT 1", "reminderEnabled"},
          {"reminder_at", "DATETIME", "reminderAt"},
          {"reminder_lead_minutes", "INTEGER", "reminderLeadMinutes"},
          {"contact_id", "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE SET NULL", "contactId"},
          {"project_id", "TEXT REFERENCES \"Project\"(\"id\") ON DELETE SET NULL", "projectId"},
          {"archived_at", "TEXT", "archivedAt"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"},
          {"updated_at", "DATETIME NOT NULL", "updatedAt"}},
         ""},
        {"Action",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "ownerId"},
          {"title", "TEXT NOT NULL", "title"},
          {"description", "TEXT", "description"},
          {"status", "TEXT NOT NULL DEFAULT 'inbox'", "status"},
          {"priority", "INTEGER NOT NULL DEFAULT 0", "priority"},
          {"category", "TEXT", "category"},
          {"due_at", "DATETIME", "dueAt"},
          {"contact_id", "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE SET NULL", "contactId"},
          {"completed_at", "DATETIME", "completedAt"},
          {"project_id", "TEXT REFERENCES \"Project\"(\"id\") ON DELETE SET NULL", "projectId"},
          {"archived_at", "TEXT", "archivedAt"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"},
          {"updated_at", "DATETIME NOT NULL", "updatedAt"}},
         ""},
        {"Interaction",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "ownerId"},
          {"contact_id", "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE SET NULL", "contactId"},
          {"action_id", "TEXT REFERENCES \"Action\"(\"id\") ON DELETE SET NULL", "actionId"},
          {"event_id", "TEXT REFERENCES \"Event\"(\"id\") ON DELETE SET NULL", "eventId"},
          {"occurred_at", "DATETIME NOT NULL", "occurredAt"},
          {"channel", "TEXT", "channel"},
          {"summary", "TEXT NOT NULL", "summary"},
          {"source", "TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual','event','action'))", "source"},
          {"source_ref", "TEXT", "sourceRef"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"}},
         ""},
        {"Reminder",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "ownerId"},
          {"contact_id", "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE CASCADE", "contactId"},
          {"event_id", "TEXT REFERENCES \"Event\"(\"id\") ON DELETE CASCADE", "eventId"},
          {"trigger_at", "DATETIME NOT NULL", "triggerAt"},
          {"kind", "TEXT NOT NULL DEFAULT 'time' CHECK (kind IN ('time', 'cadence', 'keep_in_touch'))", "kind"},
          {"dispatched", "INTEGER NOT NULL DEFAULT 0", "dispatched"},
          {"dismissed", "INTEGER NOT NULL DEFAULT 0", "dismissed"},
          {"invitation_token", "TEXT", ""},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"}},
         ""},
        {"Setting",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "ownerId"},
          {"key", "TEXT NOT NULL", "key"},
          {"value", "TEXT NOT NULL", "value"},
          {"updated_at", "DATETIME NOT NULL", "updatedAt"}},
         ""},
        {"PushSubscription",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "ownerId"},
          {"endpoint", "TEXT NOT NULL", "endpoint"},
          {"p256dh", "TEXT NOT NULL", "p256dh"},
          {"auth", "TEXT NOT NULL", "auth"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"}},
         ""},
        {"Project",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "ownerId"},
          {"title", "TEXT NOT NULL", "title"},
          {"description", "TEXT", "description"},
          {"template", "TEXT NOT NULL", "template"},
          {"stage", "TEXT NOT NULL", "stage"},
          {"start_at", "DATETIME", "startAt"},
          {"due_at", "DATETIME", "dueAt"},
          {"completed_at", "DATETIME", "completedAt"},
          {"archived_at", "TEXT", "archivedAt"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"},
          {"updated_at", "DATETIME NOT NULL", "updatedAt"}},
         ""},
        {"ProjectContact",
         {{"user_id", "TEXT NOT NULL", "ownerId"},
          {"project_id", "TEXT NOT NULL REFERENCES \"Project\"(\"id\") ON DELETE CASCADE", "projectId"},
          {"contact_id", "TEXT NOT NULL REFERENCES \"Contact\"(\"id\") ON DELETE CASCADE", "contactId"},
          {"role", "TEXT", "role"},
          {"added_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "addedAt"}},
         "PRIMARY KEY (\"project_id\", \"contact_id\")"},
        {"EntityLink",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE", "ownerId"},
          {"from_type", "TEXT NOT NULL", "fromType"},
          {"from_id", "TEXT NOT NULL", "fromId"},
          {"to_type", "TEXT NOT NULL", "toType"},
          {"to_id", "TEXT NOT NULL", "toId"},
          {"relation_type", "TEXT NOT NULL", "relationType"},
          {"role", "TEXT NOT NULL DEFAULT 'participant'", "role"},
          {"label", "TEXT", "label"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"}},
         ""},
        {"UserAccount",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"email", "TEXT NOT NULL", "email"},
          {"password_hash", "TEXT NOT NULL", "passwordHash"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"},
          {"updated_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "updatedAt"}},
         ""},
        {"RefreshToken",
         {{"id", "TEXT NOT NULL PRIMARY KEY", "id"},
          {"user_id", "TEXT NOT NULL REFERENCES \"UserAccount\"(\"id\") ON DELETE CASCADE", "userId"},
          {"token_hash", "TEXT NOT NULL", "tokenHash"},
          {"device", "TEXT", "device"},
          {"expires_at", "DATETIME NOT NULL", "expiresAt"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "createdAt"},
          {"revoked_at", "DATETIME", "revokedAt"}},
         ""},
    };
    return maps;
}

// Exact, case-sensitive comparison against the names columns_of returned, so 'ownerId' does not
// match 'ownerid'.
bool contains(const std::vector<std::string>& cols, std::string_view name) {
    return std::find(cols.begin(), cols.end(), name) != cols.end();
}

// The expression reading `preferred` or, failing that, `fallback` from the
// old table; empty when it has neither.
std::string source_of(const std::vector<std::string>& old, std::string_view preferred, std::string_view fallback) {
    // Example for Contact's user_id (preferred ownerId, fallback user_id): an old table with
    // ownerId yields the quoted name "ownerId", one already holding user_id yields "user_id", and
    // one with neither yields an empty string, which replace_table turns into the declared default
    // or NULL. An empty `preferred` is skipped rather than looked up.
    if (!preferred.empty() && contains(old, preferred)) return quote(preferred);
    if (!fallback.empty() && contains(old, fallback)) return quote(fallback);
    return {};
}

// last_interaction_at is NOT NULL in the rebuilt tables: an empty one gets
// created_at, as the every-start fix-up would give it.
std::string with_last_interaction_fill(const std::string& expr, const std::string& created) {
    // Example: expr "lastContactedAt" and created "createdAt" (both quoted) give
    // COALESCE("lastContactedAt", "createdAt", CURRENT_TIMESTAMP); CURRENT_TIMESTAMP comes last so
    // a row whose own values are both NULL still satisfies NOT NULL.
    std::string out = "COALESCE(";
    // An empty source is left out of the list rather than passed as an empty argument.
    if (!expr.empty()) out += expr + ", ";
    if (!created.empty()) out += created + ", ";
    return out + "CURRENT_TIMESTAMP)";
}

Result<void> convert_table(db::Connection& c, const TableMap& map) {
    // The old column list is read once per table; every source_of lookup below tests against it,
    // so copy expressions name only columns that really exist.
    auto old = columns_of(c, map.table);
    if (!old) return old.error();
    std::vector<NewColumn> cols;
    std::string created;
    // A first pass finds where created_at comes from, because last_interaction_at precedes
    // created_at in the Contact map and its fill needs that source before the main loop reaches
    // it.
    for (const auto& m : map.columns)
        if (std::string_view(m.name) == "created_at") created = source_of(*old, m.from, m.name);
    for (const auto& m : map.columns) {
        std::string expr = source_of(*old, m.from, m.name);
        // Only Contact's last_interaction_at gets the COALESCE fill; every other column is copied
        // verbatim from its source or left to its declaration.
        if (std::string_view(map.table) == "Contact" && std::string_view(m.name) == "last_interaction_at")
            expr = with_last_interaction_fill(expr, created);
        // Columns keep the map's order, which becomes the new table's column order.
        cols.push_back({m.name, m.decl, expr});
    }
    // An error here is returned through the caller's lambda, so the whole conversion rolls back
    // and no table is left half converted.
    return replace_table(c, map.table, cols, map.constraint);
}

}  // namespace

// Contact's ownerId column marks a camelCase file; once converted, Contact carries user_id
// instead, so later starts find nothing to do. All tables are converted in one transaction: one
// failing table rolls back every other.
Result<void> migrate_legacy_columns(db::Connection& c) {
    auto camel = c.query_int("SELECT COUNT(*) FROM pragma_table_info('Contact') WHERE name='ownerId'");
    // A failed probe is treated like a file with nothing to convert and returns success without
    // touching any table.
    if (!camel || *camel == 0) return success();
    return in_replacement_transaction(c, [&]() -> Result<void> {
        // TRY returns the first failing table's error from the lambda, and the tables after it are
        // not attempted.
        for (const auto& map : legacy_maps()) TRY(convert_table(c, map));
        return success();
    });
}

// ---- Vestigial notes/description columns ---------------------------------

namespace {

// A column of a rebuilt table. There is no source field: rebuild_columns copies each from the old
// column of the same name, with a few special cases.
struct RebuildColumn {
    const char* name;
    const char* decl;
};

// The rebuild definitions.  Each ends with the columns later steps add to
// the table, so a file that already had them keeps their values (they are
// added at the same place the later steps would put them).
struct Rebuild {
    const char* table;
    std::vector<RebuildColumn> columns;
};

// Built once on first use. None of the four definitions lists notes or description, which is what
// drops them. Contact's importance gains a CHECK limited to low, medium and high with default
// 'low', and Event keeps both type and event_type.
const std::vector<Rebuild>& rebuilds() {
    static const std::vector<Rebuild> list = {
        {"Contact",
         {{"id", "TEXT NOT NULL PRIMARY KEY"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE"},
          {"nickname", "TEXT NOT NULL"},
          {"name", "TEXT"},
          {"company", "TEXT"},
          {"title", "TEXT"},
          {"address", "TEXT"},
          {"email", "TEXT"},
          {"phone", "TEXT"},
          {"wechat", "TEXT"},
          {"importance", "TEXT NOT NULL DEFAULT 'low' CHECK (importance IN ('low','medium','high'))"},
          {"last_interaction_at", "DATETIME NOT NULL"},
          {"keep_in_touch_cadence_days", "INTEGER"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"},
          {"updated_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"},
          {"archived_at", "TEXT"},
          {"deleted_at", "TEXT"},
          {"avatar_storage_key", "TEXT"},
          {"avatar_mime", "TEXT"},
          {"avatar_width", "INTEGER"},
          {"avatar_height", "INTEGER"},
          {"avatar_alt_text", "TEXT"}}},
        {"Event",
         {{"id", "TEXT NOT NULL PRIMARY KEY"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE"},
          {"title", "TEXT NOT NULL"},
          {"type", "TEXT NOT NULL DEFAULT 'event'"},
          {"start_at", "DATETIME NOT NULL"},
          {"end_at", "DATETIME"},
          {"location", "TEXT"},
          {"reminder_enabled", "INTEGER NOT NULL DEFAULT 1"},
          {"reminder_at", "DATETIME"},
          {"reminder_lead_minutes", "INTEGER"},
          {"contact_id", "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE SET NULL"},
          {"project_id", "TEXT REFERENCES \"Project\"(\"id\") ON DELETE SET NULL"},
          {"archived_at", "TEXT"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"},
          {"updated_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"},
          {"event_type", "TEXT NOT NULL DEFAULT 'event'"},
          {"deleted_at", "TEXT"}}},
        {"Project",
         {{"id", "TEXT NOT NULL PRIMARY KEY"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE"},
          {"title", "TEXT NOT NULL"},
          {"template", "TEXT NOT NULL"},
          {"stage", "TEXT NOT NULL"},
          {"start_at", "DATETIME"},
          {"due_at", "DATETIME"},
          {"completed_at", "DATETIME"},
          {"archived_at", "TEXT"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"},
          {"updated_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"},
          {"deleted_at", "TEXT"}}},
        {"Action",
         {{"id", "TEXT NOT NULL PRIMARY KEY"},
          {"user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE"},
          {"title", "TEXT NOT NULL"},
          {"status", "TEXT NOT NULL DEFAULT 'inbox'"},
          {"priority", "INTEGER NOT NULL DEFAULT 0"},
          {"category", "TEXT"},
          {"due_at", "DATETIME"},
          {"contact_id", "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE SET NULL"},
          {"project_id", "TEXT REFERENCES \"Project\"(\"id\") ON DELETE SET NULL"},
          {"completed_at", "DATETIME"},
          {"archived_at", "TEXT"},
          {"created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"},
          {"updated_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"},
          {"deleted_at", "TEXT"}}},
    };
    return list;
}

// Source names come from the old column list, so a column the old table lacks gets an empty
// expression and hence its default or NULL. `table` is copied to std::string so the comparisons
// below compare text, not pointers.
std::vector<NewColumn> rebuild_columns(const Rebuild& r, const std::vector<std::string>& old) {
    std::string table = r.table;
    std::vector<NewColumn> cols;
    for (const auto& col : r.columns) {
        std::string name = col.name;
        // Only the exact new name is looked up; a column under any other spelling is not copied.
        std::string expr = source_of(old, name, "");
        // The guard leaves an old Contact without importance to DEFAULT 'low'. Otherwise, for
        // example, 'normal' becomes 'medium', NULL becomes 'low', and 'high' is kept.
        if (table == "Contact" && name == "importance" && !expr.empty()) {
            // The legacy 'normal' is 'medium' today (the CHECK admits no other).
            expr = "CASE WHEN " + expr + " = 'normal' THEN 'medium' WHEN " + expr + " IS NULL THEN 'low' ELSE " + expr +
                   " END";
        } else if (table == "Contact" && name == "last_interaction_at") {
            // Same fill as the camelCase conversion, reading the old created_at, so a NULL
            // last_interaction_at takes the creation time, or the current time when that is NULL
            // as well.
            expr = with_last_interaction_fill(expr, source_of(old, "created_at", ""));
        } else if (table == "Event" && name == "type") {
            // `type` and `event_type` hold the same value; whichever the old
            // table has fills both.
            expr = source_of(old, "event_type", "type");
        } else if (table == "Event" && name == "event_type") {
            // Example: an old table with only type 'call' copies 'call' into both columns; one
            // with both copies event_type into both, so any earlier difference between them is not
            // kept.
            expr = source_of(old, "event_type", "type");
        }
        cols.push_back({name, col.decl, expr});
    }
    return cols;
}

}  // namespace

namespace detail {

// Each of the four tables is probed on its own and, when it still has notes or description,
// rebuilt in its own transaction. A failure returns at once: tables rebuilt before it stay
// committed, the failing one rolls back, and the rest are not tried.
Result<bool> drop_vestigial_notes(db::Connection& c) {
    bool any = false;
    for (const auto& r : rebuilds()) {
        // The table name is spliced into the SQL text from the fixed list above, not bound as a
        // parameter.
        auto n = c.query_int(std::string("SELECT COUNT(*) FROM pragma_table_info('") + r.table +
                             "') WHERE name IN ('notes','description')");
        // A failed probe skips the table as if it had neither column.
        if (!n || *n == 0) continue;
        // Read only after the probe finds a column to drop, so an untouched table costs one query.
        auto old = columns_of(c, r.table);
        if (!old) return old.error();
        // The copy list is fixed before the transaction begins, from the columns read just above.
        auto cols = rebuild_columns(r, *old);
        // None of the four tables has a table-level constraint, hence the empty clause.
        TRY(in_replacement_transaction(c, [&]() { return replace_table(c, r.table, cols, ""); }));
        any = true;
    }
    // True when at least one table was rebuilt; false when all four were already current or their
    // probes failed.
    return any;
}

}  // namespace detail

}  // namespace migration
