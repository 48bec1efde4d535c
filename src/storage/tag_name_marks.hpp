// A tag's name is unique among a user's tags, deleted ones included, so a
// tag that leaves the name to another carries a mark in its name instead:
// a deleted tag "X（已删除 1a2b3c4d）" (when a rename, a restore or a pulled
// tag needs its name), and a live tag put away for a pulled tag of its name
// made on another device "X（已合并 1a2b3c4d）" (the eight characters are
// the start of the tag's own id).  Only the second may come back live:
// nobody deleted it.  This module spells the marks and the statements that
// give a name up; whoever frees a name (the tag commands, the backup
// import, the sync's apply) calls it.
//
// Threading: the caller holds the Database lock and runs these inside its
// own transaction.
#pragma once

#include <string>
#include <string_view>

#include "storage/db.hpp"
#include "util/result.hpp"

namespace tag_name_marks {

inline constexpr std::string_view kDeletedMark = "（已删除 ";
inline constexpr std::string_view kPutAwayMark = "（已合并 ";
inline constexpr std::string_view kMarkEnd = "）";

// "{name}（已删除 {first eight characters of id}）"
std::string deleted_name(const std::string& name, const std::string& id);

// Frees `name` for the tag `keep_id`: each deleted tag of the user that
// still holds it takes the deleted mark, its change time `now`.
Result<void> free_for(db::Connection& conn, const std::string& user_id, const std::string& name,
                      const std::string& keep_id, const std::string& now);

// The tag `tag_id` gives its name up for a pulled tag of the same name: a
// live one is put away (marked 已合并 and deleted at `now`), a deleted one
// takes the deleted mark.
Result<void> give_up(db::Connection& conn, const std::string& tag_id, bool live, const std::string& now);

}  // namespace tag_name_marks
