// The backup file of the settings page: one JSON object holding a user's
// contacts (with their tags), tags, events, interactions, actions,
// reminders and settings.
//
// Export writes it piece by piece in the lists' own orders, so a large set
// is never held whole.  Import reads a file once and creates every record
// through its domain operation (refused as its command would refuse it), a
// few thousand records per transaction, each record whole or not at all.
// A restored record keeps what the file says of it: its id (unless a row
// has that id already), its times, an action's completion and archiving,
// an event's archiving and lead, a reminder's state, its links to the
// file's other records; so exporting, importing into an empty folder and
// exporting again gives the same file.  Only links to what a backup does
// not hold (projects that are not here, avatar files) are left out.
// The import is recorded in the setting "backup_last_import" with its
// progress inside the same transactions, so an import cut short (a kill, a
// crash) leaves a trace: the next import of the file warns of it, and
// last_import_cut_short() tells the next start.
//
// Threading: the export and each import step run on a connection whose
// Database lock the caller holds; save_backup_file and the import's
// reading take no lock and may block (the dialog), so never on the GUI
// thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
#include "storage/input_records.hpp"
#include "storage/models.hpp"
#include "util/platform.hpp"
#include "util/result.hpp"

namespace business::backup {

// The setting that remembers the last import: {"exportedAt", "importedAt",
// "done", "total"} (done below total: the import was cut short).
inline constexpr const char* kLastImportKey = "backup_last_import";

// The path written; nullopt when the user cancelled the dialog;
// "dialog cancelled: channel closed" without a dialog provider, the
// dialog's failure text, or "写入失败: {reason}".
Result<std::optional<std::string>> save_backup_file(platform::FileDialogs* dialogs, const std::string& default_name,
                                                    const std::string& content);

// ---- Export -------------------------------------------------------------

// "tandrel-export-{the first ten characters of exported_at}.json"
std::string export_file_name(const std::string& exported_at);

// Where the export's text goes, piece by piece.
using Sink = std::function<Result<void>(std::string_view)>;

// Writes the backup of user_id's records with exported_at as its time: two
// spaces of indentation, the records in the backend's JSON forms, in the
// orders of their lists (contacts by last change, tags by name, events by
// start, interactions newest first, actions by due time, reminders by
// trigger time; archived events and actions included, dismissed reminders
// and the backend's keep-in-touch rows not).  Reads inside one
// transaction, so the counts and the lists agree.
Result<void> write_export(db::Connection& conn, const std::string& user_id, const std::string& exported_at,
                          const Sink& sink);

// The export through the save dialog: asks where (default name from the
// time of the export) and writes the file privately and atomically, the
// database read under the lock, the file synced after it is released.  The
// path written, or nullopt when the user cancelled; failures as
// save_backup_file's.
Result<std::optional<std::string>> export_through_dialog(platform::App& app, const std::string& user_id);

// ---- Import -------------------------------------------------------------

// How many records of each list a file brings.  reminders leaves out the
// `skipped` keep-in-touch ones ("kit-…"), which the backend plans itself;
// settings is 0 when the file has none.
struct ImportCounts {
    size_t contacts = 0, tags = 0, events = 0, interactions = 0, actions = 0, reminders = 0, settings = 0;
    size_t skipped = 0;
    size_t total() const { return contacts + tags + events + interactions + actions + reminders + settings; }
};

// The progress of the phase under way: its name ("标签", "联系人", "日程",
// "互动", "待办", "提醒", "设置"), the records done and its total.
using Progress = std::function<void(const std::string& name, size_t done, size_t total)>;

// How the import reads each record it makes from the JSON the page used to
// send: the commands' own input decoding, so that a record is refused
// exactly as its command would refuse it.  Each gives a failure text or none.
struct InputReaders {
    template <class In>
    using Reader = std::function<std::optional<std::string>(const nlohmann::json&, In&)>;
    Reader<models::CreateTagInput> tag;
    Reader<models::CreateContactInput> contact;
    Reader<models::CreateEventInput> event;
    Reader<models::CreateInteractionInput> interaction;
    Reader<models::CreateActionInput> action;
    Reader<models::CreateReminderInput> reminder;
};

// An import that stopped before its end (a kill, a crash, the machine
// going down), from the import's record: how far it came.  `told` once the
// start after it has said so.
struct CutShort {
    size_t done = 0, total = 0;
    std::string imported_at;
    bool told = false;
};
Result<std::optional<CutShort>> last_import_cut_short(db::Connection& conn, const std::string& user_id);
// Marks the record of a cut-short import as told.
Result<void> mark_cut_short_told(db::Connection& conn, const std::string& user_id);

class Import {
public:
    // Reads a backup file's text.  A failure for text that is not JSON; an
    // Import with bad_file() when the six lists are not all arrays.
    static Result<std::unique_ptr<Import>> read(std::string_view text, const std::string& user_id,
                                                InputReaders readers);
    ~Import();

    bool bad_file() const;
    const ImportCounts& counts() const;
    // The file's "exportedAt" when it is a text.
    const std::optional<std::string>& exported_at() const;

    // Creates the next records, at most `budget` of them, in one
    // transaction on the caller's connection, together with the import's
    // record and progress.  A record that fails is left out whole and
    // counted.  True once every record is done.
    Result<bool> apply(db::Connection& conn, size_t budget, const Progress& progress);
    // Records that failed so far.
    size_t failed() const;
    // Contacts of the file not made because a live contact has their
    // e-mail already (the same backup imported again): their records went
    // to that contact.
    size_t linked() const;
    // The reminders made since the last call (restored ones and events'
    // lead-time ones), for their notification wakes.
    std::vector<models::Reminder> take_new_reminders();

private:
    Import();
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace business::backup
