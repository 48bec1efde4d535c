// The backup file of the settings page: the page builds the text, the shell
// asks where to put it (a native save dialog) and writes it privately and
// atomically, so a cancelled or failed export never leaves a partial file.
#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "util/files.hpp"
#include "util/platform.hpp"

namespace commands::backup {

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

constexpr const char* kDialogTitle = "导出备份";

const dispatch::Registrar rows{
    {"save_backup_file", Runs::task,
     [](platform::App& app, Args& a) -> Outcome {
         std::string default_name, content;
         if (!a.text("default_name", default_name) || !a.text("content", content)) return a.failure();
         if (!app.dialogs) return Outcome::failure("dialog cancelled: channel closed");
         auto chosen = app.dialogs->save_file({{"JSON", {"json"}}}, default_name, kDialogTitle);
         if (!chosen.ok()) return Outcome::failure(chosen.error().to_text());
         if (!chosen.value()) return Outcome::success(nullptr);
         const std::string path = *chosen.value();
         auto written = files::write_private_atomic(path, content);
         if (!written.ok()) return Outcome::failure("写入失败: " + written.error().to_text());
         return Outcome::success(path);
     }},
};

}  // namespace

}  // namespace commands::backup
