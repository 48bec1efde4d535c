// Devices converge whatever the order of their edits and passes: generated
// from a seed, a few hundred edits over every synchronised kind (create,
// edit, delete, archive and bring back, link, unlink, tag, rename, members,
// participants and their roles, members' roles, settings made and removed,
// reminders, events with a lead-time reminder archived and brought back,
// the same link made on two devices, a tag made again under a deleted one's
// name or under the old name of one just renamed, an interaction edited
// and then its contact, so that its copy waits for the contact where the
// other device deletes it, different fields of one contact changed on two
// devices, rows written as a restored backup writes them, with a year-old
// change time, a field changed and changed back, a meeting that ended
// logged by the start-up bookkeeping on one device and archived on
// another, interactions, reminders and tags renamed on several devices)
// on two devices, one of which passes rarely, and a third
// linked part-way; a device sends everything again (全量重传) or signs out
// and in again, also while it is behind; with
// passes in random order against a service that serves each row at the
// revision of its latest change.  Each device has a clock of its own: ahead
// or behind the others, set back once in some runs (by a minute, or by
// hours), and standing still
// from one edit to the next now and then, so that changes share their
// times.  Some passes meet a service that answers in small pages, sends
// rows again or out of order, serves every change rather than each row's
// latest, fails part-way (the pass cut short), or keeps a push whose answer
// never reaches the device; in some, the device is
// edited while its pass runs.  Every pass tells the open pages the kinds
// whose rows it changed (a pass cut short too).  At the end, after a few
// passes each, every device holds the same rows, no pass recorded a
// conflict (but a note's text changed at one place on two devices, whose
// versions both stand), nothing a device deleted or unlinked is back, and a field two
// devices' edits of different fields set holds, unless edited since.
//
// Notes' texts are edited by lines (checklist items put in and ticked,
// lines and paragraphs put in next to lines other devices edit, lines
// changed, the last line break taken away or put back): at the end no line
// put in is lost, no tick or change undone, and no line stands twice.
//
// And of the changes of a contact's phone, company or title, an event's
// place, an interaction's summary, a reminder's time and a tag's name, the
// latest holds on every device; of the roles set on a member or
// participant, the one set last (after the role its device held, whatever
// its clock said).  A change is edited since when a later change was
// made on a device that held its value or shared it (the copy both sides
// last shared, which a merge there measured against).  Of the changes not
// edited since, the one whose change time is the latest holds, where that
// time is: its device's stamp (the clock the device had then, skewed as it
// is), or, when that stamp is earlier than the copy its device shared of
// the row then, just after that copy's time (the edit came after it,
// whatever the clock said).  Not asserted where that is not known exactly:
// two such changes at the same time (the greater value then holds, but
// which changes a device had seen is not known here), a change whose
// device's shared copy moved while it was made (a pass of its own), and a
// change made before its device's clock was set back (a later edit of the
// row, dated earlier, caps the row's time and the field's with it).
//
// A run of a seed makes the same ids and times every time.
//
// The seeds run: kSeeds, or the comma-separated TANDREL_SYNC_SEEDS; the
// seed is named in every failure, and TANDREL_SYNC_STORY=FILE keeps the
// story of a failed run (every edit and pass, in order) in FILE, with what
// TANDREL_SYNC_WATCH=SQL selects on each device whenever that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "business/auto_log.hpp"
#include "business/keep_in_touch.hpp"
#include "commands/dispatch.hpp"
#include "storage/tag_name_marks.hpp"
#include "support/command_call.hpp"
#include "support/fake_cloud_store.hpp"
#include "support/fake_service.hpp"
#include "sync/account.hpp"
#include "sync/pass.hpp"
#include "sync/translate.hpp"
#include "sync_fixture.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace {

using nlohmann::json;

// CI's few; 20 and 139 meet tags deleted, renamed and made again on
// devices whose clocks differ; in 43 a device's first conflict of a note's
// text makes the sync's table of conflicts while the program's own
// connection is about to write a project; in 447 a contact's company
// changes on two devices, one of which has put a tag on the contact since.
constexpr uint32_t kSeeds[] = {1, 2, 3, 20, 43, 139, 447};
// The edits of links (a contact's tags, a note's links, project members,
// event participants) join once link rows keep their ids and removals
// travel.
constexpr bool kLinkEdits = true;
constexpr int kOperations = 320;
const std::string kMe = "local-default";

// One device: its data folder's file, the program's shared connection
// (commands run on it) and the sync's own.
struct Device {
    std::string name;
    std::filesystem::path dir;
    platform::App app;
    db::Connection sync;
    bool linked = false;
    std::vector<std::string>* log = nullptr;  // every command, in order
    // The device's clock, read by every command and pass it runs.
    std::function<timeutil::TimePoint()> clock;

    Device(std::string n, const std::filesystem::path& d) : name(std::move(n)), dir(d) {
        std::filesystem::create_directories(dir);
        auto opened = db::Database::open_at(path());
        EXPECT_TRUE(opened.ok());
        app.database = *opened;
        auto c = cloud_sync::account::open_db(path());
        EXPECT_TRUE(c.ok());
        sync = std::move(*c);
    }
    std::string path() const { return (dir / "dev.db").string(); }

    // The command's result; a failure fails the test (naming the call).
    json call(const std::string& command, const json& args) {
        timeutil::set_thread_clock_for_tests(clock);
        if (log)
            log->push_back(name + " " + timeutil::format_utc(clock()).substr(11) + " " + command + " " + args.dump());
        dispatch::Outcome out = testsupport::run_here(app, command, args);
        EXPECT_TRUE(out.ok) << name << " " << command << " " << args.dump() << " -> " << out.error;
        return out.ok ? json::parse(out.value.dump()) : json();
    }
    // The refusal of a call the device must refuse (a failure if it goes through).
    std::string refused(const std::string& command, const json& args) {
        timeutil::set_thread_clock_for_tests(clock);
        dispatch::Outcome out = testsupport::run_here(app, command, args);
        EXPECT_FALSE(out.ok) << name << " " << command << " " << args.dump() << " went through";
        return out.error;
    }
    // What the pages show of a row's links: the ids on the other side.
    std::set<std::string> links(const std::string& kind, const std::string& id) {
        std::set<std::string> out;
        if (kind == "tag") {
            for (const auto& t : call("get_contact", {{"id", id}}).value("tags", json::array()))
                out.insert(t.value("id", ""));
        } else if (kind == "note") {
            for (const auto& l : call("list_note_entities", {{"input", {{"user_id", kMe}, {"note_id", id}}}}))
                if (l.value("entity_type", "") == "contact") out.insert(l.value("entity_id", ""));
        } else if (kind == "member") {
            for (const auto& m : call("list_project_contacts", {{"project_id", id}}))
                out.insert(m.value("contact", json::object()).value("id", ""));
        } else {
            for (const auto& p : call("list_event_participants", {{"event_id", id}, {"user_id", kMe}}))
                out.insert(p.value("to_id", ""));
        }
        return out;
    }
    int64_t count_live(const std::string& table, const std::string& id) {
        auto n = sync.query_int("SELECT COUNT(*) FROM \"" + table + "\" WHERE id = ?1 AND deleted_at IS NULL", {id});
        EXPECT_TRUE(n.ok());
        return n.ok() ? *n : -1;
    }
    // Ids of the rows a query selects.
    std::vector<std::string> ids(const std::string& sql) {
        std::vector<std::string> out;
        auto st = sync.prepare(sql);
        EXPECT_TRUE(st.ok()) << sql;
        if (!st.ok()) return out;
        while (true) {
            auto row = st->step();
            if (!row.ok() || !*row) break;
            out.push_back(st->text_at(0).value_or(""));
        }
        return out;
    }
};

// The rows a device holds, as the lists read them: the synchronised
// columns of every live row of every kind, the owner left out.
std::string snapshot(Device& d) {
    std::ostringstream out;
    for (const auto& k : cloud_sync::translate::kinds()) {
        std::string cols;
        bool has_deleted = false;
        for (const char* c : k.columns) {
            std::string_view col(c);
            if (col == "user_id") continue;
            // A tag's change time is its own device's.
            if (std::string_view(k.kind) == "tag" && col == "updated_at") continue;
            if (col == "deleted_at") {
                has_deleted = true;
                continue;
            }
            cols += (cols.empty() ? "" : " || '|' || ") + std::string("COALESCE(\"") + c + "\", '∅')";
        }
        std::string sql = "SELECT " + cols + " FROM \"" + k.table + "\"";
        std::vector<std::string> where;
        if (has_deleted) where.push_back("deleted_at IS NULL");
        // Each device plans its own keep-in-touch reminders.
        if (std::string_view(k.kind) == "reminder") where.push_back("kind <> 'keep_in_touch'");
        // A tag shows on a contact while both are there.
        if (std::string_view(k.kind) == "contact_tag")
            where.push_back(
                "contact_id IN (SELECT id FROM Contact WHERE deleted_at IS NULL) AND tag_id IN (SELECT id FROM Tag "
                "WHERE deleted_at IS NULL)");
        for (size_t w = 0; w < where.size(); ++w) sql += (w ? " AND " : " WHERE ") + where[w];
        sql += " ORDER BY 1";
        out << "== " << k.kind << "\n";
        for (const auto& row : d.ids(sql)) out << row << "\n";
    }
    return out.str();
}

// The rows of a snapshot, each with the name of its kind.
std::vector<std::pair<std::string, std::string>> rows_by_kind(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::stringstream in(text);
    std::string line, kind;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0)
            kind = line.substr(3);
        else
            out.emplace_back(kind, line);
    }
    return out;
}

// The kinds whose rows differ between two snapshots of one device.
std::set<std::string> kinds_changed(const std::string& before, const std::string& after) {
    auto sections = [](const std::string& text) {
        std::map<std::string, std::string> out;
        for (const auto& [kind, line] : rows_by_kind(text)) out[kind] += line + "\n";
        return out;
    };
    auto a = sections(before), b = sections(after);
    std::set<std::string> out;
    for (const auto& k : cloud_sync::translate::kinds())
        if (a[k.kind] != b[k.kind]) out.insert(k.kind);
    return out;
}

// The lines of one snapshot missing from the other, each marked with the
// side that has it, under the name of its kind; only those of `only_kind`
// when one is named.
std::string difference(const std::string& a, const std::string& b, const char* a_name = "A only",
                       const char* b_name = "other ", const std::string& only_kind = "") {
    auto lines = [&only_kind](const std::string& text) {
        std::vector<std::string> out;
        for (const auto& [kind, line] : rows_by_kind(text))
            if (only_kind.empty() || kind == only_kind) out.push_back(kind + ": " + line);
        return out;
    };
    const auto la = lines(a), lb = lines(b);
    const std::multiset<std::string> sa(la.begin(), la.end()), sb(lb.begin(), lb.end());
    std::string out;
    for (const auto& l : la)
        if (!sb.count(l)) out += std::string("  ") + a_name + "  " + l + "\n";
    for (const auto& l : lb)
        if (!sa.count(l)) out += std::string("  ") + b_name + "  " + l + "\n";
    return out;
}

class Convergence {
public:
    explicit Convergence(uint32_t seed) : rng_(seed), seed_(seed) {}

    void run() {
        auto login = cloud_sync::api::login(svc_.base_url(), "me@example.com", "pw", "inst");
        ASSERT_TRUE(login.ok());
        access_ = login->access_token;
        refresh_ = login->refresh_token;
        // The same ids on every run of a seed.
        uuid::seed_thread_for_tests(seed_);
        wall_ = timeutil::parse_instant("2026-12-10T08:00:00Z")->time_since_epoch().count();
        // The clocks: A's is right; B's and C's may run ahead or behind, and
        // a device may have its clock set back part-way.
        const int64_t skews_b[] = {0, 0, -90'000, 45'000, 1};
        const int64_t skews_c[] = {0, 120'000, -3'000};
        skew_["A"] = 0;
        skew_["B"] = skews_b[below(5)];
        skew_["C"] = skews_c[below(3)];
        set_back_ = below(4) == 0 ? "ABC"[below(3)] : '\0';
        set_back_by_ = below(2) == 0 ? 60'000 : 3 * 3'600'000;
        history_ = below(3) == 0;
        for (const char* name : {"A", "B", "C"}) {
            timeutil::set_thread_clock_for_tests([this, name] { return clock_of(name); });
            devices_.push_back(std::make_unique<Device>(name, tmp_.path() / name));
            devices_.back()->clock = [this, name] { return clock_of(name); };
        }
        for (auto& d : devices_) d->log = &log_;
        // An edit made while a pass runs: between its push and its pull.
        store_.on_pull([this](int64_t) {
            if (Device* d = edit_in_pass_.exchange(nullptr)) {
                uuid::seed_thread_for_tests(seed_ * 31u + static_cast<uint64_t>(op_));
                log_.push_back("while " + d->name + " passes:");
                in_pass_ = true;
                edit(*d);
                in_pass_ = false;
            }
        });
        link(*devices_[0]);
        link(*devices_[1]);
        for (int i = 0; i < kOperations && !::testing::Test::HasFatalFailure(); ++i) {
            // The third device is linked part-way, with rows of its own.
            if (i == kOperations / 2) {
                link(*devices_[2]);
                pass(*devices_[2]);
            }
            if (i == kOperations / 3 && set_back_) {
                skew_[std::string(1, set_back_)] -= set_back_by_;
                set_back_done_ = true;
            }
            // Time moves on by a few milliseconds an edit, at times not at
            // all (two changes then share their time), now and then by minutes.
            wall_ += below(40) == 0 ? 60'000 * (1 + below(5)) : below(4);
            Device& d = pick_device();
            step(d, i);
        }
        // Everyone passes until a round moves nothing: every change has
        // gone round, and nothing goes back and forth for ever.
        bool quiet = false;
        for (int round = 0; round < 8 && !quiet; ++round) {
            quiet = true;
            for (auto& d : devices_) {
                wall_ += 1 + below(3);
                quiet = pass(*d, false) && quiet;
                watch();
            }
        }
        EXPECT_TRUE(quiet) << "rows still travel after 8 rounds of passes";
        check();
        // TANDREL_SYNC_STORY=FILE keeps the whole story of the run there.
        if (const char* story = std::getenv("TANDREL_SYNC_STORY"); story && ::testing::Test::HasFailure()) {
            std::ofstream out(story);
            for (const auto& line : log_) out << line << "\n";
        }
        store_.on_pull({});
    }

private:
    std::mt19937 rng_;
    uint32_t seed_;
    std::mt19937 lines_rng_{seed_ * 2654435761u + 7u};
    int line_serial_ = 0;
    // Of each note edited by lines: the words put in, ticked and changed.
    std::map<std::string, std::set<std::string>> note_words_, note_ticked_, note_changed_;
    testsupport::FakeService svc_;
    testsupport::FakeCloudStore store_{svc_};
    synctest::TempDir tmp_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::string access_, refresh_;
    int serial_ = 0;
    // The common clock (milliseconds since 1970) and each device's offset.
    int64_t wall_ = 0;
    std::atomic<bool> passing_{false};
    std::atomic<int64_t> pass_ticks_{0};
    std::map<std::string, int64_t> skew_;
    char set_back_ = '\0';
    int64_t set_back_by_ = 0;
    // The values the edits set of a contact's field, by "contact|field",
    // with whether two devices' edits of different fields set them: a
    // field set once, by such an edit, must hold on every device at the end.
    std::map<std::string, std::vector<std::pair<std::string, bool>>> fields_set_;
    // Every change the edits make of a contact's phone, company or title,
    // an event's place, an interaction's summary, a reminder's time and a
    // tag's name, by "table|id|field", in the order they were made.
    struct FieldChange {
        std::string value;
        std::set<std::string> seen;  // the values its device held and shared for the field then
        int64_t at = 0;              // the change time it carries
        bool uncertain = false;      // the time it carries is not known here
        std::string device;          // the device that made it
    };
    std::map<std::string, std::vector<FieldChange>> field_changes_;
    // Every role a device set on a project member or an event participant
    // (putting the link on sets one too), by "table|row|contact": the role
    // and its change time, no earlier than just after the role its device
    // held then (the change came after it, whatever the clock said).
    struct RoleChange {
        std::string role;
        int64_t at = 0;
    };
    std::map<std::string, std::vector<RoleChange>> role_changes_;
    bool set_back_done_ = false;
    bool history_ = false;  // the service serves every change
    std::atomic<Device*> edit_in_pass_{nullptr};
    bool in_pass_ = false;  // the edit is made while the device's pass runs
    // What the edits removed, and what they added again afterwards.
    std::set<std::pair<std::string, std::string>> deleted_;  // (table, id)
    std::map<std::string, int64_t> unlinked_, linked_;       // link key -> its device's time
    // A tag deleted, and made again under its name (the deleted row comes
    // back), each at the latest time of its device's clock: made again
    // later than its deletion, by those clocks, it is back on purpose.
    std::map<std::string, int64_t> tag_deleted_at_, tag_made_at_;
    // The tags made again (the deleted row back under its name), with the
    // creation time the latest making gave them; and those deleted since
    // on a device that held that making (it had seen the tag back, so its
    // deletion stands whatever its clock said).
    std::map<std::string, std::string> made_again_;
    std::set<std::string> deleted_once_seen_;
    int op_ = 0;
    std::vector<std::string> log_;  // what each operation did, for a failure's story

    // Between two edits the clocks stand still; while a pass runs they
    // move on by a millisecond at every reading, as a pass takes its time.
    timeutil::TimePoint clock_of(const std::string& name) {
        const int64_t moved = passing_ ? ++pass_ticks_ : pass_ticks_.load();
        return timeutil::TimePoint(std::chrono::milliseconds(wall_ + skew_[name] + moved));
    }
    int64_t time_on(const Device& d) { return wall_ + skew_[d.name]; }
    std::string text_time(const Device& d) { return timeutil::format_utc(clock_of(d.name)); }

    // The operations that named a row, and where each device and the
    // service hold it now.
    std::string history(const std::string& table, const std::string& id) {
        std::string out;
        for (const auto& line : log_)
            if (line.find(id) != std::string::npos) out += "\n  " + line;
        for (auto& d : devices_)
            for (const auto& row : d->ids(std::string("SELECT COALESCE(deleted_at, 'live')") +
                                          (table == "Interaction" || table == "Reminder"
                                               ? ""
                                               : " || ' updated ' || COALESCE(updated_at, '')") +
                                          " FROM \"" + table + "\" WHERE id = '" + id + "'"))
                out += "\n  now on " + d->name + ": " + row;
        for (const auto& [key, c] : store_.rows())
            if (key.second == id)
                out += "\n  service: rev " + std::to_string(c.revision) + " " + c.data.value("deleted_at", "live");
        return out;
    }

    // When the link was put on, as the device holds it (0 when unknown).
    int64_t added_time(Device& d, const std::string& kind, const std::string& row, const std::string& other) {
        for (const auto& t : d.ids(link_sql(kind, row, other, "COALESCE(added_at, '')", "COALESCE(created_at, '')")))
            if (auto parsed = timeutil::parse_instant(t)) return parsed->time_since_epoch().count();
        return 0;
    }
    // When the link was taken off, as the device holds it (no earlier than
    // its putting on; 0 when it is on or unknown).
    int64_t removed_time(Device& d, const std::string& kind, const std::string& row, const std::string& other) {
        const std::string removed =
            "CASE WHEN deleted_at IS NULL THEN '' WHEN julianday(%1) > julianday(deleted_at) "
            "THEN %1 ELSE deleted_at END";
        auto with = [&](const char* column) {
            std::string out = removed;
            for (size_t at; (at = out.find("%1")) != std::string::npos;) out.replace(at, 2, column);
            return out;
        };
        for (const auto& t : d.ids(link_sql(kind, row, other, with("added_at"), with("created_at"))))
            if (auto parsed = timeutil::parse_instant(t)) return parsed->time_since_epoch().count();
        return 0;
    }
    static std::string link_sql(const std::string& kind, const std::string& row, const std::string& other,
                                const std::string& of_added, const std::string& of_created) {
        if (kind == "tag")
            return "SELECT " + of_added + " FROM ContactTag WHERE contact_id = '" + row + "' AND tag_id = '" + other +
                   "'";
        if (kind == "member")
            return "SELECT " + of_added + " FROM ProjectContact WHERE project_id = '" + row + "' AND contact_id = '" +
                   other + "'";
        if (kind == "note")
            return "SELECT " + of_created + " FROM NoteEntity WHERE note_id = '" + row + "' AND entity_id = '" + other +
                   "'";
        return "SELECT " + of_created + " FROM EntityLink WHERE from_id = '" + row + "' AND to_id = '" + other + "'";
    }

    // Where each device and the service hold a link now.
    std::string link_history(const std::string& kind, const std::string& row, const std::string& other) {
        const std::string sql =
            link_sql(kind, row, other, "COALESCE(deleted_at, 'live') || ' added ' || COALESCE(added_at, '')",
                     "COALESCE(deleted_at, 'live') || ' added ' || COALESCE(created_at, '') || ' ' || id");
        std::string out;
        for (auto& d : devices_)
            for (const auto& r : d->ids(sql)) out += "\n  now on " + d->name + ": " + r;
        for (const auto& [k, c] : store_.rows()) {
            const std::string text = c.data.dump();
            if (text.find(row) != std::string::npos && text.find(other) != std::string::npos)
                out += "\n  service: rev " + std::to_string(c.revision) + " " + c.op + " " + text;
        }
        return out;
    }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // The line edits of notes draw from a generator of their own, so the
    // seeds' other edits stay what they were.
    int line_below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(lines_rng_); }

    // A note's text edited by lines, as a user does on the note page: an
    // item put into a checklist, a line or a paragraph put in anywhere
    // (next to lines other devices edit), an item ticked, a line changed,
    // the last line break taken away or put back.  Every line put in
    // carries a word of its own, noted with what became of it.
    void edit_note_lines(Device& d, const std::string& note) {
        const json got = d.call("get_note", {{"input", {{"user_id", kMe}, {"id", note}}}});
        if (!got.is_object()) return;
        const std::string text = got.value("body", "");
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < text.size()) {
            const size_t feed = text.find('\n', at);
            lines.push_back(text.substr(at, feed == std::string::npos ? std::string::npos : feed - at));
            at = feed == std::string::npos ? text.size() : feed + 1;
        }
        bool final_break = !text.empty() && text.back() == '\n';
        const size_t where = static_cast<size_t>(line_below(static_cast<int>(lines.size()) + 1));
        const std::string word = "ln" + std::to_string(++line_serial_);
        auto put = [&](std::vector<std::string> added) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where), added.begin(), added.end());
            note_words_[note].insert(word);
        };
        auto ticks = [&](const std::string& prefix) {
            std::vector<size_t> out;
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i].rfind(prefix, 0) == 0 && lines[i].size() > prefix.size() &&
                    lines[i].find("改") == std::string::npos)
                    out.push_back(i);
            return out;
        };
        switch (line_below(8)) {
            case 0:
            case 1:
                put({"- [ ] " + word});
                break;
            case 2:
                put({word});
                break;
            case 3:
                put({"", word});  // a paragraph
                break;
            case 4: {  // an item ticked
                const auto open = ticks("- [ ] ");
                if (open.empty()) {
                    put({"- [ ] " + word});
                    break;
                }
                std::string& line = lines[open[static_cast<size_t>(line_below(static_cast<int>(open.size())))]];
                line.replace(3, 1, "x");
                note_ticked_[note].insert(line.substr(6));
                break;
            }
            case 5: {  // a line of its own changed
                const auto plain = ticks("ln");
                if (plain.empty()) {
                    put({word});
                    break;
                }
                std::string& line = lines[plain[static_cast<size_t>(line_below(static_cast<int>(plain.size())))]];
                note_changed_[note].insert(line);
                line += "改";
                break;
            }
            default:  // the last line break taken away or put back
                final_break = !final_break;
                break;
        }
        std::string body;
        for (size_t i = 0; i < lines.size(); ++i) body += lines[i] + (i + 1 < lines.size() || final_break ? "\n" : "");
        d.call("update_note", {{"input", {{"user_id", kMe}, {"id", note}, {"body", body}}}});
    }

    // No line of a note's text is lost or doubled: each word put in stands
    // (ticked if it was ticked, changed if it was changed), and no line
    // but blank ones stands twice.
    void check_note_lines() {
        Device& d = *devices_[0];
        for (const auto& [note, words] : note_words_) {
            if (d.count_live("Note", note) == 0) continue;
            const auto bodies = d.ids("SELECT body FROM Note WHERE id = '" + note + "'");
            if (bodies.empty()) continue;
            std::multiset<std::string> lines;
            std::stringstream in(bodies[0]);
            for (std::string line; std::getline(in, line);)
                if (!line.empty()) lines.insert(line);
            for (const auto& line : std::set<std::string>(lines.begin(), lines.end()))
                EXPECT_EQ(lines.count(line), 1u)
                    << "note " << note << ": line doubled: " << line << history("Note", note);
            for (const auto& w : words) {
                const bool ticked = note_ticked_[note].count(w) > 0, changed = note_changed_[note].count(w) > 0;
                const bool there = ticked    ? lines.count("- [x] " + w) > 0
                                   : changed ? lines.count(w + "改") > 0
                                             : lines.count(w) + lines.count("- [ ] " + w) + lines.count("- [x] " + w) +
                                                       lines.count(w + "改") >
                                                   0;
                EXPECT_TRUE(there) << "note " << note << ": line lost: " << w << (ticked ? " (ticked)" : "")
                                   << (changed ? " (changed)" : "") << "\n"
                                   << bodies[0] << history("Note", note);
            }
        }
    }
    std::string fresh(const char* prefix) { return prefix + std::to_string(++serial_); }
    template <class T>
    const T& any(const std::vector<T>& v) {
        return v[static_cast<size_t>(below(static_cast<int>(v.size())))];
    }

    void link(Device& d) {
        for (auto [k, v] : {std::pair<const char*, std::string>{"server_url", svc_.base_url()},
                            {"access_token", access_},
                            {"refresh_token", refresh_},
                            {"device_id", "dev-" + d.name},
                            {"user_id", store_.user_id},
                            {"user_email", "me@example.com"},
                            {"last_pulled_revision", "0"}})
            ASSERT_TRUE(cloud_sync::config::set(d.sync, k, v).ok());
        d.linked = true;
    }

    // One pass; true when it moved nothing.  With `quirky`, the service may
    // answer it in small pages, again or out of order, or fail part-way,
    // and the device may be edited while it runs.
    bool pass(Device& d, bool quirky = true) {
        if (!d.linked) return true;
        testsupport::FakeCloudStore::Quirks q;
        q.history = history_;
        q.seed = seed_ * 7919u + static_cast<uint32_t>(op_);
        std::string told;
        if (quirky && below(3) == 0) {
            const int64_t rows[] = {0, 1, 3, 7, 50};
            q.page_rows = rows[below(5)];
            q.replay = below(3) == 0 ? 1 + below(6) : 0;
            q.shuffled = below(2) == 0;
            q.fail_pull = below(4) == 0 ? below(3) : -1;
            q.fail_push = below(6) == 0 ? below(3) : -1;
            // Stored, but the answer lost: the device sends it again, and
            // may edit the rows first.
            q.lose_push = q.fail_push < 0 && below(5) == 0 ? below(2) : -1;
            told = " (pages of " + std::to_string(q.page_rows) + ", again " + std::to_string(q.replay) +
                   (q.shuffled ? ", shuffled" : "") + (q.fail_pull >= 0 ? ", pull fails" : "") +
                   (q.fail_push >= 0 ? ", push fails" : "") + (q.lose_push >= 0 ? ", push answer lost" : "") + ")";
        }
        const bool edited = quirky && below(8) == 0;
        if (edited) {
            edit_in_pass_ = &d;
            told += " (edited while it runs)";
        }
        store_.set_quirks(q);
        cloud_sync::PassHooks hooks;
        hooks.pulled_contact = business::keep_in_touch::schedule_for_contact;
        timeutil::set_thread_clock_for_tests(d.clock);
        log_.push_back("pass " + d.name + told);
        // What the pass tells the open pages: the kinds it changed, also
        // when it was cut short after writing some pages.
        std::set<std::string> told_kinds;
        bool heard = false;
        hooks.passed = [&](const cloud_sync::SyncResult& partial) {
            heard = true;
            told_kinds.insert(partial.changed_kinds.begin(), partial.changed_kinds.end());
        };
        const std::string before = snapshot(d);
        passing_ = true;
        auto r = cloud_sync::sync_once(d.sync, hooks);
        passing_ = false;
        wall_ += pass_ticks_.exchange(0);
        edit_in_pass_ = nullptr;
        store_.set_quirks({.history = history_});
        const bool may_fail = q.fail_pull >= 0 || q.fail_push >= 0 || q.lose_push >= 0;
        EXPECT_TRUE(r.ok() || may_fail) << d.name << ": " << r.error().to_text();
        if (r.ok()) told_kinds.insert(r->changed_kinds.begin(), r->changed_kinds.end());
        // (An edit made while the pass ran is the page's own change.)
        const std::string after = snapshot(d);
        for (const auto& kind : edited ? std::set<std::string>{} : kinds_changed(before, after)) {
            // Rows another kind's change moves, in the lists that kind feeds:
            // a contact's last interaction, a tag's contacts when the tag or
            // the contact goes.
            const bool fed = told_kinds.count(kind) || (kind == "contact" && told_kinds.count("interaction")) ||
                             (kind == "contact_tag" && (told_kinds.count("tag") || told_kinds.count("contact")));
            EXPECT_TRUE(fed) << d.name << " at operation " << op_ << ": the pass changed " << kind
                             << " rows, and the open pages were not told" << (r.ok() ? "" : " (the pass was cut short)")
                             << (heard || r.ok() ? "" : "; no kinds told at all") << "\n"
                             << difference(before, after, "before", "after ", kind);
        }
        if (!r.ok()) {
            log_.push_back("  cut short: " + r.error().to_text());
            return false;
        }
        log_.push_back("  pushed " + std::to_string(r->pushed) + ", pulled " + std::to_string(r->pulled));
        const auto [conflicts, reasons] = unexpected_conflicts(*r);
        EXPECT_EQ(conflicts, 0u) << d.name << " at operation " << op_ << ":" << reasons;
        return r->pushed == 0 && r->pulled == 0;
    }

    // A passes often, B rarely, C often once linked.
    Device& pick_device() {
        int r = below(10);
        if (r < 5) return *devices_[0];
        if (r < 7) return *devices_[1];
        return *devices_[2];
    }
    bool pass_now(const Device& d) { return d.name == "B" ? below(12) == 0 : below(4) == 0; }

    std::vector<std::string> live(Device& d, const char* table) {
        return d.ids(std::string("SELECT id FROM \"") + table + "\" WHERE deleted_at IS NULL ORDER BY id");
    }
    // The names a tag made on two devices, or again after its deletion, takes.
    const std::vector<std::string> shared_tag_names_ = {"家人", "球友", "邻居"};
    const std::vector<std::string> setting_keys_ = {"theme", "lang", "home_view", "density"};

    // A kind whose rows the edits change by one text or delete.
    struct Editable {
        const char* kind;    // update_{kind}, delete_{kind}
        const char* table;   // for the deletions checked at the end
        const char* field;   // the text an edit changes
        const char* prefix;  // of the new text
    };
    // Edits or deletes one of the rows, half and half.
    void edit_or_delete(Device& d, const std::vector<std::string>& rows, const Editable& e) {
        if (rows.empty()) return;
        const std::string id = any(rows);
        if (below(2) == 0) {
            if (std::string_view(e.kind) == "interaction")
                set_field(d, e.table, id, e.field, fresh(e.prefix));
            else
                d.call(std::string("update_") + e.kind, {{"input", {{"id", id}, {e.field, fresh(e.prefix)}}}});
        } else {
            d.call(std::string("delete_") + e.kind, {{"id", id}});
            deleted_.insert({e.table, id});
        }
    }

    // Puts a link on or takes it off (`on`), as the pages do, and notes it.
    void set_link(Device& d, const std::string& kind, const std::string& row, const std::string& other, bool on) {
        std::set<std::string> now = d.links(kind, row);
        if (now.count(other) == (on ? 1u : 0u)) return;
        const std::string key = kind + "|" + row + "|" + other;
        // A removal counts from no earlier than the putting on it saw; a link
        // put on again, from just after the removal it saw.
        int64_t at = time_on(d);
        if (!on) at = std::max(at, added_time(d, kind, row, other));
        if (on)
            if (int64_t removed = removed_time(d, kind, row, other)) at = std::max(at, removed + 1);
        int64_t& noted = (on ? linked_ : unlinked_)[key];
        noted = std::max(noted, at);
        if (kind == "tag" || kind == "note") {
            if (on)
                now.insert(other);
            else
                now.erase(other);
            if (kind == "tag") {
                d.call("update_contact",
                       {{"input", {{"id", row}, {"tag_ids", std::vector<std::string>(now.begin(), now.end())}}}});
            } else {
                json links = json::array();
                for (const auto& c : now) links.push_back({{"entity_type", "contact"}, {"entity_id", c}});
                d.call("update_note", {{"input", {{"user_id", kMe}, {"id", row}, {"entity_links", links}}}});
            }
        } else if (kind == "member") {
            if (on)
                d.call("add_project_contact", {{"input", {{"project_id", row}, {"contact_id", other}}}});
            else
                d.call("remove_project_contact", {{"project_id", row}, {"contact_id", other}});
        } else if (on) {
            d.call("add_event_participant", {{"eventId", row}, {"contactId", other}, {"role", "participant"}});
        } else {
            d.call("remove_event_participant", {{"event_id", row}, {"contact_id", other}, {"user_id", kMe}});
        }
    }

    // The same link made on two devices before either hears of the other's.
    void same_link_on_two(Device& d) {
        size_t mine = 0;
        while (devices_[mine].get() != &d) ++mine;
        Device& other = *devices_[(mine + 1 + static_cast<size_t>(below(2))) % devices_.size()];
        auto both = [&](const char* table) {
            std::vector<std::string> out;
            auto mine = live(d, table), theirs = live(other, table);
            std::set<std::string> t(theirs.begin(), theirs.end());
            for (const auto& id : mine)
                if (t.count(id)) out.push_back(id);
            return out;
        };
        auto contacts = both("Contact");
        if (contacts.empty()) return;
        const std::string contact = any(contacts);
        static const std::pair<const char*, const char*> kKinds[] = {
            {"tag", "Tag"}, {"note", "Note"}, {"member", "Project"}, {"participant", "Event"}};
        const auto& [kind, table] = kKinds[below(4)];
        auto rows = both(table);
        if (std::string_view(kind) == "participant") {
            // An archived event takes no participants.
            std::erase_if(rows, [&](const std::string& id) {
                return d.ids("SELECT id FROM Event WHERE id = '" + id + "' AND archived_at IS NULL").empty() ||
                       other.ids("SELECT id FROM Event WHERE id = '" + id + "' AND archived_at IS NULL").empty();
            });
        }
        if (rows.empty()) return;
        const std::string row = any(rows);
        if (std::string_view(kind) == "tag") {
            set_link(d, kind, contact, row, true);
            set_link(other, kind, contact, row, true);
        } else {
            set_link(d, kind, row, contact, true);
            set_link(other, kind, row, contact, true);
        }
    }

    void step(Device& d, int i) {
        op_ = i;
        log_.push_back("op " + std::to_string(i));
        if (d.linked && pass_now(d)) {
            pass(d);
        } else {
            edit(d);
        }
        watch();
    }

    // TANDREL_SYNC_WATCH=SQL puts into the story what the query selects on
    // each device whenever that changed (the rows of one id, say), after
    // every operation and pass.
    std::map<std::string, std::string> watched_;
    void watch() {
        const char* sql = std::getenv("TANDREL_SYNC_WATCH");
        if (!sql) return;
        for (auto& dev : devices_) {
            std::string all;
            for (const auto& r : dev->ids(sql)) all += r + " ; ";
            if (watched_[dev->name] != all) log_.push_back("  WATCH " + dev->name + ": " + all);
            watched_[dev->name] = all;
        }
    }

    // A tag made: a new one, or a deleted one of its name back.
    void made_tag(Device& d, const json& tag) {
        const std::string id = tag.is_object() ? tag.value("id", "") : "";
        if (!id.empty()) tag_made_at_[id] = std::max(tag_made_at_[id], time_on(d));
    }

    // One edit the pages can make on the device, with the roles it set:
    // on every device it reached (the same link put on on two devices sets
    // a role on each).
    void edit(Device& d) {
        std::vector<std::map<std::string, std::pair<std::string, std::string>>> roles;
        for (auto& dev : devices_) roles.push_back(roles_of(*dev));
        edit_once(d);
        for (size_t i = 0; i < devices_.size(); ++i) note_roles(*devices_[i], roles[i]);
    }
    void edit_once(Device& d) {
        auto contacts = live(d, "Contact");
        auto tags = live(d, "Tag");
        auto notes = live(d, "Note");
        auto projects = live(d, "Project");
        auto events = live(d, "Event");
        auto interactions = live(d, "Interaction");
        auto actions = live(d, "Action");
        int what = below(33);
        if (!kLinkEdits && (what == 5 || what == 8 || what == 12 || what == 15 || what == 23 || what == 24)) what = 32;
        // Without what an edit needs, make it first.
        if (contacts.empty() || what == 0) {
            d.call("create_contact",
                   {{"input", {{"user_id", kMe}, {"nickname", fresh("c")}, {"importance", "medium"}}}});
            return;
        }
        const std::string contact = any(contacts);
        switch (what) {
            case 1: {
                set_contact_field(d, contact, "company", fresh("co"), false);
                return;
            }
            case 2:
                d.call("delete_contact", {{"id", contact}});
                deleted_.insert({"Contact", contact});
                return;
            case 3:
                if (below(3) == 0) {
                    // A shared name: a tag made on two devices, or made again
                    // after its deletion (the deleted tag comes back).
                    const std::string name = any(shared_tag_names_);
                    auto same = d.ids("SELECT id FROM Tag WHERE name = '" + name + "' AND deleted_at IS NULL");
                    if (!same.empty()) return;
                    const auto back = d.ids("SELECT id FROM Tag WHERE name = '" + name + "'");
                    const auto make = [&] {
                        const json made = d.call("create_tag", {{"input", {{"user_id", kMe}, {"name", name}}}});
                        made_tag(d, made);
                        if (back.size() != 1 || !made.is_object() || made.value("id", "") != back.front()) return;
                        made_again_[back.front()] = made.value("created_at", "");
                        deleted_once_seen_.erase(back.front());
                    };
                    for (const auto& id : back) deleted_.erase({"Tag", id});
                    // The deleted tag comes back under this name, a change of
                    // its name whose outcome is not followed here: a tag of
                    // that name made on another device meanwhile is the same
                    // tag, and takes the name.
                    if (back.size() == 1)
                        note_field(d, "Tag", back.front(), "name", make, name, false);
                    else
                        make();
                } else if (!tags.empty() && below(4) == 0) {
                    // Renamed, then a new tag made under its old name.
                    const std::string tag = any(tags);
                    auto names = d.ids("SELECT name FROM Tag WHERE id = '" + tag + "'");
                    if (names.empty()) return;
                    set_field(d, "Tag", tag, "name", fresh("t"));
                    made_tag(d, d.call("create_tag", {{"input", {{"user_id", kMe}, {"name", names.front()}}}}));
                } else if (tags.empty() || below(2) == 0) {
                    d.call("create_tag", {{"input", {{"user_id", kMe}, {"name", fresh("t")}}}});
                } else {
                    std::string tag = any(tags);
                    set_field(d, "Tag", tag, "name", fresh("t"));
                }
                return;
            case 4:
                if (tags.empty()) return;
                {
                    std::string tag = any(tags);
                    if (auto again = made_again_.find(tag);
                        again != made_again_.end() && d.ids("SELECT created_at FROM Tag WHERE id = '" + tag + "'") ==
                                                          std::vector<std::string>{again->second})
                        deleted_once_seen_.insert(tag);
                    d.call("delete_tag", {{"id", tag}});
                    deleted_.insert({"Tag", tag});
                    tag_deleted_at_[tag] = std::max(tag_deleted_at_[tag], time_on(d));
                }
                return;
            case 5: {  // tag or untag a contact
                if (tags.empty()) return;
                std::string tag = any(tags);
                set_link(d, "tag", contact, tag, !d.links("tag", contact).count(tag));
                return;
            }
            case 6:
                d.call(
                    "create_note",
                    {{"input",
                      {{"user_id", kMe},
                       {"title", fresh("n")},
                       {"body", "first"},
                       {"entity_links", kLinkEdits ? json::array({{{"entity_type", "contact"}, {"entity_id", contact}}})
                                                   : json::array()}}}});
                return;
            case 7:
                if (notes.empty()) return;
                edit_note_lines(d, any(notes));
                return;
            case 8: {  // link or unlink a contact on a note
                if (notes.empty()) return;
                std::string note = any(notes);
                set_link(d, "note", note, contact, !d.links("note", note).count(contact));
                return;
            }
            case 9:
                if (notes.empty()) return;
                {
                    std::string note = any(notes);
                    d.call("delete_note", {{"input", {{"user_id", kMe}, {"id", note}}}});
                    deleted_.insert({"Note", note});
                }
                return;
            case 10:
                if (projects.empty() || below(2) == 0)
                    d.call("create_project",
                           {{"input", {{"user_id", kMe}, {"title", fresh("p")}, {"template", "general"}}}});
                else
                    d.call("update_project", {{"input", {{"id", any(projects)}, {"title", fresh("p")}}}});
                return;
            case 11:
                if (projects.empty()) return;
                {
                    std::string project = any(projects);
                    d.call("delete_project", {{"id", project}});
                    deleted_.insert({"Project", project});
                }
                return;
            case 12: {  // a project member added or removed
                if (projects.empty()) return;
                std::string project = any(projects);
                set_link(d, "member", project, contact, !d.links("member", project).count(contact));
                return;
            }
            case 13:
                d.call("create_event",
                       {{"input",
                         {{"user_id", kMe},
                          {"title", fresh("e")},
                          {"type", "meeting"},
                          {"start_at", "2027-01-05T12:00:00.000Z"},
                          {"reminder_lead_minutes", below(2) == 0 ? json(15) : json(nullptr)},
                          {"participant_contact_ids", kLinkEdits ? json::array({contact}) : json::array()}}}});
                return;
            case 14:
                return edit_or_delete(d, events, {"event", "Event", "title", "e"});
            case 15: {  // a participant added or removed (an archived event takes none)
                auto open = d.ids("SELECT id FROM Event WHERE deleted_at IS NULL AND archived_at IS NULL");
                if (open.empty()) return;
                std::string event = any(open);
                set_link(d, "participant", event, contact, !d.links("participant", event).count(contact));
                return;
            }
            case 16:
                d.call("create_interaction",
                       {{"input",
                         {{"user_id", kMe},
                          {"contact_id", contact},
                          {"occurred_at", "2026-12-0" + std::to_string(1 + below(9)) + "T10:00:00.000Z"},
                          {"summary", fresh("s")}}}});
                return;
            case 17:
                if (!interactions.empty() && below(3) == 0) {
                    // Edited, then its contact: the interaction's copy comes
                    // before the contact's, and waits for it where the
                    // contact is new.
                    const std::string id = any(interactions);
                    set_field(d, "Interaction", id, "summary", fresh("s"));
                    for (const auto& c :
                         d.ids("SELECT contact_id FROM Interaction WHERE id = '" + id +
                               "' AND contact_id IN (SELECT id FROM Contact WHERE deleted_at IS NULL)")) {
                        set_contact_field(d, c, "company", fresh("co"), false);
                    }
                    return;
                }
                return edit_or_delete(d, interactions, {"interaction", "Interaction", "summary", "s"});
            case 18: {
                json in = {{"user_id", kMe}, {"title", fresh("a")}, {"contact_id", contact}};
                if (!projects.empty()) in["project_id"] = any(projects);
                d.call("create_action", {{"input", in}});
                return;
            }
            case 19:
                return edit_or_delete(d, actions, {"action", "Action", "title", "a"});
            case 20:  // a setting written or removed (the same keys on every device)
                if (below(4) == 0)
                    d.call("delete_setting", {{"user_id", kMe}, {"key", any(setting_keys_)}});
                else
                    d.call("upsert_setting", {{"user_id", kMe}, {"key", any(setting_keys_)}, {"value", fresh("v")}});
                return;
            case 21: {  // a reminder made, moved, dismissed or deleted
                auto reminders =
                    d.ids("SELECT id FROM Reminder WHERE deleted_at IS NULL AND kind IN ('time', 'cadence')");
                const std::string at = "2027-02-0" + std::to_string(1 + below(9)) + "T09:00:00.000Z";
                const int how = reminders.empty() ? 0 : below(4);
                if (how == 0) {
                    d.call(
                        "create_reminder",
                        {{"input", {{"user_id", kMe}, {"contact_id", contact}, {"trigger_at", at}, {"kind", "time"}}}});
                } else if (how == 1) {
                    // A time no other edit sets.
                    const int n = ++serial_;
                    char moved[32];
                    std::snprintf(moved, sizeof moved, "2027-03-%02dT%02d:%02d:00.000Z", 1 + n / 1440 % 28, n / 60 % 24,
                                  n % 60);
                    // An event's lead-time reminder takes its event's start
                    // less the lead again when the event's start moves (here
                    // or on another device, after this edit by the clocks):
                    // its own time is not followed here.
                    const std::string reminder = any(reminders);
                    if (reminder.rfind("auto-rem-", 0) == 0)
                        d.call("update_reminder", {{"input", {{"id", reminder}, {"trigger_at", moved}}}});
                    else
                        set_field(d, "Reminder", reminder, "trigger_at", moved);
                } else if (how == 2) {
                    d.call("dismiss_reminder", {{"id", any(reminders)}});
                } else {
                    const std::string id = any(reminders);
                    d.call("delete_reminder", {{"id", id}});
                    deleted_.insert({"Reminder", id});
                }
                return;
            }
            case 22: {  // archived, or brought back from the archive
                static const std::pair<const char*, const char*> kArchived[] = {
                    {"action", "Action"}, {"event", "Event"}, {"project", "Project"}};
                const auto& [kind, table] = kArchived[below(3)];
                auto rows = live(d, table);
                if (rows.empty()) return;
                const std::string id = any(rows);
                auto archived = d.ids(std::string("SELECT id FROM \"") + table + "\" WHERE id = '" + id +
                                      "' AND archived_at IS NOT NULL");
                d.call(
                    std::string("update_") + kind,
                    {{"input", {{"id", id}, {"archived_at", archived.empty() ? json(text_time(d)) : json(nullptr)}}}});
                return;
            }
            case 23: {  // a participant's role, or a member's
                static const char* kRoles[] = {"organizer", "participant", "mentioned", "referred"};
                if (below(2) == 0 && !projects.empty()) {
                    const std::string project = any(projects);
                    auto members = d.links("member", project);
                    if (members.empty()) return;
                    d.call("add_project_contact",
                           {{"input",
                             {{"project_id", project}, {"contact_id", *members.begin()}, {"role", kRoles[below(4)]}}}});
                    return;
                }
                if (events.empty()) return;
                const std::string event = any(events);
                auto people = d.links("participant", event);
                if (people.empty()) return;
                d.call("set_event_participant_role", {{"event_id", event},
                                                      {"contact_id", *people.begin()},
                                                      {"role", kRoles[below(4)]},
                                                      {"user_id", kMe}});
                return;
            }
            case 24:
                return same_link_on_two(d);
            case 25:  // an interaction moved to another contact, or an action done
                if (below(2) == 0 && !interactions.empty()) {
                    const std::string moved = any(interactions);
                    const json args = {{"input", {{"id", moved}, {"contact_id", contact}}}};
                    // Not onto a contact who has that meeting's logged
                    // interaction already: one record twice, refused in words.
                    const auto twins =
                        d.ids("SELECT other.id FROM Interaction other JOIN Interaction moved ON moved.id = '" + moved +
                              "' WHERE other.id <> moved.id AND moved.source_ref IS NOT NULL AND other.source = "
                              "moved.source AND other.source_ref = moved.source_ref AND other.contact_id = '" +
                              contact + "'");
                    if (twins.empty())
                        d.call("update_interaction", args);
                    else
                        EXPECT_EQ(d.refused("update_interaction", args),
                                  "该联系人已记有这次日程的互动，不能再把这条互动改到其名下");
                } else if (!actions.empty())
                    d.call("update_action", {{"input", {{"id", any(actions)}, {"status", "done"}}}});
                return;
            case 26:
                return event_end(d, events);
            case 27:
                return meeting(d, contact);
            case 28:
                return different_fields_on_two(d);
            case 29:
                return restore_rows(d);
            case 30:  // everything sent again, or signed out and in again
                return push_again(d);
            case 31:
                return change_and_undo(d, contact);
            default:
                d.call("update_contact", {{"input", {{"id", contact}, {"nickname", fresh("c")}}}});
                return;
        }
    }

    // A meeting moved back into the past or ahead; the archive sweep (as at
    // a start); or a page still open on a contact deleted here offering to
    // log an interaction, which is refused.
    void event_end(Device& d, const std::vector<std::string>& events) {
        const int how = below(3);
        if (how == 0 && !events.empty()) {
            const std::string start =
                (below(2) == 0 ? "2026-11-2" : "2027-01-0") + std::to_string(1 + below(8)) + "T12:00:00.000Z";
            const std::string event = any(events);
            json in = {{"id", event}, {"start_at", start}};
            // A meeting with an end keeps its hour.
            if (!d.ids("SELECT id FROM Event WHERE id = '" + event + "' AND end_at IS NOT NULL").empty())
                in["end_at"] = start.substr(0, 11) + "13:00:00.000Z";
            d.call("update_event", {{"input", in}});
        } else if (how == 1) {
            d.call("archive_sweep", {{"user_id", kMe}});
        } else {
            auto gone = d.ids("SELECT id FROM Contact WHERE deleted_at IS NOT NULL AND user_id = '" + kMe + "'");
            if (gone.empty()) return;
            EXPECT_EQ(d.refused("create_interaction", {{"input",
                                                        {{"user_id", kMe},
                                                         {"contact_id", any(gone)},
                                                         {"occurred_at", "2026-12-05T10:00:00.000Z"},
                                                         {"summary", fresh("s")}}}}),
                      "该联系人已被删除，无法再添加内容");
        }
    }

    // Two devices change different fields of one contact before either
    // hears of the other's change.
    void different_fields_on_two(Device& d) {
        size_t mine = 0;
        while (devices_[mine].get() != &d) ++mine;
        Device& other = *devices_[(mine + 1 + static_cast<size_t>(below(2))) % devices_.size()];
        auto theirs = live(other, "Contact");
        const std::set<std::string> on_other(theirs.begin(), theirs.end());
        std::vector<std::string> both;
        for (const auto& id : live(d, "Contact"))
            if (on_other.count(id)) both.push_back(id);
        if (both.empty()) return;
        const std::string contact = any(both);
        static const char* kFields[] = {"phone", "company", "title"};
        const int first = below(3), second = (first + 1 + below(2)) % 3;
        for (auto [dev, field] : {std::pair{&d, kFields[first]}, std::pair{&other, kFields[second]}})
            set_contact_field(*dev, contact, field, fresh(field), true);
    }

    // Sets a contact's phone, company or title on a device, and notes the
    // change: `both` when two devices' edits of different fields set it.
    void set_contact_field(Device& d, const std::string& contact, const std::string& field, const std::string& value,
                           bool both) {
        fields_set_[contact + "|" + field].push_back({value, both});
        set_field(d, "Contact", contact, field, value);
    }

    // The wire name and update command of a table whose fields the edits
    // change and the check follows.
    static std::pair<const char*, const char*> kind_of_table(const std::string& table) {
        if (table == "Contact") return {"contact", "update_contact"};
        if (table == "Event") return {"event", "update_event"};
        if (table == "Interaction") return {"interaction", "update_interaction"};
        if (table == "Reminder") return {"reminder", "update_reminder"};
        return {"tag", "update_tag"};
    }

    // Sets one field of a row on a device through its update command, and
    // notes the change (its value as the row holds it then).
    void set_field(Device& d, const std::string& table, const std::string& id, const std::string& field,
                   const std::string& value) {
        const auto [kind, command] = kind_of_table(table);
        note_field(
            d, table, id, field,
            [&, command = command] {
                d.call(command, {{"input", {{"id", id}, {field, value}}}});
            },
            value);
    }

    // Makes an edit that changes one field of a row on a device, and notes
    // the change (its value as the row holds it after the edit, else
    // `meant`); one whose outcome is not `followed` is noted as uncertain.
    void note_field(Device& d, const std::string& table, const std::string& id, const std::string& field,
                    const std::function<void()>& edit, const std::string& meant, bool followed = true) {
        const auto [kind, command] = kind_of_table(table);
        FieldChange change;
        change.device = d.name;
        // What the device holds and shares of the field and row, before and
        // after: a pass of its own may write the row meanwhile.
        const auto known = [&, kind = kind] {
            std::vector<std::string> out;
            auto lock = d.app.database->lock();
            auto st = lock->prepare("SELECT COALESCE(t.\"" + field +
                                    "\", ''), COALESCE(s.base, ''), "
                                    "COALESCE(t.updated_at, '') FROM \"" +
                                    table +
                                    "\" t LEFT JOIN SyncSentRow s "
                                    "ON s.kind = ?2 AND s.row_key = t.id WHERE t.id = ?1");
            EXPECT_TRUE(st.ok());
            if (!st.ok() || !st->bind_all({id, std::string(kind)}).ok()) return out;
            if (auto row = st->step(); row.ok() && *row)
                out = {st->text_at(0).value_or(""), st->text_at(1).value_or(""), st->text_at(2).value_or("")};
            return out;
        };
        const auto before = known();
        edit();
        const auto after = known();
        change.value = after.size() == 3 ? after[0] : meant;
        change.uncertain = !followed || before.size() != 3 || after.size() != 3 || before[1] != after[1] ||
                           (set_back_ == d.name[0] && !set_back_done_);
        int64_t shared_at = 0;
        std::string shared_value;
        if (before.size() == 3) {
            change.seen.insert(before[0]);
            const json base = json::parse(before[1], nullptr, false);
            if (base.is_object()) {
                const json held = base.value(field, json());
                shared_value = held.is_string() ? held.get<std::string>() : "";
                change.seen.insert(shared_value);
                if (auto t = timeutil::parse_instant(base.value("updated_at", "")))
                    shared_at = t->time_since_epoch().count();
            }
        }
        const auto stamp = after.size() == 3 ? timeutil::parse_instant(after[2]) : std::nullopt;
        change.uncertain = change.uncertain || !stamp || (before.size() == 3 && before[2] == after[2]);
        // Its device's stamp; dated just after the copy both devices shared,
        // when the stamp is earlier.
        if (stamp) {
            const int64_t t = stamp->time_since_epoch().count();
            change.at = shared_at && t < shared_at ? shared_at + 1 : t;
            // A value changed back to the shared copy's by a clock behind
            // that copy's: whether it came after the copy is not known by
            // its time (an edit that went out with the copy reads alike).
            if (shared_at && t < shared_at && change.value == shared_value) change.uncertain = true;
        }
        field_changes_[table + "|" + id + "|" + field].push_back(std::move(change));
    }

    // A field changed and changed back on one device: the second change
    // is as much a change as the first.
    void change_and_undo(Device& d, const std::string& contact) {
        static const std::pair<const char*, const char*> kFields[] = {
            {"Contact", "phone"}, {"Contact", "company"}, {"Event", "location"}};
        const auto& picked = kFields[below(3)];
        const char* table = picked.first;
        const char* field = picked.second;
        std::string id = contact;
        if (std::string_view(table) == "Event") {
            auto events = live(d, "Event");
            if (events.empty()) return;
            id = any(events);
        }
        auto now = d.ids(std::string("SELECT \"") + field + "\" FROM \"" + table + "\" WHERE id = '" + id + "' AND \"" +
                         field + "\" IS NOT NULL AND \"" + field + "\" <> ''");
        // A contact's fields are also noted as set (a field two devices'
        // edits set once must hold, unless set again so).
        const auto set = [&](const std::string& value) {
            if (std::string_view(table) == "Contact")
                set_contact_field(d, id, field, value, false);
            else
                set_field(d, table, id, field, value);
        };
        if (now.empty()) {
            // Nothing to come back to yet: it gets a value first.
            set(fresh(field));
            return;
        }
        set(fresh(field));
        // Moments later, by the same clock.
        wall_ += 1 + below(3);
        set(now.front());
    }

    // The roles a device holds, by "table|row|contact": role and when it
    // was set.
    std::map<std::string, std::pair<std::string, std::string>> roles_of(Device& d) {
        std::map<std::string, std::pair<std::string, std::string>> out;
        auto lock = d.app.database->lock();
        for (const char* sql :
             {"SELECT 'ProjectContact|' || project_id || '|' || contact_id, COALESCE(role, ''), COALESCE(role_at, '') "
              "FROM ProjectContact",
              "SELECT 'EntityLink|' || from_id || '|' || to_id, COALESCE(role, ''), COALESCE(role_at, '') FROM "
              "EntityLink WHERE relation_type = 'participated'"}) {
            auto st = lock->prepare(sql);
            EXPECT_TRUE(st.ok());
            if (!st.ok()) return out;
            while (true) {
                auto row = st->step();
                if (!row.ok() || !*row) break;
                out[st->text_at(0).value_or("")] = {st->text_at(1).value_or(""), st->text_at(2).value_or("")};
            }
        }
        return out;
    }

    // Notes the roles an edit set (`before`: the device's roles before it).
    void note_roles(Device& d, const std::map<std::string, std::pair<std::string, std::string>>& before) {
        for (const auto& [key, now] : roles_of(d)) {
            auto was = before.find(key);
            if (was != before.end() && was->second == now) continue;
            const auto stamp = timeutil::parse_instant(now.second);
            if (!stamp) continue;
            int64_t at = stamp->time_since_epoch().count();
            // After the role the device held, whatever its clock said.
            if (was != before.end())
                if (auto held = timeutil::parse_instant(was->second.second))
                    at = std::max(at, held->time_since_epoch().count() + 1);
            role_changes_[key].push_back({now.first, at});
        }
    }

    // A meeting that ended: logged by the start-up bookkeeping on one
    // device, archived on another.
    void meeting(Device& d, const std::string& contact) {
        auto ended = d.ids("SELECT id FROM Event WHERE deleted_at IS NULL AND archived_at IS NULL AND end_at < '" +
                           text_time(d) +
                           "' AND EXISTS (SELECT 1 FROM EntityLink l WHERE l.from_id = Event.id AND "
                           "l.relation_type = 'participated' AND l.deleted_at IS NULL)");
        const int how = ended.empty() ? 0 : below(3);
        if (how == 0) {
            const std::string day = "2026-12-0" + std::to_string(1 + below(9));
            d.call("create_event", {{"input",
                                     {{"user_id", kMe},
                                      {"title", fresh("m")},
                                      {"type", "meeting"},
                                      {"start_at", day + "T10:00:00.000Z"},
                                      {"end_at", day + "T11:00:00.000Z"},
                                      {"contact_id", contact},
                                      {"participant_contact_ids", json::array({contact})}}}});
            return;
        }
        const std::string event = any(ended);
        if (how == 1) {
            d.call("update_event", {{"input", {{"id", event}, {"archived_at", text_time(d)}}}});
            return;
        }
        // The start-up bookkeeping's meeting log, as a start of the program
        // on this device runs it.
        timeutil::set_thread_clock_for_tests(d.clock);
        log_.push_back(d.name + " logs the meeting " + event);
        auto lock = d.app.database->lock();
        business::auto_log::EndedEvent e;
        e.id = event;
        e.user_id = kMe;
        auto st = lock->prepare("SELECT title, end_at FROM Event WHERE id = ?1");
        ASSERT_TRUE(st.ok());
        ASSERT_TRUE(st->bind(1, event).ok());
        if (auto row = st->step(); row.ok() && *row) {
            e.title = st->text_at(0).value_or("");
            e.end_at = st->text_at(1).value_or("");
        }
        auto logged = business::auto_log::touch_contacts_for_event(lock.conn(), e);
        EXPECT_TRUE(logged.ok()) << logged.error().to_text();
    }

    // Rows as a restored backup writes them: the file's ids and change
    // times, a year back.
    void restore_rows(Device& d) {
        const std::string year_ago =
            "2025-1" + std::to_string(below(3)) + "-0" + std::to_string(1 + below(9)) + "T09:00:00.000Z";
        const std::string contact = fresh("restored-c");
        // On the program's connection: the sync's may be in a pass.
        auto lock = d.app.database->lock();
        auto r = lock->execute(
            "INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, created_at, updated_at) "
            "VALUES (?1, 'local-default', ?1, 'medium', ?2, ?2, ?2)",
            {contact, year_ago});
        EXPECT_TRUE(r.ok()) << r.error().to_text();
        r = lock->execute(
            "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?1, 'local-default', ?1, "
            "'restored', ?2, ?2)",
            {fresh("restored-n"), year_ago});
        EXPECT_TRUE(r.ok()) << r.error().to_text();
        log_.push_back(d.name + " restores " + contact + " dated " + year_ago);
    }

    // The conflicts a pass recorded, and their reasons, but a note's text
    // two devices changed at one place: it keeps both versions and asks
    // the user to look, as it should.
    static std::pair<uint64_t, std::string> unexpected_conflicts(const cloud_sync::SyncResult& r) {
        uint64_t kept_both = 0;
        std::string reasons;
        for (const auto& c : r.conflict_details) {
            if (c.kind == "note" && c.reason.find("两边的文字都已保留") != std::string::npos)
                ++kept_both;
            else
                reasons += "\n  " + c.kind + " " + c.row_id + ": " + c.reason;
        }
        return {r.conflicts - kept_both, reasons};
    }

    // The device sends everything again, or signs out and in again, and
    // passes (a device that passes rarely is behind then).
    void push_again(Device& d) {
        // Not while the device's own pass runs: that pass holds the sync.
        if (!d.linked || in_pass_) return;
        timeutil::set_thread_clock_for_tests(d.clock);
        if (below(2) == 0) {
            log_.push_back(d.name + " sends everything again");
            ASSERT_TRUE(cloud_sync::account::repair_repush(d.sync).ok());
            pass(d);
            return;
        }
        log_.push_back(d.name + " signs out and in again");
        ASSERT_TRUE(cloud_sync::account::logout(d.sync).ok());
        passing_ = true;
        auto r = cloud_sync::account::link(d.sync, svc_.base_url(), "me@example.com", "pw");
        passing_ = false;
        wall_ += pass_ticks_.exchange(0);
        ASSERT_TRUE(r.ok()) << r.error().to_text();
        const auto [conflicts, reasons] = unexpected_conflicts(*r);
        EXPECT_EQ(conflicts, 0u) << d.name << " signing in again:" << reasons;
        log_.push_back("  pushed " + std::to_string(r->pushed) + ", pulled " + std::to_string(r->pulled));
    }

    // The latest change of a field holds (see the header).  A change is
    // edited since when a change made after it saw its value (a value
    // changed back is seen again only by the changes after it).
    void check_latest_changes() {
        for (const auto& [key, changes] : field_changes_) {
            // A value set more than once (changed and changed back) names no
            // one change: another device's later change that saw it may have
            // seen an earlier change of that value, so whether it saw this
            // one is not known here.  Its own device's later changes did.
            auto set_again = [&changes = changes](size_t i) {
                size_t same = 0;
                for (const auto& c : changes) same += c.value == changes[i].value ? 1 : 0;
                return same > 1 || changes[i].seen.count(changes[i].value) > 0;
            };
            std::vector<bool> overwritten(changes.size(), false), maybe(changes.size(), false);
            for (size_t i = 0; i < changes.size(); ++i)
                for (size_t j = i + 1; j < changes.size() && !overwritten[i]; ++j) {
                    if (changes[j].seen.count(changes[i].value) == 0) continue;
                    if (changes[j].device == changes[i].device || !set_again(i))
                        overwritten[i] = true;
                    else
                        maybe[i] = true;
                }
            const FieldChange* latest = nullptr;
            bool certain = true, tied = false;
            for (size_t i = 0; i < changes.size(); ++i) {
                const auto& c = changes[i];
                if (overwritten[i]) continue;
                certain = certain && !c.uncertain && !maybe[i];
                if (latest && c.at == latest->at && c.value != latest->value) tied = true;
                if (!latest || c.at > latest->at) {
                    latest = &c;
                    tied = false;
                }
            }
            if (!latest || !certain || tied) continue;
            const size_t a = key.find('|'), b = key.rfind('|');
            const std::string table = key.substr(0, a), id = key.substr(a + 1, b - a - 1), field = key.substr(b + 1);
            // A tag put away for a tag of its name, on some device, was renamed
            // by that, not by an edit.
            if (table == "Tag" && std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) {
                    return !d->ids("SELECT id FROM Tag WHERE id = '" + id + "' AND instr(name, '（已') > 0").empty();
                }))
                continue;
            for (auto& d : devices_) {
                if (d->count_live(table, id) == 0) continue;
                auto held =
                    d->ids("SELECT COALESCE(\"" + field + "\", '') FROM \"" + table + "\" WHERE id = '" + id + "'");
                std::string told;
                for (size_t i = 0; i < changes.size(); ++i)
                    told += "\n  " + changes[i].value + " at " +
                            timeutil::format_utc(timeutil::TimePoint(std::chrono::milliseconds(changes[i].at))) +
                            (overwritten[i] ? " (edited since)" : "");
                EXPECT_EQ(held, std::vector<std::string>{latest->value})
                    << d->name << ": " << field << " of " << table << " " << id << " is not its latest change" << told
                    << history(table, id);
            }
        }
    }

    // The role set last holds, on every device that shows the link.
    void check_roles() {
        for (const auto& [key, changes] : role_changes_) {
            const RoleChange* latest = nullptr;
            bool tied = false;
            for (const auto& c : changes) {
                if (latest && c.at == latest->at && c.role != latest->role) tied = true;
                if (!latest || c.at > latest->at) {
                    latest = &c;
                    tied = false;
                }
            }
            if (!latest || tied) continue;
            const size_t a = key.find('|'), b = key.rfind('|');
            const std::string table = key.substr(0, a), row = key.substr(a + 1, b - a - 1), other = key.substr(b + 1);
            const bool member = table == "ProjectContact";
            const std::string parent = member ? "Project" : "Event";
            const std::string sql = member ? "SELECT COALESCE(role, '') FROM ProjectContact WHERE project_id = '" +
                                                 row + "' AND contact_id = '" + other + "'"
                                           : "SELECT COALESCE(role, '') FROM EntityLink WHERE from_id = '" + row +
                                                 "' AND to_id = '" + other + "' AND relation_type = 'participated'";
            std::string told;
            for (const auto& c : changes)
                told += "\n  " + c.role + " at " +
                        timeutil::format_utc(timeutil::TimePoint(std::chrono::milliseconds(c.at)));
            for (auto& d : devices_) {
                if (d->count_live(parent, row) == 0) continue;
                auto held = d->ids(sql);
                if (held.empty()) continue;
                EXPECT_EQ(held, std::vector<std::string>{latest->role})
                    << d->name << ": the role of " << key << " is not the one set last" << told
                    << link_history(member ? "member" : "participant", row, other);
            }
        }
    }

    void check() {
        check_latest_changes();
        check_note_lines();
        check_roles();
        for (const auto& [key, sets] : fields_set_) {
            if (sets.size() != 1 || !sets[0].second) continue;
            const auto& set = sets[0];
            const std::string contact = key.substr(0, key.find('|')), field = key.substr(key.find('|') + 1);
            for (auto& d : devices_) {
                if (d->count_live("Contact", contact) == 0) continue;
                auto held = d->ids("SELECT COALESCE(\"" + field + "\", '') FROM Contact WHERE id = '" + contact + "'");
                EXPECT_EQ(held, std::vector<std::string>{set.first})
                    << d->name << ": " << field << " of " << contact << " set by one of two devices is lost"
                    << history("Contact", contact);
            }
        }
        const std::string first = snapshot(*devices_[0]);
        for (size_t i = 1; i < devices_.size(); ++i) {
            const std::string other = snapshot(*devices_[i]);
            EXPECT_TRUE(first == other) << "A and " << devices_[i]->name << " differ:\n" << difference(first, other);
        }
        for (auto& d : devices_) {
            // An archived or deleted meeting has no reminder that would ring.
            EXPECT_EQ(d->ids("SELECT r.id FROM Reminder r JOIN Event e ON e.id = r.event_id WHERE r.id LIKE "
                             "'auto-rem-%' AND r.deleted_at IS NULL AND r.dispatched = 0 AND (e.deleted_at IS NOT "
                             "NULL OR e.archived_at IS NOT NULL)"),
                      std::vector<std::string>{})
                << d->name << ": a lead-time reminder rings for a meeting that is over";
            for (const auto& [table, id] : deleted_) {
                // Made again later, by the clocks of the devices that
                // deleted it and made it.
                if (table == "Tag" && tag_made_at_[id] > tag_deleted_at_[id]) continue;
                EXPECT_EQ(d->count_live(table, id), 0)
                    << d->name << ": deleted " << table << " " << id << " is back" << history(table, id);
            }
            // A tag made again later than its deletions, by the clocks, is
            // there (or put away for a tag of its name made elsewhere),
            // whatever it was renamed to since, unless a device that had
            // taken it back deleted it again.
            for (const auto& [id, made] : made_again_) {
                if (tag_made_at_[id] <= tag_deleted_at_[id] || deleted_once_seen_.count(id)) continue;
                EXPECT_EQ(d->ids("SELECT id FROM Tag WHERE id = '" + id + "' AND (deleted_at IS NULL OR instr(name, '" +
                                 std::string(tag_name_marks::kPutAwayMark) + "') > 0)"),
                          std::vector<std::string>{id})
                    << d->name << ": tag " << id << " made again is deleted" << history("Tag", id);
            }
            for (const auto& [key, at] : unlinked_) {
                // Put on again later, by its device's clock (at the same
                // time the removal holds).
                auto again = linked_.find(key);
                if (again != linked_.end() && again->second > at) continue;
                // kind|row|other: "other" is no longer among the links of
                // the row, while the row is there to show them.
                const size_t a = key.find('|'), b = key.rfind('|');
                const std::string kind = key.substr(0, a), row = key.substr(a + 1, b - a - 1),
                                  other = key.substr(b + 1);
                const char* table = kind == "tag"      ? "Contact"
                                    : kind == "note"   ? "Note"
                                    : kind == "member" ? "Project"
                                                       : "Event";
                if (d->count_live(table, row) == 0) continue;
                EXPECT_EQ(d->links(kind, row).count(other), 0u)
                    << d->name << ": unlinked " << key << " is back" << link_history(kind, row, other);
            }
        }
    }
};

std::vector<uint32_t> seeds() {
    std::vector<uint32_t> out;
    if (const char* env = std::getenv("TANDREL_SYNC_SEEDS")) {
        std::stringstream list(env);
        std::string one;
        while (std::getline(list, one, ','))
            if (!one.empty()) out.push_back(static_cast<uint32_t>(std::stoul(one)));
    }
    if (out.empty()) out.assign(std::begin(kSeeds), std::end(kSeeds));
    return out;
}

// Each seed is a test of its own, so the seeds run side by side and each
// has the whole time a test may take.
class SyncConvergence : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SyncConvergence, DevicesEndEqualWhateverTheOrder) {
    struct SystemClockAfter {
        ~SystemClockAfter() {
            timeutil::set_thread_clock_for_tests({});
            uuid::seed_thread_for_tests(std::nullopt);
        }
    } system_clock_after;
    const uint32_t seed = GetParam();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TANDREL_SYNC_SEEDS=" + std::to_string(seed) + " runs it alone)");
    Convergence(seed).run();
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncConvergence, ::testing::ValuesIn(seeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

}  // namespace
