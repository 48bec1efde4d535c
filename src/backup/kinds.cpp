// The kinds a backup file holds, each with the one function that restores
// a record of it: the record's members become the input its command takes
// (decoded as the command decodes it, so a value of the wrong kind is
// refused), then the row is written with the file's id, times and links.
#include <algorithm>
#include <cmath>

#include "backup/session.hpp"
#include "business/action.hpp"
#include "business/contact.hpp"
#include "business/event.hpp"
#include "business/link_times.hpp"
#include "business/note.hpp"
#include "business/project_templates.hpp"
#include "business/reminder.hpp"
#include "business/tag.hpp"
#include "storage/tag_name_marks.hpp"
#include "util/json.hpp"
#include "util/uuid.hpp"

namespace backup::detail {

// ---- reading a record's members ------------------------------------------

std::optional<std::string> text_of(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::nullopt;
}

const Json& member(const Json& row, const char* key) {
    static const Json kAbsent;
    if (!row.is_object()) return kAbsent;
    auto it = row.find(key);
    return it == row.end() ? kAbsent : *it;
}

bool has(const Json& row, const char* key) { return row.is_object() && row.contains(key); }

namespace {

// The instant a time text names: RFC 3339 with its offset, or the forms
// SQLite reads (a date alone is midnight UTC).
std::optional<timeutil::TimePoint> instant_of(const std::string& t) {
    if (auto r = timeutil::parse_rfc3339(t)) return r;
    return timeutil::parse_instant(t);
}

bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

std::optional<std::string> file_id(const Json& row) {
    auto id = text_of(member(row, "id"));
    if (!id || id->empty() || id->size() > 64) return std::nullopt;
    for (unsigned char c : *id)
        if (!std::isalnum(c) && c != '-' && c != '_') return std::nullopt;
    return id;
}

std::optional<std::string> file_time(const Json& row, const char* key) {
    auto t = text_of(member(row, key));
    if (!t || t->empty() || t->size() > 64 || !instant_of(*t)) return std::nullopt;
    return t;
}

bool later(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a) return false;
    auto ta = instant_of(*a);
    if (!ta) return false;
    if (!b) return true;
    auto tb = instant_of(*b);
    return !tb || *ta > *tb;
}

void put_time(Json& input, const char* key, const Json& row, const char* from, bool null_when_absent) {
    if (!has(row, from)) {
        if (null_when_absent) input[key] = nullptr;
        return;
    }
    const Json& v = member(row, from);
    if (v.is_string() && !blank(v.get_ref<const std::string&>())) {
        const std::string& text = v.get_ref<const std::string&>();
        if (timeutil::parse_rfc3339(text)) {
            input[key] = text;
            return;
        }
        if (auto at = instant_of(text)) {
            input[key] = timeutil::format_utc(*at);
            return;
        }
    }
    input[key] = v;
}

void put_raw(Json& input, const char* key, const Json& row, const char* from) {
    input[key] = has(row, from) ? member(row, from) : Json(nullptr);
}

void put_number(Json& input, const char* key, const Json& row, const char* from) {
    const Json& v = member(row, from);
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
            input[key] = static_cast<int64_t>(d);
            return;
        }
    }
    input[key] = v;
}

bool restorable_reminder(const Json& r, const std::unordered_set<std::string>& event_ids) {
    std::string id = text_of(member(r, "id")).value_or("");
    if (id.rfind("kit-", 0) == 0) return false;
    if (id.rfind(kLeadPrefix, 0) == 0) {
        auto event = text_of(member(r, "event_id"));
        return event && event_ids.count(*event) > 0;
    }
    return true;
}

Result<int64_t> run_kept(db::Connection& conn, std::string_view sql, std::initializer_list<db::Value> values) {
    auto st = conn.prepare_cached(sql);
    if (!st) return st.error();
    TRY((*st)->bind_all(values));
    TRY((*st)->run());
    return conn.changes();
}

// ---- the session -----------------------------------------------------------

const Here* Session::here_of(const Json& row) const {
    auto id = file_id(row);
    if (!id) return nullptr;
    auto it = here.find(*id);
    if (it == here.end() || it->second.user_id != user_id) return nullptr;
    return &it->second;
}

std::string Session::id_for(const Json& row) const {
    auto id = file_id(row);
    if (!id) return uuid::v4();
    auto it = here.find(*id);
    if (it != here.end() && it->second.user_id != user_id) return uuid::v4();
    return *id;
}

std::optional<std::string> Session::contact_of(const Json& row) const {
    if (auto id = text_of(member(row, "contact_id"))) {
        auto it = contact_by_id.find(*id);
        if (it != contact_by_id.end()) return it->second;
    }
    auto n = text_of(member(row, "contact_nickname"));
    if (!n || n->empty()) return std::nullopt;
    auto it = by_nickname.find(*n);
    if (it == by_nickname.end()) return std::nullopt;
    return it->second;
}

Json Session::contact_json(const Json& row) const {
    auto id = contact_of(row);
    return id ? Json(*id) : Json(nullptr);
}

Json Session::mapped(const std::unordered_map<std::string, std::string>& ids, const Json& row, const char* key) {
    auto id = text_of(member(row, key));
    if (!id) return nullptr;
    auto it = ids.find(*id);
    return it == ids.end() ? Json(nullptr) : Json(it->second);
}

namespace {

// The file's record is to be written over the row here: it was deleted
// here, or the file's version changed later.
bool file_wins(const Here& h, const Json& row) {
    return h.deleted || later(file_time(row, "updated_at"), h.changed_at);
}

// The change time a written row takes: the file's, except for a row brought
// back from deletion, which changes now (so that a peer takes it too).
std::string changed_at(const Session& s, const Here* h, const Json& row) {
    if (h && h->deleted) return s.now_text;
    return file_time(row, "updated_at").value_or(s.now_text);
}

void remember(std::unordered_map<std::string, std::string>& ids, const Json& row, const std::string& id) {
    if (auto fid = text_of(member(row, "id"))) ids[*fid] = id;
}

// Where a record with a change time goes: nothing when the row here stays
// (remembered under the file's id in `ids`), else the id it is written
// under; `h` is the row here with its id, if any.
std::optional<std::string> write_under(Session& s, std::unordered_map<std::string, std::string>& ids, const Json& row,
                                       const Here*& h) {
    h = s.here_of(row);
    if (h && !file_wins(*h, row)) {
        remember(ids, row, *file_id(row));
        return std::nullopt;
    }
    if (h && h->deleted) s.revived.insert(*file_id(row));
    return h ? *file_id(row) : s.id_for(row);
}

// ---- one function per kind -------------------------------------------------

Result<Fate> restore_tag(Session& s, db::Connection& conn, const Json& row) {
    Json in = {{"user_id", s.user_id}};
    if (has(row, "name")) in["name"] = member(row, "name");
    TRY_ASSIGN(auto input, read_input<models::CreateTagInput>(in));
    const std::string& name = input.name;
    auto color = text_of(member(row, "color"));
    if (color && color->size() > 64) color.reset();
    auto fid = text_of(member(row, "id"));

    // A name that only a deleted tag still holds is given up by that tag
    // (the unique name index covers deleted rows too).
    auto free_the_name = [&](const std::string& keep) -> Result<int64_t> {
        TRY(tag_name_marks::free_for(conn, s.user_id, name, keep, s.now_text));
        return int64_t{0};
    };
    if (const Here* h = s.here_of(row)) {
        const std::string id = *file_id(row);
        Fate fate = Fate::unchanged;
        const auto created = file_time(row, "created_at");
        const bool same =
            !h->deleted && h->name == name && (!color || *color == h->color) && (!created || *created == h->created_at);
        // A tag never changed here (a starter tag) or deleted here takes
        // the file's name, colour and time: a starter tag renamed before the
        // backup is that tag again.
        if (!same && (h->deleted || !h->changed_at)) {
            // Deleting it took it off its contacts: they get it back.
            if (h->deleted) s.revived.insert(id);
            TRY(free_the_name(id));
            TRY(run_kept(conn,
                         "UPDATE Tag SET name = ?1, color = COALESCE(?2, color), created_at = COALESCE(?3, "
                         "created_at), deleted_at = NULL, updated_at = ?4 WHERE id = ?5",
                         {name, color, created, s.now_text, id}));
            s.tag_by_name[name] = id;
            fate = Fate::updated;
        }
        s.tag_by_name.emplace(name, id);
        if (fid) s.tag_by_id[*fid] = id;
        return fate;
    }
    // A live tag of the name (there before, or made by this import) is the file's tag.
    if (auto it = s.tag_by_name.find(name); it != s.tag_by_name.end()) {
        if (fid) s.tag_by_id[*fid] = it->second;
        return Fate::unchanged;
    }
    if (s.failed_tags.count(name)) return Error::message("这个标签未能创建");
    const std::string id = s.id_for(row);
    auto made = free_the_name(id);
    if (made)
        made = run_kept(conn,
                        "INSERT INTO Tag (id, user_id, name, color, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, "
                        "?5, ?6)",
                        {id, s.user_id, name, color ? *color : std::string(business::tag::color_for_name(name)),
                         file_time(row, "created_at").value_or(s.now_text), s.now_text});
    if (!made) {
        s.failed_tags.insert(name);
        return made.error();
    }
    s.tag_by_name[name] = id;
    if (fid) s.tag_by_id[*fid] = id;
    return Fate::made;
}

// A starter tag the user deleted before the backup: deleted here too, with
// its links, unless it changed here after that deletion.  Restored before
// the file's tags, so that a tag the file makes under its name is not taken
// for it.
Result<Fate> restore_deleted_tag(Session& s, db::Connection& conn, const Json& row) {
    const auto id = file_id(row);
    const auto deleted = file_time(row, "deleted_at");
    if (!id || id->rfind("tag-seed-", 0) != 0) return Error::message("不是程序自带的标签");
    if (!deleted) return Error::message("缺少删除时间");
    const Here* h = s.here_of(row);
    if (!h || h->deleted || later(h->changed_at, deleted)) return Fate::unchanged;
    TRY(business::tag::remove(conn, *id));
    std::erase_if(s.tag_by_name, [&](const auto& entry) { return entry.second == *id; });
    return Fate::updated;
}

// The ids here of a contact's tags, in the current layout ({id, name}) or
// the older one ({tag: {id, name}}): by the file's id, else by name.
std::vector<std::string> contact_tag_ids(const Session& s, const Json& c) {
    std::vector<std::string> out;
    const Json& tags = member(c, "tags");
    if (!tags.is_array()) return out;
    for (const auto& t : tags) {
        const Json& tag = has(t, "name") ? t : member(t, "tag");
        std::optional<std::string> id;
        if (auto fid = text_of(member(tag, "id")); fid && s.tag_by_id.count(*fid)) id = s.tag_by_id.at(*fid);
        if (!id)
            if (auto n = text_of(member(tag, "name")); n && s.tag_by_name.count(*n)) id = s.tag_by_name.at(*n);
        if (id && std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(*id);
    }
    return out;
}

// A tag this import brought back from deletion goes back on the contacts
// the file gives it to, which deleting it had taken it off (a contact the
// file writes over takes its tags whole).
Result<void> put_back_revived_tags(Session& s, db::Connection& conn, const std::string& contact_id, const Json& row) {
    static const std::string put_back =
        "UPDATE ContactTag SET deleted_at = NULL, added_at = " + business::link_times::put_on_again("added_at", "?1") +
        " WHERE contact_id = ?2 AND tag_id = ?3 AND deleted_at IS NOT NULL";
    for (const auto& tag : contact_tag_ids(s, row)) {
        if (!s.revived.count(tag)) continue;
        TRY(run_kept(conn, put_back, {s.now_text, contact_id, tag}));
        TRY(run_kept(conn,
                     "INSERT INTO ContactTag (user_id, contact_id, tag_id, added_at) VALUES (?1, ?2, ?3, ?4) ON "
                     "CONFLICT DO NOTHING",
                     {s.user_id, contact_id, tag, s.now_text}));
    }
    return success();
}

Result<Fate> restore_contact(Session& s, db::Connection& conn, const Json& row) {
    Json in = {{"user_id", s.user_id}};
    if (has(row, "nickname")) in["nickname"] = member(row, "nickname");
    for (const char* key : {"name", "company", "title", "address", "email", "phone", "wechat", "importance"})
        put_raw(in, key, row, key);
    if (has(row, "keep_in_touch_cadence_days"))
        put_number(in, "keep_in_touch_cadence_days", row, "keep_in_touch_cadence_days");
    TRY_ASSIGN(auto input, read_input<models::CreateContactInput>(in));

    const Here* h = s.here_of(row);
    auto keep = [&](const std::string& id) {
        remember(s.contact_by_id, row, id);
        s.by_nickname[input.nickname] = id;
    };
    if (h && !file_wins(*h, row)) {
        keep(*file_id(row));
        TRY(put_back_revived_tags(s, conn, *file_id(row), row));
        return Fate::unchanged;
    }
    // A contact whose e-mail a live contact has already (the same person
    // kept under another id): its records go to that contact.
    if (!h && input.email && !input.email->empty()) {
        auto st = conn.prepare_cached(
            "SELECT id FROM Contact WHERE user_id = ?1 AND email = ?2 AND deleted_at IS NULL ORDER BY id LIMIT 1");
        if (!st) return st.error();
        TRY((*st)->bind_all({s.user_id, *input.email}));
        TRY_ASSIGN(bool found, (*st)->step());
        if (found) {
            TRY_ASSIGN(std::string existing, (*st)->text("id"));
            keep(existing);
            TRY(put_back_revived_tags(s, conn, existing, row));
            ++s.linked;
            return Fate::linked;
        }
    }
    const std::string id = h ? *file_id(row) : s.id_for(row);
    if (h && h->deleted) s.revived.insert(id);
    std::optional<int64_t> cadence;
    if (input.keep_in_touch_cadence_days && *input.keep_in_touch_cadence_days >= 1)
        cadence = input.keep_in_touch_cadence_days;
    const std::string created = file_time(row, "created_at").value_or(s.now_text);
    TRY(run_kept(conn,
                 "INSERT INTO Contact (id, user_id, nickname, name, company, title, address, email, phone, wechat, "
                 "importance, keep_in_touch_cadence_days, last_interaction_at, created_at, updated_at, deleted_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, NULL) ON CONFLICT(id) DO "
                 "UPDATE SET nickname = excluded.nickname, name = excluded.name, company = excluded.company, title = "
                 "excluded.title, address = excluded.address, email = excluded.email, phone = excluded.phone, wechat "
                 "= excluded.wechat, importance = excluded.importance, keep_in_touch_cadence_days = "
                 "excluded.keep_in_touch_cadence_days, last_interaction_at = excluded.last_interaction_at, created_at "
                 "= excluded.created_at, updated_at = excluded.updated_at, deleted_at = NULL",
                 {id, s.user_id, input.nickname, input.name, input.company, input.title, input.address, input.email,
                  input.phone, input.wechat, input.importance.value_or("low"), cadence,
                  file_time(row, "last_interaction_at").value_or(created), created, changed_at(s, h, row)}));
    // The file's tags, each once; a tag taken off is kept as a removal, so
    // it travels with the sync as one made here would.
    std::vector<std::string> tags;
    for (auto& tag : contact_tag_ids(s, row))
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    TRY(business::contact::set_tags(conn, s.user_id, id, tags));
    s.planned.insert(id);
    keep(id);
    return h ? Fate::updated : Fate::made;
}

// The file's project, where it is in the file or lives here.
Json project_json(const Session& s, const Json& row) {
    Json mapped = Session::mapped(s.project_by_id, row, "project_id");
    if (!mapped.is_null()) return mapped;
    auto id = text_of(member(row, "project_id"));
    if (id && s.projects_here.count(*id)) return *id;
    return nullptr;
}

Result<Fate> restore_event(Session& s, db::Connection& conn, const Json& row) {
    Json in = {{"user_id", s.user_id}};
    if (has(row, "title")) in["title"] = member(row, "title");
    if (has(row, "type")) in["type"] = member(row, "type");
    put_time(in, "start_at", row, "start_at", false);
    put_time(in, "end_at", row, "end_at", true);
    put_raw(in, "location", row, "location");
    if (has(row, "reminder_lead_minutes")) put_number(in, "reminder_lead_minutes", row, "reminder_lead_minutes");
    in["contact_id"] = s.contact_json(row);
    in["project_id"] = project_json(s, row);
    TRY_ASSIGN(auto input, read_input<models::CreateEventInput>(in));
    if (business::event::ends_before_start(input.start_at, input.end_at))
        return Error::message(business::event::kEndBeforeStart);

    const Here* h = nullptr;
    const auto target = write_under(s, s.event_by_id, row, h);
    if (!target) return Fate::unchanged;
    const std::string& id = *target;
    const auto archived = file_time(row, "archived_at");
    TRY(run_kept(conn,
                 "INSERT INTO Event (id, user_id, title, event_type, start_at, end_at, location, contact_id, "
                 "project_id, reminder_lead_minutes, archived_at, created_at, updated_at, deleted_at) VALUES (?1, ?2, "
                 "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, NULL) ON CONFLICT(id) DO UPDATE SET title = "
                 "excluded.title, event_type = excluded.event_type, start_at = excluded.start_at, end_at = "
                 "excluded.end_at, location = excluded.location, contact_id = excluded.contact_id, project_id = "
                 "excluded.project_id, reminder_lead_minutes = excluded.reminder_lead_minutes, archived_at = "
                 "excluded.archived_at, created_at = excluded.created_at, updated_at = excluded.updated_at, "
                 "deleted_at = NULL",
                 {id, s.user_id, input.title, input.event_type, input.start_at, input.end_at, input.location,
                  input.contact_id, input.project_id, input.reminder_lead_minutes, archived,
                  file_time(row, "created_at").value_or(s.now_text), changed_at(s, h, row)}));
    remember(s.event_by_id, row, id);
    s.events_written.insert(id);
    // The lead-time reminder, derived as the event's own operations derive it.
    models::Event event;
    event.id = id;
    event.user_id = s.user_id;
    event.start_at = input.start_at;
    event.reminder_lead_minutes = input.reminder_lead_minutes;
    event.archived_at = archived;
    TRY_ASSIGN(auto derived, business::reminder::sync_event_reminder(conn, event));
    if (derived) {
        // A lead that lies in the past is history, not a reminder to ring
        // now; the file's own row of it says otherwise if it must.
        auto due = timeutil::parse_rfc3339(derived->trigger_at);
        if (due && *due <= s.now)
            TRY(run_kept(conn, "UPDATE Reminder SET dispatched = 1, updated_at = ?2 WHERE id = ?1",
                         {derived->id, s.now_text}));
        else
            s.new_reminders.push_back(std::move(*derived));
    }
    return h ? Fate::updated : Fate::made;
}

Result<Fate> restore_interaction(Session& s, db::Connection& conn, const Json& row) {
    Json in = {{"user_id", s.user_id}};
    put_time(in, "occurred_at", row, "occurred_at", false);
    if (has(row, "summary")) in["summary"] = member(row, "summary");
    put_raw(in, "channel", row, "channel");
    in["contact_id"] = s.contact_json(row);
    in["action_id"] = nullptr;
    in["event_id"] = Session::mapped(s.event_by_id, row, "event_id");
    if (has(row, "source")) in["source"] = member(row, "source");
    put_raw(in, "source_ref", row, "source_ref");
    TRY_ASSIGN(auto input, read_input<models::CreateInteractionInput>(in));

    // An interaction has no change time: one that is here stays as it is.
    const Here* h = s.here_of(row);
    if (h && !h->deleted) {
        remember(s.interaction_by_id, row, *file_id(row));
        return Fate::unchanged;
    }
    const std::string id = h ? *file_id(row) : s.id_for(row);
    // Where it came from, as the file says: its source among the program's
    // own and the record it refers to, where that came along.
    std::string source = input.source;
    if (source != "manual" && source != "event" && source != "action" && source != "archive") source = "manual";
    Json ref = Session::mapped(s.event_by_id, row, "source_ref");
    if (ref.is_null())
        if (auto r = file_id(Json{{"id", member(row, "source_ref")}})) ref = *r;
    TRY(run_kept(conn,
                 "INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, channel, "
                 "summary, source, source_ref, created_at, updated_at, deleted_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, "
                 "?6, ?7, ?8, ?9, ?10, ?11, NULL) ON CONFLICT(id) DO UPDATE SET contact_id = excluded.contact_id, "
                 "event_id = excluded.event_id, occurred_at = excluded.occurred_at, channel = excluded.channel, "
                 "summary = excluded.summary, source = excluded.source, source_ref = excluded.source_ref, created_at "
                 "= excluded.created_at, updated_at = excluded.updated_at, deleted_at = NULL",
                 {id, s.user_id, input.contact_id, input.event_id, input.occurred_at, input.channel, input.summary,
                  source, ref.is_string() ? std::optional<std::string>(ref.get<std::string>()) : std::nullopt,
                  file_time(row, "created_at").value_or(s.now_text), changed_at(s, h, row)}));
    remember(s.interaction_by_id, row, id);
    if (input.contact_id) s.touched_by_interactions.insert(*input.contact_id);
    if (auto action = text_of(member(row, "action_id"))) s.pending_action_links.emplace_back(id, *action);
    return h ? Fate::updated : Fate::made;
}

Result<Fate> restore_action(Session& s, db::Connection& conn, const Json& row) {
    Json in = {{"user_id", s.user_id}};
    if (has(row, "title")) in["title"] = member(row, "title");
    put_raw(in, "status", row, "status");
    put_raw(in, "category", row, "category");
    if (has(row, "priority")) put_number(in, "priority", row, "priority");
    put_time(in, "due_at", row, "due_at", true);
    in["contact_id"] = s.contact_json(row);
    in["project_id"] = project_json(s, row);
    TRY_ASSIGN(auto input, read_input<models::CreateActionInput>(in));

    const Here* h = nullptr;
    const auto target = write_under(s, s.action_by_id, row, h);
    if (!target) return Fate::unchanged;
    const std::string& id = *target;
    // Done and archived actions stay done and archived.
    TRY(run_kept(conn,
                 "INSERT INTO Action (id, user_id, title, status, priority, category, due_at, contact_id, project_id, "
                 "completed_at, archived_at, created_at, updated_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                 "?8, ?9, ?10, ?11, ?12, ?13, NULL) ON CONFLICT(id) DO UPDATE SET title = excluded.title, status = "
                 "excluded.status, priority = excluded.priority, category = excluded.category, due_at = "
                 "excluded.due_at, contact_id = excluded.contact_id, project_id = excluded.project_id, completed_at = "
                 "excluded.completed_at, archived_at = excluded.archived_at, created_at = excluded.created_at, "
                 "updated_at = excluded.updated_at, deleted_at = NULL",
                 {id, s.user_id, input.title, business::action::normal_status(input.status.value_or("inbox")),
                  input.priority.value_or(0), input.category, input.due_at, input.contact_id, input.project_id,
                  file_time(row, "completed_at"), file_time(row, "archived_at"),
                  file_time(row, "created_at").value_or(s.now_text), changed_at(s, h, row)}));
    remember(s.action_by_id, row, id);
    return h ? Fate::updated : Fate::made;
}

// A reminder of the file with its state, rung or dismissed as the file
// says.  An event's lead-time reminder ("auto-rem-{event}") that its
// restored event derived again takes the file's state; one the event no
// longer derives comes back as it was.
Result<Fate> restore_reminder(Session& s, db::Connection& conn, const Json& row) {
    const std::string fid = text_of(member(row, "id")).value_or("");
    Json event_id = Session::mapped(s.event_by_id, row, "event_id");
    const bool lead = fid.rfind(kLeadPrefix, 0) == 0;
    Json in = {{"user_id", s.user_id}, {"contact_id", s.contact_json(row)}, {"event_id", event_id}};
    put_time(in, "trigger_at", row, "trigger_at", false);
    put_raw(in, "kind", row, "kind");
    put_raw(in, "invitation_token", row, "invitation_token");
    TRY_ASSIGN(auto input, read_input<models::CreateReminderInput>(in));
    if (lead && !event_id.is_string()) return Error::message("提醒所属的日程不在备份中");

    auto flag = [&](const char* key) {
        const Json& v = member(row, key);
        return v.is_boolean() && v.get<bool>();
    };
    const bool dispatched = flag("dispatched"), dismissed = flag("dismissed");
    std::string id = s.id_for(row);
    // The event's lead reminder in force (a later one than its first when
    // it was taken away and wanted again), else its first.
    if (lead) {
        TRY_ASSIGN(id, business::reminder::lead_reminder_id(conn, event_id.get<std::string>()));
    }
    if (lead && s.events_written.count(event_id.get<std::string>())) {
        // Its event was written by this import and derived it again.
        TRY_ASSIGN(int64_t changed,
                   run_kept(conn,
                            "UPDATE Reminder SET dispatched = ?1, dismissed = ?4, created_at = COALESCE(?2, "
                            "created_at), updated_at = ?5 WHERE id = ?3 AND deleted_at IS NULL",
                            {int64_t{dispatched}, file_time(row, "created_at"), id, int64_t{dismissed},
                             changed_at(s, nullptr, row)}));
        if (changed > 0) {
            if (dispatched || dismissed)
                std::erase_if(s.new_reminders, [&](const models::Reminder& m) { return m.id == id; });
            return Fate::made;
        }
    }
    // A reminder has no change time: one that is here stays as it is.
    const Here* h = s.here_of(row);
    if (h && !h->deleted && id == fid) return Fate::unchanged;
    const std::string_view kind = models::to_text(input.kind.value_or(models::ReminderKind::time));
    TRY(run_kept(conn,
                 "INSERT INTO Reminder (id, user_id, contact_id, event_id, trigger_at, kind, dispatched, dismissed, "
                 "invitation_token, created_at, updated_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?10, ?8, "
                 "?9, ?11, NULL) ON CONFLICT(id) DO UPDATE SET contact_id = excluded.contact_id, event_id = "
                 "excluded.event_id, trigger_at = excluded.trigger_at, kind = excluded.kind, dispatched = "
                 "excluded.dispatched, dismissed = excluded.dismissed, invitation_token = excluded.invitation_token, "
                 "created_at = excluded.created_at, updated_at = excluded.updated_at, deleted_at = NULL",
                 {id, s.user_id, input.contact_id, input.event_id, input.trigger_at, kind, int64_t{dispatched},
                  input.invitation_token, file_time(row, "created_at").value_or(s.now_text), int64_t{dismissed},
                  changed_at(s, h, row)}));
    if (!dispatched && !dismissed) {
        models::Reminder made;
        made.id = id;
        made.user_id = s.user_id;
        made.contact_id = input.contact_id;
        made.event_id = input.event_id;
        made.trigger_at = input.trigger_at;
        made.kind = input.kind.value_or(models::ReminderKind::time);
        made.invitation_token = input.invitation_token;
        s.new_reminders.push_back(std::move(made));
    }
    return h ? Fate::updated : Fate::made;
}

Result<Fate> restore_project(Session& s, db::Connection& conn, const Json& row) {
    Json in = {{"user_id", s.user_id}};
    for (const char* key : {"title", "template"})
        if (has(row, key)) in[key] = member(row, key);
    for (const char* key : {"start_at", "due_at", "stage"}) put_raw(in, key, row, key);
    // A project of an older version's retired template or stage is read as the start reads the stored ones.
    models::read_older_words("project", in);
    TRY_ASSIGN(auto input, read_input<models::CreateProjectInput>(in));
    // A template and stage the program knows, as "create_project" requires.
    const auto* tpl = business::project_templates::find(input.template_name);
    if (!tpl) return Error::message("未知的项目模板「" + input.template_name + "」");
    const std::string stage = input.stage.value_or(std::string(tpl->stages.front()));
    if (!tpl->has_stage(stage))
        return Error::message("阶段「" + stage + "」不属于项目模板「" + input.template_name + "」");

    const Here* h = nullptr;
    const auto target = write_under(s, s.project_by_id, row, h);
    if (!target) return Fate::unchanged;
    const std::string& id = *target;
    TRY(run_kept(conn,
                 "INSERT INTO \"Project\" (id, user_id, title, template, stage, start_at, due_at, completed_at, "
                 "archived_at, created_at, updated_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                 "?11, NULL) ON CONFLICT(id) DO UPDATE SET title = excluded.title, template = excluded.template, stage "
                 "= excluded.stage, start_at = excluded.start_at, due_at = excluded.due_at, completed_at = "
                 "excluded.completed_at, archived_at = excluded.archived_at, created_at = excluded.created_at, "
                 "updated_at = excluded.updated_at, deleted_at = NULL",
                 {id, s.user_id, input.title, input.template_name, stage, input.start_at, input.due_at,
                  file_time(row, "completed_at"), file_time(row, "archived_at"),
                  file_time(row, "created_at").value_or(s.now_text), changed_at(s, h, row)}));
    remember(s.project_by_id, row, id);
    return h ? Fate::updated : Fate::made;
}

// A project's member: the file's project and contact as they became here.
Result<Fate> restore_project_member(Session& s, db::Connection& conn, const Json& row) {
    Json in = {{"project_id", Session::mapped(s.project_by_id, row, "project_id")},
               {"contact_id", Session::mapped(s.contact_by_id, row, "contact_id")}};
    put_raw(in, "role", row, "role");
    if (in["project_id"].is_null()) return Error::message("成员所属的项目不在备份中");
    if (in["contact_id"].is_null()) return Error::message("成员对应的联系人不在备份中");
    TRY_ASSIGN(auto input, read_input<models::AddProjectContactInput>(in));
    // A member has no change time: one that is here stays as it is, one
    // removed here comes back as the sync decides (the later of the removal
    // and the file's addition holds, the removal at an equal time) or with
    // its project or contact brought back by this import.
    TRY_ASSIGN(int64_t made,
               run_kept(conn,
                        "INSERT INTO ProjectContact (user_id, project_id, contact_id, role, role_at, added_at) VALUES "
                        "(?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT(project_id, contact_id) DO UPDATE SET role = "
                        "excluded.role, role_at = excluded.role_at, added_at = excluded.added_at, deleted_at = NULL "
                        "WHERE deleted_at IS NOT NULL AND (?6 OR "
                        "julianday(excluded.added_at) > julianday(deleted_at))",
                        {s.user_id, input.project_id, input.contact_id, input.role,
                         file_time(row, "added_at").value_or(s.now_text),
                         int64_t{s.revived.count(input.project_id) + s.revived.count(input.contact_id) > 0}}));
    return made > 0 ? Fate::made : Fate::unchanged;
}

// A text member a record must have, with the reader's words when it has not.
Result<std::string> required_text(const Json& row, const char* key) {
    if (!has(row, key)) return Error::message(std::string("missing field `") + key + "`");
    const Json& v = member(row, key);
    if (!v.is_string()) return Error::message(std::string("invalid type: ") + v.type_name() + ", expected a string");
    return v.get<std::string>();
}

// An event's participant beyond its main contact: a link from the event to
// the contact with its role.
Result<Fate> restore_event_participant(Session& s, db::Connection& conn, const Json& row) {
    for (const auto& [key, expected] : {std::pair{"from_type", "event"}, std::pair{"to_type", "contact"},
                                        std::pair{"relation_type", "participated"}}) {
        TRY_ASSIGN(std::string value, required_text(row, key));
        if (value != expected)
            return Error::message(std::string("不是日程参与人的记录：") + key + " 为「" + value + "」");
    }
    TRY(required_text(row, "from_id"));
    TRY(required_text(row, "to_id"));
    TRY_ASSIGN(std::string role, required_text(row, "role"));
    Json event = Session::mapped(s.event_by_id, row, "from_id");
    Json contact = Session::mapped(s.contact_by_id, row, "to_id");
    if (event.is_null()) return Error::message("参与人所属的日程不在备份中");
    if (contact.is_null()) return Error::message("参与人对应的联系人不在备份中");
    if (role != "organizer" && role != "participant" && role != "mentioned" && role != "referred") role = "participant";
    auto label = text_of(member(row, "label"));
    if (label && label->size() > 200) return Error::message("参与人的说明过长：最多 200 个字符");
    // A link has no change time: one that is here stays as it is, one
    // removed here comes back as a member does.
    if (const Here* h = s.here_of(row); h && !h->deleted) return Fate::unchanged;
    const bool revived = s.revived.count(event.get<std::string>()) + s.revived.count(contact.get<std::string>()) > 0;
    TRY_ASSIGN(int64_t made,
               run_kept(conn,
                        "INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type, role, "
                        "role_at, label, created_at) VALUES (?1, ?2, 'event', ?3, 'contact', ?4, 'participated', ?5, "
                        "?7, ?6, ?7) ON CONFLICT(user_id, from_type, from_id, to_type, to_id, relation_type) DO UPDATE "
                        "SET role = excluded.role, role_at = excluded.role_at, label = excluded.label, deleted_at = "
                        "NULL WHERE deleted_at IS NOT NULL AND (?8 "
                        "OR julianday(excluded.created_at) > julianday(deleted_at))",
                        {s.id_for(row), s.user_id, event.get<std::string>(), contact.get<std::string>(), role, label,
                         file_time(row, "created_at").value_or(s.now_text), int64_t{revived}}));
    return made > 0 ? Fate::made : Fate::unchanged;
}

// A note with its links, the linked records as they became here.
Result<Fate> restore_note(Session& s, db::Connection& conn, const Json& row) {
    Json in = {{"user_id", s.user_id}};
    for (const char* key : {"title", "body", "entity_links"})
        if (has(row, key)) in[key] = member(row, key);
    TRY_ASSIGN(auto input, read_input<models::CreateNoteInput>(in));
    TRY(business::note::validate_link_types(input.entity_links));
    // The file the note was imported from, held to a path's bound: only
    // ever compared with a path the user chose, never opened from here.
    const auto imported_from = text_of(member(row, "imported_from"));
    if (imported_from) TRY(bounded("Note", "path", *imported_from));

    const Here* h = nullptr;
    const auto target = write_under(s, s.note_by_id, row, h);
    if (!target) return Fate::unchanged;
    const std::string& id = *target;
    TRY(run_kept(conn,
                 "INSERT INTO Note (id, user_id, title, body, archived_at, created_at, updated_at, imported_from, "
                 "imported_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL) ON CONFLICT(id) DO "
                 "UPDATE SET title = excluded.title, body = excluded.body, archived_at = excluded.archived_at, "
                 "created_at = excluded.created_at, updated_at = excluded.updated_at, imported_from = "
                 "excluded.imported_from, imported_at = excluded.imported_at, deleted_at = NULL",
                 {id, s.user_id, input.title, input.body, file_time(row, "archived_at"),
                  file_time(row, "created_at").value_or(s.now_text), changed_at(s, h, row), imported_from,
                  file_time(row, "imported_at")}));
    // Its links, to the linked records as they became here (one the file
    // does not hold keeps the id it names), kept as the note's own save keeps them.
    std::vector<models::NoteEntityLink> links = input.entity_links;
    for (auto& link : links) {
        const auto* ids = link.entity_type == "contact"   ? &s.contact_by_id
                          : link.entity_type == "project" ? &s.project_by_id
                          : link.entity_type == "action"  ? &s.action_by_id
                          : link.entity_type == "event"   ? &s.event_by_id
                                                          : &s.interaction_by_id;
        if (auto it = ids->find(link.entity_id); it != ids->end()) link.entity_id = it->second;
    }
    TRY(business::note::sync_note_entities(conn, id, s.user_id, links));
    remember(s.note_by_id, row, id);
    return h ? Fate::updated : Fate::made;
}

}  // namespace

// The ids of a batch looked up in one query; a row's change time where its
// kind has one, and what decides whether a tag without one equals the file's.
#define TANDREL_LOOKUP(table, changed, deleted)               \
    "SELECT id, user_id, " changed " AS changed_at, " deleted \
    " AS deleted_at, '' AS name, '' AS color, '' AS "         \
    "created_at FROM " table " WHERE id IN (SELECT value FROM json_each(?1))"

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> table = {
        {.list = "deleted_tags",
         .phase = "已删除的标签",
         .lookup = "SELECT id, user_id, updated_at AS changed_at, deleted_at, name, color, created_at FROM Tag "
                   "WHERE id IN (SELECT value FROM json_each(?1))",
         .restore = restore_deleted_tag},
        {.list = "tags",
         .phase = "标签",
         .lookup = "SELECT id, user_id, updated_at AS changed_at, deleted_at, name, color, created_at FROM Tag "
                   "WHERE id IN (SELECT value FROM json_each(?1))",
         .several_writes = true,
         .required = true,
         .restore = restore_tag},
        {.list = "contacts",
         .phase = "联系人",
         .lookup = TANDREL_LOOKUP("Contact", "updated_at", "deleted_at"),
         .several_writes = true,
         .required = true,
         .restore = restore_contact},
        {.list = "projects",
         .phase = "项目",
         .lookup = TANDREL_LOOKUP("\"Project\"", "updated_at", "deleted_at"),
         .restore = restore_project},
        {.list = "project_members", .phase = "项目成员", .restore = restore_project_member},
        {.list = "events",
         .phase = "日程",
         .lookup = TANDREL_LOOKUP("Event", "updated_at", "deleted_at"),
         .several_writes = true,
         .required = true,
         .restore = restore_event},
        {.list = "event_participants",
         .phase = "日程参与人",
         .lookup = TANDREL_LOOKUP("EntityLink", "NULL", "deleted_at"),
         .restore = restore_event_participant},
        {.list = "interactions",
         .phase = "互动",
         .lookup = TANDREL_LOOKUP("Interaction", "NULL", "deleted_at"),
         .required = true,
         .restore = restore_interaction},
        {.list = "actions",
         .phase = "待办",
         .lookup = TANDREL_LOOKUP("Action", "updated_at", "deleted_at"),
         .required = true,
         .restore = restore_action},
        {.list = "reminders",
         .phase = "提醒",
         .lookup = TANDREL_LOOKUP("Reminder", "NULL", "deleted_at"),
         .required = true,
         .restore = restore_reminder},
        {.list = "dismissed_reminders",
         .phase = "已关闭的提醒",
         .lookup = TANDREL_LOOKUP("Reminder", "NULL", "deleted_at"),
         .restore = restore_reminder},
        {.list = "notes",
         .phase = "笔记",
         .lookup = TANDREL_LOOKUP("Note", "updated_at", "deleted_at"),
         .several_writes = true,
         .restore = restore_note},
    };
    return table;
}

#undef TANDREL_LOOKUP

const Kind* kind_of(std::string_view list) {
    for (const auto& k : kinds())
        if (list == k.list) return &k;
    return nullptr;
}

}  // namespace backup::detail
