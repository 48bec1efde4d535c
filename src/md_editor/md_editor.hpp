// The Markdown file editor's backend: text files anywhere on the user's disk
// read and written in UTF-8 (with or without a byte-order mark), GBK and
// GB18030 (UTF-16 files with a mark are read and saved back as UTF-8); the
// recent-files list; the native open and save dialogs; and the copy of
// files into the note library and of notes back out to files.
//
// Owns: the encoding labels and their conversions, the atomic save, the
// "recent_files" entry of SyncState, and the imported_from / imported_at
// bookkeeping of Note rows (import and export use SQL of their own, not the
// note operations: they make no links and see archived notes).
//
// Threading: every function may be called from any thread.  The file
// functions keep no state and take no lock.  The recent-files, import and
// status functions take the Database lock themselves for their database
// work only; files are read before the lock is taken and written after it
// is released.  The dialog functions block the calling worker (never the
// GUI thread) until the user answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/result.hpp"

namespace db {
class Connection;
class Database;
}  // namespace db
namespace platform {
struct App;
struct DialogFilter;
}  // namespace platform
namespace models {
struct ImportInput;
}

namespace md_editor {

// ---- records -----------------------------------------------------------

// The outcome of a read.  encoding is one of the labels "utf-8",
// "utf-8-bom", "gbk", "gb18030", "unknown"; the page hands it back
// unchanged when it saves.
struct ReadResult {
    std::string content;  // decoded, without a byte-order mark
    std::string encoding;
    uint64_t size_bytes = 0;  // as stored, a mark included
    int64_t mtime_unix_ms = 0;
    bool bom_detected = false;  // the file began with EF BB BF
    bool had_replacement_chars = false;
};

struct WriteResult {
    int64_t mtime_unix_ms = 0;  // read after the write; 0 when unreadable
    uint64_t size_bytes = 0;    // bytes written, a mark included
    // Characters a "gbk" save wrote as "&#…;" references (the page says so
    // once after the save); the JSON form carries it only when not zero.
    uint64_t outside_gbk = 0;
};

struct RecentFile {
    std::string path;
    int64_t last_opened_at = 0;  // ms since the Unix epoch
};

// The note as the import answers it (no deleted_at; keys alphabetical).
struct ImportedNote {
    std::string id;
    std::string user_id;
    std::string title;
    std::string body;
    std::optional<std::string> archived_at;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> imported_from;
    std::optional<std::string> imported_at;
};

struct ImportResult {
    std::string action;  // "created", "updated", "fast-skip" or "imported-as-new"
    std::string note_id;
    ImportedNote note;
};

struct ImportStatus {
    bool already_imported = false;
    std::optional<std::string> note_id;
    std::optional<std::string> note_title;
    std::optional<std::string> imported_at;
    int64_t file_mtime_unix_ms = 0;
    bool file_exists = false;
    bool reimport_needed = false;
};

// The live note a path was imported into.
struct ImportedFrom {
    std::string id;
    std::string title;
    std::optional<std::string> imported_at;
};

void to_json(nlohmann::ordered_json& j, const ReadResult& r);
void to_json(nlohmann::ordered_json& j, const WriteResult& r);
void to_json(nlohmann::ordered_json& j, const RecentFile& r);
void to_json(nlohmann::ordered_json& j, const ImportedNote& r);
void to_json(nlohmann::ordered_json& j, const ImportResult& r);
void to_json(nlohmann::ordered_json& j, const ImportStatus& r);

// ---- encodings (md_editor_text.cpp) --------------------------------------

struct Decoded {
    std::string text;      // UTF-8
    std::string encoding;  // what decoded it: "UTF-8", "GBK", "UTF-16LE" or "UTF-16BE"
    bool had_replacement = false;
};

// Decodes bytes by a label: "gbk" and "gb18030" decode with the GB18030
// decoder (which reads GBK and GB18030's four-byte sequences alike), every
// other hint as UTF-8.  A byte-order mark at the start (EF BB BF, FF FE,
// FE FF) overrides the hint and is dropped.  Each malformed sequence
// becomes one U+FFFD.
Decoded decode_lossy(std::string_view bytes, std::string_view hint);
// UTF-16 without a byte-order mark, decoded, where the bytes say so: NUL
// bytes only as the high half of ASCII characters, in one byte order, and
// the rest common text.  None for anything else.
std::optional<Decoded> decode_utf16_without_mark(std::string_view bytes);
// The label of bytes that are not valid UTF-8: "gbk" for GBK text,
// "gb18030" when GB18030 four-byte sequences occur, "utf-8" for other
// Unicode forms (UTF-16 with a mark), "unknown" for anything else.  Uses
// the charset detector on the whole input, corrected where it guesses a
// single-byte encoding for short Chinese text.
std::string detect_label(std::string_view bytes);
// The bytes a save with this label writes: "utf-8-bom" prefixes EF BB BF,
// "gbk" and "gb18030" encode, anything else is the UTF-8 text itself.  A
// character GBK cannot hold is written under "gbk" as a decimal character
// reference ("&#128512;"), counted in `references` when given; GB18030
// holds every character.
std::string encode_for_label(std::string_view text, std::string_view label, size_t* references = nullptr);

// ---- text files (md_editor_file.cpp) ------------------------------------

// The largest file the editor opens: what it can show without holding up
// the window (as large as a conversion's text may be).
inline constexpr uint64_t kMaxEditorFileBytes = 5ull * 1024 * 1024;
// "文件不存在: {path}", "打开失败: {error}", "读取失败: {error}"; a file
// larger than kMaxEditorFileBytes is refused before it is read with
// "文件过大（超过 5 MB），无法在编辑器中打开".
Result<ReadResult> read_md_file(const std::string& path);
// The same read with another bound: a larger file fails with too_large,
// nothing read.
Result<ReadResult> read_md_file_up_to(const std::string& path, uint64_t max_bytes, const std::string& too_large);
// Saves atomically: a symbolic link is followed to the file it names; the
// bytes go to a temporary file in the same folder (with the existing file's
// mode and owner), are flushed, and replace the target by rename; on any
// failure the target is untouched.  Existing targets that are not regular
// files are refused.  "创建目录失败: {error}", "创建文件失败: {error}",
// "写入失败: {error}".
//
// `seen` is the file as the editor last read or saved it: when given and the
// file on disk no longer has that size and modification time (or is gone),
// nothing is written and the save fails with kChangedOnDisk, so the page
// can ask before overwriting a change made outside.
struct SeenFile {
    uint64_t size_bytes = 0;
    int64_t mtime_unix_ms = 0;
};
inline constexpr const char* kChangedOnDisk = "文件已在外部修改";
Result<WriteResult> write_md_file(const std::string& path, const std::string& content,
                                  const std::optional<std::string>& encoding,
                                  const std::optional<SeenFile>& seen = std::nullopt);
// Size and time without reading: content "", encoding "unknown".
Result<ReadResult> md_get_file_info(const std::string& path);
// Modification time in ms since the Unix epoch (symbolic links followed);
// 0 on any failure or for times before 1970.
int64_t file_mtime_unix_ms(const std::string& path);
// Sets the modification time of an existing file, keeping its access time.
Result<void> filetime_touch(const std::string& path, int64_t seconds, uint32_t nanoseconds);

// ---- recent files and dialogs (md_editor_recent.cpp) --------------------

inline constexpr std::size_t kMaxRecentFiles = 10;

// The stored list; any failure or damage reads as empty.
std::vector<RecentFile> load_recent(db::Connection& conn);
Result<std::vector<RecentFile>> md_get_recent_files(db::Database& database);
// Moves (or puts) the path at the front with the current time.
Result<std::vector<RecentFile>> md_add_recent_file(db::Database& database, const std::string& path);
Result<void> md_clear_recent_files(db::Database& database);

std::vector<platform::DialogFilter> open_dialog_filters();
std::vector<platform::DialogFilter> save_dialog_filters();
// The save dialog's title.
inline constexpr const char* kSaveDialogTitle = "保存为 .md";
// The chosen path, none when cancelled; "dialog cancelled: {reason}" when
// the dialog ended without an answer.
Result<std::optional<std::string>> open_md_dialog(platform::App& app);
Result<std::optional<std::string>> save_md_dialog(platform::App& app, const std::optional<std::string>& default_name);

// ---- note library (md_editor_library.cpp) -------------------------------

// Bodies larger than this are not imported.
inline constexpr uint64_t kMaxImportBodyBytes = 1048576;
// Files larger than this are refused before they are read.
inline constexpr uint64_t kMaxImportFileBytes = 64ull * 1024 * 1024;

// The title a file gives its note: the file name without its last
// extension (".md" stays whole), bytes that are not UTF-8 as U+FFFD;
// "未命名笔记" when the path has no file name.
std::string title_from_path(std::string_view path);

Result<std::optional<ImportedFrom>> find_note_by_imported_from(db::Connection& conn, const std::string& user_id,
                                                               const std::string& path);
Result<ImportedNote> fetch_note_json(db::Connection& conn, const std::string& user_id, const std::string& note_id);
Result<ImportStatus> md_check_import_status(db::Database& database, const std::string& user_id,
                                            const std::string& path);
Result<ImportResult> md_import_to_library(db::Database& database, const models::ImportInput& input);
// Writes the note's body to the path (atomically, as write_md_file does)
// and, when the path is the note's own source file, gives it the note's
// import time so that a later import sees it unchanged.
Result<WriteResult> md_export_note_as_md(db::Database& database, const std::string& user_id, const std::string& note_id,
                                         const std::string& path);

}  // namespace md_editor
