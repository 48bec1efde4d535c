// The avatar step of the sync pass: fetching avatar files that are missing
// in the data folder.  Every key goes through the avatar file store, which
// accepts only the layout the program makes and writes only inside the
// avatars folder: a pulled row can never choose another file.  A refused
// key is logged there and its row stays without bytes.
#include <vector>

#include "storage/avatar_files.hpp"
#include "storage/data_dir.hpp"
#include "sync/api.hpp"
#include "sync/pull.hpp"
#include "util/log.hpp"
#include "util/log_text.hpp"

namespace cloud_sync {

void backfill_avatar_bytes(db::Connection& conn, const std::string& base, const std::string& token) {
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
        if (avatar_files::presence(key) != avatar_files::Presence::missing) continue;
        auto bytes = api::get_media_blob(base, token, id);
        if (!bytes) {
            applog::line("sync", std::string("avatar download ") + logtext::one_line(id) +
                                     " failed: " + logtext::one_line(bytes.error().to_text()));
            continue;
        }
        auto written = avatar_files::write_new(key, *bytes);
        if (!written) {
            applog::line("sync", "avatar write " + (*dir / key).string() + ": " + written.error().to_text());
            continue;
        }
        ++fetched;
        applog::line("sync", "avatar bytes downloaded: " + key);
    }
    if (fetched > 0)
        applog::line("sync", std::string("avatar backfill: ") + std::to_string(fetched) + " file(s) fetched");
}

}  // namespace cloud_sync
