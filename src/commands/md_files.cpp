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
using dispatch::call;
using namespace ::md_editor;

// Written over the file as the editor had it: both of its facts, or no check.
Result<WriteResult> write_as_seen(const std::string& path, const std::string& content,
                                  const std::optional<std::string>& encoding, std::optional<int64_t> seen_size,
                                  std::optional<int64_t> seen_mtime) {
    std::optional<SeenFile> seen;
    if (seen_size && seen_mtime && *seen_size >= 0) seen = SeenFile{static_cast<uint64_t>(*seen_size), *seen_mtime};
    return write_md_file(path, content, encoding, seen);
}

const dispatch::Registrar kRows{
    call("read_md_file", read_md_file, "path"),
    call("write_md_file", write_as_seen, "path", "content", "encoding", "expected_size_bytes",
         "expected_mtime_unix_ms"),
    call("md_get_file_info", md_get_file_info, "path"),
    dispatch::task("open_md_dialog", open_md_dialog),
    dispatch::task("save_md_dialog", save_md_dialog, "default_name"),
    call("md_get_recent_files", md_get_recent_files),
    call("md_add_recent_file", md_add_recent_file, "path"),
    call("md_clear_recent_files", md_clear_recent_files),
    call("md_check_import_status", md_check_import_status, "user_id", "path"),
    call("md_import_to_library", md_import_to_library, "input"),
    call("md_export_note_as_md", md_export_note_as_md, "user_id", "note_id", "path"),
};
}  // namespace

}  // namespace commands::md_files
