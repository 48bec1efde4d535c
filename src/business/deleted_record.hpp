// The refusal of an edit to a record that was deleted while its page was
// open: on this device, or on another one whose deletion a sync pass
// brought.  Every update of a record asks here first, inside its own
// transaction, so nothing is written into a deleted row and the page is
// told in words why its save did not hold.  Rows a sync pass applies are
// not edits and keep the pass's own rules.
//
// The caller holds the Database lock.
#pragma once

#include <string>

#include "storage/db.hpp"

namespace business::deleted_record {

// The records a page edits by an update of its own.
enum class Kind { contact, event, action, project, interaction, reminder, tag };

// "该联系人已被删除，修改未保存" and the like, for the record's kind.
Error refusal(Kind kind);

// Succeeds when the record is there and not deleted; the refusal when it is
// deleted; not found when there is no such row at all.
Result<void> check_live(db::Connection& conn, Kind kind, const std::string& id);

}  // namespace business::deleted_record
