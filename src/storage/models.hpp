// Domain records: the values the backend answers the page with.
//
// Plain structs with named fields and no behaviour beyond their JSON form.
// Row readers (in business/) fill them; they are only ever written as JSON,
// through to_json(jsonutil::OJson&, const X&), which emits the keys in the
// declared order.  An optional field without a value is written as null,
// except the few fields marked "left out when empty" below, whose key is
// skipped instead.  Writing never fails and never validates.
//
// Reply shapes: a record, a std::vector of records (a JSON array), a
// Page<T> ([items, has_more]) and std::optional<Note> (the note or null).
//
// Threading: plain values; no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace models {

using OptText = std::optional<std::string>;
using OptInt = std::optional<int64_t>;

// The kind of a reminder as the page sees it.  The table also admits the
// stored kind 'keep_in_touch', which has no value here: such rows never
// become Reminder records.
enum class ReminderKind { time, cadence };

// "time" / "cadence".
std::string_view to_text(ReminderKind k);
// The kind for an exact stored text; nullopt for anything else
// ('keep_in_touch' included).
std::optional<ReminderKind> reminder_kind_from_text(std::string_view s);

struct Tag {
    std::string id;
    std::string user_id;
    std::string name;
    OptText color;
    std::string created_at;
    OptText deleted_at;  // always empty on the tags nested in a Contact
};

struct Contact {
    std::string id;
    std::string user_id;
    std::string nickname;
    OptText name;
    OptText company;
    OptText title;
    OptText address;
    OptText email;
    OptText phone;
    OptText wechat;
    std::string importance;  // "low", "medium" or "high", written as stored
    std::string last_interaction_at;
    OptInt keep_in_touch_cadence_days;
    std::string created_at;
    std::string updated_at;
    OptText deleted_at;
    std::vector<Tag> tags;  // ordered by tag name
    OptText avatar_storage_key;
    OptText avatar_mime;
    OptInt avatar_width;
    OptInt avatar_height;
    OptText avatar_alt_text;
};

struct Interaction {
    std::string id;
    std::string user_id;
    OptText contact_id;
    OptText action_id;
    OptText event_id;
    std::string occurred_at;
    OptText channel;
    std::string summary;
    std::string source;  // "manual", "event", "action" or "archive"
    OptText source_ref;  // left out when empty
    std::string created_at;
    OptText updated_at;  // when it last changed; left out when unknown (a row kept before)
    OptText deleted_at;
    OptText contact_nickname;  // left out when empty
};

// One participant of an event as its page shows it: the contact, its name
// (nickname, else full name) and whether the contact was deleted.
struct EventParticipant {
    std::string contact_id;
    OptText nickname;  // null when the contact has neither or is gone
    bool deleted = false;
};

struct Event {
    std::string id;
    std::string user_id;
    std::string title;
    std::string event_type;  // written under the key "type"
    std::string start_at;
    OptText end_at;
    OptText location;
    OptText contact_id;
    OptText project_id;
    OptInt reminder_lead_minutes;
    OptText archived_at;
    std::string created_at;
    std::string updated_at;
    OptText deleted_at;
    OptText contact_nickname;  // left out when empty
    OptText project_title;     // left out when empty
    // The participants in order (the main contact alone for an event without
    // links); filled by the one-event reads only, left out when not filled.
    std::optional<std::vector<EventParticipant>> participants;
};

// A typed, directed link; an event participant is a link from the event to
// the contact.
struct EntityLink {
    std::string id;
    std::string user_id;
    std::string from_type;
    std::string from_id;
    std::string to_type;
    std::string to_id;
    std::string relation_type;
    std::string role;
    OptText label;       // left out when empty
    OptText created_at;  // left out when empty
};

struct Reminder {
    std::string id;
    std::string user_id;
    OptText contact_id;
    OptText event_id;
    std::string trigger_at;
    ReminderKind kind = ReminderKind::time;
    bool dispatched = false;
    bool dismissed = false;
    OptText invitation_token;
    std::string created_at;
    OptText updated_at;  // when it last changed; left out when unknown (a row kept before)
    OptText deleted_at;
    OptText contact_nickname;  // left out when empty
};

struct Project {
    std::string id;
    std::string user_id;
    std::string title;
    std::string template_name;  // written under the key "template"
    std::string stage;
    OptText start_at;
    OptText due_at;
    OptText completed_at;
    OptText archived_at;
    std::string created_at;
    std::string updated_at;
    OptText deleted_at;
};

struct ProjectContact {
    std::string user_id;
    std::string project_id;
    std::string contact_id;
    OptText role;
    std::string added_at;
};

struct ProjectContactWithContact {
    Contact contact;
    OptText role;
    std::string added_at;
};

struct Action {
    std::string id;
    std::string user_id;
    std::string title;
    std::string status;
    int64_t priority = 0;
    OptText category;
    OptText due_at;
    OptText contact_id;
    OptText project_id;
    OptText completed_at;
    OptText archived_at;
    std::string created_at;
    std::string updated_at;
    OptText deleted_at;
    OptText contact_nickname;  // left out when empty
    OptText project_title;     // left out when empty
};

struct Note {
    std::string id;
    std::string user_id;
    std::string title;
    std::string body;
    OptText archived_at;
    std::string created_at;
    std::string updated_at;
    OptText deleted_at;
    OptText imported_from;
    OptText imported_at;
};

// One link of a note to an entity; also a command input (see inputs.hpp).
struct NoteEntityLink {
    std::string entity_type;  // "contact", "project", "action", "event" or "interaction"
    std::string entity_id;

    bool operator==(const NoteEntityLink&) const = default;
};

struct NoteBacklink {
    std::string note_id;
    std::string note_title;
    std::string snippet;  // the first 200 characters of the body
    std::string updated_at;
};

struct Setting {
    std::string id;
    std::string user_id;
    std::string key;
    std::string value;
    std::string updated_at;
};

struct Media {
    std::string id;
    std::string user_id;
    std::string kind;
    std::string owner_type;
    std::string owner_id;
    std::string mime;
    int64_t size_bytes = 0;
    std::string storage_key;
    std::optional<int32_t> width;   // left out when empty
    std::optional<int32_t> height;  // left out when empty
    OptText sha256;                 // left out when empty
    OptText filename;               // left out when empty
    OptText alt_text;               // left out when empty
    OptText created_at;             // left out when empty
    OptText updated_at;             // left out when empty
};

struct LocalUser {
    std::string id;
    OptText name;
    OptText email;
};

struct SearchResults {
    std::vector<Contact> contacts;  // tags not filled: each "tags" is []
    std::vector<Interaction> interactions;
    std::vector<Event> events;
    std::vector<Action> actions;
    std::vector<Project> projects;
    std::vector<Note> notes;  // bodies cut to their first 200 characters
};

// A paged list: written as [[items...], has_more].
template <class T>
struct Page {
    std::vector<T> items;
    bool has_more = false;
};

void to_json(jsonutil::OJson& j, ReminderKind k);
void to_json(jsonutil::OJson& j, const Tag& r);
void to_json(jsonutil::OJson& j, const Contact& r);
void to_json(jsonutil::OJson& j, const Interaction& r);
void to_json(jsonutil::OJson& j, const EventParticipant& r);
void to_json(jsonutil::OJson& j, const Event& r);
void to_json(jsonutil::OJson& j, const EntityLink& r);
void to_json(jsonutil::OJson& j, const Reminder& r);
void to_json(jsonutil::OJson& j, const Project& r);
void to_json(jsonutil::OJson& j, const ProjectContact& r);
void to_json(jsonutil::OJson& j, const ProjectContactWithContact& r);
void to_json(jsonutil::OJson& j, const Action& r);
void to_json(jsonutil::OJson& j, const Note& r);
void to_json(jsonutil::OJson& j, const NoteEntityLink& r);
void to_json(jsonutil::OJson& j, const NoteBacklink& r);
void to_json(jsonutil::OJson& j, const Setting& r);
void to_json(jsonutil::OJson& j, const Media& r);
void to_json(jsonutil::OJson& j, const LocalUser& r);
void to_json(jsonutil::OJson& j, const SearchResults& r);
// The optional note reply: the note, or null.
void to_json(jsonutil::OJson& j, const std::optional<Note>& r);

template <class T>
void to_json(jsonutil::OJson& j, const Page<T>& p) {
    jsonutil::OJson items = jsonutil::OJson::array();
    for (const auto& item : p.items) items.push_back(item);
    j = jsonutil::OJson::array({std::move(items), p.has_more});
}

}  // namespace models
