// Copies of Markdown files in the note library: import (create, update,
// skip or add another note by the caller's mode), the import status of a
// path, and export of a note back to a file.
//
// A note remembers its file in imported_from and the time of its last
// import in imported_at.  An import without a mode skips a file whose
// modification time is not later than imported_at; the export gives the
// note's own source file that time, so exporting and importing again is a
// fast skip.  Deleted notes are never found by path: importing a path whose
// note was deleted makes a new note.
#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "md_editor/internal.hpp"
#include "md_editor/md_editor.hpp"
#include "storage/db.hpp"
#include "storage/inputs.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace md_editor {

namespace {

// The path is compared as plain text, so 'a/b.md' and './a/b.md' name different notes; deleted
// notes are excluded, and LIMIT 1 takes a single row even if several live notes share the path.
constexpr const char* kFindByPathSql =
    "SELECT id, title, imported_at FROM Note WHERE user_id = ?1 AND imported_from = ?2 AND deleted_at IS NULL "
    "LIMIT 1";
// Unlike the path lookup, this has no deleted_at filter: any note with this id that belongs to the
// user is returned.
constexpr const char* kFetchSql =
    "SELECT id, user_id, title, body, archived_at, created_at, updated_at, imported_from, imported_at "
    "FROM Note WHERE id = ?1 AND user_id = ?2";
// ?6 fills imported_at, created_at and updated_at, so a new note starts with all three times
// equal.
constexpr const char* kInsertSql =
    "INSERT INTO Note (id, user_id, title, body, imported_from, imported_at, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?6)";
// ?2 sets both imported_at and updated_at; title and imported_from are not touched, so a re-import
// never renames the note.
constexpr const char* kUpdateSql =
    "UPDATE Note SET body = ?1, imported_at = ?2, updated_at = ?2 WHERE id = ?3 AND user_id = ?4";
constexpr const char* kExportBodySql = "SELECT body FROM Note WHERE id = ?1 AND user_id = ?2";
// Read as a separate query after the body; when it finds no row, both values stay empty and the
// export still writes the file, only without setting its time.
constexpr const char* kExportSourceSql = "SELECT imported_at, imported_from FROM Note WHERE id = ?1 AND user_id = ?2";

// n is the byte count shown to the user; when a file grows past the bound during the read, the
// exact size is unknown, so the caller passes kMaxImportFileBytes + 1.
std::string too_large_text(uint64_t n) { return "文件超过 1 MB，无法导入库（" + std::to_string(n) + " bytes）"; }

// imported_at in ms since the epoch; 0 when empty or not RFC 3339.
int64_t imported_at_ms(const std::optional<std::string>& text) {
    // Returning 0 makes a file with any modification time after the epoch count as newer than its
    // import.
    if (!text || text->empty()) return 0;
    auto t = timeutil::parse_rfc3339(*text);
    return t ? t->time_since_epoch().count() : 0;
}

// stat follows symbolic links, so a link to a regular file counts; a path with a NUL is refused
// before the system sees it.
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return !detail::has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether two paths name the same existing file.
bool same_file(const std::string& a, const std::string& b) {
    // Equal strings count as the same file even when nothing exists there; otherwise both must
    // exist and match on device and inode, so hard links and symbolic links to one file also
    // match.
    if (a == b) return true;
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Runs inside the caller's transaction; the note gets a fresh v4 UUID, input.path as imported_from
// and now as all three times.
Result<std::string> insert_note(db::Connection& conn, const models::ImportInput& input, const std::string& title,
                                const std::string& body, const std::string& now) {
    std::string id = uuid::v4();
    TRY(conn.execute(kInsertSql, {id, input.user_id, title, body, input.path, now}));
    return id;
}

}  // namespace

// Example: 'notes/draft.v2.md/' splits into 'notes' and 'draft.v2.md', and the last dot leaves
// 'draft.v2'; '.bashrc' keeps its whole name because a leading dot is not taken as an extension;
// '' and '/a/..' give the default title.
std::string title_from_path(std::string_view path) {
    // The last normal component, as a path library reads it: trailing
    // slashes and "." components are skipped; ".." or no component at all
    // means no file name.
    std::vector<std::string_view> parts;
    size_t i = 0;
    // The bound includes path.size(), so the text after the last slash is taken as a part; a
    // trailing slash yields an empty part, which is dropped.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        if (!part.empty() && part != ".") parts.push_back(part);
        i = j + 1;
    }
    if (parts.empty() || parts.back() == "..") return "未命名笔记";
    std::string_view name = parts.back();
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return utf8::lossy(name);
    return utf8::lossy(name.substr(0, dot));
}

// No live note with that path is an empty optional, not an error; imported_at may be null in the
// row and is passed on as none.
Result<std::optional<ImportedFrom>> find_note_by_imported_from(db::Connection& conn, const std::string& user_id,
                                                               const std::string& path) {
    auto st = conn.prepare(kFindByPathSql);
    TRY(st);
    TRY(st->bind_all({user_id, path}));
    auto row = st->step();
    TRY(row);
    if (!*row) return std::optional<ImportedFrom>();
    auto id = st->text("id");
    TRY(id);
    auto title = st->text("title");
    TRY(title);
    auto at = st->opt_text("imported_at");
    TRY(at);
    return std::optional<ImportedFrom>(ImportedFrom{*id, *title, *at});
}

// Fails with not_found when the id does not belong to the user; each column read can fail, and the
// first failure ends the read.
Result<ImportedNote> fetch_note_json(db::Connection& conn, const std::string& user_id, const std::string& note_id) {
    auto st = conn.prepare(kFetchSql);
    TRY(st);
    TRY(st->bind_all({note_id, user_id}));
    auto row = st->step();
    TRY(row);
    if (!*row) return Error::not_found();
    ImportedNote n;
    auto text = [&](const char* col, std::string& out) -> Result<void> {
        auto v = st->text(col);
        TRY(v);
        out = std::move(*v);
        return success();
    };
    auto opt = [&](const char* col, std::optional<std::string>& out) -> Result<void> {
        auto v = st->opt_text(col);
        TRY(v);
        out = std::move(*v);
        return success();
    };
    TRY(text("id", n.id));
    TRY(text("user_id", n.user_id));
    TRY(text("title", n.title));
    TRY(text("body", n.body));
    TRY(opt("archived_at", n.archived_at));
    TRY(text("created_at", n.created_at));
    TRY(text("updated_at", n.updated_at));
    TRY(opt("imported_from", n.imported_from));
    TRY(opt("imported_at", n.imported_at));
    return n;
}

// File facts are read before the lock is taken; a missing file gives file_exists false and mtime
// 0, and a note with that path is still reported.
Result<ImportStatus> md_check_import_status(db::Database& database, const std::string& user_id,
                                            const std::string& path) {
    ImportStatus s;
    s.file_exists = is_regular_file(path);
    s.file_mtime_unix_ms = file_mtime_unix_ms(path);
    auto locked = database.lock();
    auto found = find_note_by_imported_from(locked.conn(), user_id, path);
    TRY(found);
    if (!*found) return s;
    const ImportedFrom& note = **found;
    s.already_imported = true;
    s.note_id = note.id;
    s.note_title = note.title;
    if (note.imported_at && !note.imported_at->empty()) s.imported_at = note.imported_at;
    // Example: a file mtime of 5000 ms against an imported_at of 4000 ms needs a re-import; equal
    // times do not.
    s.reimport_needed = s.file_exists && s.file_mtime_unix_ms > imported_at_ms(note.imported_at);
    return s;
}

// With no mode, an existing note is skipped when the file is not newer than its import and updated
// otherwise; 'skip' always skips, 'update' and 'create' replace the body, and 'as-new' adds a
// second note with the same imported_from.
Result<ImportResult> md_import_to_library(db::Database& database, const models::ImportInput& input) {
    // The file is read before the database is locked.
    std::string body;
    // A body given by the caller is used instead of reading the file, but the path still supplies
    // the title, the mtime and imported_from.
    if (input.body) {
        body = *input.body;
    } else {
        struct stat st {};
        // Checking the size up front puts the file's exact size into the message; a file that
        // grows past the limit during the read is caught by read_md_file_up_to instead.
        if (::stat(input.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) > kMaxImportFileBytes)
            return Error::message(too_large_text(static_cast<uint64_t>(st.st_size)));
        auto read = read_md_file_up_to(input.path, kMaxImportFileBytes, too_large_text(kMaxImportFileBytes + 1));
        TRY(read);
        body = std::move(read->content);
    }
    const std::string title = input.title ? *input.title : title_from_path(input.path);
    // The decoded text gets its own limit: decoding from another encoding can change the byte
    // count, and a body given by the caller has not been checked at all.
    if (body.size() > kMaxImportBodyBytes) return Error::message(too_large_text(body.size()));
    // Taken before locking; a missing file gives 0, which with no mode skips any existing note
    // whose import time is at or after the epoch.
    const int64_t file_ms = file_mtime_unix_ms(input.path);

    auto locked = database.lock();
    db::Connection& conn = locked.conn();
    auto found = find_note_by_imported_from(conn, input.user_id, input.path);
    TRY(found);
    // One timestamp text serves every time column this import writes.
    const std::string now = timeutil::now_text();

    // The write and the read-back form one unit: a note that cannot be
    // answered is not left behind.
    auto tx = db::Transaction::begin(conn);
    TRY(tx);
    ImportResult result;
    if (!*found) {
        auto id = insert_note(conn, input, title, body, now);
        TRY(id);
        result.action = "created";
        result.note_id = std::move(*id);
    } else {
        const ImportedFrom& existing = **found;
        const std::string mode = input.mode.value_or("create");
        if ((!input.mode && file_ms <= imported_at_ms(existing.imported_at)) || mode == "skip") {
            result.action = "fast-skip";
            result.note_id = existing.id;
        } else if (mode == "update" || mode == "create") {
            TRY(conn.execute(kUpdateSql, {body, now, existing.id, input.user_id}));
            result.action = "updated";
            result.note_id = existing.id;
        } else if (mode == "as-new") {
            auto id = insert_note(conn, input, title, body, now);
            TRY(id);
            result.action = "imported-as-new";
            result.note_id = std::move(*id);
        } else {
            // Only reached when a note already has this path; with no match, even an unknown mode
            // creates a note.
            return Error::message("unknown import mode: " + mode);
        }
    }
    // The note is read back before commit, so if this fails the function returns before the insert
    // or update is committed.
    auto note = fetch_note_json(conn, input.user_id, result.note_id);
    TRY(note);
    TRY(tx->commit());
    result.note = std::move(*note);
    return result;
}

// The body and source are read under the lock, which is released at the closing brace before the
// file is written, so the disk write never holds the database.
Result<WriteResult> md_export_note_as_md(db::Database& database, const std::string& user_id, const std::string& note_id,
                                         const std::string& path) {
    std::string body;
    std::optional<std::string> imported_at, imported_from;
    {
        auto locked = database.lock();
        db::Connection& conn = locked.conn();
        // Every failure of the body query, a missing note included, is reported as 'note not
        // found: ' followed by the error text; failures of the source query below pass through
        // unchanged.
        auto fail_not_found = [](const Error& e) { return Error::message("note not found: " + e.to_text()); };
        auto st = conn.prepare(kExportBodySql);
        if (!st) return fail_not_found(st.error());
        if (auto b = st->bind_all({note_id, user_id}); !b) return fail_not_found(b.error());
        auto row = st->step();
        if (!row) return fail_not_found(row.error());
        if (!*row) return fail_not_found(Error::not_found());
        auto text = st->text("body");
        if (!text) return fail_not_found(text.error());
        body = std::move(*text);

        auto src = conn.prepare(kExportSourceSql);
        TRY(src);
        TRY(src->bind_all({note_id, user_id}));
        auto srow = src->step();
        TRY(srow);
        if (*srow) {
            auto at = src->opt_text("imported_at");
            TRY(at);
            auto from = src->opt_text("imported_from");
            TRY(from);
            // An empty imported_at counts as none, so the file keeps the time of this write.
            if (*at && !(*at)->empty()) imported_at = std::move(*at);
            imported_from = std::move(*from);
        }
    }

    if (auto failure = detail::save_atomically(path, body))
        return Error::message(detail::save_failure_text(*failure, detail::CreateFileText::as_write));
    // Only the note's own source file takes the import time: any other
    // target keeps the time of this write, so it never looks older than it is.
    if (imported_at && imported_from && same_file(path, *imported_from)) {
        // A time before the epoch is not applied, and the nanoseconds are set to 0; the result of
        // the touch is discarded, so a failed touch still leaves a successful export.
        if (auto t = timeutil::parse_rfc3339(*imported_at)) {
            const int64_t seconds = timeutil::unix_seconds(*t);
            if (t->time_since_epoch().count() >= 0) (void)filetime_touch(path, seconds, 0);
        }
    }
    WriteResult w;
    // Read after the touch, so it reports the time the file ends up with.
    w.mtime_unix_ms = file_mtime_unix_ms(path);
    // The body is written exactly as stored, with no re-encoding, so its byte count is the file
    // size.
    w.size_bytes = body.size();
    return w;
}

// ---- JSON forms ----

void to_json(nlohmann::ordered_json& j, const ImportedNote& r) {
    // A missing optional becomes JSON null, so every key is always present.
    auto opt = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    // Keys are written in alphabetical order, and ordered_json keeps that insertion order in the
    // output.
    j = nlohmann::ordered_json::object();
    j["archived_at"] = opt(r.archived_at);
    j["body"] = r.body;
    j["created_at"] = r.created_at;
    j["id"] = r.id;
    j["imported_at"] = opt(r.imported_at);
    j["imported_from"] = opt(r.imported_from);
    j["title"] = r.title;
    j["updated_at"] = r.updated_at;
    j["user_id"] = r.user_id;
}

void to_json(nlohmann::ordered_json& j, const ImportResult& r) {
    j = nlohmann::ordered_json::object();
    j["action"] = r.action;
    j["note_id"] = r.note_id;
    // The nested note uses the ImportedNote form above.
    j["note"] = r.note;
}

void to_json(nlohmann::ordered_json& j, const ImportStatus& r) {
    auto opt = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    // Keys keep this insertion order; absent id, title and import time are written as null, not
    // left out.
    j = nlohmann::ordered_json::object();
    j["already_imported"] = r.already_imported;
    j["note_id"] = opt(r.note_id);
    j["note_title"] = opt(r.note_title);
    j["imported_at"] = opt(r.imported_at);
    j["file_mtime_unix_ms"] = r.file_mtime_unix_ms;
    j["file_exists"] = r.file_exists;
    j["reimport_needed"] = r.reimport_needed;
}

}  // namespace md_editor
