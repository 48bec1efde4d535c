// The backup file of the settings page: one JSON object holding a user's
// contacts (with their tags), tags, events, interactions, actions,
// reminders and settings, and (in lists of their own, so that a file
// without them still reads, every list it has taken the same way) projects
// with their members, the events' participants, notes with their links
// and the reminders the user dismissed (so that a dismissed one never
// rings again after a restore), and the starter tags the user deleted (so
// that a new folder ends with the tags the file had).  Its format lives here: the writer (export.cpp), the reader with
// one function per kind of record in a kind table (kinds.cpp) and the
// import session that one opened file becomes (import.cpp).
//
// Export writes it piece by piece in the lists' own orders, so a large set
// is never held whole.  Import reads a file once and restores it a few
// thousand records per transaction, each record whole or not at all, each
// decoded first as its command decodes its input, so that a record is
// refused exactly as its command would refuse it.  A restored record is
// the file's record: its id, its times, an action's completion and
// archiving, an event's archiving and lead, a reminder's state, its links
// to the file's other records; so exporting, importing into an empty
// folder and exporting again gives the same file.  A record whose id is
// here already is the same record: it stays as it is unless the file's
// version changed later or it was deleted here; a member, participant or
// setting changed or taken off here after the file was made stays as it is
// here; and importing a file into the folder it came from (or again, after
// an import cut short) makes nothing twice.  Only the pictures (avatar files) stay out: they are
// files, and a backup never names a file the program writes.
// The import is recorded in the setting "backup_last_import" with its
// progress inside the same transactions, so an import cut short (a kill, a
// crash) leaves a trace: the next import of the file warns of it, and
// last_import_cut_short() tells the next start.
//
// Threading: the export and each import step run on a connection whose
// Database lock the caller holds; save_backup_file, export_through_dialog,
// Imports and the import's reading take the lock themselves where they need
// it and may block (the dialog), so never on the GUI thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// ---- Import -------------------------------------------------------------

// How many records of each list a file brings.  reminders leaves out the
// `skipped` ones (the backend's keep-in-touch reminders, "kit-…", which it
// plans itself; an event's lead-time reminder whose event the file lacks);
// settings is 0 when the file has none.
struct ImportCounts {
    size_t contacts = 0, tags = 0, events = 0, interactions = 0, actions = 0, reminders = 0, settings = 0;
    // The lists of newer files (0 in older ones).
    size_t projects = 0, project_members = 0, event_participants = 0, notes = 0, dismissed_reminders = 0,
           deleted_tags = 0;
    size_t skipped = 0;
    // The skipped records by the list they stand in.
    std::map<std::string, size_t> skipped_by_list;
    size_t total() const {
        return contacts + tags + events + interactions + actions + reminders + settings + projects + project_members +
               event_participants + notes + dismissed_reminders + deleted_tags;
    }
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
    Reader<models::CreateProjectInput> project;
    Reader<models::AddProjectContactInput> project_member;
    Reader<models::CreateNoteInput> note;
    // The bound the inputs put on a text member of a record ("Setting",
    // "value"), for the members no input above reads: the failure text
    // when the text breaks it.  Unset: no bound.
    std::function<std::optional<std::string>(const char* record, const std::string& key, const std::string& text)>
        text_bound;
    // Reads the words an older version wrote for a record of `kind`
    // ("project") as the program reads them today, in place.  Unset: as they stand.
    std::function<void(std::string_view kind, nlohmann::json& record)> older_words;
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

// A record the import refused: its list, its place in the list (from 0)
// and the reason, as its command would have said it.
struct Refused {
    std::string list;
    size_t index = 0;
    std::string reason;
};

// What an import did.  Every record of the counts is made, found here
// already (`unchanged`: the same or a newer version is here; `updated`: the
// file's was newer and replaced it), linked to a contact with its e-mail
// (`linked`), or refused (`failed`, the first kMaxRefusedTold of them in
// `refused` with their reasons).
struct Outcome {
    size_t total = 0, failed = 0, skipped = 0, linked = 0, unchanged = 0, updated = 0;
    std::map<std::string, size_t> skipped_by_list;
    std::vector<Refused> refused;
};
inline constexpr size_t kMaxRefusedTold = 20;

namespace detail {
struct Session;
}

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

    // Restores the next records, at most `budget` of them, in one
    // transaction on the caller's connection, together with the import's
    // record and progress; the search index, last-interaction times and
    // keep-in-touch reminders of what the batch wrote are brought up to date
    // at its end.  A record that fails is left out whole and counted.  True
    // once every record is done.
    Result<bool> apply(db::Connection& conn, size_t budget, const Progress& progress);
    Outcome outcome() const;
    // The reminders made since the last call (restored ones and events'
    // lead-time ones), for their notification wakes.
    std::vector<models::Reminder> take_new_reminders();

private:
    Import();
    std::unique_ptr<detail::Session> s_;
};

// The backup card's imports in one program: the one file the page has
// opened and not yet run or closed, and what this start found of an
// import cut short before it.  One per App.
class Imports {
public:
    // What the page asks before an import, or {"bad_file": true}.
    struct Opened {
        bool bad_file = false;
        std::string import_id;
        std::optional<std::string> exported_at;
        ImportCounts counts;
    };
    Result<Opened> open(const std::string& user_id, std::string_view content, InputReaders readers);
    // Runs the held file `import_id` in batches, the lock released between
    // them, sending its progress as "tandrel:backup-import-progress" events
    // and arming the notifications of the reminders it made.
    Result<Outcome> run(platform::App& app, const std::string& import_id);
    // Drops a held file the user declined.
    void close(const std::string& import_id);

    // The import cut short before this start, looked up once per opened
    // database and forgotten once an import starts; `announce` the first
    // time after that import only.
    struct Notice {
        CutShort cut_short;
        bool announce = false;
    };
    Result<std::optional<Notice>> notice(platform::App& app, const std::string& user_id);

private:
    std::shared_ptr<Import> take(const std::string& import_id);

    std::mutex mu_;
    std::string held_id_;
    std::shared_ptr<Import> held_;
    std::weak_ptr<db::Database> notice_for_;
    std::optional<CutShort> notice_;
    bool announce_ = false;
};

}  // namespace business::backup
