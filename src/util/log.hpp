// The program's log lines on standard error: "[{area}] {message}\n", one
// message one line.  Control characters anywhere in the message are
// escaped (logtext::one_line), so a value from outside (a server answer, a
// file name, an error text quoting either) can neither break the line nor
// forge another one.
//
// Areas name the part of the program, not a function: "startup", "sync",
// "notification", "archive", "avatar", "contact", "interaction", "shell",
// "tandrel" (the program as a whole).
//
// Rule: no secret value ever passes through here — no password, access or
// refresh token, service or device key, and no data URL or file content.
// Log that such a value was missing or refused, never the value.
//
// A message longer than kMessageBytes is cut there (at a character
// boundary) and ends in "…({size} bytes)": a value from outside never makes
// a line of megabytes.
//
// Any thread: each line is written with one call and flushed.
#pragma once

#include <cstddef>
#include <string_view>

namespace applog {

inline constexpr std::size_t kMessageBytes = 4096;

void line(std::string_view area, std::string_view message);

}  // namespace applog
