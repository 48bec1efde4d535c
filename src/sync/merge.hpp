// Settling a pulled copy of a record (a contact, project, note, event,
// action, interaction, reminder, setting or media row) with this device's
// own copy, by the change each copy carries, never by which arrived last:
//
// - no copy here, or none changed here since the one both sides last
//   shared (sync/sent.hpp keeps it per row): the pulled copy is written;
// - a pulled copy older by its change time than the one both sides last
//   shared is not applied, and this device's copy goes out again (a
//   deleted copy is never older: a deletion stands);
// - changed here and no shared copy known (a first pass after signing
//   in, a restored row): the later copy holds whole;
// - changed on both sides: a three-way merge per field against the shared
//   copy.  A field changed on one side only takes that side's value; a
//   field both changed to different values takes the later change's (by
//   the copies' change times; at the same time, the greater value, so
//   every device settles alike).  A note's body is text both may have
//   added to: it is merged by lines (util/text_merge.hpp), the earlier
//   copy's lines first where both changed one place, so neither side's
//   text is lost; the user is told to look (a conflict of the pass).
//   An edit that touched only links, tags,
//   participants or archiving leaves the other fields as shared, so it
//   never carries them over another device's newer ones.
//
// Pure decisions over rows read by the caller; the pull writes (sync/pull.cpp).
// Runs on the pull's connection inside its transaction.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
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
// last shared coming back while this device renamed it since: ours stands.
Result<Plan> plan(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id);

// The three-way merge of this device's row and the pulled one (both as
// the push reads rows) against the shared copy; its change time is the
// later of the two.  With `kind` "note" and `text` set, a body changed on
// both sides is merged by lines, and `*kept_both` (when given) tells
// whether some place of it holds both sides' lines.
nlohmann::json fields(const nlohmann::json& local, const nlohmann::json& base, const nlohmann::json& pulled,
                      std::string_view kind = {}, bool* kept_both = nullptr);

// The words a pass records when a note's body merged holds both sides'
// lines at some place (`title` the merged note's).
std::string kept_both_reason(std::string_view title);

// True when the two rows differ in no field but their change time.
bool same_content(const nlohmann::json& a, const nlohmann::json& b);

// The change time a row going out takes when it is earlier than the copy
// it was made from (the copy both sides last shared): just after it, since
// the edit came after that copy whatever this device's clock said then (a
// clock behind the others', or set back).  Empty when it needs none.
std::string redated(const nlohmann::json& row, const nlohmann::json& base);

}  // namespace cloud_sync::merge
