// The data folder and the paths in it: where the database, the start-up
// log, the installation files and the media files live.
//
// The data folder is the one the setup step recorded (set_app_data_dir),
// else the application-support folder joined with the program's
// identifier ("com.tandrel.desktop").  data_dir() is the one accessor of
// the folder and creates it (0700); get_db_path() names the database file
// in it and creates nothing.
//
// Threading: no lock of the program; any thread.  The recorded folder has a
// small lock of its own.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace db {

// The user's application-support folder: $XDG_DATA_HOME when absolute,
// else $HOME/.local/share; "." when neither is known.
std::filesystem::path app_support_dir();

// Stores the data folder the shell chose, once; a second store is ignored.
void set_app_data_dir(const std::filesystem::path& dir);

// The data folder, created when missing; or "create {path}: {error}".
Result<std::filesystem::path> data_dir();

// The path of "dev.db" in the data folder.  Creates nothing.
std::filesystem::path get_db_path();

// Creates `inside` (a relative path) under the existing folder `base`,
// every level with mode 0700 (older levels are tightened too).
bool create_private_dirs(const std::filesystem::path& base, const std::filesystem::path& inside);

}  // namespace db
