// The backup file's reader: a file read once into an import session, then
// restored in batches, each batch one transaction with the import's record,
// and the card's imports of one program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <vector>

#include "backup/import.hpp"
#include "backup/session.hpp"
#include "business/keep_in_touch.hpp"
#include "business/notification.hpp"
#include "business/setting.hpp"
#include "business/tag.hpp"
#include "storage/last_interaction.hpp"
#include "storage/search_index.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/outside_json.hpp"
#include "util/uuid.hpp"

namespace backup {

using detail::Json;
using detail::member;
using detail::text_of;

namespace {

constexpr const char* kSettingsPhase = "设置";
constexpr const char* kProgressEvent = "tandrel:backup-import-progress";
// Records per transaction: the lock is free between two of them.
constexpr size_t kBatch = 2000;
// Progress events at most this often within a phase.
constexpr auto kProgressEvery = std::chrono::milliseconds(150);

std::string depth_reason() { return "nested deeper than " + std::to_string(outside_json::kMaxDepth) + " levels"; }

// Said of a list's element that is no record (a number, a text, a list).
std::string not_a_record(const Json& v) {
    std::string what = "空值";
    if (v.is_number_integer()) what = "整数 " + v.dump();
    if (v.is_number_float()) what = "小数 " + v.dump();
    if (v.is_string()) what = "文字 " + v.dump();
    if (v.is_boolean()) what = "布尔值 " + v.dump();
    if (v.is_array()) what = "列表";
    return "类型不符：收到" + what + "，应为对象";
}

// The setting a pointer into the file's "settings" lies in ("/settings/a~1b/x" gives "a/b").
std::optional<std::string> setting_of(std::string_view pointer) {
    constexpr std::string_view kPrefix = "/settings/";
    if (pointer.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    std::string_view rest = pointer.substr(kPrefix.size());
    rest = rest.substr(0, rest.find('/'));
    std::string key;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '~' && i + 1 < rest.size()) {
            key += rest[i + 1] == '1' ? '/' : '~';
            ++i;
        } else {
            key += rest[i];
        }
    }
    return key;
}

std::string settings_value(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return jsonutil::dump(v);
}

size_t& count_of(ImportCounts& c, std::string_view list) {
    if (list == "projects") return c.projects;
    if (list == "project_members") return c.project_members;
    if (list == "event_participants") return c.event_participants;
    if (list == "notes") return c.notes;
    if (list == "contacts") return c.contacts;
    if (list == "tags") return c.tags;
    if (list == "events") return c.events;
    if (list == "interactions") return c.interactions;
    if (list == "actions") return c.actions;
    if (list == "dismissed_reminders") return c.dismissed_reminders;
    if (list == "deleted_tags") return c.deleted_tags;
    return c.reminders;
}

// The import's record, as the import wrote it (a few short members).
Result<std::optional<jsonutil::OJson>> read_import_record(db::Connection& conn, const std::string& user_id) {
    auto st = conn.prepare("SELECT value FROM Setting WHERE user_id = ?1 AND key = ?2 AND deleted_at IS NULL");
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
    auto r = business::setting::upsert(conn, user_id, kLastImportKey, jsonutil::dump(*record));
    if (!r) return r.error();
    return success();
}

// ---- the import -------------------------------------------------------------

namespace {

using detail::Fate;
using detail::Session;

// The settings are the last phase, after every kind.
size_t phases() { return detail::kinds().size() + 1; }

size_t phase_size(const Session& s, size_t p) {
    return p < detail::kinds().size() ? s.lists[p].size() : s.settings.size();
}

const char* phase_name(size_t p) { return p < detail::kinds().size() ? detail::kinds()[p].phase : kSettingsPhase; }

// Counts a refused record; the page is told the reason in its words, the log as it came.
std::string refuse(Session& s, std::string list, size_t index, const std::string& reason) {
    applog::line("backup", "import: " + list + "[" + std::to_string(index) + "] refused: " + reason);
    ++s.failed;
    std::string said = detail::reason_in_words(reason);
    if (s.failures.size() < kMaxRefusedTold) s.failures.push_back({std::move(list), index, said});
    return said;
}

// A refused record is remembered by its id (and a contact by its
// nickname), so that the records belonging to it are refused with it.
void remember_refused(Session& s, std::string_view list, const Json& row, const std::string& said) {
    if (auto id = detail::file_id(row)) s.refused_ids.emplace(std::string(list) + "\n" + *id, said);
    if (list == "contacts")
        if (auto n = text_of(member(row, "nickname")); n && !n->empty()) s.refused_nicknames.emplace(*n, said);
}

// The records a record belongs to: the member of it that names one, and that one's list.
struct Parent {
    const char* member;
    const char* list;
    const char* words;
};

std::vector<Parent> parents_of(std::string_view list) {
    static const Parent kContact{"contact_id", "contacts", "联系人"}, kProject{"project_id", "projects", "项目"},
        kEvent{"event_id", "events", "日程"};
    if (list == "events" || list == "actions") return {kContact, kProject};
    if (list == "interactions") return {kContact};
    if (detail::is_reminder_list(list)) return {kContact, kEvent};
    if (list == "project_members") return {kProject, kContact};
    if (list == "event_participants") return {{"from_id", "events", "日程"}, {"to_id", "contacts", "联系人"}};
    return {};
}

// The reason a record is refused with when a record it belongs to was
// refused: it would otherwise come in belonging to nobody (a reminder
// ringing for no one).  A parent the import made, or that lives here, holds.
std::optional<std::string> refused_parent(const Session& s, std::string_view list, const Json& row) {
    for (const auto& p : parents_of(list)) {
        const std::string_view parent(p.list);
        const auto& made = parent == "contacts" ? s.contact_by_id
                           : parent == "events" ? s.event_by_id
                                                : s.project_by_id;
        std::optional<std::string> reason;
        auto id = text_of(member(row, p.member));
        if (id && !made.count(*id) && !(parent == "projects" && s.projects_here.count(*id)))
            if (auto it = s.refused_ids.find(std::string(parent) + "\n" + *id); it != s.refused_ids.end())
                reason = it->second;
        // A contact named by its nickname alone, as the older layout names it.
        if (!reason && parent == "contacts" && std::string_view(p.member) == "contact_id" && !(id && made.count(*id)))
            if (auto n = text_of(member(row, "contact_nickname")); n && !s.by_nickname.count(*n))
                if (auto it = s.refused_nicknames.find(*n); it != s.refused_nicknames.end()) reason = it->second;
        if (reason) return std::string("所属的") + p.words + "未能导入：" + *reason;
    }
    return std::nullopt;
}

void count(Session& s, Fate fate) {
    if (fate == Fate::unchanged) ++s.unchanged;
    if (fate == Fate::updated) ++s.updated;
}

// Looks up, in one query, the rows here with the ids of the records
// [from, to) of kind p.  A kind whose records have no ids of their own
// looks nothing up, whatever "id" a record of the file carries.
Result<void> look_up(Session& s, db::Connection& conn, size_t p, size_t from, size_t to) {
    s.here.clear();
    if (!detail::kinds()[p].lookup) return success();
    jsonutil::OJson ids = jsonutil::OJson::array();
    for (size_t i = from; i < to; ++i)
        if (auto id = detail::file_id(s.lists[p][i])) ids.push_back(*id);
    if (ids.empty()) return success();
    auto st = conn.prepare_cached(detail::kinds()[p].lookup);
    if (!st) return st.error();
    TRY((*st)->bind_all({jsonutil::dump(ids)}));
    return db::for_each_row(**st, [&](const db::Statement& row) -> Result<void> {
        db::RowReader r(row);
        std::string id;
        detail::Here h;
        std::optional<std::string> deleted, name, color, created;
        r.text("id", id)
            .text("user_id", h.user_id)
            .lenient_text("changed_at", h.changed_at)
            .lenient_text("deleted_at", deleted)
            .lenient_text("name", name)
            .lenient_text("color", color)
            .lenient_text("created_at", created);
        TRY(r.status());
        h.deleted = deleted.has_value();
        h.name = name.value_or("");
        h.color = color.value_or("");
        h.created_at = created.value_or("");
        s.here.emplace(std::move(id), std::move(h));
        return success();
    });
}

Result<void> restore_setting(Session& s, db::Connection& conn, size_t i) {
    const auto& [key, value] = s.settings[i];
    if (s.deep_settings.count(key)) return Error::message(depth_reason());
    // This installation's own record of its imports is not the file's to set.
    if (key == kLastImportKey) {
        ++s.unchanged;
        return success();
    }
    const std::string text = settings_value(value);
    // Held to the bounds a pulled setting keeps.
    TRY(detail::bounded("Setting", "key", key));
    TRY(detail::bounded("Setting", "value", text));
    auto st = conn.prepare_cached(
        "SELECT value, updated_at FROM Setting WHERE user_id = ?1 AND key = ?2 AND deleted_at IS NULL");
    if (!st) return st.error();
    TRY((*st)->bind_all({s.user_id, key}));
    TRY_ASSIGN(bool found, (*st)->step());
    std::optional<std::string> stored, changed;
    if (found) {
        TRY_ASSIGN(stored, (*st)->text("value"));
        TRY_ASSIGN(changed, (*st)->opt_text("updated_at"));
    }
    // A setting has no change time in the file: one set here after the file
    // was made (its time read as one) is the newer and stays.
    const bool file_dated = detail::later(s.exported_at, std::nullopt);
    const bool set_later = file_dated && detail::later(changed, s.exported_at);
    if (stored == text || set_later) {
        ++s.unchanged;
        return success();
    }
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(business::setting::upsert(conn, s.user_id, key, text));
    TRY(tx->commit());
    if (found) ++s.updated;
    return success();
}

// Interactions made before the action they belong to get it once every action is in.
Result<void> link_pending_actions(Session& s, db::Connection& conn) {
    for (const auto& [interaction, file_action] : s.pending_action_links) {
        auto it = s.action_by_id.find(file_action);
        if (it == s.action_by_id.end()) continue;
        TRY(detail::run_kept(conn, "UPDATE Interaction SET action_id = ?1 WHERE id = ?2", {it->second, interaction}));
    }
    s.pending_action_links.clear();
    return success();
}

// The end of a batch: the last-interaction times of the contacts whose
// interactions it wrote, then the keep-in-touch reminders of those and of
// the contacts it made or changed, each once.
Result<void> settle_contacts(Session& s, db::Connection& conn) {
    for (const auto& id : s.touched_by_interactions) {
        TRY(last_interaction::refresh(conn, id));
        s.planned.insert(id);
    }
    for (const auto& id : s.planned) business::keep_in_touch::plan_new_contact(conn, id, "backup");
    s.touched_by_interactions.clear();
    s.planned.clear();
    return success();
}

Result<void> record_progress(Session& s, db::Connection& conn) {
    jsonutil::OJson mark;
    mark["exportedAt"] = s.exported_at ? jsonutil::OJson(*s.exported_at) : jsonutil::OJson(nullptr);
    mark["importedAt"] = s.started_at;
    mark["done"] = s.done;
    mark["total"] = s.counts.total();
    auto r = business::setting::upsert(conn, s.user_id, kLastImportKey, jsonutil::dump(mark));
    if (!r) return r.error();
    return success();
}

Result<void> start(Session& s, db::Connection& conn) {
    // The tags there already are reused by name.
    TRY_ASSIGN(auto existing, business::tag::list(conn, s.user_id));
    for (const auto& t : existing) s.tag_by_name.emplace(t.name, t.id);
    auto st = conn.prepare("SELECT id FROM Project WHERE user_id = ?1 AND deleted_at IS NULL");
    if (!st) return st.error();
    TRY(st->bind_all({s.user_id}));
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        if (auto id = row.text_at(0)) s.projects_here.insert(*id);
    }));
    s.now = timeutil::now();
    s.now_text = timeutil::format_utc(s.now);
    s.started_at = s.now_text;
    return success();
}

}  // namespace

Import::Import() : s_(std::make_unique<detail::Session>()) {}
Import::~Import() = default;

Result<std::unique_ptr<Import>> Import::read(std::string_view text, const std::string& user_id) {
    auto parsed = outside_json::parse(text);
    if (!parsed) return Error::message("备份文件不是有效的 JSON");
    Json& data = parsed->value;
    std::unique_ptr<Import> imp(new Import());
    Session& s = *imp->s_;
    s.user_id = user_id;
    const auto& kinds = detail::kinds();
    if (!data.is_object() || !std::all_of(kinds.begin(), kinds.end(), [&](const auto& k) {
            return !k.required || member(data, k.list).is_array();
        })) {
        s.bad_file = true;
        return imp;
    }
    s.exported_at = detail::file_time(data, "exportedAt");
    s.lists.resize(kinds.size());
    s.places.resize(kinds.size());
    std::unordered_set<std::string> event_ids;
    for (size_t p = 0; p < kinds.size(); ++p) {
        const char* list = kinds[p].list;
        // A record holding a value nested too deep (left out by the parse)
        // is refused whole and said so.
        std::set<size_t> deep;
        for (const auto& pointer : parsed->too_deep)
            if (auto i = outside_json::element_of(pointer, list)) deep.insert(*i);
        Json& rows = data[list];
        if (!rows.is_array()) rows = Json::array();
        for (size_t i = 0; i < rows.size(); ++i) {
            Json& row = rows[i];
            if (deep.count(i) || !row.is_object()) {
                ++count_of(s.counts, list);
                const std::string said = refuse(s, list, i, deep.count(i) ? depth_reason() : not_a_record(row));
                remember_refused(s, list, row, said);
                continue;
            }
            if (detail::is_reminder_list(list) && !detail::restorable_reminder(row, event_ids)) {
                ++s.counts.skipped;
                ++s.counts.skipped_by_list[list];
                continue;
            }
            if (std::string_view(list) == "events")
                if (auto id = text_of(member(row, "id"))) event_ids.insert(*id);
            s.lists[p].push_back(std::move(row));
            s.places[p].push_back(i);
        }
        rows = nullptr;
        count_of(s.counts, list) += s.lists[p].size();
    }
    // Interactions go in from the end of the file to its start: the file
    // lists them newest first (which among equal times is the reverse of
    // the order they were made in), so they are made oldest first and list
    // again in the file's order.
    if (const auto* k = detail::kind_of("interactions")) {
        size_t p = static_cast<size_t>(k - kinds.data());
        std::reverse(s.lists[p].begin(), s.lists[p].end());
        std::reverse(s.places[p].begin(), s.places[p].end());
    }
    for (const auto& pointer : parsed->too_deep)
        if (auto key = setting_of(pointer)) s.deep_settings.insert(*key);
    Json& settings = data["settings"];
    if (settings.is_object())
        for (auto& [key, value] : settings.items()) s.settings.emplace_back(key, std::move(value));
    s.counts.settings = s.settings.size();
    // Records refused on reading are done: they never come.
    s.done = s.failed;
    return imp;
}

bool Import::bad_file() const { return s_->bad_file; }
const ImportCounts& Import::counts() const { return s_->counts; }
const std::optional<std::string>& Import::exported_at() const { return s_->exported_at; }

Outcome Import::outcome() const {
    const Session& s = *s_;
    Outcome o;
    o.total = s.counts.total();
    o.failed = s.failed;
    o.skipped = s.counts.skipped;
    o.skipped_by_list = s.counts.skipped_by_list;
    o.linked = s.linked;
    o.unchanged = s.unchanged;
    o.updated = s.updated;
    o.refused = s.failures;
    return o;
}

std::vector<models::Reminder> Import::take_new_reminders() { return std::exchange(s_->new_reminders, {}); }

Result<bool> Import::apply(db::Connection& conn, size_t budget, const Progress& progress) {
    Session& s = *s_;
    if (s.bad_file) return Error::message("not a backup file");
    if (s.phase >= phases()) return true;
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    if (!s.started) TRY(start(s, conn));
    // The search index is brought up to date once the batch is in.
    TRY(search_index::defer_writes(conn, true));
    const auto& kinds = detail::kinds();
    size_t used = 0;
    // Phases are entered with their progress at 0, even an empty one.
    while (s.phase < phases() && used < budget) {
        const size_t p = s.phase;
        const size_t total = phase_size(s, p);
        if (s.pos == 0) progress(phase_name(p), 0, total);
        const size_t end = std::min(total, s.pos + (budget - used));
        if (p < kinds.size()) TRY(look_up(s, conn, p, s.pos, end));
        for (; s.pos < end; ++s.pos) {
            Result<void> made = success();
            if (p < kinds.size()) {
                const auto& kind = kinds[p];
                std::optional<db::Transaction> unit;
                if (kind.several_writes) {
                    auto begun = db::Transaction::begin(conn);
                    if (!begun) return begun.error();
                    unit.emplace(std::move(*begun));
                }
                const Json& row = s.lists[p][s.pos];
                Result<Fate> fate = Fate::made;
                if (auto parent = refused_parent(s, kind.list, row))
                    fate = Error::message(*parent);
                else
                    fate = kind.restore(s, conn, row);
                if (fate && unit) made = unit->commit();
                if (!fate) made = fate.error();
                if (fate && made) count(s, *fate);
                if (!made)
                    remember_refused(s, kind.list, row,
                                     refuse(s, kind.list, s.places[p][s.pos], made.error().to_text()));
            } else {
                made = restore_setting(s, conn, s.pos);
                if (!made) refuse(s, "settings", s.pos, made.error().to_text());
            }
            ++s.done;
            ++used;
            progress(phase_name(p), s.pos + 1, total);
        }
        if (s.pos < total) break;
        if (p < kinds.size() && std::string_view(kinds[p].list) == "actions") TRY(link_pending_actions(s, conn));
        ++s.phase;
        s.pos = 0;
    }
    TRY(settle_contacts(s, conn));
    TRY(search_index::defer_writes(conn, false));
    // The import's record goes in with the records: a run cut short leaves
    // exactly as much progress as it left records.
    TRY(record_progress(s, conn));
    TRY(tx->commit());
    s.started = true;
    search_index::catch_up_or_log(conn, "backup");
    return s.phase >= phases();
}

// ---- the card's imports -------------------------------------------------------

Result<Imports::Opened> Imports::open(const std::string& user_id, std::string_view content) {
    TRY_ASSIGN(auto imp, Import::read(content, user_id));
    Opened out;
    if (imp->bad_file()) {
        out.bad_file = true;
        return out;
    }
    out.import_id = uuid::v4();
    out.exported_at = imp->exported_at();
    out.counts = imp->counts();
    std::lock_guard lk(mu_);
    held_id_ = out.import_id;
    held_ = std::move(imp);
    return out;
}

namespace {

constexpr const char* kReadingPhase = "读取文件";
constexpr const char* kParsingPhase = "解析文件";
constexpr size_t kReadPiece = 8u << 20;
constexpr uint64_t kMegabyte = 1u << 20;

// Why a chosen file cannot be read, in words.
std::string unreadable_text(int err) {
    switch (err) {
        case ENOENT:
            return "无法读取文件：文件不存在";
        case EACCES:
        case EPERM:
            return "无法读取文件：没有读取权限";
        case EISDIR:
            return "无法读取文件：这是一个文件夹";
        default:
            return std::string("无法读取文件：") + std::strerror(err);
    }
}

// Closes a descriptor once it goes out of scope.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<Imports::Opened> Imports::open_file(platform::App& app, const std::string& user_id, const std::string& path) {
    OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return Error::message(unreadable_text(errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return Error::message(unreadable_text(errno));
    if (S_ISDIR(st.st_mode)) return Error::message(unreadable_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return Error::message("无法读取文件：这不是一个普通文件");
    if (static_cast<uint64_t>(st.st_size) > kMaxBackupBytes) return Error::message(kTooLargeText);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t total_mb = (size + kMegabyte - 1) / kMegabyte;
    auto said = std::chrono::steady_clock::time_point{};
    auto progress = [&](const char* name, uint64_t done_mb, bool now) {
        auto at = std::chrono::steady_clock::now();
        if (!app.events || (!now && at - said < kProgressEvery)) return;
        said = at;
        app.events->emit(kProgressEvent,
                         jsonutil::OJson{{"name", name}, {"done", done_mb}, {"total", total_mb}, {"unit", "MB"}});
    };
    std::string content;
    content.reserve(static_cast<size_t>(size));
    progress(kReadingPhase, 0, true);
    for (;;) {
        const size_t before = content.size();
        // A file that grew since it was measured is read to the bound and one byte past it, no further.
        const size_t room = static_cast<size_t>(std::min<uint64_t>(kReadPiece, kMaxBackupBytes + 1 - before));
        content.resize(before + room);
        const ssize_t n = ::read(file.fd, content.data() + before, room);
        if (n < 0 && errno == EINTR) {
            content.resize(before);
            continue;
        }
        if (n < 0) return Error::message(unreadable_text(errno));
        content.resize(before + static_cast<size_t>(n));
        if (content.size() > kMaxBackupBytes) return Error::message(kTooLargeText);
        if (n == 0) break;
        progress(kReadingPhase, content.size() / kMegabyte, false);
    }
    progress(kParsingPhase, total_mb, true);
    return open(user_id, content);
}

std::shared_ptr<Import> Imports::take(const std::string& import_id) {
    std::lock_guard lk(mu_);
    if (import_id != held_id_ || !held_) return nullptr;
    held_id_.clear();
    return std::exchange(held_, nullptr);
}

void Imports::close(const std::string& import_id) { (void)take(import_id); }

Result<Outcome> Imports::run(platform::App& app, const std::string& import_id) {
    auto imp = take(import_id);
    if (!imp) return Error::message("没有待导入的备份文件");
    {
        // A new import's own record replaces what the earlier one left.
        std::lock_guard lk(mu_);
        notice_for_ = app.database;
        notice_.reset();
        announce_ = false;
    }
    std::string last_name;
    auto last_sent = std::chrono::steady_clock::time_point{};
    auto progress = [&](const std::string& name, size_t done, size_t total) {
        auto now = std::chrono::steady_clock::now();
        if (name == last_name && done < total && now - last_sent < kProgressEvery) return;
        last_name = name;
        last_sent = now;
        if (app.events)
            app.events->emit(kProgressEvent, jsonutil::OJson{{"name", name}, {"done", done}, {"total", total}});
    };
    for (;;) {
        Result<bool> finished = false;
        {
            auto locked = app.db().lock();
            finished = imp->apply(locked.conn(), kBatch, progress);
        }
        for (const auto& r : imp->take_new_reminders()) business::notification::schedule_for_reminder(app, r);
        if (!finished) {
            applog::line("backup", "import stopped: " + finished.error().to_text());
            return Error::message(detail::reason_in_words(finished.error().to_text()));
        }
        if (*finished) break;
    }
    return imp->outcome();
}

Result<std::optional<Imports::Notice>> Imports::notice(platform::App& app, const std::string& user_id) {
    std::lock_guard lk(mu_);
    if (notice_for_.lock() != app.database) {
        notice_for_ = app.database;
        notice_.reset();
        announce_ = false;
        auto locked = app.db().lock();
        TRY_ASSIGN(notice_, last_import_cut_short(locked.conn(), user_id));
        if (notice_ && !notice_->told) {
            announce_ = true;
            TRY(mark_cut_short_told(locked.conn(), user_id));
        }
    }
    if (!notice_) return std::optional<Notice>();
    return std::optional<Notice>(Notice{*notice_, std::exchange(announce_, false)});
}

}  // namespace backup
