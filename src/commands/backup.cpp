// "save_backup_file": the settings page's backup export.
#include "business/backup.hpp"
#include "commands/dispatch.hpp"

namespace commands::backup {

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"save_backup_file", Runs::task,
     [](platform::App& app, Args& a) -> Outcome {
         std::string default_name, content;
         if (!a.text("default_name", default_name) || !a.text("content", content)) return a.failure();
         return dispatch::reply(business::backup::save_backup_file(app.dialogs.get(), default_name, content));
     }},
};

}  // namespace

}  // namespace commands::backup
