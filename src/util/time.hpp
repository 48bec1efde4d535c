// Time helpers: the one "now" reading of an operation and the text forms
// the backend writes.  Pure, any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace timeutil {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::milliseconds>;

TimePoint now();
// Tests only: now() on the calling thread reads `clock` from here on (an
// empty one: the system clock again), so one test can give each simulated
// device a clock of its own, ahead, behind or standing still.
void set_thread_clock_for_tests(std::function<TimePoint()> clock);
// "%Y-%m-%dT%H:%M:%S.mmmZ" in UTC, the form every backend-written time has.
std::string format_utc(TimePoint t);
inline std::string now_text() { return format_utc(now()); }
// Whole seconds since 1970 (0 before that).
int64_t unix_seconds(TimePoint t);
// Parses RFC 3339 ("2024-05-01T09:30:00Z", "...+08:00", with or without a
// fraction).  nullopt when the text is not of that form.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

// A parsed RFC 3339 time that remembers its offset from UTC.
struct OffsetTime {
    TimePoint instant;       // the instant, in UTC
    int offset_minutes = 0;  // the offset the text was written with
};
// Parses RFC 3339 keeping the offset.  On failure, *error (when given)
// receives the parser's message: "premature end of input", "input contains
// invalid characters", "input is out of range" or "trailing input".
std::optional<OffsetTime> parse_rfc3339_offset(std::string_view text, std::string* error = nullptr);
// "%Y-%m-%dT%H:%M:%S.mmm" in the given offset, then "Z" for a zero offset or
// "+HH:MM" / "-HH:MM".  Years outside 0000-9999 are not representable:
// callers check with add_checked first.
std::string format_rfc3339(TimePoint instant, int offset_minutes);
// instant + amount * unit_ms, or nullopt when the product overflows or the
// result (seen in the given offset) leaves the years 0000-9999.
std::optional<TimePoint> add_checked(TimePoint instant, int64_t amount, int64_t unit_ms, int offset_minutes = 0);
// Reads a stored time the way SQLite's date functions do: "YYYY-MM-DD",
// optionally followed by "T" or a blank and "HH:MM", ":SS" and a fraction,
// optionally followed by "Z" or "+HH:MM"/"-HH:MM" (no zone means UTC).
// nullopt when the text is none of these.
std::optional<TimePoint> parse_instant(std::string_view text);
// Orders two stored times by the instant they name; when either does not
// parse, by their text.  Negative, zero or positive.
int compare_instants(std::string_view a, std::string_view b);

}  // namespace timeutil
