// Settling a pulled copy of a record (a contact, project, note, event,
// action, interaction, reminder, setting or media row) with this device's
// own copy, by the change each copy carries, never by which arrived last:
//
// - no copy here, or none changed here since the one both sides last
//   shared (sync/sent.hpp keeps it per row): the pulled copy is written,
//   but for a field it holds differently as of a change earlier than
//   this device's of it (a copy made without the shared one: one the
//   service took while its answer was lost, sent by a device far behind):
//   this device's value stands and the row goes out again;
// - a pulled copy older by its change time than the one both sides last
//   shared is not applied, and this device's copy goes out again (a
//   deleted copy is never older: a deletion stands);
// - changed here and no shared copy known (a first pass after signing
//   in, a restored row, a push whose answer was lost): where both copies
//   carry their fields' times, each field that differs takes its later
//   change; else the later copy holds whole;
// - changed on both sides: a three-way merge per field against the shared
//   copy.  A field is changed on a side since that copy when its value
//   differs, or, where the side carries its fields' times, when its change
//   time there is later than the copy's (a value changed and changed back
//   is a change).  A field changed on one side only takes that side's value
//   (not a pulled value changed earlier than this device's, as above); a
//   field both changed to different values takes the later change's (by
//   the field's change time on each side, a copy carrying none for it
//   counting its row's; at the same time, the greater value, so every
//   device settles alike).  A note's body is text both may have added to:
//   it is merged by lines (util/text_merge.hpp), the earlier change's
//   lines first where both changed one place, so neither side's text is
//   lost; the user is told to look (a conflict of the pass).  An edit that
//   touched only links, tags,
//   participants or archiving leaves the other fields as shared, so it
//   never carries them over another device's newer ones.
//
// Field times: a row carries, in its member "field_times", the change
// time of each field whose time is not the row's own ({field: time}); a
// copy from a version without them carries none, and each of its fields
// counts as changed at its row's time.  This device's times are kept in
// storage/sync_field_times.hpp.  A time is never later than its row's
// change time, and a field this device changed since the copy both sides
// last shared dates after that copy, as the row does when it goes out
// (`redated`).
//
// Pure decisions over rows read by the caller; the pull writes (sync/pull.cpp).
// Runs on the pull's connection inside its transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
#include "storage/sync_field_times.hpp"
#include "sync/api.hpp"
#include "sync/translate.hpp"

namespace cloud_sync::merge {

// True for the kinds settled here (records with an id of their own; tags
// and links keep their own rules in sync/apply.hpp).
bool merges(std::string_view kind);

enum class Way {
    as_pulled,  // write the pulled copy
    ours,       // an older copy: not applied, this device's goes out again
    fields,     // changed on both sides: merge field by field
};
struct Plan {
    Way way = Way::as_pulled;
    const translate::KindInfo* info = nullptr;
    std::string key;
    nlohmann::json local;  // this device's row (for `fields`)
    nlohmann::json base;   // the copy both sides last shared (for `fields`)
};

// How to settle an INSERT or UPDATE of a merged kind.  A tag is written
// as pulled (its own rules, sync/apply.hpp), but for the copy both sides
// last shared coming back while this device renamed it since, a deletion
// earlier than this device's own, or one earlier than this device's making
// it again: ours stands.
// `here`, when given, is this device's row as the push reads it, read by
// the caller once for every rule.
Result<Plan> plan(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id,
                  const std::optional<nlohmann::json>* here = nullptr);

// The three-way merge of this device's row and the pulled one (both as
// the push reads rows, each with its field times) against the shared
// copy; its change time is the later of the two, and it carries the time
// of the side each field came from.  With `kind` "note", a body changed on
// both sides is merged by lines, and `*kept_both` (when given) tells
// whether some place of it holds both sides' lines.
nlohmann::json fields(const nlohmann::json& local, const nlohmann::json& base, const nlohmann::json& pulled,
                      std::string_view kind = {}, bool* kept_both = nullptr);

// The words a pass records when a note's body merged holds both sides'
// lines at some place (`title` the merged note's).
std::string kept_both_reason(std::string_view title);

// True when two note bodies together pass what a note holds: they are not
// merged, and the pull keeps the one that does not hold as a note of its own.
bool too_long_to_merge(const nlohmann::json& local, const nlohmann::json& pulled);

// Merges, before the pull's write transaction, the note body `fields`
// would merge for these rows, so that inside it the merge is taken ready
// and a long one never holds the data file; `forget_premerged` drops what
// was kept.  The pull's thread only.
void premerge(const nlohmann::json& local, const nlohmann::json& base, const nlohmann::json& pulled);
void forget_premerged();

// The member of a row that carries its fields' change times.
inline constexpr const char* kFieldTimes = "field_times";

// The field times a pulled row brings ({field: time}), held to bounds: a
// member that is no object, an entry that names no field of the kind or
// is no time is left out (never fatal); a time later than the row's own
// change time counts as that time, so no far-off date lets a field win
// for good; a time equal to it is left out.  Empty for a kind without
// change times.
nlohmann::json pulled_times(const translate::KindInfo& info, const nlohmann::json& data);

// Puts the field times a pulled row brings into `row` (the pulled copy as
// the push reads rows): also none, where the row carries its times and all
// are its own, so its fields are judged by their times; nothing where it
// carries none (a copy from a version without them).
void add_pulled_times(const translate::KindInfo& info, const nlohmann::json& data, nlohmann::json& row);

// This device's field times of its row `row` (as the push reads it), by
// the same rules, against the copy both sides last shared (`base`, null
// when none is known): what the row carries when it goes out.  Empty for
// a kind without change times.
Result<nlohmann::json> local_times(db::Connection& conn, const translate::KindInfo& info, const nlohmann::json& row,
                                   const nlohmann::json& base);
// The same from the row's kept entries, read by the caller
// (sync_field_times::read_kind); none when the row has none.
nlohmann::json local_times(const translate::KindInfo& info, const nlohmann::json& row, const nlohmann::json& base,
                           const sync_field_times::Times* kept);

// Keeps the field times of the row the pull just wrote from `data` (the
// copy written: pulled, or settled here), in place of what its write
// recorded, as settled times.  A row written over the copy the service
// holds (`shared`, a merge that goes out) keeps the time of each field
// that differs from it apart, so a later edit of another field does not
// move it.  `fresh`: the row was not here before the write (it has no
// entries, and none are read or cleared when it needs none).
Result<void> keep_times(db::Connection& conn, const translate::KindInfo& info, const nlohmann::json& data,
                        const nlohmann::json* shared = nullptr, bool fresh = false);

// True when the two rows differ in no field but their change time.
bool same_content(const nlohmann::json& a, const nlohmann::json& b);

// True when the two rows differ in no field nor in when any field last
// changed (their rows' own change times aside).
bool same_changes(const nlohmann::json& a, const nlohmann::json& b);

// The change time a row going out takes when it is earlier than the copy
// it was made from (the copy both sides last shared): just after it, since
// the edit came after that copy whatever this device's clock said then (a
// clock behind the others', or set back).  Empty when it needs none.
std::string redated(const nlohmann::json& row, const nlohmann::json& base);

// Tags: whether `copy` is the tag made again after the deletion at
// `deleted_at` of `other`, the copy of it a device holds.  A tag made again
// (the deleted row brought back under its name) takes the time of its
// making as its creation time, which stays through later renames: a copy
// made later than the deletion, and not as `other` was made, is a making
// the deleting device had not seen.  A device that took the copy holds its
// creation time, so its deletion of it is never undone this way, whatever
// the clocks say.  Copies made once share their creation time on every
// device, and one that keeps the column's default (a tag made, not made
// again) is never taken for a making again.
bool made_again_after(const nlohmann::json& copy, const nlohmann::json& other, const std::string& deleted_at);

}  // namespace cloud_sync::merge
