// Links [row "links" of the table in sync/apply.hpp]: the time a link (a
// tag on a contact, a project member, an event
// participant, a note link) takes when it is put on again after its
// removal.  The sync settles a removal against a putting on by their times,
// a removal counting from no earlier than the putting on it saw: a link put
// on again takes the time just after its removal when the clock reads no
// later (the removal was stamped by a device whose clock runs ahead, or in
// the same millisecond), so it is the later change on every device.
//
// Pure; the SQL fragment is read inside the caller's statement.
#pragma once

#include <string>

namespace business::link_times {

// An SQL expression over the removed link's row: `now` (a parameter or
// expression giving the operation's time) or, when the row's removal reads
// as late or later, its removal plus one millisecond.  `added` names the
// column of the time it was put on; both names come from the callers'
// constant statements.
inline std::string put_on_again(const std::string& added, const std::string& now) {
    const std::string removed = "max(julianday(deleted_at), COALESCE(julianday(" + added + "), julianday(deleted_at)))";
    return "(CASE WHEN " + removed + " >= julianday(" + now +
           ") THEN strftime('%Y-%m-%dT%H:%M:%fZ', CASE WHEN julianday(" + added + ") > julianday(deleted_at) THEN " +
           added + " ELSE deleted_at END, '+0.001 seconds') ELSE " + now + " END)";
}

// An SQL expression for the time a value set again takes (a member's or
// participant's role): `now`, or, when the time it was last set (`at`, a
// column of the row) reads as late or later, that time plus one
// millisecond, so a value set after this device took another's counts as
// the later whatever the clocks say.  Names come from the callers'
// constant statements.
inline std::string set_again(const std::string& at, const std::string& now) {
    return "(CASE WHEN julianday(" + at + ") >= julianday(" + now + ") THEN strftime('%Y-%m-%dT%H:%M:%fZ', " + at +
           ", '+0.001 seconds') ELSE " + now + " END)";
}

}  // namespace business::link_times
