/*
 * Implements the media commands and the avatar upload on top of "Media" rows and avatar files. An
 * upload checks and decodes its data URL and writes the file with no lock held. It then takes the
 * lock to upsert the avatar row, point the contact's avatar columns at the file and read the sync
 * settings. Last, with the lock released again, it may push the bytes to the server. Reads and
 * deletes look up a row first, and touch a file only after own_key accepts the row's key. Deletes
 * only stamp deleted_at, so rows stay and the deletion can be synced.
 */
#include "business/media.hpp"

#include <fstream>
#include <sstream>

#include "business/deleted_record.hpp"
#include "storage/avatar_files.hpp"
#include "sync/api.hpp"
#include "sync/config.hpp"
#include "util/base64.hpp"
#include "util/digest.hpp"
#include "util/log.hpp"
#include "util/log_text.hpp"
#include "util/mime.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace business::media {

namespace fs = std::filesystem;

namespace {
// Compared as int64_t against the decoded byte count in upload_avatar, so a size_t payload can be
// checked without a signed/unsigned mix.
constexpr int64_t kMaxAvatarBytes = static_cast<int64_t>(avatar_files::kMaxBytes);

// Ends in a space so callers append their WHERE clause directly; row_to_media reads these columns
// by name, so any column it needs must stay listed here.
const char* const kMediaColumns =
    "SELECT id, user_id, kind, owner_type, owner_id, mime, size_bytes, sha256, filename, storage_key, "
    "width, height, alt_text, created_at, updated_at FROM \"Media\" ";

// Standard base64 of the raw bytes, e.g. mime "image/png" and bytes "abc" give
// "data:image/png;base64,YWJj".
std::string data_url(const std::string& mime, const std::string& bytes) {
    return "data:" + mime + ";base64," + base64::encode(bytes);
}

// The text of a column of the first row; none when there is no row or the
// column holds no text.  A failing statement is an error, never "no row".
Result<std::optional<std::string>> first_text(db::Connection& conn, const char* sql,
                                              std::initializer_list<db::Value> params, const char* column) {
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    std::optional<std::string> out;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        auto v = row.text(column);
        if (v) out = std::move(*v);
        return false;
    }));
    return out;
}
// True when the key names a file of the row's own contact; otherwise says
// so in the log.  A row (pulled, imported, edited by hand) whose key names
// another contact's picture never reads or removes it.
bool own_key(const std::string& key, std::string_view owner_type, std::string_view owner_id) {
    // Only rows owned by a contact can pass; any other owner_type is refused even when the key
    // itself is well formed.
    if (owner_type == "contact" && avatar_files::names_file_of(key, owner_id)) return true;
    // A well-formed key that names another contact's file is logged with that reason added; a
    // malformed key is logged without it.
    if (avatar_files::is_valid_key(key))
        applog::line("media",
                     "refused storage key: " + avatar_files::for_log(key) + " (not a file of its row's contact)");
    else
        applog::line("media", "refused storage key: " + avatar_files::for_log(key));
    return false;
}
}  // namespace

// Width and height are read as 64-bit values first, so an out-of-range number is dropped by i32
// below and does not fail the row.
Result<models::Media> row_to_media(const db::Statement& st) {
    models::Media m;
    std::optional<int64_t> width, height;
    db::RowReader r(st);
    r.text("id", m.id)
        .text("user_id", m.user_id)
        .text("kind", m.kind)
        .text("owner_type", m.owner_type)
        .text("owner_id", m.owner_id)
        .text("mime", m.mime)
        .text("storage_key", m.storage_key)
        .integer("size_bytes", m.size_bytes)
        .lenient_text("sha256", m.sha256)
        .lenient_text("filename", m.filename)
        .lenient_text("alt_text", m.alt_text)
        .lenient_integer("width", width)
        .lenient_integer("height", height)
        .opt_text("created_at", m.created_at)
        .opt_text("updated_at", m.updated_at);
    // A size outside 32 bits is no size.
    auto i32 = [](const std::optional<int64_t>& v) -> std::optional<int32_t> {
        // E.g. a stored width of 5000000000 is above INT32_MAX (2147483647), so m.width becomes
        // none.
        if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
        return static_cast<int32_t>(*v);
    };
    m.width = i32(width);
    m.height = i32(height);
    return r.finish(std::move(m));
}

// Leading and trailing whitespace is trimmed, then the text must start with "data:". It is split
// at its first comma, so "data:image/png;base64,AAAA" gives the header "image/png;base64" and the
// payload "AAAA".
Result<DecodedDataUrl> decode_data_url(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.substr(0, 5) != "data:") return Error::message("expected data URL");
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) return Error::message("malformed data URL");
    std::string_view header = text.substr(5, comma - 5);
    std::string_view payload = text.substr(comma + 1);
    DecodedDataUrl out;
    // The MIME type is the header up to its first ';', or the whole header when it has none;
    // "data:,hi" gives an empty MIME type and the bytes "hi".
    out.mime = std::string(header.substr(0, header.find(';')));
    // ";base64" counts anywhere in the header, not only as its last parameter; the payload is then
    // returned as raw decoded bytes without the UTF-8 pass below.
    if (header.find(";base64") != std::string_view::npos) {
        auto bytes = base64::decode(payload);
        if (!bytes) return bytes.error();
        out.bytes = std::move(*bytes);
        return out;
    }
    // Percent-encoded text, byte by byte.
    std::string raw;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < payload.size();) {
        // A '%' with fewer than two bytes after it is copied as it is, so a payload ending "50%"
        // keeps its "%".
        if (payload[i] != '%' || payload.size() - i < 3) {
            raw += payload[i++];
            continue;
        }
        // The two bytes after "%" read as "00" only when they are not valid
        // UTF-8 on their own (part of a longer character); a whole
        // character such as "é" stays itself and does not parse.
        std::string_view two = payload.substr(i + 1, 2);
        if (!utf8::is_valid(two)) two = "00";
        int value = -1;
        // Two hex digits give one byte: "%41" becomes 'A'.
        if (hex(two[0]) >= 0 && hex(two[1]) >= 0)
            value = hex(two[0]) * 16 + hex(two[1]);
        else if (two[0] == '+' && hex(two[1]) >= 0)
            value = hex(two[1]);
        if (value >= 0) {
            raw += static_cast<char>(value);
            i += 3;
        } else {
            // When neither form matches, only the '%' is consumed and the scan resumes at the next
            // byte, so "%zz" stays "%zz".
            raw += '%';
            ++i;
        }
    }
    // Decoded escapes such as "%FF" can leave bytes that are not UTF-8; utf8::lossy turns the
    // result into text before it becomes the bytes.
    out.bytes = utf8::lossy(raw);
    return out;
}

std::string mime_from_ext(std::string_view ext) {
    return std::string(mime::mime_for_extension(ext, mime::Use::picture));
}

std::string extension_for_mime(std::string_view type) {
    // Types util/mime does not map as pictures fall back to "bin", e.g. "image/bmp".
    return std::string(mime::extension_for_mime(type, mime::Use::picture).value_or("bin"));
}

Result<WrittenFile> write_avatar_file(const std::string& user_id, const std::string& contact_id, const std::string& ext,
                                      const std::string& bytes) {
    // The data folder is resolved before a key is made, so a missing folder fails before anything
    // is written.
    auto dir = db::data_dir();
    if (!dir) return dir.error();
    auto key = avatar_files::new_key(user_id, contact_id, ext);
    // new_key gives none for ids it refuses; the error shows the folder path those ids would have
    // made, through for_log.
    if (!key)
        return Error::message("refused avatar path: " +
                              avatar_files::for_log(user_id + "/avatar/contact/" + contact_id));
    TRY(avatar_files::write_new(*key, bytes));
    // The full path joins the data folder with the key's resolved file path, or with the key
    // itself when file_path gives none.
    return WrittenFile{*dir / avatar_files::file_path(*key).value_or(*key), *key};
}

Result<models::Media> upsert_media(db::Connection& conn, const std::string& user_id, const std::string& contact_id,
                                   const std::string& mime, int64_t size, const std::string& sha256,
                                   const std::optional<std::string>& filename, const std::string& storage_key) {
    // One timestamp serves both created_at and updated_at of a new row, and updated_at of a reused
    // one.
    std::string now = timeutil::now_text();
    // This lookup ignores deleted_at, so a soft-deleted avatar row of the contact is reused
    // instead of a second row being inserted.
    auto existing = first_text(conn,
                               "SELECT id FROM \"Media\" WHERE user_id=?1 AND kind='avatar' AND owner_type='contact' "
                               "AND owner_id=?2",
                               {user_id, contact_id}, "id");
    if (!existing) return existing.error();
    std::string id;
    if (existing->has_value()) {
        id = **existing;
        // A new picture makes a deleted avatar row live again, so the row
        // that is listed and synced is the one the contact shows.
        auto r = conn.execute(
            "UPDATE \"Media\" SET mime=?1, size_bytes=?2, sha256=?3, filename=?4, storage_key=?5, updated_at=?6, "
            "deleted_at=NULL WHERE id=?7",
            {mime, size, sha256, filename, storage_key, now, id});
        if (!r) return r.error();
    } else {
        // ?9 is bound once and used for both time columns.
        id = uuid::v4();
        auto r = conn.execute(
            "INSERT INTO \"Media\" (id, user_id, kind, owner_type, owner_id, mime, size_bytes, sha256, filename, "
            "storage_key, created_at, updated_at) VALUES (?1, ?2, 'avatar', 'contact', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
            {id, user_id, contact_id, mime, size, sha256, filename, storage_key, now});
        if (!r) return r.error();
    }
    // The row is read back by id, so the caller gets every stored column, created_at included, not
    // just the values passed in.
    auto st = conn.prepare(std::string(kMediaColumns) + "WHERE id=?1");
    if (!st) return st.error();
    TRY(st->bind_all({id}));
    return db::first_row(*st, row_to_media);
}

Result<std::vector<models::Media>> list_media_by_owner(db::Database& database, const std::string& user_id,
                                                       const std::string& kind, const std::string& owner_type,
                                                       const std::string& owner_id) {
    // The lock is held from the prepare until every row is collected.
    auto locked = database.lock();
    auto st = locked.conn().prepare(std::string(kMediaColumns) +
                                    "WHERE user_id=?1 AND kind=?2 AND owner_type=?3 AND owner_id=?4 AND deleted_at IS "
                                    "NULL ORDER BY created_at DESC");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, kind, owner_type, owner_id}));
    return db::collect_rows_strict<models::Media>(*st, row_to_media);
}

// A row with an unreadable column counts as no row here and gives null, not an error.
Result<std::optional<std::string>> get_media_data_url(db::Database& database, const std::string& media_id) {
    auto locked = database.lock();
    auto st = locked.conn().prepare(
        "SELECT storage_key, mime, owner_type, owner_id FROM \"Media\" WHERE id=?1 AND deleted_at IS NULL");
    if (!st) return st.error();
    TRY(st->bind_all({media_id}));
    struct Stored {
        std::string key, mime, owner_type, owner_id;
    };
    std::optional<Stored> stored;  // none for no readable row
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        Stored s;
        db::RowReader r(row);
        r.text("storage_key", s.key).text("mime", s.mime).text("owner_type", s.owner_type).text("owner_id", s.owner_id);
        if (r.ok()) stored = std::move(s);
        return false;
    }));
    if (!stored) return std::optional<std::string>();
    const std::string& key = stored->key;
    const std::string& mime = stored->mime;
    // A key own_key refuses gives null, the same as a missing row, so callers see no picture
    // instead of an error.
    if (!own_key(key, stored->owner_type, stored->owner_id)) return std::optional<std::string>();
    auto bytes = avatar_files::read(key);
    if (!bytes) return bytes.error();
    // A read that succeeds but finds no file also gives null; only a failing read is an error.
    if (!*bytes) return std::optional<std::string>();
    return std::optional<std::string>(data_url(mime, **bytes));
}

// Only a live row's key is looked up, so an unknown or already deleted id succeeds and changes
// nothing.
Result<void> delete_media(db::Database& database, const std::string& media_id) {
    auto locked = database.lock();
    auto key = first_text(locked.conn(), "SELECT storage_key FROM \"Media\" WHERE id=?1 AND deleted_at IS NULL",
                          {media_id}, "storage_key");
    if (!key) return key.error();
    if (!key->has_value()) return success();
    // The owner columns are read in their own queries; a missing value becomes "", which own_key
    // refuses, so the file stays while the row is still marked deleted.
    TRY_ASSIGN(auto owner_type,
               first_text(locked.conn(), "SELECT owner_type FROM \"Media\" WHERE id=?1", {media_id}, "owner_type"));
    TRY_ASSIGN(auto owner_id,
               first_text(locked.conn(), "SELECT owner_id FROM \"Media\" WHERE id=?1", {media_id}, "owner_id"));
    // The data folder must resolve before any file is removed; if it fails, the command stops
    // before the row is touched.
    TRY(db::data_dir());
    if (own_key(**key, owner_type.value_or(""), owner_id.value_or(""))) avatar_files::remove(**key);
    auto r =
        locked.conn().execute("UPDATE \"Media\" SET deleted_at = ?1 WHERE id=?2", {timeutil::now_text(), media_id});
    if (!r) return r.error();
    return success();
}

// The file is named by the row's filename column, which upload_avatar fills with the storage key.
// This select does not filter on deleted_at.
Result<std::optional<std::string>> get_avatar(db::Database& database, const std::string& user_id,
                                              const std::string& contact_id) {
    auto locked = database.lock();
    auto name = first_text(locked.conn(),
                           "SELECT filename FROM \"Media\" WHERE user_id=?1 AND kind='avatar' AND owner_type='contact' "
                           "AND owner_id=?2",
                           {user_id, contact_id}, "filename");
    if (!name) return name.error();
    if (!name->has_value()) return std::optional<std::string>();
    if (!own_key(**name, "contact", contact_id)) return std::optional<std::string>();
    auto bytes = avatar_files::read(**name);
    if (!bytes) return bytes.error();
    if (!*bytes) return std::optional<std::string>();
    // The type comes from the file's extension, not from the row's mime column: ".../x.png" gives
    // "png" and then "image/png".
    std::string ext = fs::path(**name).extension().string();
    // path::extension keeps the leading dot, which is dropped here.
    if (!ext.empty()) ext.erase(0, 1);
    return std::optional<std::string>(data_url(mime_from_ext(ext), **bytes));
}

// Every avatar row of the contact is marked deleted, and the contact's avatar columns are cleared.
// The select does not skip soft-deleted rows, so calling it again repeats the removal and restamps
// the row.
Result<void> delete_avatar(db::Database& database, const std::string& user_id, const std::string& contact_id) {
    auto locked = database.lock();
    auto key =
        first_text(locked.conn(),
                   "SELECT storage_key FROM \"Media\" WHERE user_id=?1 AND kind='avatar' AND owner_type='contact' "
                   "AND owner_id=?2",
                   {user_id, contact_id}, "storage_key");
    if (!key) return key.error();
    if (!key->has_value()) return success();
    TRY(db::data_dir());
    if (own_key(**key, "contact", contact_id)) avatar_files::remove(**key);
    // One timestamp is shared by the Media and Contact updates.
    std::string now = timeutil::now_text();
    auto r = locked.conn().execute(
        "UPDATE \"Media\" SET deleted_at = ?1 WHERE user_id=?2 AND kind='avatar' AND owner_type='contact' AND "
        "owner_id=?3",
        {now, user_id, contact_id});
    if (!r) return r.error();
    r = locked.conn().execute(
        "UPDATE \"Contact\" SET avatar_storage_key=NULL, avatar_mime=NULL, updated_at=?1 WHERE id=?2",
        {now, contact_id});
    if (!r) return r.error();
    return success();
}

void to_json(jsonutil::OJson& j, const AvatarResult& r) {
    j = jsonutil::OJson::object();
    j["media"] = r.media;
    j["data_url"] = r.data_url;
}

Result<AvatarResult> upload_avatar(db::Database& database, const std::string& user_id, const std::string& contact_id,
                                   const std::string& data_url_text) {
    auto decoded = decode_data_url(data_url_text);
    if (!decoded) return decoded.error();
    const std::string& bytes = decoded->bytes;
    // Checks run in order: decoding, emptiness, size, MIME type, the ids, then the parent contact.
    // Nothing is written until all of them pass.
    if (bytes.empty()) return Error::message("empty payload");
    if (static_cast<int64_t>(bytes.size()) > kMaxAvatarBytes)
        return Error::message("avatar too large (" + std::to_string(bytes.size()) + " > 2097152)");
    // rfind at position 0 is a prefix test and is case-sensitive: "image/svg+xml" passes,
    // "IMAGE/png" does not.
    if (decoded->mime.rfind("image/", 0) != 0) return Error::message("unsupported mime: " + decoded->mime);
    // The ids become folder names: each must be one safe path component.
    if (!avatar_files::is_valid_id(user_id)) return Error::message("invalid user id for an avatar path");
    if (!avatar_files::is_valid_id(contact_id)) return Error::message("invalid contact id for an avatar path");
    // No picture is put on a contact deleted here, or elsewhere while its
    // page was open; its stored picture stays as it was.
    {
        // The lock is taken only for this check and released before the file write, which runs
        // unlocked.
        auto locked = database.lock();
        TRY(deleted_record::check_parent(locked.conn(), deleted_record::Kind::contact, contact_id));
    }
    // The hash covers the decoded bytes, not the data URL text.
    std::string sha = digest::sha256_hex(bytes);
    std::string ext = extension_for_mime(decoded->mime);
    // The file is written before any row, so a failing write leaves both rows as they were.
    auto written = write_avatar_file(user_id, contact_id, ext, bytes);
    if (!written) return written.error();

    models::Media media;
    std::optional<std::string> server, token;
    {
        auto locked = database.lock();
        auto m = upsert_media(locked.conn(), user_id, contact_id, decoded->mime, static_cast<int64_t>(bytes.size()),
                              sha, written->storage_key, written->storage_key);
        if (!m) return m.error();
        media = std::move(*m);
        auto r = locked.conn().execute(
            "UPDATE \"Contact\" SET avatar_storage_key=?1, avatar_mime=?2, updated_at=?3 WHERE id=?4",
            {written->storage_key, decoded->mime, timeutil::now_text(), contact_id});
        if (!r) return r.error();
        // Failures reading the server settings are ignored; a missing server or token only skips
        // the upload below.
        auto s = cloud_sync::config::get(locked.conn(), "server_url");
        if (s.ok()) server = *s;
        auto t = cloud_sync::config::get(locked.conn(), "access_token");
        if (t.ok()) token = *t;
    }
    // The network upload runs after the lock is released, so other commands are not held up by it.
    // Its failure is only logged, and the local result still stands.
    if (server && !server->empty() && token && !token->empty()) {
        auto up = cloud_sync::api::upload_media_bytes(*server, *token, "avatar", "contact", contact_id, "avatar." + ext,
                                                      decoded->mime, bytes);
        if (!up)
            applog::line("avatar", std::string("server byte upload failed (retried on next avatar change): ") +
                                       logtext::one_line(up.error().to_text()));
    }
    // The caller's own data URL text is returned, not a new encoding of the stored bytes.
    return AvatarResult{std::move(media), data_url_text};
}

void copy_dir_recursive(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // symlink_status is used so that a source that is itself a symbolic link is not copied.
    auto st = fs::symlink_status(from, ec);
    if (ec || !fs::is_directory(st)) return;
    // A failure to create the target is not checked here; iterating the source goes on regardless.
    fs::create_directories(to, ec);
    // The loop stops at the first iterator error; an entry whose status cannot be read is skipped.
    for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto s = it->symlink_status(ec);
        if (ec) continue;
        fs::path target = to / it->path().filename();
        if (fs::is_directory(s)) {
            copy_dir_recursive(it->path(), target);
        } else if (fs::is_regular_file(s)) {
            // An existing target of any kind, a dangling symbolic link included, is left alone;
            // skip_existing also guards the copy itself.
            if (fs::exists(fs::symlink_status(target, ec))) continue;
            fs::copy_file(it->path(), target, fs::copy_options::skip_existing, ec);
        }
        // Symlinks (to folders or files) are not followed.
    }
}

void migrate_legacy_avatars() {
    auto legacy = db::app_support_dir() / "Tandrel" / "avatars";
    std::error_code ec;
    // A legacy folder that is a symbolic link is not followed, and without a data folder nothing
    // is copied.
    if (!fs::is_directory(fs::symlink_status(legacy, ec))) return;
    auto dir = db::data_dir();
    if (!dir) return;
    copy_dir_recursive(legacy, *dir);
}

}  // namespace business::media
