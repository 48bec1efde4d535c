// The data folder: where the database, the start-up log, the installation
// files and the media files live.
//
// data_dir() is the folder the setup step recorded (set_app_data_dir), else
// data_folder(): the application-support folder joined with the program's
// identifier; it is created (0700) on every call.
//
// Threading: no lock of the program; any thread.  The recorded folder has a
// small lock of its own.
#pragma once

#include <filesystem>
#include <optional>

#include "util/result.hpp"

namespace db {

// The application-support folder joined with the program's identifier
// ("com.tandrel.desktop").  Creates nothing.
std::filesystem::path data_folder();

// Stores the data folder the shell chose, once; a second store is ignored.
void set_app_data_dir(const std::filesystem::path& dir);
std::optional<std::filesystem::path> recorded_app_data_dir();

// The data folder, created when missing; or "create {path}: {error}".
Result<std::filesystem::path> data_dir();

}  // namespace db
