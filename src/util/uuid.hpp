// Random identifiers: version-4 UUIDs in their 36-character lower-case
// hyphenated form.  Any thread.
#pragma once

#include <string>

namespace uuid {
std::string v4();
}
