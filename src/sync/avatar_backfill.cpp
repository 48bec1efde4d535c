// The avatar step of the sync pass: fetching avatar files that are missing
// in the data folder.  Keys are joined through the media store's safe join,
// so a pulled row can never make the pass write outside the data folder.
#include <vector>

#include "storage/data_dir.hpp"
#include "sync/api.hpp"
#include "sync/pull.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/log_text.hpp"

namespace cloud_sync {

void backfill_avatar_bytes(db::Connection& conn, const std::string& base, const std::string& token) {
    namespace fs = std::filesystem;
    auto st = conn.prepare(
        "SELECT id, storage_key FROM \"Media\" WHERE kind='avatar' AND deleted_at IS NULL AND storage_key IS NOT NULL "
        "AND storage_key != ''");
    if (!st) {
        applog::line("sync", std::string("avatar backfill prepare failed: ") + st.error().to_text());
        return;
    }
    // A failing query skips this pass (the next one tries again) rather
    // than fetching for the rows read before the failure only.
    std::vector<std::pair<std::string, std::string>> rows;
    auto read = db::for_each_row(*st, [&](const db::Statement& row) {
        auto id = row.text("id");
        auto key = row.text("storage_key");
        if (id && key) rows.emplace_back(std::move(*id), std::move(*key));
    });
    if (!read) {
        applog::line("sync", std::string("avatar backfill query failed: ") + read.error().to_text());
        return;
    }
    if (rows.empty()) return;
    auto dir = db::data_dir();
    if (!dir) {
        applog::line("sync", std::string("avatar backfill: data_dir: ") + dir.error().to_text());
        return;
    }
    int fetched = 0;
    for (const auto& [id, key] : rows) {
        if (key.find("..") != std::string::npos || key.front() == '/') continue;
        auto path = files::safe_join(*dir, key);
        if (!path) continue;
        std::error_code ec;
        auto status = fs::symlink_status(*path, ec);
        if (!ec && fs::exists(status)) continue;
        auto bytes = api::get_media_blob(base, token, id);
        if (!bytes) {
            applog::line("sync", std::string("avatar download ") + logtext::one_line(id) +
                                     " failed: " + logtext::one_line(bytes.error().to_text()));
            continue;
        }
        if (!db::create_private_dirs(*dir, path->parent_path().lexically_relative(*dir))) {
            applog::line("sync", "avatar mkdir " + path->string() + " failed");
            continue;
        }
        auto written = files::write_private_atomic(*path, *bytes);
        if (!written) {
            applog::line("sync", std::string("avatar write ") + path->string() + ": " + written.error().to_text());
            continue;
        }
        ++fetched;
        applog::line("sync", std::string("avatar bytes downloaded: ") + key);
    }
    if (fetched > 0)
        applog::line("sync", std::string("avatar backfill: ") + std::to_string(fetched) + " file(s) fetched");
}

}  // namespace cloud_sync
