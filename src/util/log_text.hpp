// Values from outside (server answers, conflict reasons, error texts that
// quote them, file names) written into a log line: control characters are
// escaped, so one message stays one line and nothing can forge another.
// Any thread; no state.
#pragma once

#include <string>
#include <string_view>

namespace logtext {

// "\n" -> "\\n", "\r" -> "\\r", "\t" -> "\\t", any other byte below 0x20
// and 0x7f -> "\\xNN"; every other byte (UTF-8 included) as it is.
std::string one_line(std::string_view text);

}  // namespace logtext
