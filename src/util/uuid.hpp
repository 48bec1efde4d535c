// Identifiers: random version-4 UUIDs, and name-based version-5 UUIDs for
// rows that every device must make under the same id; both in their
// 36-character lower-case hyphenated form.  Any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace uuid {

std::string v4();
// Tests only: v4() on the calling thread draws from a generator with this
// seed from here on (none: from the system's randomness again), so a
// generated test makes the same ids on every run.
void seed_thread_for_tests(std::optional<uint64_t> seed);

// The version-5 (SHA-1) UUID of the parts in this program's own namespace:
// the same parts give the same id on every device, and no two lists of
// parts give the same name (each part is prefixed with its length).
std::string named(std::initializer_list<std::string_view> parts);

}  // namespace uuid
