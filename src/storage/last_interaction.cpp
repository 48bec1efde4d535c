#include "storage/last_interaction.hpp"

#include <string>

namespace last_interaction {

namespace {

// The time each selected contact should carry.  Interactions are read under
// the contact's own owner, as every interaction read joins them.  The latest
// is compared as an instant (older files hold "YYYY-MM-DD HH:MM:SS" beside
// the page's RFC 3339 texts); a text julianday() cannot read is taken only
// when no other reads, and equal instants fall back to the text.  Without
// a live interaction the contact takes `fallback`.
std::string derive_sql(const char* which, const char* fallback = "c.created_at") {
    return std::string(
               "UPDATE Contact SET last_interaction_at = t.latest FROM (SELECT c.id AS id, COALESCE((SELECT "
               "i.occurred_at FROM Interaction i WHERE i.user_id = c.user_id AND i.contact_id = c.id AND "
               "i.deleted_at IS NULL ORDER BY julianday(i.occurred_at) IS NULL, julianday(i.occurred_at) DESC, "
               "i.occurred_at DESC LIMIT 1), ") +
           fallback + ") AS latest FROM Contact c" + which +
           ") t WHERE Contact.id = t.id AND Contact.last_interaction_at IS NOT t.latest";
}

}  // namespace

Result<bool> refresh(db::Connection& conn, std::string_view contact_id) {
    static const std::string sql = derive_sql(" WHERE c.id = ?1");
    auto st = conn.prepare_cached(sql);
    if (!st) return st.error();
    TRY((*st)->bind(1, contact_id));
    TRY((*st)->run());
    return conn.changes() > 0;
}

Result<int64_t> refresh_all(db::Connection& conn) {
    static const std::string sql = derive_sql("");
    return conn.execute(sql, {});
}

Result<int64_t> derive_from_interactions(db::Connection& conn) {
    static const std::string sql = derive_sql("", "NULLIF(c.last_interaction_at, ''), c.created_at");
    return conn.execute(sql, {});
}

}  // namespace last_interaction
