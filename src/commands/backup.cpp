// The settings page's backup card:
//   "save_backup_file"     writes text the page made through the save dialog;
//   "export_backup"        asks where through the save dialog and writes the
//                          user's backup there, read under the lock;
//   "choose_backup_file"   asks which file through the open dialog: its
//                          path, or null when the user cancelled;
//   "open_backup_file"     reads the backup file at a path the user chose
//                          (its size checked first, its reading and parsing
//                          sent as progress events) and holds it, answering
//                          what it would import;
//   "open_backup_import"   the same for a backup file's text;
//   "run_backup_import"    restores its records in batches with the lock
//                          released between them, sending
//                          "tandrel:backup-import-progress" events;
//   "close_backup_import"  drops a held file the user declined;
//   "backup_import_notice" says whether the last import was cut short
//                          before this start, and whether to announce it
//                          (the first time after that import only).
#include "backup/export.hpp"
#include "backup/import.hpp"
#include "commands/dispatch.hpp"

namespace commands::backup {

namespace {

using ::backup::Imports;
using dispatch::OJson;
using dispatch::Outcome;

OJson counts_json(const ::backup::ImportCounts& c) {
    return OJson{{"contacts", c.contacts},
                 {"tags", c.tags},
                 {"events", c.events},
                 {"interactions", c.interactions},
                 {"actions", c.actions},
                 {"reminders", c.reminders},
                 {"settings", c.settings},
                 {"projects", c.projects},
                 {"project_members", c.project_members},
                 {"event_participants", c.event_participants},
                 {"notes", c.notes},
                 {"dismissed_reminders", c.dismissed_reminders},
                 {"deleted_tags", c.deleted_tags}};
}

OJson opened_json(const Imports::Opened& o) {
    if (o.bad_file) return OJson{{"bad_file", true}};
    return OJson{{"import_id", o.import_id},
                 {"exported_at", o.exported_at ? OJson(*o.exported_at) : OJson(nullptr)},
                 {"counts", counts_json(o.counts)},
                 {"skipped", o.counts.skipped}};
}

OJson outcome_json(const ::backup::Outcome& o) {
    OJson refused = OJson::array();
    for (const auto& r : o.refused) refused.push_back({{"list", r.list}, {"index", r.index}, {"reason", r.reason}});
    OJson skipped_by_list = OJson::object();
    for (const auto& [list, n] : o.skipped_by_list) skipped_by_list[list] = n;
    return OJson{
        {"total", o.total},   {"failed", o.failed},       {"skipped", o.skipped}, {"skipped_by_list", skipped_by_list},
        {"linked", o.linked}, {"unchanged", o.unchanged}, {"updated", o.updated}, {"failures", refused}};
}

OJson notice_json(const std::optional<Imports::Notice>& n) {
    if (!n) return nullptr;
    return OJson{{"done", n->cut_short.done},
                 {"total", n->cut_short.total},
                 {"imported_at", n->cut_short.imported_at},
                 {"announce", n->announce}};
}

template <class T, class Shape>
Outcome shaped(Result<T> r, Shape shape) {
    if (!r) return Outcome::failure(r.error().to_text());
    return Outcome::success(shape(*r));
}

Imports& imports(platform::App& app) { return app.families.get<Imports>(); }

using dispatch::call;
using dispatch::task;

const dispatch::Registrar kRows{
    task(
        "save_backup_file",
        [](platform::App& app, const std::string& default_name, const std::string& content) {
            return ::backup::save_backup_file(app.dialogs.get(), default_name, content);
        },
        "default_name", "content"),
    task("export_backup", ::backup::export_through_dialog, "user_id"),
    task("choose_backup_file",
         [](platform::App& app) -> Result<std::optional<std::string>> {
             if (!app.dialogs) return Error::message(platform::kDialogChannelClosed);
             return app.dialogs->open_file({{"JSON", {"json"}}});
         }),
    task(
        "open_backup_file",
        [](platform::App& app, const std::string& user_id, const std::string& path) {
            return shaped(imports(app).open_file(app, user_id, path), opened_json);
        },
        "user_id", "path"),
    task(
        "open_backup_import",
        [](platform::App& app, const std::string& user_id, const std::string& content) {
            return shaped(imports(app).open(user_id, content), opened_json);
        },
        "user_id", "content"),
    task(
        "run_backup_import",
        [](platform::App& app, const std::string& import_id) {
            return shaped(imports(app).run(app, import_id), outcome_json);
        },
        "import_id"),
    call(
        "backup_import_notice",
        [](platform::App& app, const std::string& user_id) {
            return shaped(imports(app).notice(app, user_id), notice_json);
        },
        "user_id"),
    call(
        "close_backup_import",
        [](platform::App& app, const std::string& import_id) -> Result<void> {
            imports(app).close(import_id);
            return success();
        },
        "import_id"),
};

}  // namespace

}  // namespace commands::backup
