/*
 * Builds the marks a tag takes in its name when it gives that name up: deleted_name spells the
 * form in C++, and the two UPDATE statements append it in SQL inside the caller's transaction.
 */
#include "storage/tag_name_marks.hpp"

namespace tag_name_marks {

std::string deleted_name(const std::string& name, const std::string& id) {
    return name + std::string(kDeletedMark) + id.substr(0, 8) + std::string(kMarkEnd);
}

namespace {
Result<void> run(db::Connection& conn, std::string_view sql, std::initializer_list<db::Value> values) {
    auto st = conn.prepare_cached(sql);
    if (!st) return st.error();
    TRY((*st)->bind_all(values));
    return (*st)->run();
}
}  // namespace

Result<void> free_for(db::Connection& conn, const std::string& user_id, const std::string& name,
                      const std::string& keep_id, const std::string& now) {
    // Id ?5 is excluded, and live tags holding the name are left alone.
    return run(conn,
               "UPDATE Tag SET name = name || ?3 || substr(id, 1, 8) || ?4, updated_at = ?6 "
               "WHERE user_id = ?1 AND name = ?2 AND id <> ?5 AND deleted_at IS NOT NULL",
               {user_id, name, kDeletedMark, kMarkEnd, keep_id, now});
}

Result<void> give_up(db::Connection& conn, const std::string& tag_id, bool live, const std::string& now) {
    // COALESCE keeps an existing deletion time; only a live tag takes `now`.
    return run(conn,
               "UPDATE Tag SET name = name || ?1 || substr(id, 1, 8) || ?2, deleted_at = COALESCE(deleted_at, ?3), "
               "updated_at = ?3 WHERE id = ?4",
               {live ? kPutAwayMark : kDeletedMark, kMarkEnd, now, tag_id});
}

}  // namespace tag_name_marks
