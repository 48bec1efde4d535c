// Writing one change pulled from the service into the local database:
// inserts and updates become an upsert of the kind's synchronised columns
// (a link's by its natural key), deletes become a soft delete (a link's by
// its natural key too) or, for a setting from a version that removed
// settings outright, a delete by id.
//
// Who wins.  Every rule that settles a pulled copy against this device's,
// or two pulled copies against each other, is one row of this table; the
// code of each rule names its row ("records", "links", …).  Times are
// compared as instants; "later" means by the times the copies carry, never
// by which arrived last.  Removals travel as rows marked deleted; the only
// synced rows deleted outright are the ones each device derives alike: a
// keep-in-touch reminder (planned on each device from its contact), of two
// setting rows of one key the one that gives way, and a participant link
// written again under its own id.
//
// clang-format off
// records: contact, project, note, event, action
//   decides   the changes each copy carries (sync/merge.hpp): not changed here since the copy both
//             sides last shared, the pulled copy, but for a field it holds as of a change earlier
//             than this device's of it (a copy made without the shared one), which keeps ours and
//             goes out again; pulled older than that shared copy, ours, sent
//             again; changed on both sides, field by field against the shared copy (a field is
//             changed since it by its change time where the copy carries its fields' times, so a
//             value changed and changed back is a change; else by its value), a field
//             changed on one side taking that side's value, on both the later change's by the
//             field's own change time (the row's where its copy carries none; never later than
//             the row's; a field changed since the shared copy dates after it), but a note's
//             body, merged by lines (both versions where both changed one place, the earlier
//             change's first, told as a conflict; merge::fields, pull.cpp take_merged); no shared
//             copy known, the later copy whole; of copies of one row in one page, the latest
//             revision first
//   a tie     the greater value, so every device settles alike
//   deleted   a deletion stands: a live copy of a row deleted here is written deleted, with a new
//             change time, and sent again, but for one brought back from the deletion (a backup
//             imported: the same making, by its creation time, its deletion mark taken off with its
//             last change, later than the deletion and than the copy both sides last shared), whose
//             later change holds (merged as above);
//             a deleted copy waiting for its parent is never replaced
//             by a live one, an older copy never by a later waiting one, and a copy that waited
//             meets every rule when it is written
//   where     merge::plan, merge::fields, merge::pulled_times, merge::local_times;
//             deletion_kept_over; pull.cpp take, take_merged, merge_over, apply_waiting, written,
//             kept_here, keep_deleted, latest_of_each_row; pending.cpp hold_sql;
//             storage/sync_field_times.hpp
// settings: setting
//   decides   one row per key: of two ids for one key, the later updated_at; one id, as records
//   a tie     the greater id (one id: as records)
//   deleted   a removal is the key's latest write (deleted_at = updated_at), settled like any
//             write; setting the key again brings the row back
//   where     setting_kept_over, upsert_setting; business/setting.cpp
// tags: tag
//   decides   the later change: the pulled copy, but a tag changed here since the copy both sides
//             last shared (renamed, recoloured) stands over a live pulled copy changed earlier by
//             the times the copies carry (a copy without a time is older; a change made after the
//             device took the other's copy dates after it, as records), and over that shared copy
//             coming back (merge::plan); the name is unique: a
//             live pulled tag under the name of a live tag here
//             is the same tag (ours put away, its contacts moved by link changes); the deleted one
//             of the two gives the name up; ours put away and pulled back live under another name
//             (renamed elsewhere before a tag took its old name) takes its contacts back
//   a tie     the greater copy
//   deleted   a deletion stands, also once the deleted tag gave its name up (marked 已删除), but a
//             copy under the same name changed after it and after the copy both sides last shared
//             (by the times the copies carry) is the tag made again, and so is a copy under any
//             name whose creation time (a making again stamps it) is later than the deletion and
//             not the one this device holds or shared; a tag made again here stands over a pulled
//             deletion earlier than its making again (its own deletion coming back, or a deletion
//             of the tag as it was made before);
//             of two deletions the later stands (sent again); a tag put away for a same-named one
//             (marked 已合并) is no deletion
//   where     merge::plan, upsert_tag, deletion_kept_over; pull.cpp keep_deleted; push.cpp redate
// links: contact_tag, project_contact, note_entity, entity_link
//   decides   the later change: a putting on at added_at / created_at, a removal at deleted_at
//             counted from no earlier than the putting on it saw; a copy without a time is older
//             than one with; a link put on again takes a time after the removal it saw
//   a tie     the removal; of two copies both on or both off, the pulled one
//   deleted   a removal is the row marked deleted; a DELETE without a time stands
//   where     link_kept_over; pending.cpp hold_sql; business/link_times.hpp
// members and participants: project_contact, entity_link "participated"
//   decides   as links; the participants' order is their links' times; the event's main contact
//             travels with the event (records) and no pull sets it
//   a tie     as links
//   deleted   as links
//   where     link_kept_over; business/event_participant.cpp, business/project_contact.cpp
// roles: the role of a project_contact or an entity_link
//   decides   the later role_at, whichever copy of the link stands; a role without a time is older;
//             a role set dates after the one it replaces, whatever the clock says (a device whose
//             clock runs behind sets a role after it took the other's; a link put on again, after
//             the role its removed row kept)
//   a tie     the greater word
//   deleted   as links (a removed link keeps its role)
//   where     role_here, settle_role; pull.cpp take, take_role (a role written where the link's
//             copy here stood is told with the pass's changed kinds); business/link_times.hpp set_again
// interactions and reminders: interaction, reminder
//   decides   as records, by their change times and field times (a copy from a version without
//             them counts its fields changed when its row did; without any time, a field both
//             sides changed takes the greater value); one interaction the program made on two
//             devices under one id (a meeting logged at start-up on one, archived on the other)
//             settles field by field against the row as each made it: a field changed since it was
//             made takes that side's value, both, the later change's, neither, the greater value
//             (where it came from never replaces an edit); a logged meeting or archived row is one
//             per source, record and contact: of two such rows the smaller id stays, the other is
//             marked deleted and typed in; an event's lead-time reminder taken away is marked
//             deleted, and wanted again is a new row; keep-in-touch reminders are planned on each
//             device from its contact
//   a tie     as records
//   deleted   as records: a deletion stands, and goes out again although the row reads as it did
//   where     merge::plan, merge::fields; deletion_kept_over, upsert_interaction; pull.cpp keep_deleted;
//             business/reminder.cpp sync_event_reminder
// media: media
//   decides   as records (merged field by field)
//   a tie     as records
//   deleted   a deletion does not stand: a picture set again comes back
//   where     apply_change
// event ends: event, reminder
//   decides   an event archived on one side since the copy both sides last shared and moved on
//             the other leaves the archive when, as merged, it is not over by the archive sweep's
//             measure; an event that ends archived keeps no lead-time reminder that has not rung,
//             one that ends deleted none (marked deleted and dismissed at the event's archive or
//             deletion time, alike on every device)
//   a tie     —
//   deleted   as records
//   where     event_end::undo_stale_archive, event_end::settle_lead_reminders; pull.cpp
//             take_merged, write_slice
// clang-format on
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

// Records, tags, interactions and reminders [rows of the table above]:
// when the change would bring back a row this device holds deleted (a live
// copy of a contact, project, note, event, action, interaction, reminder
// or tag, edited on a device that had not learnt of the deletion yet): the
// local deletion time.  The deletion stands; the pull writes the change as
// deleted and sends it again.  A record brought back from that deletion on
// another device (a backup imported there: a copy of the same making, by
// its creation time, carrying its fields' times, whose deletion mark was
// taken off with its last change, later than this deletion and than the
// copy both sides last shared) is no such change: its later change holds.  A tag made again under its name after its
// deletion is the same row, live again: a copy under the same name whose
// change time is later than the deletion brings it back, and so does one
// under any name made again after the deletion by a making this device
// has not seen (merge::made_again_after).  Media come back on purpose (a picture
// set again) and are never named here.  `here`, when given, is this
// device's row as the push reads it (sent::read_local), read by the caller
// once for every rule.
Result<std::optional<std::string>> deletion_kept_over(db::Connection& conn, const api::ChangeRow& change,
                                                      std::string_view user_id,
                                                      const std::optional<nlohmann::json>* here = nullptr);

// Derives the last-interaction time of each contact again.
Result<void> refresh_contact_times(db::Connection& conn, const std::set<std::string>& contacts);

// Links [row "links"]: when the change is a link (a tag on a contact, a
// project member, a note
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

// Settings [row "settings"]: when the change is a setting whose key this
// device holds under another
// id (each device made its own row for the key before they met) and this
// device's is the later write (at the same time, the one with the greater
// id): true, and this device's setting stands; the pull writes nothing for
// the change.  Otherwise the pulled one is written over it (apply_change),
// so every device ends with the one setting written last.
Result<bool> setting_kept_over(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id);

// A member's or a participant's role, and when it was last set.
struct Role {
    std::optional<std::string> role;
    std::optional<std::string> at;
};
// The role of the member or participant a pulled link copy names, as this
// device holds it before the copy is taken; none for another kind, a
// DELETE, or a link not here.
Result<std::optional<Role>> role_here(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id);
// Roles [row "roles" of the table]: once the link's own rules wrote or kept
// a copy, the role set later of this device's (`before`) and the pulled
// copy's holds, whichever copy of the link stands.  Call it after the
// pulled copy is noted as the service's, so a role of this device's written
// back over it goes out again.  True when it wrote the role: the link's
// row changed here although its own rules kept this device's copy.
Result<bool> settle_role(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id,
                         const std::optional<Role>& before);

}  // namespace cloud_sync
