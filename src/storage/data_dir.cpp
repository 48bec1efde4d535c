#include "storage/data_dir.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "storage/db.hpp"
#include "util/app_identity.hpp"

namespace db {

namespace {
std::mutex dir_mu;
std::optional<std::filesystem::path> app_data_dir_value;
}  // namespace

std::filesystem::path data_folder() {
    auto base = app_support_dir();
    if (base.empty()) base = ".";
    return base / std::string(app_config::kIdentifier);
}

void set_app_data_dir(const std::filesystem::path& dir) {
    std::lock_guard lk(dir_mu);
    if (!app_data_dir_value) app_data_dir_value = dir;
}

std::optional<std::filesystem::path> recorded_app_data_dir() {
    std::lock_guard lk(dir_mu);
    return app_data_dir_value;
}

Result<std::filesystem::path> data_dir() {
    std::filesystem::path dir = recorded_app_data_dir().value_or(data_folder());
    if (create_private_dir(dir)) return dir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string why = ec ? ec.message() : std::generic_category().message(EEXIST);
    return Error::message("create " + dir.string() + ": " + why);
}

}  // namespace db
