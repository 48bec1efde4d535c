// Devices converge whatever the order of their edits and passes: generated
// from a seed, a few hundred edits over every synchronised kind (create,
// edit, delete, link, unlink, tag, rename, members, participants) on two
// devices, one of which passes rarely, and a third linked part-way, with
// passes in random order against a service that serves each row at the
// revision of its latest change.  At the end, after a few passes each,
// every device holds the same rows, no pass recorded a conflict, and
// nothing a device deleted or unlinked is back.
//
// The seeds run: kSeeds, or the comma-separated TANDREL_SYNC_SEEDS; the
// seed is named in every failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "business/keep_in_touch.hpp"
#include "commands/dispatch.hpp"
#include "support/fake_cloud_store.hpp"
#include "support/fake_service.hpp"
#include "sync/pass.hpp"
#include "sync/translate.hpp"
#include "sync_fixture.hpp"

namespace {

using nlohmann::json;

constexpr uint32_t kSeeds[] = {1, 2, 3};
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
        if (log) log->push_back(name + " " + command + " " + args.dump());
        const dispatch::Command* row = dispatch::find(command);
        EXPECT_NE(row, nullptr) << command;
        if (!row) return nullptr;
        dispatch::Args a(command, args);
        dispatch::Outcome out = row->handler(app, a);
        EXPECT_TRUE(out.ok) << name << " " << command << " " << args.dump() << " -> " << out.error;
        return out.ok ? json::parse(out.value.dump()) : json();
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

// The lines of one snapshot missing from the other, each marked with the
// side that has it, under the name of its kind.
std::string difference(const std::string& a, const std::string& b) {
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::stringstream in(text);
        std::string line, kind;
        while (std::getline(in, line)) {
            if (line.rfind("== ", 0) == 0)
                kind = line.substr(3);
            else
                out.push_back(kind + ": " + line);
        }
        return out;
    };
    const auto la = lines(a), lb = lines(b);
    const std::multiset<std::string> sa(la.begin(), la.end()), sb(lb.begin(), lb.end());
    std::string out;
    for (const auto& l : la)
        if (!sb.count(l)) out += "  A only  " + l + "\n";
    for (const auto& l : lb)
        if (!sa.count(l)) out += "  other   " + l + "\n";
    return out;
}

class Convergence {
public:
    explicit Convergence(uint32_t seed) : rng_(seed) {}

    void run() {
        auto login = cloud_sync::api::login(svc_.base_url(), "me@example.com", "pw", "inst");
        ASSERT_TRUE(login.ok());
        access_ = login->access_token;
        refresh_ = login->refresh_token;
        devices_.push_back(std::make_unique<Device>("A", tmp_.path() / "a"));
        devices_.push_back(std::make_unique<Device>("B", tmp_.path() / "b"));
        devices_.push_back(std::make_unique<Device>("C", tmp_.path() / "c"));
        for (auto& d : devices_) d->log = &log_;
        link(*devices_[0]);
        link(*devices_[1]);
        for (int i = 0; i < kOperations && !::testing::Test::HasFatalFailure(); ++i) {
            // The third device is linked part-way, with rows of its own.
            if (i == kOperations / 2) {
                link(*devices_[2]);
                pass(*devices_[2]);
            }
            Device& d = pick_device();
            step(d, i);
        }
        // Everyone passes until a round moves nothing: every change has
        // gone round, and nothing goes back and forth for ever.
        bool quiet = false;
        for (int round = 0; round < 8 && !quiet; ++round) {
            quiet = true;
            for (auto& d : devices_) quiet = pass(*d) && quiet;
        }
        EXPECT_TRUE(quiet) << "rows still travel after 8 rounds of passes";
        check();
    }

private:
    std::mt19937 rng_;
    testsupport::FakeService svc_;
    testsupport::FakeCloudStore store_{svc_};
    synctest::TempDir tmp_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::string access_, refresh_;
    int serial_ = 0;
    // What the edits removed, and what they added again afterwards.
    std::set<std::pair<std::string, std::string>> deleted_;  // (table, id)
    std::map<std::string, int> unlinked_, linked_;           // link key -> last operation
    int op_ = 0;
    std::vector<std::string> log_;  // what each operation did, for a failure's story

    // The operations that named a row, and where each device and the
    // service hold it now.
    std::string history(const std::string& table, const std::string& id) {
        std::string out;
        for (const auto& line : log_)
            if (line.find(id) != std::string::npos) out += "\n  " + line;
        for (auto& d : devices_)
            for (const auto& row :
                 d->ids("SELECT COALESCE(deleted_at, 'live') || ' updated ' || COALESCE(updated_at, '') "
                        "FROM \"" +
                        table + "\" WHERE id = '" + id + "'"))
                out += "\n  now on " + d->name + ": " + row;
        for (const auto& [key, c] : store_.rows())
            if (key.second == id)
                out += "\n  service: rev " + std::to_string(c.revision) + " " + c.data.value("deleted_at", "live");
        return out;
    }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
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

    // One pass; true when it moved nothing.
    bool pass(Device& d) {
        if (!d.linked) return true;
        cloud_sync::PassHooks hooks;
        hooks.pulled_contact = business::keep_in_touch::schedule_for_contact;
        auto r = cloud_sync::sync_once(d.sync, hooks);
        log_.push_back("pass " + d.name);
        EXPECT_TRUE(r.ok()) << d.name << ": " << r.error().to_text();
        if (!r.ok()) return true;
        std::string reasons;
        for (const auto& c : r->conflict_details) reasons += "\n  " + c.kind + " " + c.row_id + ": " + c.reason;
        EXPECT_EQ(r->conflicts, 0u) << d.name << " at operation " << op_ << ":" << reasons;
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
            d.call(std::string("update_") + e.kind, {{"input", {{"id", id}, {e.field, fresh(e.prefix)}}}});
        } else {
            d.call(std::string("delete_") + e.kind, {{"id", id}});
            deleted_.insert({e.table, id});
        }
    }

    void step(Device& d, int i) {
        op_ = i;
        log_.push_back("op " + std::to_string(i));
        if (d.linked && pass_now(d)) {
            pass(d);
            return;
        }
        auto contacts = live(d, "Contact");
        auto tags = live(d, "Tag");
        auto notes = live(d, "Note");
        auto projects = live(d, "Project");
        auto events = live(d, "Event");
        auto interactions = live(d, "Interaction");
        auto actions = live(d, "Action");
        int what = below(22);
        if (!kLinkEdits && (what == 5 || what == 8 || what == 12 || what == 15)) what = 21;
        // Without what an edit needs, make it first.
        if (contacts.empty() || what == 0) {
            d.call("create_contact",
                   {{"input", {{"user_id", kMe}, {"nickname", fresh("c")}, {"importance", "medium"}}}});
            return;
        }
        const std::string contact = any(contacts);
        switch (what) {
            case 1:
                d.call("update_contact", {{"input", {{"id", contact}, {"company", fresh("co")}}}});
                return;
            case 2:
                d.call("delete_contact", {{"id", contact}});
                deleted_.insert({"Contact", contact});
                return;
            case 3:
                if (tags.empty() || below(2) == 0)
                    d.call("create_tag", {{"input", {{"user_id", kMe}, {"name", fresh("t")}}}});
                else {
                    std::string tag = any(tags);
                    d.call("update_tag", {{"input", {{"id", tag}, {"name", fresh("t")}}}});
                }
                return;
            case 4:
                if (tags.empty()) return;
                {
                    std::string tag = any(tags);
                    d.call("delete_tag", {{"id", tag}});
                    deleted_.insert({"Tag", tag});
                }
                return;
            case 5: {  // tag or untag a contact
                if (tags.empty()) return;
                std::string tag = any(tags);
                std::set<std::string> next = d.links("tag", contact);
                const std::string key = "tag|" + contact + "|" + tag;
                if (next.count(tag)) {
                    next.erase(tag);
                    unlinked_[key] = i;
                } else {
                    next.insert(tag);
                    linked_[key] = i;
                }
                d.call("update_contact",
                       {{"input", {{"id", contact}, {"tag_ids", std::vector<std::string>(next.begin(), next.end())}}}});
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
                d.call("update_note", {{"input", {{"user_id", kMe}, {"id", any(notes)}, {"body", fresh("body ")}}}});
                return;
            case 8: {  // link or unlink a contact on a note
                if (notes.empty()) return;
                std::string note = any(notes);
                std::set<std::string> next = d.links("note", note);
                const std::string key = "note|" + note + "|" + contact;
                if (next.count(contact)) {
                    next.erase(contact);
                    unlinked_[key] = i;
                } else {
                    next.insert(contact);
                    linked_[key] = i;
                }
                json links = json::array();
                for (const auto& c : next) links.push_back({{"entity_type", "contact"}, {"entity_id", c}});
                d.call("update_note", {{"input", {{"user_id", kMe}, {"id", note}, {"entity_links", links}}}});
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
                const std::string key = "member|" + project + "|" + contact;
                if (!d.links("member", project).count(contact)) {
                    d.call("add_project_contact", {{"input", {{"project_id", project}, {"contact_id", contact}}}});
                    linked_[key] = i;
                } else {
                    d.call("remove_project_contact", {{"project_id", project}, {"contact_id", contact}});
                    unlinked_[key] = i;
                }
                return;
            }
            case 13:
                d.call("create_event",
                       {{"input",
                         {{"user_id", kMe},
                          {"title", fresh("e")},
                          {"type", "meeting"},
                          {"start_at", "2027-01-05T12:00:00.000Z"},
                          {"participant_contact_ids", kLinkEdits ? json::array({contact}) : json::array()}}}});
                return;
            case 14:
                return edit_or_delete(d, events, {"event", "Event", "title", "e"});
            case 15: {  // a participant added or removed
                if (events.empty()) return;
                std::string event = any(events);
                const std::string key = "participant|" + event + "|" + contact;
                if (!d.links("participant", event).count(contact)) {
                    d.call("add_event_participant",
                           {{"eventId", event}, {"contactId", contact}, {"role", "participant"}});
                    linked_[key] = i;
                } else {
                    d.call("remove_event_participant",
                           {{"event_id", event}, {"contact_id", contact}, {"user_id", kMe}});
                    unlinked_[key] = i;
                }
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
                return edit_or_delete(d, interactions, {"interaction", "Interaction", "summary", "s"});
            case 18: {
                json in = {{"user_id", kMe}, {"title", fresh("a")}, {"contact_id", contact}};
                if (!projects.empty()) in["project_id"] = any(projects);
                d.call("create_action", {{"input", in}});
                return;
            }
            case 19:
                return edit_or_delete(d, actions, {"action", "Action", "title", "a"});
            default:
                d.call("update_contact", {{"input", {{"id", contact}, {"nickname", fresh("c")}}}});
                return;
        }
    }

    void check() {
        const std::string first = snapshot(*devices_[0]);
        for (size_t i = 1; i < devices_.size(); ++i) {
            const std::string other = snapshot(*devices_[i]);
            EXPECT_TRUE(first == other) << "A and " << devices_[i]->name << " differ:\n" << difference(first, other);
        }
        for (auto& d : devices_) {
            for (const auto& [table, id] : deleted_)
                EXPECT_EQ(d->count_live(table, id), 0)
                    << d->name << ": deleted " << table << " " << id << " is back" << history(table, id);
            for (const auto& [key, at] : unlinked_) {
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
                EXPECT_EQ(d->links(kind, row).count(other), 0u) << d->name << ": unlinked " << key << " is back";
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

TEST(SyncConvergence, DevicesEndEqualWhateverTheOrder) {
    for (uint32_t seed : seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (TANDREL_SYNC_SEEDS=" + std::to_string(seed) +
                     " runs it alone)");
        Convergence(seed).run();
    }
}

}  // namespace
