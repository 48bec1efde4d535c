// Pulled changes as the service could send them: the bytes are a pull
// reply, read as the pull reads it (bounded in depth, a too-deep change
// refused); every change is checked against the bounds of local input and
// applied to a migrated in-memory database inside one transaction, as the
// pull does.  Nothing may crash, every failure must come back as an error,
// and a change that the bounds refuse must never be written.
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "fuzz_target.hpp"
#include "storage/db.hpp"
#include "storage/migration/migration.hpp"
#include "sync/api.hpp"
#include "sync/apply.hpp"

namespace {

int fuzz_sync_apply(const std::uint8_t* data, std::size_t size) {
    static db::Connection conn = [] {
        auto c = db::Connection::open_memory();
        if (!c || !migration::run(*c)) std::abort();
        return std::move(*c);
    }();
    std::string body(reinterpret_cast<const char*>(data), size);
    auto page = cloud_sync::api::decode_pull_body(body);
    if (!page) return 0;
    if (!conn.exec("BEGIN DEFERRED")) return 0;
    for (const auto& c : page->rows) {
        auto refused = cloud_sync::refusal(c);
        auto changes_before = sqlite3_total_changes(conn.handle());
        auto applied = cloud_sync::apply_change(conn, c, cloud_sync::kLocalUserId);
        // A refused change writes nothing and fails with its reason.
        if (refused && (applied.ok() || sqlite3_total_changes(conn.handle()) != changes_before)) std::abort();
    }
    (void)conn.exec("ROLLBACK");
    return 0;
}

const fuzz::Target target("sync_apply", fuzz_sync_apply);

}  // namespace
