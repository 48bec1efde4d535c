// Identifiers: random version-4 UUIDs, and name-based version-5 UUIDs for
// rows that every device must make under the same id; both in their
// 36-character lower-case hyphenated form.  Any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace uuid {

std::string v4();

// The version-5 (SHA-1) UUID of the parts in this program's own namespace:
// the same parts give the same id on every device, and no two lists of
// parts give the same name (each part is prefixed with its length).
std::string named(std::initializer_list<std::string_view> parts);

}  // namespace uuid
