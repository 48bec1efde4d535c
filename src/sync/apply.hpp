// Writing one change pulled from the service into the local database:
// inserts and updates become an upsert of the kind's synchronised columns
// (a link's by its natural key), deletes become a soft delete (a link's by
// its natural key too) or, for a setting, a delete by id.
//
// Runs on the caller's connection inside the caller's transaction (the
// pull opens one per page); opens none of its own and holds no lock.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "storage/db.hpp"
#include "sync/api.hpp"

namespace cloud_sync {

// The local owner of every pulled row.
inline constexpr const char* kLocalUserId = "local-default";

// Applies one change for the local user `user_id`.  Errors: the refusal
// below, "unknown entity
// kind: {kind}", "unknown op: {op}", "no data for {kind} {op}", "data is not
// an object", "no columns for {kind}", "no id for {kind}" (an upsert whose
// data carries no text id), or the database error.
// When `contacts_touched` is given, the ids of the contacts whose
// last-interaction time the change may move are added to it: a pulled
// contact, and the contact an interaction named before and after it.  The
// caller derives their times again once the page is written
// (refresh_contact_times), so a row from another device is never shown
// with a time its interactions do not give.
Result<void> apply_change(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id,
                          std::set<std::string>* contacts_touched = nullptr);

// Why a pulled change cannot be written as sent, or nothing: a value nested
// too deep (change.refused), or a value the command inputs would not take
// for the same field (storage/inputs.hpp, check_outside_value): of another
// kind ("`importance`: invalid type: integer `5`, expected a string"), not
// one of the field's words, a time that is a bare number, or a text beyond
// the bound ("「昵称」过长：最多 200 个字符（收到 …）"; ids, times and short
// words 200 characters, a note's body 5,000,000).  apply_change refuses
// such a change with this text; the pull records it as a conflict.
std::optional<std::string> refusal(const api::ChangeRow& change);

// When the change would bring back a row this device holds deleted (a live
// copy of a contact, project, note, event, action, interaction, reminder
// or tag, edited on a device that had not learnt of the deletion yet): the
// local deletion time.  The deletion stands; the pull writes the change as
// deleted and sends it again.  A tag made again under its name after its
// deletion is the same row, live again: a copy under the same name whose
// change time is later than the deletion brings it back.  Media come back on purpose (a picture
// set again) and are never named here.
Result<std::optional<std::string>> deletion_kept_over(db::Connection& conn, const api::ChangeRow& change,
                                                      std::string_view user_id);

// Derives the last-interaction time of each contact again.
Result<void> refresh_contact_times(db::Connection& conn, const std::set<std::string>& contacts);

// When the change is a link (a tag on a contact, a project member, a note
// link, an event participant) this device holds with the same natural key
// in the other state, removed where the change adds it or the other way
// round, and this device's is the later change (at the same time, a
// removal is later than an addition; a removal counts from no earlier than
// the putting on its row shows, the one its device had seen, whatever that
// device's clock said; a pulled row without a change time is older than
// one with): true, and this device's copy stands.  What the
// service was known to hold of it is forgotten, so the next push sends it
// and the other devices take it.  A DELETE whose data carries no time
// stands.  The pull then writes nothing for the change.
Result<bool> link_kept_over(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id);

// When the change is a setting whose key this device holds under another
// id (each device made its own row for the key before they met) and this
// device's is the later write (at the same time, the one with the greater
// id): true, and this device's setting stands; the pull writes nothing for
// the change.  Otherwise the pulled one is written over it (apply_change),
// so every device ends with the one setting written last.
Result<bool> setting_kept_over(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id);

}  // namespace cloud_sync
