// UTF-8 text from bytes of unknown quality.  Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace utf8 {

// The bytes with every invalid sequence replaced by U+FFFD: one
// replacement for each maximal part of a sequence that could have begun a
// character (E4 B8 followed by "x" gives one), one for each other stray
// byte.  Valid text comes back unchanged.
std::string lossy(std::string_view bytes);

}  // namespace utf8
