#include "business/backup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "business/action.hpp"
#include "business/contact.hpp"
#include "business/event.hpp"
#include "business/interaction.hpp"
#include "business/keep_in_touch.hpp"
#include "business/reminder.hpp"
#include "business/setting.hpp"
#include "business/tag.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/outside_json.hpp"
#include "util/time.hpp"

namespace business::backup {

namespace {
constexpr const char* kDialogTitle = "导出备份";
}  // namespace

Result<std::optional<std::string>> save_backup_file(platform::FileDialogs* dialogs, const std::string& default_name,
                                                    const std::string& content) {
    if (!dialogs) return Error::message(platform::kDialogChannelClosed);
    auto chosen = dialogs->save_file({{"JSON", {"json"}}}, default_name, kDialogTitle);
    if (!chosen.ok()) return chosen.error();
    if (!chosen.value()) return std::optional<std::string>();
    const std::string path = *chosen.value();
    auto written = files::write_private_atomic(path, content);
    if (!written.ok()) return Error::message("写入失败: " + written.error().to_text());
    return std::optional<std::string>(path);
}

// ---- Export ---------------------------------------------------------------

std::string export_file_name(const std::string& exported_at) {
    return "tandrel-export-" + exported_at.substr(0, 10) + ".json";
}

namespace {

using jsonutil::OJson;

// Everything export runs as the lists of the page ask for it: "all" rows.
constexpr int64_t kAll = 1'000'000;
constexpr int64_t kContactPage = 200;
constexpr size_t kFlushBytes = 1 << 20;

std::string json_string(const std::string& text) { return jsonutil::dump(OJson(text)); }

// Pieces of text gathered and handed on in large blocks.
class Writer {
public:
    explicit Writer(const Sink& sink) : sink_(sink) { buf_.reserve(kFlushBytes + 4096); }
    Result<void> put(std::string_view text) {
        buf_.append(text);
        if (buf_.size() >= kFlushBytes) return flush();
        return success();
    }
    Result<void> flush() {
        if (buf_.empty()) return success();
        auto r = sink_(buf_);
        buf_.clear();
        return r;
    }

private:
    const Sink& sink_;
    std::string buf_;
};

// One record inside a top-level list: the two-space layout of the whole
// file, so four spaces in front of every line of the record's own layout.
template <class T>
void append_record(std::string& out, const T& record) {
    OJson j = record;
    std::string text = j.dump(2, ' ', false, OJson::error_handler_t::replace);
    out += "    ";
    for (char c : text) {
        out += c;
        // Text values never hold a raw line break (JSON escapes it).
        if (c == '\n') out += "    ";
    }
}

// Every contact of the user in the contact list's "updated_at" order, page
// by page through its cursor, each once.
Result<void> each_contact(db::Connection& conn, const std::string& user_id,
                          const std::function<void(models::Contact&&)>& fn) {
    models::ListContactsParams p;
    p.user_id = user_id;
    p.sort_by = "updated_at";
    p.limit = kContactPage;
    std::unordered_set<std::string> seen;
    for (;;) {
        TRY_ASSIGN(auto page, contact::list(conn, p));
        std::optional<std::string> cursor;
        if (!page.items.empty()) cursor = page.items.back().updated_at + "," + page.items.back().id;
        size_t added = 0;
        for (auto& c : page.items) {
            if (!seen.insert(c.id).second) continue;
            ++added;
            fn(std::move(c));
        }
        // A page that adds nothing new would only repeat itself.
        if (!page.has_more || added == 0 || !cursor) return success();
        p.cursor = cursor;
    }
}

// The six lists, each visited in its order with `fn(list index, record)`.
struct Visitor {
    std::function<void(const models::Contact&)> contact;
    std::function<void(const models::Tag&)> tag;
    std::function<void(const models::Event&)> event;
    std::function<void(const models::Interaction&)> interaction;
    std::function<void(const models::Action&)> action;
    std::function<void(const models::Reminder&)> reminder;
    // Called before each list with its key.
    std::function<Result<void>(const char* key)> begin_list;
};

Result<void> visit_lists(db::Connection& conn, const std::string& user_id, const Visitor& v) {
    TRY(v.begin_list("contacts"));
    TRY(each_contact(conn, user_id, [&](models::Contact&& c) { v.contact(c); }));
    TRY(v.begin_list("tags"));
    TRY_ASSIGN(auto tags, tag::list(conn, user_id));
    for (const auto& t : tags) v.tag(t);
    TRY(v.begin_list("events"));
    event::ListFilter all_events;
    all_events.archived = "all";
    all_events.limit = kAll;
    TRY(event::each_listed(conn, user_id, all_events, [&](models::Event&& e) { v.event(e); }));
    TRY(v.begin_list("interactions"));
    TRY(interaction::each_listed(conn, user_id, std::nullopt, std::nullopt, std::nullopt, kAll,
                                 [&](models::Interaction&& i) { v.interaction(i); }));
    TRY(v.begin_list("actions"));
    TRY(action::each_listed(conn, user_id, std::nullopt, std::nullopt, std::nullopt, std::string("all"), kAll, {},
                            [&](models::Action&& a) { v.action(a); }));
    TRY(v.begin_list("reminders"));
    TRY(reminder::each_listed(conn, user_id, std::nullopt, std::nullopt, false, kAll,
                              [&](models::Reminder&& r) { v.reminder(r); }));
    return success();
}

// A key that a JavaScript object keeps ahead of the others, in numeric
// order: the canonical text of an integer from 0 to 2^32 - 2.
std::optional<uint64_t> array_index(const std::string& key) {
    if (key.empty() || key.size() > 10) return std::nullopt;
    if (key.size() > 1 && key[0] == '0') return std::nullopt;
    uint64_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n >= 0xFFFFFFFFull) return std::nullopt;
    return n;
}

// The settings object as the page laid it out: a later row of a key wins,
// keys in the order an object of the page keeps them.
std::vector<std::pair<std::string, std::string>> settings_in_order(const std::vector<models::Setting>& rows) {
    std::vector<std::pair<std::string, std::string>> out;
    std::unordered_map<std::string, size_t> at;
    for (const auto& row : rows) {
        auto [it, added] = at.emplace(row.key, out.size());
        if (added)
            out.emplace_back(row.key, row.value);
        else
            out[it->second].second = row.value;
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        auto ia = array_index(a.first), ib = array_index(b.first);
        if (ia && ib) return *ia < *ib;
        return ia.has_value() && !ib.has_value();
    });
    return out;
}

// A read transaction: the two walks over the lists see the same rows even
// while another connection writes.
class ReadSnapshot {
public:
    explicit ReadSnapshot(db::Connection& conn) : conn_(conn) { open_ = conn.exec("BEGIN").ok(); }
    ~ReadSnapshot() {
        if (open_) (void)conn_.exec("COMMIT");
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    db::Connection& conn_;
    bool open_ = false;
};

}  // namespace

Result<void> write_export(db::Connection& conn, const std::string& user_id, const std::string& exported_at,
                          const Sink& sink) {
    std::optional<ReadSnapshot> snapshot;
    if (!conn.in_transaction()) snapshot.emplace(conn);

    // First walk: the counts, which the file gives ahead of the lists.
    static const char* const kLists[] = {"contacts", "tags", "events", "interactions", "actions", "reminders"};
    size_t counts[6] = {0, 0, 0, 0, 0, 0};
    int list = -1;
    Visitor count;
    count.begin_list = [&](const char*) -> Result<void> {
        ++list;
        return success();
    };
    count.contact = [&](const models::Contact&) { ++counts[0]; };
    count.tag = [&](const models::Tag&) { ++counts[1]; };
    count.event = [&](const models::Event&) { ++counts[2]; };
    count.interaction = [&](const models::Interaction&) { ++counts[3]; };
    count.action = [&](const models::Action&) { ++counts[4]; };
    count.reminder = [&](const models::Reminder&) { ++counts[5]; };
    TRY(visit_lists(conn, user_id, count));
    TRY_ASSIGN(auto setting_rows, setting::list(conn, user_id));

    Writer out(sink);
    std::string head = "{\n  \"exportedAt\": " + json_string(exported_at) + ",\n  \"counts\": {";
    for (size_t i = 0; i < 6; ++i)
        head += std::string(i ? "," : "") + "\n    \"" + kLists[i] + "\": " + std::to_string(counts[i]);
    head += "\n  },\n  \"settings\": {";
    // This installation's record of its own imports is not the user's data.
    std::erase_if(setting_rows, [](const models::Setting& row) { return row.key == kLastImportKey; });
    auto settings = settings_in_order(setting_rows);
    for (size_t i = 0; i < settings.size(); ++i)
        head += std::string(i ? "," : "") + "\n    " + json_string(settings[i].first) + ": " +
                json_string(settings[i].second);
    head += settings.empty() ? "}" : "\n  }";
    TRY(out.put(head));

    // Second walk: the lists themselves.
    std::string piece;
    size_t in_list = 0;
    Result<void> failed = success();
    auto emit = [&](auto const& record) {
        if (!failed.ok()) return;
        piece.assign(in_list++ ? ",\n" : "\n");
        append_record(piece, record);
        failed = out.put(piece);
    };
    Visitor write;
    list = -1;
    write.begin_list = [&](const char* key) -> Result<void> {
        TRY(failed);
        std::string text;
        if (list >= 0) text = in_list ? "\n  ]" : "]";
        text += ",\n  \"" + std::string(key) + "\": [";
        ++list;
        in_list = 0;
        return out.put(text);
    };
    write.contact = emit;
    write.tag = emit;
    write.event = emit;
    write.interaction = emit;
    write.action = emit;
    write.reminder = emit;
    TRY(visit_lists(conn, user_id, write));
    TRY(failed);
    TRY(out.put(in_list ? "\n  ]\n}" : "]\n}"));
    return out.flush();
}

// ---- Import ---------------------------------------------------------------

namespace {

using Json = nlohmann::json;

const char* const kPhaseNames[] = {"标签", "联系人", "日程", "互动", "待办", "提醒", "设置"};
enum Phase { kTags, kContacts, kEvents, kInteractions, kActions, kReminders, kSettings, kPhases };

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

// A number as the page's script sends it: a whole number as an integer.
Json number_as_sent(const Json& v) {
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return Json(static_cast<int64_t>(d));
    }
    return v;
}

// The instant a time text names: RFC 3339 with its offset, or the forms
// SQLite reads (a date alone is midnight UTC).
std::optional<timeutil::TimePoint> instant_of(const Json& v) {
    auto t = text_of(v);
    if (!t) return std::nullopt;
    if (auto r = timeutil::parse_rfc3339(*t)) return r;
    return timeutil::parse_instant(*t);
}

bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// A time in UTC ("…Z") as it stands; another readable time as UTC text with
// milliseconds and "Z" (stored times are compared as text); anything else
// as it stands (a member left out stays left out).
void put_utc(Json& input, const char* key, const Json& row, const char* from, bool null_when_absent) {
    if (!has(row, from)) {
        if (null_when_absent) input[key] = nullptr;
        return;
    }
    const Json& v = member(row, from);
    if (v.is_string() && !blank(v.get<std::string>())) {
        const std::string& text = v.get_ref<const std::string&>();
        if (text.back() == 'Z' && timeutil::parse_rfc3339(text)) {
            input[key] = text;
            return;
        }
        if (auto at = instant_of(v)) {
            input[key] = timeutil::format_utc(*at);
            return;
        }
    }
    input[key] = v;
}

// The id a record of the file carries, when it can be kept: a short text
// of letters, digits, "-" and "_" (the program's own ids are UUIDs; older
// files and peers use similar forms).
std::optional<std::string> file_id(const Json& row) {
    auto id = text_of(member(row, "id"));
    if (!id || id->empty() || id->size() > 64) return std::nullopt;
    for (unsigned char c : *id)
        if (!std::isalnum(c) && c != '-' && c != '_') return std::nullopt;
    return id;
}

// A stored time of the file, kept as it stands when it reads as a time and
// is of a sane length; nullopt otherwise (the member absent, null or not a time).
std::optional<std::string> file_time(const Json& row, const char* key) {
    auto t = text_of(member(row, key));
    if (!t || t->empty() || t->size() > 64 || !instant_of(Json(*t))) return std::nullopt;
    return t;
}

// A time member as the file gives it: kept when a time, null when the file
// says null; `keep` (absent, or not a time) leaves the created value.
struct TimeMember {
    bool keep = true;
    std::optional<std::string> value;
};
TimeMember file_time_member(const Json& row, const char* key) {
    if (!has(row, key)) return {};
    if (member(row, key).is_null()) return {false, std::nullopt};
    auto t = file_time(row, key);
    if (!t) return {};
    return {false, t};
}

// The names of a contact's tags, in the current layout ({name}) or the older one ({tag: {name}}).
std::vector<std::string> contact_tag_names(const Json& c) {
    std::vector<std::string> out;
    const Json& tags = member(c, "tags");
    if (!tags.is_array()) return out;
    for (const auto& t : tags) {
        if (!t.is_object()) continue;
        if (auto n = text_of(member(t, "name"))) {
            out.push_back(*n);
            continue;
        }
        if (auto n = text_of(member(member(t, "tag"), "name"))) out.push_back(*n);
    }
    return out;
}

constexpr std::string_view kLeadPrefix = "auto-rem-";

// The keep-in-touch reminders ("kit-") the backend plans itself are not
// restored: each contact's is planned again from the contact; nor is an
// event's lead-time reminder ("auto-rem-") whose event the file does not
// hold.  Every other reminder comes back with its state, one that already
// rang as rung.
bool restorable_reminder(const Json& r, const std::unordered_set<std::string>& event_ids) {
    std::string id = text_of(member(r, "id")).value_or("");
    if (id.rfind("kit-", 0) == 0) return false;
    if (id.rfind(kLeadPrefix, 0) == 0) {
        auto event = text_of(member(r, "event_id"));
        return event && event_ids.count(*event) > 0;
    }
    return true;
}

// Interactions go in from the end of the file to its start: the file lists
// them newest first (the list's order, which among equal times is the
// reverse of the order they were made in), so they are made oldest first
// and list again in the file's order.  A contact's last-interaction time
// follows from its rows whatever the order.
std::vector<size_t> interaction_order(const std::vector<Json>& rows) {
    std::vector<size_t> out(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) out[i] = rows.size() - 1 - i;
    return out;
}

std::string settings_value(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return jsonutil::dump(v);
}

// A fixed statement run once per record: prepared once per connection.
Result<int64_t> run_kept(db::Connection& conn, std::string_view sql, std::initializer_list<db::Value> values) {
    auto st = conn.prepare_cached(sql);
    if (!st) return st.error();
    TRY((*st)->bind_all(values));
    TRY((*st)->run());
    return conn.changes();
}

// A COUNT(*) probe of the same kind.
Result<int64_t> count_kept(db::Connection& conn, std::string_view sql, std::initializer_list<db::Value> values) {
    auto st = conn.prepare_cached(sql);
    if (!st) return st.error();
    TRY((*st)->bind_all(values));
    TRY_ASSIGN(bool has, (*st)->step());
    if (!has) return int64_t{0};
    auto n = (*st)->opt_integer("n");
    if (!n) return n.error();
    return n->value_or(0);
}

template <class In>
Result<In> read_input(const InputReaders::Reader<In>& reader, const Json& json) {
    In in;
    if (auto f = reader(json, in)) return Error::message(*f);
    return in;
}

}  // namespace

struct Import::State {
    std::string user_id;
    InputReaders readers;
    bool bad_file = false;
    std::optional<std::string> exported_at;
    ImportCounts counts;
    std::vector<Json> lists[kPhases - 1];  // tags, contacts, events, interactions, actions, reminders (restorable)
    std::vector<std::pair<std::string, Json>> settings;
    std::vector<size_t> interaction_order;

    // Where the import stands.
    bool started = false;
    std::string started_at;
    int phase = kTags;
    size_t pos = 0;
    size_t done = 0;  // records over all phases
    size_t failed = 0;
    size_t linked = 0;  // contacts found by their e-mail instead of made
    timeutil::TimePoint now{};

    // What earlier records made.
    std::unordered_map<std::string, std::string> tag_ids;  // name -> id (existing and made)
    std::unordered_set<std::string> missing_tags;          // names made by this import
    std::unordered_set<std::string> failed_tags;
    std::vector<std::optional<std::string>> contact_ids;  // per contact of the file
    std::unordered_map<std::string, std::string> by_nickname;
    // The file's ids of contacts, events and actions -> the rows they became.
    std::unordered_map<std::string, std::string> contact_by_id, event_by_id, action_by_id;
    // Interactions made before the action they belong to: (interaction, file's action id).
    std::vector<std::pair<std::string, std::string>> pending_action_links;
    std::vector<models::Reminder> new_reminders;

    size_t phase_size(int p) const {
        if (p == kSettings) return settings.size();
        return lists[p].size();
    }

    // The contact a record belongs to: the contact of the file its
    // contact_id names, else the one its nickname names.
    std::optional<std::string> contact_of(const Json& row) const {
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

    Json contact_json(const Json& row) const {
        auto id = contact_of(row);
        return id ? Json(*id) : Json(nullptr);
    }

    static Json mapped(const std::unordered_map<std::string, std::string>& ids, const Json& row, const char* key) {
        auto id = text_of(member(row, key));
        if (!id) return nullptr;
        auto it = ids.find(*id);
        return it == ids.end() ? Json(nullptr) : Json(it->second);
    }

    // The file's project, kept only where that project lives here (a backup
    // holds no projects).
    Json project_json(db::Connection& conn, const Json& row) const {
        auto id = text_of(member(row, "project_id"));
        if (!id || id->empty() || id->size() > 64) return nullptr;
        auto n =
            count_kept(conn, "SELECT COUNT(*) AS n FROM Project WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NULL",
                       {*id, user_id});
        return n && *n > 0 ? Json(*id) : Json(nullptr);
    }

    // The id a made row takes: the file's own when no row of `table` has it.
    Result<std::string> kept_id(db::Connection& conn, const char* probe, const Json& row, const std::string& made) {
        auto id = file_id(row);
        if (!id || *id == made) return made;
        TRY_ASSIGN(int64_t taken, count_kept(conn, probe, {*id}));
        return taken ? made : *id;
    }

    Result<void> record_progress(db::Connection& conn) {
        jsonutil::OJson mark;
        mark["exportedAt"] = exported_at ? jsonutil::OJson(*exported_at) : jsonutil::OJson(nullptr);
        mark["importedAt"] = started_at;
        mark["done"] = done;
        mark["total"] = counts.total();
        auto r = setting::upsert(conn, user_id, kLastImportKey, jsonutil::dump(mark));
        if (!r) return r.error();
        return success();
    }

    Result<void> one(db::Connection& conn, int p, size_t i);
    Result<void> one_contact(db::Connection& conn, size_t i);
    Result<void> one_reminder(db::Connection& conn, const Json& r);
    Result<void> link_pending_actions(db::Connection& conn);
};

Result<void> Import::State::one_contact(db::Connection& conn, size_t i) {
    const Json& c = lists[kContacts][i];
    std::vector<std::string> ids;
    for (const auto& n : contact_tag_names(c)) {
        auto it = tag_ids.find(n);
        if (it != tag_ids.end() && !it->second.empty() && std::find(ids.begin(), ids.end(), it->second) == ids.end())
            ids.push_back(it->second);
    }
    Json in = {{"user_id", user_id}, {"nickname", text_of(member(c, "nickname")).value_or("")}};
    for (const char* key : {"name", "company", "title", "address", "email", "phone", "wechat", "importance"}) {
        auto t = text_of(member(c, key));
        in[key] = t ? Json(*t) : Json(nullptr);
    }
    Json cadence = number_as_sent(member(c, "keep_in_touch_cadence_days"));
    if (cadence.is_number_integer() && cadence.get<int64_t>() >= 1) in["keep_in_touch_cadence_days"] = cadence;
    TRY_ASSIGN(auto input, read_input(readers.contact, in));

    auto remember = [&](const std::string& id) {
        contact_ids[i] = id;
        if (auto fid = text_of(member(c, "id"))) contact_by_id[*fid] = id;
    };
    // A contact whose e-mail a live contact has already (the same backup
    // imported again): its records go to that contact.
    if (input.email && !input.email->empty()) {
        auto st = conn.prepare(
            "SELECT id FROM Contact WHERE user_id = ?1 AND email = ?2 AND deleted_at IS NULL ORDER BY id LIMIT 1");
        if (!st) return st.error();
        TRY(st->bind_all({user_id, *input.email}));
        std::optional<std::string> existing;
        TRY(db::for_each_row(*st, [&](const db::Statement& row) {
            auto v = row.opt_text("id");
            if (v && *v) existing = **v;
            return false;
        }));
        if (existing) {
            remember(*existing);
            ++linked;
            return success();
        }
    }

    TRY_ASSIGN(auto made, contact::create(conn, input));
    TRY_ASSIGN(std::string id, kept_id(conn, "SELECT COUNT(*) AS n FROM Contact WHERE id = ?1", c, made.id));
    const TimeMember last = file_time_member(c, "last_interaction_at");
    TRY(run_kept(conn,
                 "UPDATE Contact SET id = ?1, last_interaction_at = COALESCE(?2, last_interaction_at), created_at = "
                 "COALESCE(?3, created_at), updated_at = COALESCE(?4, updated_at) WHERE id = ?5",
                 {id, last.value, file_time(c, "created_at"), file_time(c, "updated_at"), made.id}));
    for (const auto& tag : ids)
        TRY(run_kept(conn, "INSERT OR IGNORE INTO ContactTag (user_id, contact_id, tag_id) VALUES (?1, ?2, ?3)",
                     {user_id, id, tag}));
    keep_in_touch::plan_new_contact(conn, id, "backup");
    remember(id);
    return success();
}

// A reminder of the file with its state.  An event's lead-time reminder
// ("auto-rem-{event}") that its restored event derived again takes the
// file's state; one the event no longer derives comes back as it was.
Result<void> Import::State::one_reminder(db::Connection& conn, const Json& r) {
    const std::string fid = text_of(member(r, "id")).value_or("");
    Json event_id = mapped(event_by_id, r, "event_id");
    const bool lead = fid.rfind(kLeadPrefix, 0) == 0;
    if (lead && !event_id.is_string()) return Error::message("the reminder's event is not in the backup");
    const Json dispatched_json = member(r, "dispatched");
    const bool dispatched = dispatched_json.is_boolean() && dispatched_json.get<bool>();
    if (lead) {
        const std::string derived = std::string(kLeadPrefix) + event_id.get<std::string>();
        TRY_ASSIGN(int64_t changed,
                   run_kept(conn,
                            "UPDATE Reminder SET dispatched = ?1, created_at = COALESCE(?2, created_at) WHERE "
                            "id = ?3 AND deleted_at IS NULL",
                            {int64_t{dispatched}, file_time(r, "created_at"), derived}));
        if (changed > 0) {
            if (dispatched)
                new_reminders.erase(std::remove_if(new_reminders.begin(), new_reminders.end(),
                                                   [&](const models::Reminder& m) { return m.id == derived; }),
                                    new_reminders.end());
            return success();
        }
    }
    Json in = {{"user_id", user_id}, {"contact_id", contact_json(r)}, {"event_id", event_id}};
    put_utc(in, "trigger_at", r, "trigger_at", false);
    auto kind = text_of(member(r, "kind"));
    in["kind"] = kind ? Json(*kind) : Json(nullptr);
    if (auto token = text_of(member(r, "invitation_token")); token && token->size() <= 256)
        in["invitation_token"] = *token;
    TRY_ASSIGN(auto input, read_input(readers.reminder, in));
    TRY_ASSIGN(auto made, reminder::create(conn, input));
    std::string id = made.id;
    if (lead) {
        id = std::string(kLeadPrefix) + event_id.get<std::string>();
    } else {
        TRY_ASSIGN(id, kept_id(conn, "SELECT COUNT(*) AS n FROM Reminder WHERE id = ?1", r, made.id));
    }
    TRY(run_kept(conn,
                 "UPDATE Reminder SET id = ?1, dispatched = ?2, created_at = COALESCE(?3, created_at) WHERE id = ?4",
                 {id, int64_t{dispatched}, file_time(r, "created_at"), made.id}));
    if (!dispatched) {
        made.id = id;
        new_reminders.push_back(std::move(made));
    }
    return success();
}

Result<void> Import::State::link_pending_actions(db::Connection& conn) {
    for (const auto& [interaction, file_action] : pending_action_links) {
        auto it = action_by_id.find(file_action);
        if (it == action_by_id.end()) continue;
        TRY(run_kept(conn, "UPDATE Interaction SET action_id = ?1 WHERE id = ?2", {it->second, interaction}));
    }
    pending_action_links.clear();
    return success();
}

Result<void> Import::State::one(db::Connection& conn, int p, size_t i) {
    switch (p) {
        case kTags: {
            const Json& t = lists[kTags][i];
            auto name = text_of(member(t, "name"));
            if (!name) return Error::invalid_param("tag without a name");
            // A tag there before the import, or one this import made already.
            if (!missing_tags.count(*name) || tag_ids.count(*name)) {
                // One there before that is the file's very tag (the same
                // id, as the seeded tags of an empty folder are) takes the
                // file's colour and time.
                auto id = file_id(t);
                auto it = tag_ids.find(*name);
                if (missing_tags.count(*name) || !id || it == tag_ids.end() || it->second != *id || !has(t, "color"))
                    return success();
                auto color = text_of(member(t, "color"));
                if (color && color->size() > 64) return success();
                TRY(run_kept(conn,
                             "UPDATE Tag SET color = ?1, created_at = COALESCE(?2, created_at), updated_at = ?4 "
                             "WHERE id = ?3",
                             {color, file_time(t, "created_at"), *id, timeutil::now_text()}));
                return success();
            }
            if (failed_tags.count(*name)) return Error::message("the tag could not be created");
            Json in = {{"user_id", user_id}, {"name", *name}};
            auto input = read_input(readers.tag, in);
            if (!input) {
                failed_tags.insert(*name);
                return input.error();
            }
            auto made = tag::create(conn, *input);
            if (!made) {
                failed_tags.insert(*name);
                return made.error();
            }
            auto id = kept_id(conn, "SELECT COUNT(*) AS n FROM Tag WHERE id = ?1", t, made->id);
            auto color = text_of(member(t, "color"));
            if (color && color->size() > 64) color.reset();
            Result<int64_t> kept = id ? run_kept(conn,
                                                 "UPDATE Tag SET id = ?1, color = ?2, created_at = COALESCE(?3, "
                                                 "created_at) WHERE id = ?4",
                                                 {*id, color, file_time(t, "created_at"), made->id})
                                      : Result<int64_t>(id.error());
            if (!kept) {
                failed_tags.insert(*name);
                return kept.error();
            }
            tag_ids[*name] = *id;
            return success();
        }
        case kContacts:
            return one_contact(conn, i);
        case kEvents: {
            const Json& e = lists[kEvents][i];
            Json in = {{"user_id", user_id}};
            if (has(e, "title")) in["title"] = member(e, "title");
            if (has(e, "type")) in["type"] = member(e, "type");
            put_utc(in, "start_at", e, "start_at", false);
            put_utc(in, "end_at", e, "end_at", true);
            auto location = text_of(member(e, "location"));
            in["location"] = location ? Json(*location) : Json(nullptr);
            const Json& lead = member(e, "reminder_lead_minutes");
            in["reminder_lead_minutes"] = lead.is_number() ? number_as_sent(lead) : Json(nullptr);
            in["contact_id"] = contact_json(e);
            in["project_id"] = project_json(conn, e);
            TRY_ASSIGN(auto input, read_input(readers.event, in));
            // Made without its lead first: the reminder is derived once the
            // event has its own id and state.
            const auto lead_minutes = input.reminder_lead_minutes;
            input.reminder_lead_minutes.reset();
            TRY_ASSIGN(auto made, event::create(conn, input));
            TRY_ASSIGN(std::string id, kept_id(conn, "SELECT COUNT(*) AS n FROM Event WHERE id = ?1", e, made.id));
            const TimeMember archived = file_time_member(e, "archived_at");
            TRY(run_kept(
                conn,
                "UPDATE Event SET id = ?1, reminder_lead_minutes = ?2, archived_at = ?3, created_at = COALESCE(?4, "
                "created_at), updated_at = COALESCE(?5, updated_at) WHERE id = ?6",
                {id, lead_minutes, archived.value, file_time(e, "created_at"), file_time(e, "updated_at"), made.id}));
            if (auto fid = text_of(member(e, "id"))) event_by_id[*fid] = id;
            TRY_ASSIGN(auto event, event::get(conn, id));
            TRY_ASSIGN(auto derived, reminder::sync_event_reminder(conn, event));
            if (derived) {
                // A lead that lies in the past is history, not a reminder to
                // ring now; the file's own row of it says otherwise if it must.
                auto due = timeutil::parse_rfc3339(derived->trigger_at);
                if (due && *due <= now) {
                    TRY(run_kept(conn, "UPDATE Reminder SET dispatched = 1 WHERE id = ?1", {derived->id}));
                } else {
                    new_reminders.push_back(std::move(*derived));
                }
            }
            return success();
        }
        case kInteractions: {
            const Json& it = lists[kInteractions][interaction_order[i]];
            Json in = {{"user_id", user_id}};
            put_utc(in, "occurred_at", it, "occurred_at", false);
            if (has(it, "summary")) in["summary"] = member(it, "summary");
            auto channel = text_of(member(it, "channel"));
            in["channel"] = channel ? Json(*channel) : Json(nullptr);
            in["contact_id"] = contact_json(it);
            in["action_id"] = nullptr;
            in["event_id"] = mapped(event_by_id, it, "event_id");
            TRY_ASSIGN(auto input, read_input(readers.interaction, in));
            TRY_ASSIGN(auto made, interaction::create(conn, input));
            TRY_ASSIGN(std::string id,
                       kept_id(conn, "SELECT COUNT(*) AS n FROM Interaction WHERE id = ?1", it, made.id));
            // Where it came from, as the file says: its source among the
            // program's own and the record it refers to, where that came along.
            std::string source = text_of(member(it, "source")).value_or("manual");
            if (source != "manual" && source != "event" && source != "action" && source != "archive") source = "manual";
            Json ref = mapped(event_by_id, it, "source_ref");
            if (ref.is_null()) {
                auto r = file_id(Json{{"id", member(it, "source_ref")}});
                if (r) ref = *r;
            }
            TRY(run_kept(
                conn,
                "UPDATE Interaction SET id = ?1, source = ?2, source_ref = ?3, created_at = COALESCE(?4, created_at) "
                "WHERE id = ?5",
                {id, source, ref.is_string() ? std::optional<std::string>(ref.get<std::string>()) : std::nullopt,
                 file_time(it, "created_at"), made.id}));
            if (auto action = text_of(member(it, "action_id"))) pending_action_links.emplace_back(id, *action);
            return success();
        }
        case kActions: {
            const Json& a = lists[kActions][i];
            Json in = {{"user_id", user_id}};
            if (has(a, "title")) in["title"] = member(a, "title");
            for (const char* key : {"status", "category"}) {
                auto t = text_of(member(a, key));
                in[key] = t ? Json(*t) : Json(nullptr);
            }
            const Json& priority = member(a, "priority");
            in["priority"] = priority.is_number() ? number_as_sent(priority) : Json(nullptr);
            put_utc(in, "due_at", a, "due_at", true);
            in["contact_id"] = contact_json(a);
            in["project_id"] = project_json(conn, a);
            TRY_ASSIGN(auto input, read_input(readers.action, in));
            TRY_ASSIGN(auto made, action::create(conn, input));
            TRY_ASSIGN(std::string id, kept_id(conn, "SELECT COUNT(*) AS n FROM Action WHERE id = ?1", a, made.id));
            // Done and archived actions stay done and archived.
            const TimeMember completed = file_time_member(a, "completed_at");
            const TimeMember archived = file_time_member(a, "archived_at");
            TRY(run_kept(
                conn,
                "UPDATE Action SET id = ?1, completed_at = CASE WHEN ?2 THEN completed_at ELSE ?3 END, archived_at = "
                "?4, created_at = COALESCE(?5, created_at), updated_at = COALESCE(?6, updated_at) WHERE id = ?7",
                {id, int64_t{completed.keep}, completed.value, archived.value, file_time(a, "created_at"),
                 file_time(a, "updated_at"), made.id}));
            if (auto fid = text_of(member(a, "id"))) action_by_id[*fid] = id;
            return success();
        }
        case kReminders:
            return one_reminder(conn, lists[kReminders][i]);
        case kSettings: {
            const auto& [key, value] = settings[i];
            // This installation's own record of its imports is not the file's to set.
            if (key == kLastImportKey) return success();
            TRY(setting::upsert(conn, user_id, key, settings_value(value)));
            return success();
        }
        default:
            return success();
    }
}

namespace {

// The import's record, as the import wrote it (a few short members).
Result<std::optional<jsonutil::OJson>> read_import_record(db::Connection& conn, const std::string& user_id) {
    auto st = conn.prepare("SELECT value FROM Setting WHERE user_id = ?1 AND key = ?2");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, std::string(kLastImportKey)}));
    std::optional<std::string> value;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        auto v = row.opt_text("value");
        if (v && *v) value = **v;
        return false;
    }));
    if (!value || value->size() > 4096) return std::optional<jsonutil::OJson>();
    auto record = jsonutil::OJson::parse(*value, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return std::optional<jsonutil::OJson>();
    return std::optional<jsonutil::OJson>(std::move(record));
}

}  // namespace

Result<std::optional<CutShort>> last_import_cut_short(db::Connection& conn, const std::string& user_id) {
    TRY_ASSIGN(auto record, read_import_record(conn, user_id));
    if (!record) return std::optional<CutShort>();
    auto count = [&](const char* key) -> std::optional<size_t> {
        auto it = record->find(key);
        if (it == record->end() || !it->is_number_unsigned()) return std::nullopt;
        return it->get<size_t>();
    };
    auto done = count("done"), total = count("total");
    if (!done || !total || *done >= *total) return std::optional<CutShort>();
    CutShort out{*done, *total, "", false};
    if (auto it = record->find("importedAt"); it != record->end() && it->is_string())
        out.imported_at = it->get<std::string>();
    if (auto it = record->find("told"); it != record->end() && it->is_boolean()) out.told = it->get<bool>();
    return std::optional<CutShort>(std::move(out));
}

Result<void> mark_cut_short_told(db::Connection& conn, const std::string& user_id) {
    TRY_ASSIGN(auto record, read_import_record(conn, user_id));
    if (!record) return success();
    (*record)["told"] = true;
    auto r = setting::upsert(conn, user_id, kLastImportKey, jsonutil::dump(*record));
    if (!r) return r.error();
    return success();
}

Import::Import() : s_(std::make_unique<State>()) {}
Import::~Import() = default;

Result<std::unique_ptr<Import>> Import::read(std::string_view text, const std::string& user_id, InputReaders readers) {
    auto parsed = outside_json::parse(text);
    if (!parsed) return Error::message("备份文件不是有效的 JSON");
    Json& data = parsed->value;
    std::unique_ptr<Import> imp(new Import());
    State& s = *imp->s_;
    s.user_id = user_id;
    s.readers = std::move(readers);
    static const char* const kKeys[] = {"tags", "contacts", "events", "interactions", "actions", "reminders"};
    if (!data.is_object() ||
        !std::all_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return member(data, k).is_array(); })) {
        s.bad_file = true;
        return imp;
    }
    // A record holding a value nested too deep (left out by the parse) is
    // refused whole and said so.
    for (int p = kReminders; p >= kTags; --p) {
        std::set<size_t> deep;
        for (const auto& pointer : parsed->too_deep)
            if (auto i = outside_json::element_of(pointer, kKeys[p])) deep.insert(*i);
        for (auto i = deep.rbegin(); i != deep.rend(); ++i) {
            applog::line("backup", std::string("record ") + kKeys[p] + "[" + std::to_string(*i) +
                                       "] refused: nested deeper than " + std::to_string(outside_json::kMaxDepth) +
                                       " levels");
            data[kKeys[p]].erase(*i);
            ++s.counts.skipped;
        }
    }
    s.exported_at = text_of(member(data, "exportedAt"));
    std::unordered_set<std::string> event_ids;
    for (int p = kTags; p <= kReminders; ++p) {
        Json& list = data[kKeys[p]];
        auto& rows = s.lists[p];
        rows.reserve(list.size());
        for (auto& row : list) {
            // Anything that is not an object reads as an empty record.
            Json r = row.is_object() ? std::move(row) : Json::object();
            if (p == kReminders && !restorable_reminder(r, event_ids)) {
                ++s.counts.skipped;
                continue;
            }
            if (p == kEvents)
                if (auto id = text_of(member(r, "id"))) event_ids.insert(*id);
            rows.push_back(std::move(r));
        }
        list = nullptr;
    }
    Json& settings = data["settings"];
    if (settings.is_object())
        for (auto& [key, value] : settings.items()) s.settings.emplace_back(key, std::move(value));
    s.counts.tags = s.lists[kTags].size();
    s.counts.contacts = s.lists[kContacts].size();
    s.counts.events = s.lists[kEvents].size();
    s.counts.interactions = s.lists[kInteractions].size();
    s.counts.actions = s.lists[kActions].size();
    s.counts.reminders = s.lists[kReminders].size();
    s.counts.settings = s.settings.size();
    s.interaction_order = interaction_order(s.lists[kInteractions]);
    s.contact_ids.resize(s.lists[kContacts].size());
    return imp;
}

bool Import::bad_file() const { return s_->bad_file; }
const ImportCounts& Import::counts() const { return s_->counts; }
const std::optional<std::string>& Import::exported_at() const { return s_->exported_at; }
size_t Import::failed() const { return s_->failed; }
size_t Import::linked() const { return s_->linked; }

std::vector<models::Reminder> Import::take_new_reminders() { return std::exchange(s_->new_reminders, {}); }

Result<bool> Import::apply(db::Connection& conn, size_t budget, const Progress& progress) {
    State& s = *s_;
    if (s.bad_file) return Error::message("not a backup file");
    if (s.phase >= kPhases) return true;
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    if (!s.started) {
        // The tags there already are reused by name.
        TRY_ASSIGN(auto existing, tag::list(conn, s.user_id));
        for (const auto& t : existing) s.tag_ids.emplace(t.name, t.id);
        for (const auto& t : s.lists[kTags])
            if (auto n = text_of(member(t, "name")); n && !s.tag_ids.count(*n)) s.missing_tags.insert(*n);
        s.now = timeutil::now();
        s.started_at = timeutil::format_utc(s.now);
    }
    size_t used = 0;
    // Phases are entered with their progress at 0, even an empty one.
    while (s.phase < kPhases && used < budget) {
        int p = s.phase;
        size_t total = s.phase_size(p);
        if (s.pos == 0) progress(kPhaseNames[p], 0, total);
        while (s.pos < total && used < budget) {
            size_t i = s.pos;
            auto unit = db::Transaction::begin(conn);
            Result<void> made = unit ? s.one(conn, p, i) : Result<void>(unit.error());
            if (made && unit) made = unit->commit();
            if (!made) {
                ++s.failed;
                applog::line("backup", std::string("import: ") + kPhaseNames[p] + " #" + std::to_string(i + 1) +
                                           " failed: " + made.error().to_text());
            }
            ++s.pos;
            ++s.done;
            ++used;
            progress(kPhaseNames[p], s.pos, total);
        }
        if (s.pos < total) break;
        if (p == kContacts) {
            // A nickname names the last contact of that nickname in the file.
            for (size_t i = 0; i < s.lists[kContacts].size(); ++i) {
                auto n = text_of(member(s.lists[kContacts][i], "nickname"));
                if (n && s.contact_ids[i]) s.by_nickname[*n] = *s.contact_ids[i];
            }
        }
        if (p == kActions) {
            auto linked = s.link_pending_actions(conn);
            if (!linked) return linked.error();
        }
        ++s.phase;
        s.pos = 0;
    }
    // The import's record goes in with the records: a run cut short leaves
    // exactly as much progress as it left records.
    auto marked = s.record_progress(conn);
    if (!marked) return marked.error();
    TRY(tx->commit());
    s.started = true;
    return s.phase >= kPhases;
}

}  // namespace business::backup
