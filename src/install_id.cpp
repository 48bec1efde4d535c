/*
 * Holds a process-wide data folder that only the first set_app_data_dir call fixes;
 * recorded_app_data_dir returns none until then, and one mutex guards both calls.
 */
#include "install_id.hpp"

#include <mutex>

namespace install_id {

namespace {
std::mutex dir_mu;
std::optional<std::filesystem::path> app_data_dir_value;
}  // namespace

void set_app_data_dir(const std::filesystem::path& dir) {
    std::lock_guard lk(dir_mu);
    if (!app_data_dir_value) app_data_dir_value = dir;
}

std::optional<std::filesystem::path> recorded_app_data_dir() {
    std::lock_guard lk(dir_mu);
    return app_data_dir_value;
}

}  // namespace install_id
