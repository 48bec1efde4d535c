// Pulled changes as the service could send them: the bytes are a pull
// reply; every change it decodes to is applied to a migrated in-memory
// database inside one transaction, as the pull does.  Nothing may crash,
// and every failure must come back as an error.
#include <string>

#include "fuzz_target.hpp"
#include "storage/db.hpp"
#include "storage/migration/migration.hpp"
#include "sync/api.hpp"
#include "sync/apply.hpp"

namespace {

std::string text_member(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int fuzz_sync_apply(const std::uint8_t* data, std::size_t size) {
    static db::Connection conn = [] {
        auto c = db::Connection::open_memory();
        if (!c || !migration::run(*c)) std::abort();
        return std::move(*c);
    }();
    std::string body(reinterpret_cast<const char*>(data), size);
    auto j = cloud_sync::api::parse_strict(body);
    if (!j || !j->is_object()) return 0;
    auto rows = j->find("rows");
    if (rows == j->end() || !rows->is_array()) return 0;
    if (!conn.exec("BEGIN DEFERRED")) return 0;
    for (const auto& r : *rows) {
        if (!r.is_object()) continue;
        cloud_sync::api::ChangeRow c;
        c.kind = text_member(r, "kind");
        c.op = text_member(r, "op");
        c.row_id = text_member(r, "row_id");
        if (auto d = r.find("data"); d != r.end() && !d->is_null()) c.data = *d;
        (void)cloud_sync::apply_change(conn, c, cloud_sync::kLocalUserId);
    }
    (void)conn.exec("ROLLBACK");
    return 0;
}

const fuzz::Target target("sync_apply", fuzz_sync_apply);

}  // namespace
