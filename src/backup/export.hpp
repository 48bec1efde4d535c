// The backup file of the settings page: one JSON object holding a user's
// contacts (with their tags), tags, events, interactions, actions,
// reminders and settings, and (in lists of their own, so that a file
// without them still reads, every list it has taken the same way) projects
// with their members, the events' participants, notes with their links
// and the reminders the user dismissed (so that a dismissed one never
// rings again after a restore), and the starter tags the user deleted (so
// that a new folder ends with the tags the file had).  Only the pictures
// (avatar files) stay out: they are files, and a backup never names a file
// the program writes.  Its format lives in this folder: the writer here
// (export.cpp), the reader in import.hpp with one function per kind of
// record in a kind table (kinds.cpp) and the import session that one
// opened file becomes (import.cpp).
//
// Export writes it piece by piece in the lists' own orders, so a large set
// is never held whole.
//
// Threading: write_export runs on a connection whose Database lock the
// caller holds; save_backup_file and export_through_dialog take the lock
// themselves where they need it and may block (the dialog), so never on
// the GUI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "storage/db.hpp"
#include "util/platform.hpp"
#include "util/result.hpp"

namespace backup {

// The text of a failed write of the backup file: the database's words for
// a full disk (db::kDiskFullText, as every full disk is said), else
// "写入失败: {reason}".
std::string write_failure_text(const Error& error);

// The path written; nullopt when the user cancelled the dialog;
// "dialog cancelled: channel closed" without a dialog provider, the
// dialog's failure text, or write_failure_text's.
Result<std::optional<std::string>> save_backup_file(platform::FileDialogs* dialogs, const std::string& default_name,
                                                    const std::string& content);

// "tandrel-export-{the first ten characters of exported_at}.json"
std::string export_file_name(const std::string& exported_at);

// Where the export's text goes, piece by piece.
using Sink = std::function<Result<void>(std::string_view)>;

// Writes the backup of user_id's records with exported_at as its time: two
// spaces of indentation, the records in the backend's JSON forms, in the
// orders of their lists (contacts by last change, tags by name, events by
// start, interactions newest first, actions by due time, reminders by
// trigger time; archived events and actions included, the backend's
// keep-in-touch rows not; dismissed reminders in a list of their own).  Reads inside one
// transaction, so the counts and the lists agree.
Result<void> write_export(db::Connection& conn, const std::string& user_id, const std::string& exported_at,
                          const Sink& sink);

// The export through the save dialog: asks where (default name from the
// time of the export) and writes the file privately and atomically, the
// database read under the lock, the file synced after it is released.  The
// path written, or nullopt when the user cancelled; failures as
// save_backup_file's.
Result<std::optional<std::string>> export_through_dialog(platform::App& app, const std::string& user_id);

}  // namespace backup
