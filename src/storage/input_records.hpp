// Command inputs: the records the page sends as a command's argument, as
// the operations receive them (storage/inputs.hpp reads them from JSON).
//
// Every input is a plain struct whose fields stand in a fixed order (the
// order of its array form and of the missing-field check).
//
// Field kinds:
//   std::string          required text ("missing field `x`" when left out),
//                        or a text with a default when the struct gives one;
//                        null always fails
//   std::optional<T>     left out and null alike mean "no value"
//   Field<T>             Update inputs only: left out keeps the stored value,
//                        null clears the column, a value replaces it
//
// Update inputs use Field for every column that may hold NULL.
// Columns that always hold a value (a contact's nickname, a title, a
// summary, a status...) are plain optionals there: null keeps the stored
// value as leaving the member out does.  Lists keep their own meaning
// (null keeps, [] empties), and a project's completed_at, which the stage
// derives when none is given, treats null as not given.
//
// Pure functions: no lock, no shared state, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/models.hpp"
#include "util/field.hpp"

namespace models {

using fields::Field;

// "last_interaction_at": the sort order of a contact list when none is given.
std::string default_contact_sort();
// "manual": the source of a new interaction when none is given.
std::string default_interaction_source();
// The page size of a project list when none is given (left out or null).
inline constexpr int64_t kDefaultProjectListLimit = 100;

// ---- people side -------------------------------------------------------

struct ListContactsParams {
    std::string user_id;
    OptText tag_id;
    OptText search;
    OptText importance;
    std::string sort_by = default_contact_sort();
    int64_t limit = 20;  // the list takes < 1 as 20 and > 200 as 200
    OptText cursor;      // "{updated_at},{id}" of the previous page's last contact
};

struct CreateContactInput {
    std::string user_id;
    std::string nickname;
    OptText name;
    OptText company;
    OptText title;
    OptText address;
    OptText email;
    OptText phone;
    OptText wechat;
    OptText importance;  // no value stores "low"
    std::optional<std::vector<std::string>> tag_ids;
    OptInt keep_in_touch_cadence_days;  // no value or < 1: no cadence
};

struct UpdateContactInput {
    std::string id;  // "" when left out: names no row
    OptText nickname;
    Field<std::string> name;
    Field<std::string> company;
    Field<std::string> title;
    Field<std::string> address;
    Field<std::string> email;
    Field<std::string> phone;
    Field<std::string> wechat;
    OptText importance;
    // A value replaces the whole tag set ([] removes every tag); none keeps it.
    std::optional<std::vector<std::string>> tag_ids;
    // null or a value below 1 clears the cadence.
    Field<int64_t> keep_in_touch_cadence_days;
};

struct CreateInteractionInput {
    std::string user_id;
    OptText contact_id;
    OptText action_id;
    OptText event_id;
    std::string occurred_at;
    OptText channel;
    std::string summary;
    std::string source = default_interaction_source();  // read, not stored
    OptText source_ref;                                 // read, not stored
};

struct UpdateInteractionInput {
    std::string id;
    Field<std::string> contact_id;
    Field<std::string> action_id;
    Field<std::string> event_id;
    OptText occurred_at;
    Field<std::string> channel;
    OptText summary;
    OptText source;      // read, never written
    OptText source_ref;  // read, never written
};

struct CreateEventInput {
    std::string user_id;
    std::string title;
    std::string event_type;  // key "type"
    std::string start_at;
    OptText end_at;
    OptText location;
    OptText contact_id;
    OptText project_id;
    OptInt reminder_lead_minutes;
    // The participants in the order chosen, linked in the event's own
    // transaction; the first live one is the main contact.
    std::optional<std::vector<std::string>> participant_contact_ids;
};

struct UpdateEventInput {
    std::string id;
    OptText title;
    OptText event_type;  // key "type"
    OptText start_at;
    Field<std::string> end_at;
    Field<std::string> location;
    Field<std::string> contact_id;
    Field<std::string> project_id;
    Field<int64_t> reminder_lead_minutes;
    Field<std::string> archived_at;  // null un-archives
    std::string created_at;          // read, never used
    std::string updated_at;          // read, never used
    // A value replaces the participants ([] removes every live one), in its
    // order; none keeps them.
    std::optional<std::vector<std::string>> participant_contact_ids;
};

struct CreateReminderInput {
    std::string user_id;
    OptText contact_id;
    OptText event_id;
    std::string trigger_at;
    std::optional<ReminderKind> kind;  // no value stores "time"
    OptText invitation_token;
};

struct UpdateReminderInput {
    std::string id;
    OptText trigger_at;
    std::optional<ReminderKind> kind;
    std::optional<bool> dispatched;
    std::optional<bool> dismissed;
};

// The notification request of "schedule_notification": only trigger_at is
// used; title, body and tag are carried.
struct ScheduleArgs {
    std::string trigger_at;
    std::string title;
    std::string body;
    std::string tag;
};

// ---- work side ---------------------------------------------------------

struct CreateActionInput {
    std::string user_id;
    std::string title;
    OptText status;   // no value stores "inbox"
    OptInt priority;  // no value stores 0
    OptText category;
    OptText due_at;
    OptText contact_id;
    OptText project_id;
    OptText completed_at;  // stored as given: an action made done says when
};

struct UpdateActionInput {
    std::string id;
    OptText title;
    OptText status;
    OptInt priority;
    Field<std::string> category;
    Field<std::string> due_at;
    Field<std::string> contact_id;
    Field<std::string> project_id;
    Field<std::string> completed_at;
    Field<std::string> archived_at;  // null un-archives
};

struct ListProjectsParams {
    std::string user_id;
    OptText template_name;  // key "template"
    OptText stage;
    OptText archived;   // "1"/"true": archived only; "all": both; else not archived
    OptInt limit;       // no value: kDefaultProjectListLimit; not clamped
    OptText completed;  // "false": only those without a completion time; else every one
};

struct CreateProjectInput {
    std::string user_id;
    std::string title;
    std::string template_name;  // key "template"
    OptText start_at;
    OptText due_at;
    OptText stage;  // absent or null: the template's first stage
};

struct UpdateProjectInput {
    std::string id;
    OptText title;
    OptText stage;
    Field<std::string> start_at;
    Field<std::string> due_at;
    // No value (left out or null) lets the stage decide the completion time.
    OptText completed_at;
    Field<std::string> archived_at;  // null un-archives
};

struct AddProjectContactInput {
    std::string project_id;
    std::string contact_id;
    OptText role;
};

struct CreateTagInput {
    std::string user_id;
    std::string name;
};

struct UpdateTagInput {
    std::string id;
    OptText name;
};

struct CreateNoteInput {
    std::string user_id;  // "" when left out
    std::string title;
    std::string body;
    std::vector<NoteEntityLink> entity_links;  // [] when left out; null fails
};

struct UpdateNoteInput {
    std::string user_id;
    std::string id;
    OptText title;
    OptText body;
    // The stored body the edit started from: when the note's body changed
    // since (a sync pass brought another device's text), both changes are
    // merged by lines instead of the edit writing over the other.
    OptText base_body;
    // A value (even []) replaces the note's links; none keeps them.
    std::optional<std::vector<NoteEntityLink>> entity_links;
};

struct GetNoteInput {
    std::string user_id;
    std::string id;
};

struct DeleteNoteInput {
    std::string user_id;
    std::string id;
};

struct ListNotesInput {
    std::string user_id;
    OptText cursor;
    OptText query;  // only notes whose title or body contains it (ASCII letters without case)
};

struct ListNoteEntitiesInput {
    std::string user_id;
    std::string note_id;
};

struct ListNoteBacklinksInput {
    std::string user_id;
    std::string entity_type;
    std::string entity_id;
};

struct EntityGraphInput {
    std::string user_id;
    std::string entity_type;
    std::string entity_id;
};

// ---- Markdown files ----------------------------------------------------

// A request to copy a Markdown file into the note library.
struct ImportInput {
    std::string user_id;
    std::string path;          // the file; the note's imported_from
    OptText title;             // none: taken from the file name
    OptText body;              // none: the file's content is read
    OptText mode;              // "create" (none), "update", "skip" or "as-new"
    OptText existing_note_id;  // accepted and not used
};

}  // namespace models
