// The refusal of an edit to a record that was deleted while its page was
// open: on this device, or on another one whose deletion a sync pass
// brought.  Every update of a record asks here first, inside its own
// transaction, so nothing is written into a deleted row and the page is
// told in words why its save did not hold.  Rows a sync pass applies are
// not edits and keep the pass's own rules.  Likewise nothing new is made
// under a deleted record: no interaction, action or reminder of it, no
// participant, member or note link to it.
//
// The caller holds the Database lock.
#pragma once

#include <optional>
#include <string>

#include "storage/db.hpp"
#include "util/field.hpp"

namespace business::deleted_record {

// The records a page edits by an update of its own.
enum class Kind { contact, event, action, project, interaction, reminder, tag };

// "该联系人已被删除，修改未保存" and the like, for the record's kind.
Error refusal(Kind kind);

// Succeeds when the record is there and not deleted; the refusal when it is
// deleted; not found when there is no such row at all.
Result<void> check_live(db::Connection& conn, Kind kind, const std::string& id);

// "该联系人已被删除，无法再添加内容" and the like: a new record or link
// names a parent that is deleted (a page still open on it, on this device
// or with the deletion brought by a sync pass).
Error parent_refusal(Kind kind);

// The parent a new record or link names: succeeds without one, or when it
// is live or not there at all (what a missing one means stays the
// caller's, as before); the parent refusal when it is deleted.
Result<void> check_parent(db::Connection& conn, Kind kind, const std::optional<std::string>& id);

// The parent an update of a record names (an action moved onto a contact,
// an interaction onto an event, …): the parent refusal when the named one
// is deleted and is not the one the record already has.  An edit that
// sends back the parent the record has, deleted since, still holds.  Only
// actions, events and interactions have parents an update can change.
Result<void> check_moved_parent(db::Connection& conn, Kind record, const std::string& record_id, Kind parent,
                                const fields::Field<std::string>& named);

}  // namespace business::deleted_record
