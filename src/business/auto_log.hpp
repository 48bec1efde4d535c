// Start-up interaction bookkeeping: meeting someone at an event counts as
// an interaction.  For every live, unarchived event that ended within the
// look-back window and has participants, each live participant gets one
// interaction of source 'event' (source_ref and event_id the event,
// occurred_at its end, summary its title) unless it already has an
// interaction of that event; its last-interaction time is derived again
// from its interactions and its keep-in-touch reminder re-planned.
// updated_at of the contact is left alone.
//
// Threading: runs in the setup step under the Database lock held by the
// caller; takes no lock, starts no thread.  The whole job is one
// transaction with a savepoint per event and per contact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "util/result.hpp"

namespace business::auto_log {

// The look-back window of the start-up run: seven days.
inline constexpr int64_t kAutoLogWindowSeconds = 604800;

struct EndedEvent {
    std::string id;
    std::string user_id;
    std::string title;
    std::string end_at;
};

// Live, unarchived events of every user whose end lies within the window before
// now, with at least one participant, by end_at.
Result<std::vector<EndedEvent>> fetch_recently_ended_events(db::Connection& conn, int64_t window_seconds);
// Logs the meeting for the participants of one event; gives the number of
// contacts whose last-interaction time moved.
Result<size_t> touch_contacts_for_event(db::Connection& conn, const EndedEvent& event);
// The whole job: the number of contact rows moved.  At the first failure the
// events handled before it keep their changes and the failure is returned.
Result<size_t> run(db::Connection& conn, int64_t window_seconds);

}  // namespace business::auto_log
