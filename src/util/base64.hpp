// Standard Base64 (RFC 4648 alphabet, "=" padding required and canonical,
// no white space), with the decoder's failure descriptions:
//   "Invalid symbol {byte}, offset {offset}."
//   "Invalid last symbol {byte}, offset {offset}."
//   "Invalid input length: {length}"
//   "Invalid padding"
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace base64 {

std::string encode(std::string_view bytes);
// The failure's text is the description alone (callers add their prefix).
Result<std::string> decode(std::string_view text);

}  // namespace base64
