// How a pulled event's end settles with what this device did to it, as the
// pull writes it: a meeting another device moved ahead is not left in the
// archive by a sweep that saw its old time, and an event that ends archived
// or deleted keeps no lead-time reminder that could still ring, whichever
// device derived it ("auto-rem-{event id}", "~2", …).
//
// Runs on the pull's connection inside its transaction; holds no lock.
#pragma once

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
#include "util/time.hpp"

namespace cloud_sync::event_end {

// The merge of an event archived on one side since the copy both sides
// last shared, and moved on the other (`local` and `pulled` against
// `base`, `merged` as merge::fields made it): when the moved event, as
// merged, is not over by the archive sweep's measure at `now` (its later
// of start and end lies less than a day back, or ahead), the archive was
// made on its old times and is taken back in `merged`.
void undo_stale_archive(const nlohmann::json& local, const nlohmann::json& base, const nlohmann::json& pulled,
                        nlohmann::json& merged, timeutil::TimePoint now);

// After pulled events and reminders are written: each of `events` that is
// archived keeps no lead-time reminder that has not rung yet, one that is
// deleted none at all; they are marked deleted (and dismissed: taken by
// the event's end, not the user) at the time the event was archived or
// deleted, so every device that settles them writes the same row.  True
// when a reminder was taken away (it goes out with the next push).
Result<bool> settle_lead_reminders(db::Connection& conn, const std::set<std::string>& events);

}  // namespace cloud_sync::event_end
