// The import's own parts: the session that one opened file becomes, the
// reading of a record's members, and the table of the kinds a file holds,
// each with the one function that restores a record of it.
//
// A restored record keeps the file's id: a record whose id is here already
// is the same record, left as it is when the file's version is no newer,
// taken from the file when it is, and brought back when it was deleted
// here.  The ids of a batch are looked up in one query per kind.
//
// Threading: a session belongs to one import at a time; its functions run
// on the connection whose Database lock the caller holds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/import.hpp"
#include "storage/db.hpp"
#include "storage/inputs.hpp"
#include "storage/models.hpp"
#include "util/time.hpp"

namespace backup::detail {

using Json = nlohmann::json;

// ---- reading a record's members ------------------------------------------

std::optional<std::string> text_of(const Json& v);
const Json& member(const Json& row, const char* key);
bool has(const Json& row, const char* key);
// The file's id of a record when it can be kept: a short text of letters,
// digits, "-" and "_".
std::optional<std::string> file_id(const Json& row);
// A stored time of the file when it reads as one and is of a sane length.
std::optional<std::string> file_time(const Json& row, const char* key);
// Whether the instant of `a` lies after that of `b` (both stored times).
bool later(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The reason for a refused record as the page shows it: the input reader's,
// the database's and the system's texts said in Chinese; a text in the
// page's words already as it stands.
std::string reason_in_words(const std::string& text);

// ---- the session -----------------------------------------------------------

// What became of one record.
enum class Fate { made, unchanged, updated, linked };

// A row here with the id of a record of the file.
struct Here {
    std::string user_id;
    std::optional<std::string> changed_at;  // its change time, when the kind has one
    bool deleted = false;
    // What decides whether a row without a change time equals the file's
    // (a tag's name, colour and creation time).
    std::string name, color, created_at;
};

struct Session;

struct Kind {
    const char* list = nullptr;   // the file's member, also the key of the outcome's counts
    const char* phase = nullptr;  // the progress name
    // Looks the ids of a batch up: one bound value, the ids as a JSON array
    // (none: the kind's records have no ids of their own).
    const char* lookup = nullptr;
    // Whether a record takes several writes, and so a savepoint of its own.
    bool several_writes = false;
    // Whether a file must hold the list (the six of the page's own file).
    bool required = false;
    Result<Fate> (*restore)(Session& s, db::Connection& conn, const Json& row) = nullptr;
};

// The kinds in the order they are restored: each after those it links to.
const std::vector<Kind>& kinds();
// The kind whose list is `list`; nullptr for none.
const Kind* kind_of(std::string_view list);

struct Session {
    std::string user_id;
    bool bad_file = false;
    std::optional<std::string> exported_at;
    ImportCounts counts;
    // Per kind (in the order of kinds()), the records to restore and each
    // record's place in the file.
    std::vector<std::vector<Json>> lists;
    std::vector<std::vector<size_t>> places;
    std::vector<std::pair<std::string, Json>> settings;
    std::unordered_set<std::string> deep_settings;  // keys refused for their depth

    // Where the import stands.
    bool started = false;
    std::string started_at;
    size_t phase = 0;  // kinds() then the settings
    size_t pos = 0;
    size_t done = 0;
    size_t failed = 0;
    size_t linked = 0, unchanged = 0, updated = 0;
    std::vector<Refused> failures;  // the first few, with their reasons
    timeutil::TimePoint now{};
    std::string now_text;

    // The rows here with the ids of the batch under way.
    std::unordered_map<std::string, Here> here;

    // What earlier records became.
    std::unordered_map<std::string, std::string> tag_by_name;  // name -> id here (existing and made)
    std::unordered_map<std::string, std::string> tag_by_id;    // file's id -> id here
    std::unordered_set<std::string> failed_tags;
    std::unordered_set<std::string> projects_here;  // this user's live projects before the import
    std::unordered_map<std::string, std::string> by_nickname;
    std::unordered_map<std::string, std::string> contact_by_id, event_by_id, action_by_id, project_by_id, note_by_id,
        interaction_by_id;
    std::unordered_set<std::string> events_written;  // events this import made or changed
    // Records this import brought back from deletion: their links come back with them.
    std::unordered_set<std::string> revived;
    // The records refused so far, by "{list}\n{file's id}", and the nicknames
    // of refused contacts: what the records naming them are refused with.
    std::unordered_map<std::string, std::string> refused_ids, refused_nicknames;
    // Interactions made before the action they belong to: (interaction, file's action id).
    std::vector<std::pair<std::string, std::string>> pending_action_links;
    std::vector<models::Reminder> new_reminders;
    // Contacts whose interactions this batch wrote, and contacts it made or
    // changed: their last-interaction time and keep-in-touch reminder are
    // brought up to date once, at the batch's end.
    std::unordered_set<std::string> touched_by_interactions, planned;

    // The id a record takes: the file's own when it is free here or is the
    // same record (`here` says which); a new one when another user's row
    // holds it or the file gives none.
    std::string id_for(const Json& row) const;
    // The row here with the record's id, when it is this user's.
    const Here* here_of(const Json& row) const;
    // The contact a record belongs to: the file's contact its contact_id
    // names, else the last contact of the file its nickname names.
    std::optional<std::string> contact_of(const Json& row) const;
    Json contact_json(const Json& row) const;
    static Json mapped(const std::unordered_map<std::string, std::string>& ids, const Json& row, const char* key);
};

// Fails with the inputs' words when a text breaks the bound of its member.
inline Result<void> bounded(const char* record, const std::string& key, const std::string& text) {
    if (auto too_long = models::check_text_bound(record, key, text)) return Error::message(*too_long);
    return success();
}
// Decodes the command input a record becomes, as its command would, so
// that a record is refused exactly as its command would refuse it.
template <class In>
Result<In> read_input(const Json& json) {
    In in;
    if (auto f = models::read_record(json, in)) return Error::message(*f);
    return in;
}

// A fixed statement run once per record: prepared once per connection.
Result<int64_t> run_kept(db::Connection& conn, std::string_view sql, std::initializer_list<db::Value> values);

// A time member put into a command input as its command stores it: an RFC
// 3339 time as it stands, with its offset (so the restored row holds the
// file's text), another readable time as UTC text, anything else as it
// stands; a member the record lacks stays out (or null with `null_when_absent`).
void put_time(Json& input, const char* key, const Json& row, const char* from, bool null_when_absent);
// A member put into a command input as it stands, null when the record lacks it.
void put_raw(Json& input, const char* key, const Json& row, const char* from);
// A number member as the page's script sent it: a whole number as an integer.
void put_number(Json& input, const char* key, const Json& row, const char* from);

// The id prefix of an event's lead-time reminder.
inline constexpr std::string_view kLeadPrefix = "auto-rem-";

// Whether a list holds reminders: the live ones, or those the user dismissed.
inline bool is_reminder_list(std::string_view list) { return list == "reminders" || list == "dismissed_reminders"; }

// Whether a reminder of the file is restored: neither the backend's own
// keep-in-touch one nor an event's lead-time one whose event the file lacks.
bool restorable_reminder(const Json& r, const std::unordered_set<std::string>& event_ids);

}  // namespace backup::detail
