// The media store: contact avatars kept as files in the data folder, each
// described by one "Media" row; the operations of the six media commands;
// the avatar upload; the start-up copy of the legacy avatar folder.
//
// Every file named by a storage key (read, written or removed) goes through
// storage/avatar_files: a key is accepted only in the layout the program
// makes ("<user>/avatar/contact/<contact>/<uuid>.<ext>") and resolved
// inside the avatars folder, never through a symbolic link.  A refused key
// reads as null and is never deleted.  Files are written to a temporary
// name and linked in, mode 0600 in 0700 folders.
//
// Locks: the five ordinary commands hold the Database lock for their whole
// run; the upload holds it only around its row writes and reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/data_dir.hpp"
#include "storage/db.hpp"
#include "storage/models.hpp"
#include "util/json.hpp"

namespace business::media {

// "jpg"/"jpeg" → "image/jpeg", "png" → "image/png", "gif" → "image/gif",
// "webp" → "image/webp", ASCII case ignored; anything else, the empty
// extension included, → "application/octet-stream".  The "files" scheme
// serves data-folder files with these types, and get_avatar labels the
// avatar's data URL with them (the pictures of util/mime).
std::string mime_from_ext(std::string_view ext);

Result<models::Media> row_to_media(const db::Statement& st);

struct DecodedDataUrl {
    std::string bytes;
    std::string mime;
};
Result<DecodedDataUrl> decode_data_url(std::string_view data_url);
// "jpg" (for "image/jpeg" and "image/jpg"), "png", "gif", "webp" by exact
// MIME type, else "bin".
std::string extension_for_mime(std::string_view mime);

struct WrittenFile {
    std::filesystem::path path;
    std::string storage_key;
};
Result<WrittenFile> write_avatar_file(const std::string& user_id, const std::string& contact_id, const std::string& ext,
                                      const std::string& bytes);
// Writes the avatar row of the user and contact (a soft-deleted one is
// made live again) and reads it back.  The caller holds the lock.
Result<models::Media> upsert_media(db::Connection& conn, const std::string& user_id, const std::string& contact_id,
                                   const std::string& mime, int64_t size, const std::string& sha256,
                                   const std::optional<std::string>& filename, const std::string& storage_key);

Result<std::vector<models::Media>> list_media_by_owner(db::Database& database, const std::string& user_id,
                                                       const std::string& kind, const std::string& owner_type,
                                                       const std::string& owner_id);
Result<std::optional<std::string>> get_media_data_url(db::Database& database, const std::string& media_id);
Result<void> delete_media(db::Database& database, const std::string& media_id);
Result<std::optional<std::string>> get_avatar(db::Database& database, const std::string& user_id,
                                              const std::string& contact_id);
Result<void> delete_avatar(db::Database& database, const std::string& user_id, const std::string& contact_id);

struct AvatarResult {
    models::Media media;
    std::string data_url;
};
void to_json(jsonutil::OJson& j, const AvatarResult& r);
Result<AvatarResult> upload_avatar(db::Database& database, const std::string& user_id, const std::string& contact_id,
                                   const std::string& data_url);

// Copies a folder tree into another without overwriting; symlinks are not
// followed.  Reports nothing.
void copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);
// The start-up copy of "Tandrel/avatars" of the application-support folder
// into the data folder.
void migrate_legacy_avatars();

}  // namespace business::media
