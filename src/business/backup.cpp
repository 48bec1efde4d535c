#include "business/backup.hpp"

#include "util/files.hpp"

namespace business::backup {

namespace {
constexpr const char* kDialogTitle = "导出备份";
}  // namespace

Result<std::optional<std::string>> save_backup_file(platform::FileDialogs* dialogs, const std::string& default_name,
                                                    const std::string& content) {
    if (!dialogs) return Error::message(platform::kDialogChannelClosed);
    auto chosen = dialogs->save_file({{"JSON", {"json"}}}, default_name, kDialogTitle);
    if (!chosen.ok()) return chosen.error();
    if (!chosen.value()) return std::optional<std::string>();
    const std::string path = *chosen.value();
    auto written = files::write_private_atomic(path, content);
    if (!written.ok()) return Error::message("写入失败: " + written.error().to_text());
    return std::optional<std::string>(path);
}

}  // namespace business::backup
