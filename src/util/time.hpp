// Time helpers: the one "now" reading of an operation and the text forms
// the backend writes.  Pure, any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace timeutil {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::milliseconds>;

TimePoint now();
// "%Y-%m-%dT%H:%M:%S.mmmZ" in UTC, the form every backend-written time has.
std::string format_utc(TimePoint t);
inline std::string now_text() { return format_utc(now()); }
// Whole seconds since 1970 (0 before that).
int64_t unix_seconds(TimePoint t);
// Parses RFC 3339 ("2024-05-01T09:30:00Z", "...+08:00", with or without a
// fraction).  nullopt when the text is not of that form.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

}  // namespace timeutil
