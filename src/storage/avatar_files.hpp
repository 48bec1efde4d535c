// The one door to avatar files in the data folder.  Every read, write and
// removal of a file named by a storage key goes through here, whoever
// supplied the key: a row the program wrote, a row pulled from the service,
// a record of a backup file.
//
// A key is accepted only in the layout the program itself makes:
//
//   <user id>/avatar/contact/<contact id>/<uuid>.<extension>
//
// with the ids made of ASCII letters, digits, "-" and "_" (1 to 128 of
// them), the uuid in its hyphenated 8-4-4-4-12 hexadecimal form and the
// extension 1 to 8 ASCII letters and digits.  Nothing else reaches the file
// system: no database name, dot file, "..", absolute path, extra folder or
// character that only looks like one of these.
//
// The key is a name, not a path: no id in it chooses a folder (a user id
// comes from a login answer or a pulled row).  The file lies at
//
//   avatars/<folder of the user>/contact/<contact id>/<uuid>.<extension>
//
// in the data folder, the user's folder named by the program ("u" and 32
// hexadecimal digits of the id's SHA-256).  Files an earlier version
// stored at the key's own path stay readable and removable there; new
// files are written only in the program's layout.  The folders on the way
// are opened one by one below the data folder and never through a symbolic
// link, and the file itself is never a symbolic link that gets followed, so
// an accepted key names a file inside the avatars folder and nowhere else.
//
// A refused key is logged ("media" lines, the key cut short) and treated as
// naming no file: reads find nothing, removals remove nothing, writes write
// nothing.
//
// Threading: any thread; no lock of the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace avatar_files {

// The most bytes an avatar file holds: an upload refuses more, and a fetch
// of pulled bytes stops above it (the row stays without its file).
inline constexpr size_t kMaxBytes = 2'097'152;

// True when the text can stand as a user or contact id inside a key.
bool is_valid_id(std::string_view id);
// True when the key has the layout above.
bool is_valid_key(std::string_view key);

// True when the key has the layout above and names a file of the contact
// (its contact part is `contact_id`).  A key is used only for its own row:
// a row of contact A naming B's file never reads or removes B's picture.
bool names_file_of(std::string_view key, std::string_view contact_id);
// The user part of a key in the layout; nullopt for any other key.
std::optional<std::string_view> user_of(std::string_view key);
// True when the key's extension is a picture's: png, jpg, jpeg, webp, gif
// (ASCII case ignored).  Pulled bytes are fetched only for such keys.
bool has_picture_extension(std::string_view key);

// The key of a new avatar file of a user and contact with a fresh uuid, or
// nullopt when an id or the extension cannot stand in a key.
std::optional<std::string> new_key(std::string_view user_id, std::string_view contact_id, std::string_view extension);

enum class Presence { missing, present, refused };
// Whether anything (a file, a folder, a link) stands at the key's place.
// refused: the key is refused, or a folder on the way is a link or no
// folder.  Never creates anything.
Presence presence(std::string_view key);

// The bytes of the key's file; nullopt when the key is refused or a link
// stands in the file's place.  A missing file or anything but a plain file
// is the file system's error text.
Result<std::optional<std::string>> read(std::string_view key);

// Writes a new file at the key's place: the missing folders on the way are
// made (0700), the bytes go to a temporary file in the last one (0600) that
// is then linked in under its name, so an existing file is never replaced
// ("File exists").  A refused key is an error naming it.
Result<void> write_new(std::string_view key, const std::string& bytes);

// Removes the key's file (a link in its place is removed itself, its
// target untouched).  Nothing to remove and a refused key are no failure:
// false then, true when something was removed.
bool remove(std::string_view key);

// Where a new file of the key lies, relative to the data folder ("avatars/
// u…/contact/<contact id>/<file>"); nullopt for a refused key.
std::optional<std::string> file_path(std::string_view key);

// The key as it may stand in a log line: one line, at most 120 bytes.
std::string for_log(std::string_view key);

}  // namespace avatar_files
