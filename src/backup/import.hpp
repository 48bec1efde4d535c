// The reading of a backup file (export.hpp says what it holds): import
// reads a file once and restores it a few thousand records per
// transaction, each record whole or not at all, each decoded first as its
// command decodes its input (storage/inputs.hpp), so that a record is
// refused exactly as its command would refuse it.  A restored record is
// the file's record: its id, its times, an action's completion and
// archiving, an event's archiving and lead, a reminder's state, its links
// to the file's other records; so exporting, importing into an empty
// folder and exporting again gives the same file.  A record whose id is
// here already is the same record: it stays as it is unless the file's
// version changed later or it was deleted here; a member, participant or
// setting changed or taken off here after the file was made stays as it is
// here; and importing a file into the folder it came from (or again, after
// an import cut short) makes nothing twice.
// The import is recorded in the setting "backup_last_import" with its
// progress inside the same transactions, so an import cut short (a kill, a
// crash) leaves a trace: the next import of the file warns of it, and
// last_import_cut_short() tells the next start.
//
// Threading: each import step runs on a connection whose Database lock the
// caller holds; Imports and the import's reading take the lock themselves
// where they need it, so never on the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/db.hpp"
#include "storage/models.hpp"
#include "util/platform.hpp"
#include "util/result.hpp"

namespace backup {

// The largest backup file an import reads; a larger one is refused, in
// these words, before anything of it is read.  No export of a data folder
// comes near it: an export holds the user's records as JSON and nothing
// else (no search index, no sync bookkeeping, no pictures), so it stays
// well under the data file it comes from.  Four years of a busy user's data
// export 61 MB, one year 15 MB; the benchmarks' people set (20,000
// contacts, 200,000 interactions, 20,000 events and reminders, a 264 MB
// data file) exports 146 MB.  1 GiB is seven times that set and some
// seventy years of busy use.  It stops there because the import holds the
// parsed file whole: the people set's file peaks at 780 MB (about five
// times its size), so about 5.5 GB at the bound.
inline constexpr uint64_t kMaxBackupBytes = uint64_t{1} << 30;
inline constexpr const char* kTooLargeText = "文件过大（超过 1 GB），无法作为备份导入。";

// The setting that remembers the last import: {"exportedAt", "importedAt",
// "done", "total"} (done below total: the import was cut short).
inline constexpr const char* kLastImportKey = "backup_last_import";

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
    static Result<std::unique_ptr<Import>> read(std::string_view text, const std::string& user_id);
    ~Import();

    bool bad_file() const;
    const ImportCounts& counts() const;
    // The file's "exportedAt" when it reads as a time (of a time's length:
    // it goes into the synced record of the import).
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
    Result<Opened> open(const std::string& user_id, std::string_view content);
    // The same for the file at `path` (the user's choice in the open
    // dialog): its size checked before it is read (kTooLargeText past
    // kMaxBackupBytes), read in pieces with its progress sent as
    // "tandrel:backup-import-progress" events in megabytes ("读取文件",
    // then "解析文件" while it is parsed).
    Result<Opened> open_file(platform::App& app, const std::string& user_id, const std::string& path);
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

}  // namespace backup
