// The avatar step of the sync pass: fetching avatar files that are missing
// in the data folder.  Every key goes through the avatar file store, which
// accepts only the layout the program makes and writes only inside the
// avatars folder: a pulled row can never choose another file.  Bytes are
// fetched only for a key of the row's own contact, in the folder of the
// row's user or of the linked account, with a picture's extension, and at
// most as many as an upload may hold.  A refused key is logged and its row
// stays without bytes.
#include <optional>
#include <vector>

#include "storage/avatar_files.hpp"
#include "storage/data_dir.hpp"
#include "sync/api.hpp"
#include "sync/config.hpp"
#include "sync/pull.hpp"
#include "util/log.hpp"
#include "util/log_text.hpp"

namespace cloud_sync {

namespace {

struct AvatarRow {
    std::string id, user_id, owner_type, owner_id, key;
    std::optional<int64_t> size;
};

// Why the row's bytes are not fetched, or nothing.
std::optional<std::string> refused_fetch(const AvatarRow& row, const std::optional<std::string>& account) {
    if (!avatar_files::is_valid_key(row.key)) return "refused storage key";
    if (row.owner_type != "contact" || !avatar_files::names_file_of(row.key, row.owner_id))
        return "storage key names another contact's file";
    auto user = avatar_files::user_of(row.key);
    if (!user || (*user != row.user_id && (!account || *user != *account)))
        return "storage key names another user's file";
    if (!avatar_files::has_picture_extension(row.key)) return "storage key is not a picture's";
    if (row.size && *row.size > static_cast<int64_t>(avatar_files::kMaxBytes))
        return "larger than " + std::to_string(avatar_files::kMaxBytes) + " bytes";
    return std::nullopt;
}

}  // namespace

void backfill_avatar_bytes(db::Connection& conn, const std::string& base, const std::string& token,
                           std::optional<std::chrono::steady_clock::time_point> deadline) {
    const auto end = deadline.value_or(std::chrono::steady_clock::now() + kAvatarStepLimit);
    auto st = conn.prepare(
        "SELECT id, user_id, owner_type, owner_id, storage_key, size_bytes FROM \"Media\" WHERE kind='avatar' AND "
        "deleted_at IS NULL AND storage_key IS NOT NULL AND storage_key != ''");
    if (!st) {
        applog::line("sync", std::string("avatar backfill prepare failed: ") + st.error().to_text());
        return;
    }
    // A failing query skips this pass (the next one tries again) rather
    // than fetching for the rows read before the failure only.
    std::vector<AvatarRow> rows;
    auto read = db::for_each_row(*st, [&](const db::Statement& row) {
        AvatarRow r;
        auto id = row.text("id");
        auto key = row.text("storage_key");
        if (!id || !key) return;
        r.id = std::move(*id);
        r.key = std::move(*key);
        auto text_or_empty = [&](const char* column) {
            auto v = row.text(column);
            return v ? std::move(*v) : std::string();
        };
        r.user_id = text_or_empty("user_id");
        r.owner_type = text_or_empty("owner_type");
        r.owner_id = text_or_empty("owner_id");
        if (auto size = row.opt_integer("size_bytes"); size && *size) r.size = **size;
        rows.push_back(std::move(r));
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
    std::optional<std::string> account;
    if (auto a = config::get(conn, "user_id"); a && *a && !(*a)->empty()) account = **a;
    int fetched = 0;
    for (const auto& row : rows) {
        if (avatar_files::presence(row.key) != avatar_files::Presence::missing) continue;
        if (auto why = refused_fetch(row, account)) {
            applog::line("sync", "avatar " + logtext::one_line(row.id) + " kept without bytes: " + *why + " (" +
                                     avatar_files::for_log(row.key) + ")");
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            applog::line("sync", "avatar backfill: out of time, the rest waits for the next pass");
            break;
        }
        auto bytes = api::get_media_blob(base, token, row.id, left);
        if (!bytes) {
            applog::line("sync", std::string("avatar download ") + logtext::one_line(row.id) +
                                     " failed: " + logtext::one_line(bytes.error().to_text()));
            continue;
        }
        auto written = avatar_files::write_new(row.key, *bytes);
        if (!written) {
            applog::line("sync", "avatar write " + (*dir / row.key).string() + ": " + written.error().to_text());
            continue;
        }
        ++fetched;
        applog::line("sync", "avatar bytes downloaded: " + row.key);
    }
    if (fetched > 0)
        applog::line("sync", std::string("avatar backfill: ") + std::to_string(fetched) + " file(s) fetched");
}

}  // namespace cloud_sync
