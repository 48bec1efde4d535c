#include "business/setting.hpp"

#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::setting {

namespace {
constexpr const char* kSelectByUserKey =
    "SELECT id, user_id, key, value, updated_at FROM Setting WHERE user_id = ?1 AND key = ?2";
}

Result<models::Setting> row_to_setting(const db::Statement& row) {
    models::Setting s;
    auto id = row.text("id");
    if (!id) return id.error();
    auto user_id = row.text("user_id");
    if (!user_id) return user_id.error();
    auto key = row.text("key");
    if (!key) return key.error();
    auto value = row.text("value");
    if (!value) return value.error();
    auto updated_at = row.text("updated_at");
    if (!updated_at) return updated_at.error();
    s.id = std::move(*id);
    s.user_id = std::move(*user_id);
    s.key = std::move(*key);
    s.value = std::move(*value);
    s.updated_at = std::move(*updated_at);
    return s;
}

Result<std::vector<models::Setting>> list(db::Connection& conn, const std::string& user_id) {
    auto st =
        conn.prepare("SELECT id, user_id, key, value, updated_at FROM Setting WHERE user_id = ?1 ORDER BY key ASC");
    if (!st) return st.error();
    TRY(st->bind_all({user_id}));
    std::vector<models::Setting> out;
    for (;;) {
        auto more = st->step();
        if (!more || !*more) break;  // a failure while stepping ends the list quietly
        auto s = row_to_setting(*st);
        if (s) out.push_back(std::move(*s));
    }
    return out;
}

Result<models::Setting> upsert(db::Connection& conn, const std::string& user_id, const std::string& key,
                               const std::string& value) {
    const std::string now = timeutil::now_text();
    const std::string id = uuid::v4();
    TRY(
        conn.execute("INSERT INTO Setting (id, user_id, key, value, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
                     "ON CONFLICT(user_id, key) DO UPDATE SET value = ?4, updated_at = ?5",
                     {id, user_id, key, value, now}));
    auto st = conn.prepare(kSelectByUserKey);
    if (!st) return st.error();
    TRY(st->bind_all({user_id, key}));
    auto row = st->step();
    if (!row) return row.error();
    if (!*row) return Error::not_found();
    return row_to_setting(*st);
}

Result<void> remove(db::Connection& conn, const std::string& user_id, const std::string& key) {
    TRY(conn.execute("DELETE FROM Setting WHERE user_id = ?1 AND key = ?2", {user_id, key}));
    return success();
}

}  // namespace business::setting
