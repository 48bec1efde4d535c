/*
 * Converts each storage model into a JSON object through to_json overloads. Assigning a model to
 * an OJson value picks these up, so nested members such as tags, participants, a project's contact
 * and the search lists go through the same functions. Each overload for a record type first
 * replaces j with an empty object and then sets its keys in a fixed order. Three helpers decide
 * how absent values appear: or_null writes null, put_if leaves the key out, and list gives an
 * empty array rather than null for an empty vector. Reminder kinds pass through to_text in both
 * overloads that write them.
 */
#include "storage/models.hpp"

namespace models {

using jsonutil::OJson;

namespace {

// An optional value written as null when empty.
template <class T>
OJson or_null(const std::optional<T>& v) {
    // A set optional yields its value; an empty one yields null, so the key is still present and a
    // reader always finds it.
    if (v) return OJson(*v);
    return OJson(nullptr);
}

// An optional value whose key is skipped when empty.
template <class T>
void put_if(OJson& j, const char* key, const std::optional<T>& v) {
    // Unlike or_null, the key is left out altogether when v is empty, so a reader sees a missing
    // key rather than a null.
    if (v) j[key] = *v;
}

template <class T>
OJson list(const std::vector<T>& items) {
    // Starting from an explicit array means an empty vector gives [] rather than null.
    OJson a = OJson::array();
    // push_back converts each element, so a vector of models reaches the matching to_json once for
    // every item.
    for (const auto& item : items) a.push_back(item);
    return a;
}

}  // namespace

// Only cadence maps to "cadence"; any other kind is written as "time".
std::string_view to_text(ReminderKind k) { return k == ReminderKind::cadence ? "cadence" : "time"; }

// Exact, case-sensitive match on the two texts to_text produces; anything else, such as "Time" or
// "keep_in_touch", gives nullopt for the caller to handle.
std::optional<ReminderKind> reminder_kind_from_text(std::string_view s) {
    if (s == "time") return ReminderKind::time;
    if (s == "cadence") return ReminderKind::cadence;
    return std::nullopt;
}

void to_json(OJson& j, ReminderKind k) { j = std::string(to_text(k)); }

void to_json(OJson& j, const Tag& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["user_id"] = r.user_id;
    j["name"] = r.name;
    j["color"] = or_null(r.color);
    j["created_at"] = r.created_at;
    j["deleted_at"] = or_null(r.deleted_at);
}

// nickname and last_interaction_at are written as they are, not through or_null. The avatar
// fields, which the Contact table does not have, come from the model and are null when unset.
void to_json(OJson& j, const Contact& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["user_id"] = r.user_id;
    j["nickname"] = r.nickname;
    j["name"] = or_null(r.name);
    j["company"] = or_null(r.company);
    j["title"] = or_null(r.title);
    j["address"] = or_null(r.address);
    j["email"] = or_null(r.email);
    j["phone"] = or_null(r.phone);
    j["wechat"] = or_null(r.wechat);
    j["importance"] = r.importance;
    j["last_interaction_at"] = r.last_interaction_at;
    j["keep_in_touch_cadence_days"] = or_null(r.keep_in_touch_cadence_days);
    j["created_at"] = r.created_at;
    j["updated_at"] = r.updated_at;
    j["deleted_at"] = or_null(r.deleted_at);
    j["tags"] = list(r.tags);
    j["avatar_storage_key"] = or_null(r.avatar_storage_key);
    j["avatar_mime"] = or_null(r.avatar_mime);
    j["avatar_width"] = or_null(r.avatar_width);
    j["avatar_height"] = or_null(r.avatar_height);
    j["avatar_alt_text"] = or_null(r.avatar_alt_text);
}

// Ids and channel become null when unset, but source_ref, updated_at and contact_nickname are left
// out, so this object's set of keys varies from row to row.
void to_json(OJson& j, const Interaction& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["user_id"] = r.user_id;
    j["contact_id"] = or_null(r.contact_id);
    j["action_id"] = or_null(r.action_id);
    j["event_id"] = or_null(r.event_id);
    j["occurred_at"] = r.occurred_at;
    j["channel"] = or_null(r.channel);
    j["summary"] = r.summary;
    j["source"] = r.source;
    put_if(j, "source_ref", r.source_ref);
    j["created_at"] = r.created_at;
    put_if(j, "updated_at", r.updated_at);
    j["deleted_at"] = or_null(r.deleted_at);
    put_if(j, "contact_nickname", r.contact_nickname);
}

void to_json(OJson& j, const Event& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["user_id"] = r.user_id;
    j["title"] = r.title;
    // The model's event_type goes out under the key "type".
    j["type"] = r.event_type;
    j["start_at"] = r.start_at;
    j["end_at"] = or_null(r.end_at);
    j["location"] = or_null(r.location);
    j["contact_id"] = or_null(r.contact_id);
    j["project_id"] = or_null(r.project_id);
    j["reminder_lead_minutes"] = or_null(r.reminder_lead_minutes);
    j["archived_at"] = or_null(r.archived_at);
    j["created_at"] = r.created_at;
    j["updated_at"] = r.updated_at;
    j["deleted_at"] = or_null(r.deleted_at);
    put_if(j, "contact_nickname", r.contact_nickname);
    put_if(j, "project_title", r.project_title);
    // participants is left out when the optional is empty and written as [] when it holds an empty
    // vector, so a reader can tell the two cases apart.
    if (r.participants) j["participants"] = list(*r.participants);
}

void to_json(OJson& j, const EventParticipant& r) {
    j = OJson::object();
    j["contact_id"] = r.contact_id;
    j["nickname"] = or_null(r.nickname);
    j["deleted"] = r.deleted;
}

void to_json(OJson& j, const EntityLink& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["user_id"] = r.user_id;
    j["from_type"] = r.from_type;
    j["from_id"] = r.from_id;
    j["to_type"] = r.to_type;
    j["to_id"] = r.to_id;
    j["relation_type"] = r.relation_type;
    j["role"] = r.role;
    put_if(j, "label", r.label);
    put_if(j, "created_at", r.created_at);
}

void to_json(OJson& j, const Reminder& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["user_id"] = r.user_id;
    j["contact_id"] = or_null(r.contact_id);
    j["event_id"] = or_null(r.event_id);
    j["trigger_at"] = r.trigger_at;
    // Writes the same text the ReminderKind overload would, since both go through to_text.
    j["kind"] = std::string(to_text(r.kind));
    j["dispatched"] = r.dispatched;
    j["dismissed"] = r.dismissed;
    j["invitation_token"] = or_null(r.invitation_token);
    j["created_at"] = r.created_at;
    put_if(j, "updated_at", r.updated_at);
    j["deleted_at"] = or_null(r.deleted_at);
    put_if(j, "contact_nickname", r.contact_nickname);
}

void to_json(OJson& j, const Project& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["user_id"] = r.user_id;
    j["title"] = r.title;
    // template_name goes out under the key "template".
    j["template"] = r.template_name;
    j["stage"] = r.stage;
    j["start_at"] = or_null(r.start_at);
    j["due_at"] = or_null(r.due_at);
    j["completed_at"] = or_null(r.completed_at);
    j["archived_at"] = or_null(r.archived_at);
    j["created_at"] = r.created_at;
    j["updated_at"] = r.updated_at;
    j["deleted_at"] = or_null(r.deleted_at);
}

void to_json(OJson& j, const ProjectContact& r) {
    j = OJson::object();
    j["user_id"] = r.user_id;
    j["project_id"] = r.project_id;
    j["contact_id"] = r.contact_id;
    j["role"] = or_null(r.role);
    j["added_at"] = r.added_at;
}

void to_json(OJson& j, const ProjectContactWithContact& r) {
    j = OJson::object();
    // The whole contact is nested as an object built by the Contact overload, with its tags and
    // avatar fields.
    j["contact"] = r.contact;
    j["role"] = or_null(r.role);
    j["added_at"] = r.added_at;
}

void to_json(OJson& j, const Action& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["user_id"] = r.user_id;
    j["title"] = r.title;
    j["status"] = r.status;
    j["priority"] = r.priority;
    j["category"] = or_null(r.category);
    j["due_at"] = or_null(r.due_at);
    j["contact_id"] = or_null(r.contact_id);
    j["project_id"] = or_null(r.project_id);
    j["completed_at"] = or_null(r.completed_at);
    j["archived_at"] = or_null(r.archived_at);
    j["created_at"] = r.created_at;
    j["updated_at"] = r.updated_at;
    j["deleted_at"] = or_null(r.deleted_at);
    put_if(j, "contact_nickname", r.contact_nickname);
    put_if(j, "project_title", r.project_title);
}

void to_json(OJson& j, const Note& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["user_id"] = r.user_id;
    j["title"] = r.title;
    j["body"] = r.body;
    j["archived_at"] = or_null(r.archived_at);
    j["created_at"] = r.created_at;
    j["updated_at"] = r.updated_at;
    j["deleted_at"] = or_null(r.deleted_at);
    j["imported_from"] = or_null(r.imported_from);
    j["imported_at"] = or_null(r.imported_at);
}

void to_json(OJson& j, const NoteEntityLink& r) {
    j = OJson::object();
    j["entity_type"] = r.entity_type;
    j["entity_id"] = r.entity_id;
}

void to_json(OJson& j, const NoteBacklink& r) {
    j = OJson::object();
    j["note_id"] = r.note_id;
    j["note_title"] = r.note_title;
    j["snippet"] = r.snippet;
    j["updated_at"] = r.updated_at;
}

void to_json(OJson& j, const Setting& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["user_id"] = r.user_id;
    j["key"] = r.key;
    j["value"] = r.value;
    j["updated_at"] = r.updated_at;
}

// Only the fields up to storage_key are always present; width, height, sha256, filename, alt_text
// and both timestamps are left out when unset.
void to_json(OJson& j, const Media& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["user_id"] = r.user_id;
    j["kind"] = r.kind;
    j["owner_type"] = r.owner_type;
    j["owner_id"] = r.owner_id;
    j["mime"] = r.mime;
    j["size_bytes"] = r.size_bytes;
    j["storage_key"] = r.storage_key;
    put_if(j, "width", r.width);
    put_if(j, "height", r.height);
    put_if(j, "sha256", r.sha256);
    put_if(j, "filename", r.filename);
    put_if(j, "alt_text", r.alt_text);
    put_if(j, "created_at", r.created_at);
    put_if(j, "updated_at", r.updated_at);
}

void to_json(OJson& j, const LocalUser& r) {
    j = OJson::object();
    j["id"] = r.id;
    j["name"] = or_null(r.name);
    j["email"] = or_null(r.email);
}

// Each of the six groups is always an array, empty when nothing matched.
void to_json(OJson& j, const SearchResults& r) {
    j = OJson::object();
    j["contacts"] = list(r.contacts);
    j["interactions"] = list(r.interactions);
    j["events"] = list(r.events);
    j["actions"] = list(r.actions);
    j["projects"] = list(r.projects);
    j["notes"] = list(r.notes);
}

// An empty optional becomes JSON null rather than an empty object, so a note that was not found
// reads as null.
void to_json(OJson& j, const std::optional<Note>& r) {
    if (r)
        to_json(j, *r);
    else
        j = nullptr;
}

}  // namespace models
