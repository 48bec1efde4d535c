// Installation identity and the recorded data folder.
//
// APP_DATA_DIR is the process-wide, set-once data folder recorded by the
// setup step from the shell; app_data_dir() falls back to the
// application-support folder joined with "com.tandrel.desktop".
#pragma once

#include <filesystem>
#include <optional>

namespace install_id {

// Stores the data folder once; a second store is ignored.
void set_app_data_dir(const std::filesystem::path& dir);
std::optional<std::filesystem::path> recorded_app_data_dir();

}  // namespace install_id
