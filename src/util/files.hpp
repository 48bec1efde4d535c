// Whole-file writes for files that hold personal data or secrets: a
// temporary file in the same folder (mode 0600, never through a symlink),
// fsync, rename over the target.  A failure leaves the target as it was and
// removes the temporary file.  Any thread; callers serialise writers of one
// path themselves if they need to.
#pragma once

#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace files {

// The file system's error text on failure.
Result<void> write_private_atomic(const std::filesystem::path& path, const std::string& bytes);

}  // namespace files
