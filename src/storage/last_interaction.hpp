// A contact's last-interaction time: the latest occurred_at of its live
// interactions, or its creation time when it has none.  It drives the
// contact list's default order, keep-in-touch planning and the Today page,
// so every writer that adds, moves, re-links or deletes an interaction
// (and the pull that brings either side) derives it again from the rows
// instead of stepping it by hand.  The start-up repair derives every
// contact's once for files written before this rule, from interactions
// only: a contact without any keeps the date its file held (an older
// version's last-contact date is the user's, not ours to replace).
//
// The contact's updated_at is not touched: the time follows from rows that
// are synchronised themselves, and each side derives it the same way.
//
// Threading: the caller holds the Database lock; nothing here locks or
// opens a transaction.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/db.hpp"
#include "util/result.hpp"

namespace last_interaction {

// Derives one contact's time again; true when the stored value changed.
// An id without a contact row changes nothing.
Result<bool> refresh(db::Connection& conn, std::string_view contact_id);

// Derives every contact's time again (soft-deleted ones included); the
// number of rows whose value changed.
Result<int64_t> refresh_all(db::Connection& conn);

// The one-time repair: every contact with live interactions takes the
// latest of them; one without keeps its stored time (its creation time
// when it has none).  The number of rows whose value changed.
Result<int64_t> derive_from_interactions(db::Connection& conn);

}  // namespace last_interaction
