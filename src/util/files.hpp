// Whole-file writes for files that hold personal data or secrets: a
// temporary file in the same folder (mode 0600, never through a symlink),
// fsync, rename over the target.  A failure leaves the target as it was and
// removes the temporary file.  Any thread; callers serialise writers of one
// path themselves if they need to.
//
// Paths made from stored or received values go through safe_join: empty,
// absolute, NUL, "\", "." and ".." components are refused, and the result
// must lie inside the base folder also after symlinks are resolved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace files {

// The file system's error text on failure.
Result<void> write_private_atomic(const std::filesystem::path& path, const std::string& bytes);

// base joined with a relative key of safe components ("a/b/c"), or nullopt
// when a component is refused or the result leads out of base.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view key);
// True when the text can stand as one path component.
bool is_safe_component(std::string_view part);

}  // namespace files
