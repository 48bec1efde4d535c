// Commands of the Markdown files the editor opens: reading and writing
// them, recent files, the two file dialogs (tasks on the worker pool), and
// note import and export.
// Each row reads its arguments and calls the md_editor entry point, which
// takes the Database lock itself where it needs one.
#include "md_editor/md_editor.hpp"

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::md_files {

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

// A chosen path, or null when the user cancelled.
Outcome reply_path(Result<std::optional<std::string>> r) {
    if (!r.ok()) return Outcome::failure(r.error().to_text());
    if (!r.value()) return Outcome::success(nullptr);
    return Outcome::success(*r.value());
}

const dispatch::Registrar kRows{
    {"read_md_file", Runs::call,
     [](platform::App&, Args& a) -> Outcome {
         std::string path;
         if (!a.text("path", path)) return a.failure();
         return dispatch::reply(::md_editor::read_md_file(path));
     }},
    {"write_md_file", Runs::call,
     [](platform::App&, Args& a) -> Outcome {
         std::string path, content;
         std::optional<std::string> encoding;
         std::optional<int64_t> seen_size, seen_mtime;
         if (!a.text("path", path) || !a.text("content", content) || !a.opt_text("encoding", encoding) ||
             !a.opt_int("expected_size_bytes", seen_size) || !a.opt_int("expected_mtime_unix_ms", seen_mtime))
             return a.failure();
         // Both facts of the file as the editor had it, or no check.
         std::optional<::md_editor::SeenFile> seen;
         if (seen_size && seen_mtime && *seen_size >= 0)
             seen = ::md_editor::SeenFile{static_cast<uint64_t>(*seen_size), *seen_mtime};
         return dispatch::reply(::md_editor::write_md_file(path, content, encoding, seen));
     }},
    {"md_get_file_info", Runs::call,
     [](platform::App&, Args& a) -> Outcome {
         std::string path;
         if (!a.text("path", path)) return a.failure();
         return dispatch::reply(::md_editor::md_get_file_info(path));
     }},
    {"open_md_dialog", Runs::task,
     [](platform::App& app, Args&) -> Outcome { return reply_path(::md_editor::open_md_dialog(app)); }},
    {"save_md_dialog", Runs::task,
     [](platform::App& app, Args& a) -> Outcome {
         std::optional<std::string> default_name;
         if (!a.opt_text("default_name", default_name)) return a.failure();
         return reply_path(::md_editor::save_md_dialog(app, default_name));
     }},
    {"md_get_recent_files", Runs::call,
     [](platform::App& app, Args&) -> Outcome { return dispatch::reply(::md_editor::md_get_recent_files(app.db())); }},
    {"md_add_recent_file", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string path;
         if (!a.text("path", path)) return a.failure();
         return dispatch::reply(::md_editor::md_add_recent_file(app.db(), path));
     }},
    {"md_clear_recent_files", Runs::call,
     [](platform::App& app, Args&) -> Outcome {
         return dispatch::reply(::md_editor::md_clear_recent_files(app.db()));
     }},
    {"md_check_import_status", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, path;
         if (!a.text("user_id", user_id) || !a.text("path", path)) return a.failure();
         return dispatch::reply(::md_editor::md_check_import_status(app.db(), user_id, path));
     }},
    {"md_import_to_library", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::ImportInput input;
         if (!a.input("input", input)) return a.failure();
         return dispatch::reply(::md_editor::md_import_to_library(app.db(), input));
     }},
    {"md_export_note_as_md", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, note_id, path;
         if (!a.text("user_id", user_id) || !a.text("note_id", note_id) || !a.text("path", path)) return a.failure();
         return dispatch::reply(::md_editor::md_export_note_as_md(app.db(), user_id, note_id, path));
     }},
};
}  // namespace

}  // namespace commands::md_files
