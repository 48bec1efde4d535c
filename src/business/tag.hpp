// Tags: named labels of one user, attached to contacts.  Each tag's colour
// follows from its name (32-bit FNV-1a over the name's bytes into a fixed
// palette), so the page never picks one.  Attaching tags to contacts is the
// contact module's.
//
// Operations take the shared connection; the caller holds the Database lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/db.hpp"
#include "storage/input_records.hpp"
#include "storage/models.hpp"

namespace business::tag {

// The twelve display colours, indexed by the name's hash modulo 12.
inline constexpr std::string_view kTagPalette[12] = {
    "#3b82f6", "#22c55e", "#f59e0b", "#ef4444", "#a855f7", "#06b6d4",
    "#ec4899", "#84cc16", "#f97316", "#14b8a6", "#6366f1", "#f43f5e",
};

// The colour of a name: FNV-1a (32-bit) over its UTF-8 bytes taken as
// unsigned values, then kTagPalette[h % 12].  The empty name gives "#22c55e".
std::string_view color_for_name(std::string_view name);

// Reads id, user_id, name, color, created_at, deleted_at.
Result<models::Tag> row_to_tag(const db::Statement& row);

// The user's live tags ordered by name (byte-wise).
Result<std::vector<models::Tag>> list(db::Connection& conn, const std::string& user_id);
// A new tag with the colour of its name.  A name another live tag of the
// user carries is refused ("已有同名标签「…」"); a name only a deleted tag
// holds brings that tag back, without its old contacts.
Result<models::Tag> create(db::Connection& conn, const models::CreateTagInput& input);
// Renames a live tag (and recolours it) when a name is given, then returns
// the live tag.  A name another live tag of the user carries is refused
// like create's; a deleted tag holding the name gives it up.  A missing or
// deleted tag fails with "Query returned no rows" and is left unchanged.
Result<models::Tag> update(db::Connection& conn, const models::UpdateTagInput& input);
// Soft delete; a missing or already deleted tag is no failure.  The
// contacts' links to the tag are marked deleted, so their removal travels
// with the sync and the tag made again under its name comes back without
// them on every device.
Result<void> remove(db::Connection& conn, const std::string& id);

}  // namespace business::tag
