// The backup file's writer: the export, piece by piece, and the save
// dialog's write of it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "backup/export.hpp"
#include "backup/import.hpp"
#include "business/action.hpp"
#include "business/contact.hpp"
#include "business/event.hpp"
#include "business/event_participant.hpp"
#include "business/interaction.hpp"
#include "business/note.hpp"
#include "business/project.hpp"
#include "business/project_contact.hpp"
#include "business/reminder.hpp"
#include "business/setting.hpp"
#include "business/tag.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace backup {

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
    if (!written.ok()) return Error::message(write_failure_text(written.error()));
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
        TRY_ASSIGN(auto page, business::contact::list(conn, p));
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
    // A record of the lists beyond the six, in its JSON form.
    std::function<void(const OJson&)> other;
    // Called before each list with its key.
    std::function<Result<void>(const char* key)> begin_list;
};

Result<void> visit_lists(db::Connection& conn, const std::string& user_id, const Visitor& v) {
    TRY(v.begin_list("contacts"));
    TRY(each_contact(conn, user_id, [&](models::Contact&& c) { v.contact(c); }));
    TRY(v.begin_list("tags"));
    TRY_ASSIGN(auto tags, business::tag::list(conn, user_id));
    for (const auto& t : tags) v.tag(t);
    TRY(v.begin_list("events"));
    business::event::ListFilter all_events;
    all_events.archived = "all";
    all_events.limit = kAll;
    TRY(business::event::each_listed(conn, user_id, all_events, [&](models::Event&& e) { v.event(e); }));
    TRY(v.begin_list("interactions"));
    TRY(business::interaction::each_listed(conn, user_id, std::nullopt, std::nullopt, std::nullopt, kAll,
                                           [&](models::Interaction&& i) { v.interaction(i); }));
    TRY(v.begin_list("actions"));
    TRY(business::action::each_listed(conn, user_id, std::nullopt, std::nullopt, std::nullopt, std::string("all"), kAll,
                                      {}, [&](models::Action&& a) { v.action(a); }));
    TRY(v.begin_list("reminders"));
    TRY(business::reminder::each_listed(conn, user_id, std::nullopt, std::nullopt, false, kAll,
                                        [&](models::Reminder&& r) { v.reminder(r); }));
    return success();
}

// The lists a backup holds beyond the six of the page's own file, each in
// an order that follows from the rows alone (so a restored folder exports
// them the same): projects, their members, the events' participants beyond
// the main contact, notes, each with its links in the form "create_note"
// takes them ("entity_links"), and the reminders the user dismissed (which
// the page's list leaves out, and an older reader of the file skips), and
// the starter tags the user deleted.
constexpr const char* kProjects =
    "SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "
    "updated_at, deleted_at FROM \"Project\" WHERE user_id = ?1 AND deleted_at IS NULL ORDER BY created_at, id";
constexpr const char* kProjectMembers =
    "SELECT pc.user_id, pc.project_id, pc.contact_id, pc.role, pc.added_at FROM ProjectContact pc JOIN \"Project\" "
    "p ON p.id = pc.project_id JOIN Contact c ON c.id = pc.contact_id WHERE p.user_id = ?1 AND p.deleted_at IS NULL "
    "AND c.deleted_at IS NULL AND pc.deleted_at IS NULL ORDER BY p.created_at, p.id, pc.added_at, pc.contact_id";
constexpr const char* kEventParticipants =
    "SELECT l.id, l.user_id, l.from_type, l.from_id, l.to_type, l.to_id, l.relation_type, l.role, l.label, "
    "l.created_at FROM EntityLink l JOIN Event e ON e.id = l.from_id JOIN Contact c ON c.id = l.to_id WHERE "
    "l.user_id = ?1 AND l.from_type = 'event' AND l.to_type = 'contact' AND l.relation_type = 'participated' AND "
    "l.deleted_at IS NULL AND e.deleted_at IS NULL AND c.deleted_at IS NULL ORDER BY e.start_at, e.id, l.created_at, "
    "l.id";
constexpr const char* kNotes =
    "SELECT id, user_id, title, body, archived_at, created_at, updated_at, imported_from, imported_at, deleted_at "
    "FROM Note WHERE user_id = ?1 AND deleted_at IS NULL ORDER BY created_at, id";
// The starter tags every folder is made with that the user deleted: a
// restore into a new folder deletes them there too.
constexpr const char* kDeletedStarterTags =
    "SELECT id, name, color, created_at, updated_at, deleted_at FROM Tag WHERE user_id = ?1 AND deleted_at IS NOT "
    "NULL AND id LIKE 'tag-seed-%' ORDER BY id";
constexpr const char* kNoteLinks =
    "SELECT entity_type, entity_id FROM NoteEntity WHERE note_id = ?1 AND deleted_at IS NULL ORDER BY entity_type, "
    "entity_id";

template <class Read>
Result<void> each_of(db::Connection& conn, const char* sql, const std::string& key, Read read,
                     const std::function<void(const OJson&)>& fn) {
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all({key}));
    return db::for_each_row(*st, [&](const db::Statement& row) -> Result<void> {
        TRY_ASSIGN(auto record, read(row));
        fn(OJson(record));
        return success();
    });
}

Result<void> visit_more_lists(db::Connection& conn, const std::string& user_id, const Visitor& v) {
    TRY(v.begin_list("projects"));
    TRY(each_of(conn, kProjects, user_id, business::project::row_to_project, v.other));
    TRY(v.begin_list("project_members"));
    TRY(each_of(conn, kProjectMembers, user_id, business::project_contact::row_to_project_contact, v.other));
    TRY(v.begin_list("event_participants"));
    TRY(each_of(conn, kEventParticipants, user_id, business::event_participant::row_to_entity_link, v.other));
    TRY(v.begin_list("notes"));
    auto links = conn.prepare(kNoteLinks);
    if (!links) return links.error();
    TRY(each_of(
        conn, kNotes, user_id,
        [&](const db::Statement& row) -> Result<OJson> {
            TRY_ASSIGN(auto note, business::note::row_to_note(row));
            OJson j = note;
            j["entity_links"] = OJson::array();
            links->reset();
            TRY(links->bind_all({note.id}));
            TRY(db::for_each_row(*links, [&](const db::Statement& l) -> Result<void> {
                TRY_ASSIGN(auto type, l.text("entity_type"));
                TRY_ASSIGN(auto id, l.text("entity_id"));
                j["entity_links"].push_back(OJson{{"entity_type", type}, {"entity_id", id}});
                return success();
            }));
            return j;
        },
        v.other));
    TRY(v.begin_list("dismissed_reminders"));
    TRY(business::reminder::each_listed(conn, user_id, std::nullopt, std::nullopt, true, kAll,
                                        [&](models::Reminder&& r) {
                                            if (r.dismissed) v.other(OJson(r));
                                        }));
    TRY(v.begin_list("deleted_tags"));
    return each_of(
        conn, kDeletedStarterTags, user_id,
        [](const db::Statement& row) -> Result<OJson> {
            db::RowReader r(row);
            std::string id, name, created, deleted;
            std::optional<std::string> color, changed;
            r.text("id", id)
                .text("name", name)
                .opt_text("color", color)
                .text("created_at", created)
                .opt_text("updated_at", changed)
                .text("deleted_at", deleted);
            TRY(r.status());
            return OJson{{"id", id},
                         {"name", name},
                         {"color", color ? OJson(*color) : OJson()},
                         {"created_at", created},
                         {"updated_at", changed ? OJson(*changed) : OJson()},
                         {"deleted_at", deleted}};
        },
        v.other);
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

namespace {

constexpr const char* const kCountedLists[] = {"contacts", "tags", "events", "interactions", "actions", "reminders"};
using Counts = std::array<size_t, 6>;

// The head: the export's time, the counts of the six lists and the settings.
Result<std::string> head_text(db::Connection& conn, const std::string& user_id, const std::string& exported_at,
                              const Counts& counts) {
    TRY_ASSIGN(auto setting_rows, business::setting::list(conn, user_id));
    std::string head = "{\n  \"exportedAt\": " + json_string(exported_at) + ",\n  \"counts\": {";
    for (size_t i = 0; i < counts.size(); ++i)
        head += std::string(i ? "," : "") + "\n    \"" + kCountedLists[i] + "\": " + std::to_string(counts[i]);
    head += "\n  },\n  \"settings\": {";
    // This installation's record of its own imports is not the user's data.
    std::erase_if(setting_rows, [](const models::Setting& row) { return row.key == kLastImportKey; });
    auto settings = settings_in_order(setting_rows);
    for (size_t i = 0; i < settings.size(); ++i)
        head += std::string(i ? "," : "") + "\n    " + json_string(settings[i].first) + ": " +
                json_string(settings[i].second);
    head += settings.empty() ? "}" : "\n  }";
    return head;
}

// Every list after the head, to the end of the file, each list's records
// counted as they go.
Result<void> write_lists(db::Connection& conn, const std::string& user_id, Writer& out, Counts& counts) {
    std::string piece;
    size_t in_list = 0;
    int list = -1;
    Result<void> failed = success();
    auto emit = [&](auto const& record) {
        if (!failed.ok()) return;
        if (list >= 0 && static_cast<size_t>(list) < counts.size()) ++counts[static_cast<size_t>(list)];
        piece.assign(in_list++ ? ",\n" : "\n");
        append_record(piece, record);
        failed = out.put(piece);
    };
    Visitor write;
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
    write.other = emit;
    TRY(visit_lists(conn, user_id, write));
    TRY(visit_more_lists(conn, user_id, write));
    TRY(failed);
    TRY(out.put(in_list ? "\n  ]\n}" : "]\n}"));
    return out.flush();
}

// An unnamed temporary file (gone with its last handle, private to this
// process) that holds the lists while they are counted.
class Spill {
public:
    Spill() : f_(std::tmpfile()) {}
    ~Spill() {
        if (f_) std::fclose(f_);
    }
    Spill(const Spill&) = delete;
    Spill& operator=(const Spill&) = delete;
    bool ok() const { return f_ != nullptr; }
    Result<void> write(std::string_view text) {
        if (std::fwrite(text.data(), 1, text.size(), f_) != text.size()) return Error::message("spill write failed");
        return success();
    }
    // Hands what it holds on, in large blocks.
    Result<void> copy_to(const Sink& sink) {
        if (std::fflush(f_) != 0 || std::fseek(f_, 0, SEEK_SET) != 0) return Error::message("spill read failed");
        std::string block(kFlushBytes, '\0');
        for (;;) {
            size_t n = std::fread(block.data(), 1, block.size(), f_);
            if (n > 0) TRY(sink(std::string_view(block.data(), n)));
            if (n < block.size())
                return std::ferror(f_) ? Result<void>(Error::message("spill read failed")) : success();
        }
    }

private:
    std::FILE* f_;
};

}  // namespace

Result<void> write_export(db::Connection& conn, const std::string& user_id, const std::string& exported_at,
                          const Sink& sink) {
    std::optional<ReadSnapshot> snapshot;
    if (!conn.in_transaction()) snapshot.emplace(conn);
    Counts counts{};
    // The file gives the counts ahead of the lists: the lists are written
    // once into a spill, counted as they go, and follow the head from there.
    Spill spill;
    if (spill.ok()) {
        Sink to_spill = [&](std::string_view piece) { return spill.write(piece); };
        Writer lists(to_spill);
        TRY(write_lists(conn, user_id, lists, counts));
        TRY_ASSIGN(std::string head, head_text(conn, user_id, exported_at, counts));
        TRY(sink(head));
        return spill.copy_to(sink);
    }
    // Without a spill: a first walk counts, the second writes.
    Visitor count;
    count.begin_list = [](const char*) -> Result<void> { return success(); };
    count.contact = [&](const models::Contact&) { ++counts[0]; };
    count.tag = [&](const models::Tag&) { ++counts[1]; };
    count.event = [&](const models::Event&) { ++counts[2]; };
    count.interaction = [&](const models::Interaction&) { ++counts[3]; };
    count.action = [&](const models::Action&) { ++counts[4]; };
    count.reminder = [&](const models::Reminder&) { ++counts[5]; };
    TRY(visit_lists(conn, user_id, count));
    TRY_ASSIGN(std::string head, head_text(conn, user_id, exported_at, counts));
    Writer out(sink);
    TRY(out.put(head));
    Counts written{};
    return write_lists(conn, user_id, out, written);
}

Result<std::optional<std::string>> export_through_dialog(platform::App& app, const std::string& user_id) {
    if (!app.dialogs) return Error::message(platform::kDialogChannelClosed);
    std::string exported_at = timeutil::now_text();
    auto chosen = app.dialogs->save_file({{"JSON", {"json"}}}, export_file_name(exported_at), kDialogTitle);
    if (!chosen.ok()) return chosen.error();
    if (!chosen.value()) return std::optional<std::string>();
    const std::string path = *chosen.value();
    auto file = files::PrivateAtomicFile::open(path);
    if (!file) return Error::message(write_failure_text(file.error()));
    std::optional<Error> write_error;
    {
        auto locked = app.db().lock();
        auto written = write_export(locked.conn(), user_id, exported_at, [&](std::string_view piece) {
            auto r = file->write(piece);
            if (!r) write_error = r.error();
            return r;
        });
        if (!written && !write_error) return written.error();
    }
    if (write_error) return Error::message(write_failure_text(*write_error));
    auto committed = file->commit();
    if (!committed) return Error::message(write_failure_text(committed.error()));
    return std::optional<std::string>(path);
}

}  // namespace backup
