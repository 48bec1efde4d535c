// Two devices through the loopback service: two headless drivers, each with
// its own data folder, linked to one account of the fake cloud service.
// Edits on either side reach the other, and no pass reports a conflict
// that is none (a pulled row refused by the program's own bookkeeping, as
// the keep-in-touch list once did for every pulled change to a contact
// waiting for its re-plan, is such a false conflict).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_cloud_store.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace {

using nlohmann::json;

// One running tandrel-invoke: a command line in, its answer line out.
class Device {
public:
    Device(const std::filesystem::path& home, const std::string& service) {
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("XDG_DATA_HOME=", 0) != 0 && v.rfind("TANDREL_SERVER_URL=", 0) != 0) env.push_back(v);
        }
        env.push_back("XDG_DATA_HOME=" + home.string());
        env.push_back("TANDREL_SERVER_URL=" + service);
        std::vector<char*> envp;
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
        std::string path = TANDREL_INVOKE_PATH;
        char* argv[] = {path.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
    }
    ~Device() {
        if (to_) std::fclose(to_);
        if (from_) std::fclose(from_);
        int st = 0;
        if (pid_ > 0) ::waitpid(pid_, &st, 0);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The command's result; a failure fails the test and gives null.
    json call(const std::string& name, const json& args) {
        std::string line = name + " " + args.dump() + "\n";
        std::fputs(line.c_str(), to_);
        std::fflush(to_);
        char* buf = nullptr;
        size_t cap = 0;
        json answer;
        // Event and notification lines come before the answer.
        while (::getline(&buf, &cap, from_) > 0) {
            json j = json::parse(buf, nullptr, false);
            if (j.is_object() && (j.contains("ok") || j.contains("err"))) {
                answer = std::move(j);
                break;
            }
        }
        std::free(buf);
        EXPECT_TRUE(answer.contains("ok")) << name << " " << args.dump() << " -> " << answer.dump();
        return answer.value("ok", json());
    }
    // One sync pass; it must report no conflict.
    json sync(const char* who) {
        json r = call("cloud_sync_now", json::object());
        EXPECT_EQ(r.value("conflicts", -1), 0) << who << ": " << r.dump();
        EXPECT_EQ(r.value("conflict_details", json::array()), json::array()) << who << ": " << r.dump();
        return r;
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

// Two devices, each its own data folder, and the one account they link to.
class TwoDevices : public ::testing::Test {
protected:
    testsupport::FakeService svc;
    testsupport::FakeCloudStore store{svc};
    testsupport::TempHome home_a, home_b;
    Device a{home_a.path(), svc.base_url()}, b{home_b.path(), svc.base_url()};
    const std::string me = "local-default";

    void link_both() {
        const json login = {{"server_url", svc.base_url()}, {"email", "me@example.com"}, {"password", "pw"}};
        a.call("cloud_login", login);
        b.call("cloud_login", login);
    }
};

TEST_F(TwoDevices, EditsOnEitherSideReachTheOtherWithoutFalseConflicts) {
    link_both();

    // Device A: a contact who matters (a keep-in-touch reminder at once),
    // a note, an event with the contact and an interaction.
    const std::string ann =
        a.call("create_contact", {{"input", {{"user_id", me}, {"nickname", "Ann"}, {"importance", "high"}}}})["id"];
    const std::string note =
        a.call("create_note", {{"input", {{"user_id", me}, {"title", "Plan"}, {"body", "first draft"}}}})["id"];
    const std::string lunch = a.call("create_event", {{"input",
                                                       {{"user_id", me},
                                                        {"title", "Lunch"},
                                                        {"type", "meeting"},
                                                        {"start_at", "2027-01-05T12:00:00.000Z"},
                                                        {"contact_id", ann}}}})["id"];
    a.call(
        "create_interaction",
        {{"input",
          {{"user_id", me}, {"contact_id", ann}, {"occurred_at", "2026-12-01T10:00:00.000Z"}, {"summary", "coffee"}}}});
    a.sync("A");

    // Device B sees them, and edits: the contact (A still has her listed for
    // her keep-in-touch re-plan), the note, a new contact, the event gone.
    b.sync("B");
    EXPECT_EQ(b.call("get_contact", {{"id", ann}}).value("nickname", ""), "Ann");
    EXPECT_EQ(b.call("get_note", {{"input", {{"user_id", me}, {"id", note}}}}).value("body", ""), "first draft");
    b.call("update_contact", {{"input", {{"id", ann}, {"company", "Acme"}, {"importance", "medium"}}}});
    b.call("update_note", {{"input", {{"user_id", me}, {"id", note}, {"body", "second draft"}}}});
    const std::string bo =
        b.call("create_contact", {{"input", {{"user_id", me}, {"nickname", "Bo"}, {"importance", "high"}}}})["id"];
    b.call("delete_event", {{"id", lunch}});
    b.sync("B");

    // Device A, still running, gets every edit.
    a.sync("A");
    json ann_on_a = a.call("get_contact", {{"id", ann}});
    EXPECT_EQ(ann_on_a.value("company", ""), "Acme") << ann_on_a.dump();
    EXPECT_EQ(ann_on_a.value("importance", ""), "medium") << ann_on_a.dump();
    EXPECT_EQ(a.call("get_note", {{"input", {{"user_id", me}, {"id", note}}}}).value("body", ""), "second draft");
    EXPECT_EQ(a.call("get_contact", {{"id", bo}}).value("nickname", ""), "Bo");
    json events = a.call("list_events", {{"user_id", me}});
    EXPECT_EQ(events.dump().find(lunch), std::string::npos) << events.dump();

    // And back: A edits what B made, both pass twice more.
    a.call("update_contact", {{"input", {{"id", bo}, {"company", "Beta"}}}});
    a.sync("A");
    b.sync("B");
    a.sync("A");
    b.sync("B");
    EXPECT_EQ(b.call("get_contact", {{"id", bo}}).value("company", ""), "Beta");
    EXPECT_EQ(b.call("get_contact", {{"id", ann}}).value("company", ""), "Acme");
}

TEST_F(TwoDevices, ATagRenamedOnOneDeviceIsRenamedOnTheOther) {
    link_both();

    const std::string tag = a.call("create_tag", {{"input", {{"user_id", me}, {"name", "球友"}}}})["id"];
    const std::string ann = a.call(
        "create_contact", {{"input", {{"user_id", me}, {"nickname", "Ann"}, {"tag_ids", json::array({tag})}}}})["id"];
    a.sync("A");
    b.sync("B");
    auto tag_names = [&](Device& d) {
        const json contact = d.call("get_contact", {{"id", ann}});
        std::string names;
        for (const auto& t : contact.value("tags", json::array())) names += t.value("name", "") + ";";
        return names;
    };
    EXPECT_EQ(tag_names(b), "球友;");

    // A renames it; the tag kind carries no change time, and its rows travel whole on every pass.
    a.call("update_tag", {{"input", {{"id", tag}, {"name", "老球友"}}}});
    a.sync("A");
    b.sync("B");
    EXPECT_EQ(tag_names(b), "老球友;");
    // B's next passes send the renamed row back, not the old one; A keeps the new name.
    b.sync("B");
    a.sync("A");
    EXPECT_EQ(tag_names(a), "老球友;");
    json tags = b.call("list_tags", {{"user_id", me}});
    EXPECT_NE(tags.dump().find("老球友"), std::string::npos) << tags.dump();
    EXPECT_EQ(tags.dump().find("\"球友\""), std::string::npos) << tags.dump();
}

}  // namespace

// Rows this device only received are not its changes: sent back at its next
// pass (which pushes before it pulls) they would undo what the other device
// did meanwhile, and the kinds without a change time would undo it on every
// pass.
TEST_F(TwoDevices, ReceivedRowsAreNotSentBackOverTheOtherDevicesLaterEdits) {
    link_both();

    const std::string ann = a.call("create_contact", {{"input", {{"user_id", me}, {"nickname", "Ann"}}}})["id"];
    auto meet = [&](const char* summary) {
        return a
            .call("create_interaction", {{"input",
                                          {{"user_id", me},
                                           {"contact_id", ann},
                                           {"occurred_at", "2026-12-01T10:00:00.000Z"},
                                           {"summary", summary}}}})["id"]
            .get<std::string>();
    };
    const std::string coffee = meet("coffee"), lunch = meet("lunch");
    const std::string note =
        a.call("create_note", {{"input", {{"user_id", me}, {"title", "Plan"}, {"body", "first draft"}}}})["id"];
    a.sync("A");
    b.sync("B");
    ASSERT_EQ(b.call("get_interaction", {{"id", coffee}}).value("summary", ""), "coffee");

    // A edits the note (B receives it), then edits it again and changes the
    // interactions; B passes after each.
    a.call("update_note", {{"input", {{"user_id", me}, {"id", note}, {"body", "second draft"}}}});
    a.sync("A");
    b.sync("B");
    ASSERT_EQ(b.call("get_note", {{"input", {{"user_id", me}, {"id", note}}}}).value("body", ""), "second draft");
    a.call("update_note", {{"input", {{"user_id", me}, {"id", note}, {"body", "third draft"}}}});
    a.call("update_interaction", {{"input", {{"id", coffee}, {"summary", "coffee and cake"}}}});
    a.call("delete_interaction", {{"id", lunch}});
    a.sync("A");
    b.sync("B");
    a.sync("A");
    b.sync("B");

    for (Device* d : {&a, &b}) {
        const char* who = d == &a ? "A" : "B";
        EXPECT_EQ(d->call("get_note", {{"input", {{"user_id", me}, {"id", note}}}}).value("body", ""), "third draft")
            << who;
        EXPECT_EQ(d->call("get_interaction", {{"id", coffee}}).value("summary", ""), "coffee and cake") << who;
        json listed = d->call("list_interactions", {{"user_id", me}});
        EXPECT_EQ(listed.dump().find(lunch), std::string::npos) << who << ": " << listed.dump();
    }
}

// A tag each device made on its own under the same name (both were used
// before the second was linked) is one tag: the contacts of both carry it.
TEST_F(TwoDevices, TagsOfTheSameNameMadeOnBothDevicesBecomeOne) {
    auto tagged = [&](Device& d, const char* nickname) {
        const std::string tag = d.call("create_tag", {{"input", {{"user_id", me}, {"name", "球友"}}}})["id"];
        return d
            .call("create_contact",
                  {{"input", {{"user_id", me}, {"nickname", nickname}, {"tag_ids", json::array({tag})}}}})["id"]
            .get<std::string>();
    };
    const std::string ann = tagged(a, "Ann"), bo = tagged(b, "Bo");
    link_both();
    for (int i = 0; i < 2; ++i) {
        a.sync("A");
        b.sync("B");
    }
    a.sync("A");

    for (Device* d : {&a, &b}) {
        const char* who = d == &a ? "A" : "B";
        int named = 0;
        for (const auto& t : d->call("list_tags", {{"user_id", me}}))
            if (t.value("name", "") == "球友") ++named;
        EXPECT_EQ(named, 1) << who;
        for (const std::string& id : {ann, bo}) {
            json contact = d->call("get_contact", {{"id", id}});
            std::string names;
            for (const auto& t : contact.value("tags", json::array())) names += t.value("name", "") + ";";
            EXPECT_EQ(names, "球友;") << who << " " << contact.dump();
        }
    }
}

namespace {

// The ids a list answer holds at `pointer` in each item, sorted.
std::string ids_in(const json& list, const char* pointer) {
    std::vector<std::string> ids;
    for (const auto& item : list) ids.push_back(item.value(json::json_pointer(pointer), std::string("?")));
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (const auto& id : ids) out += id + ";";
    return out;
}

// An event archived on one device rings on neither: its lead-time
// reminder goes on the other device too.  Brought back from the archive,
// it reminds again on both, and a meeting logged by the archive keeps where
// it came from ("📅 来自日程") on the other device.
TEST_F(TwoDevices, AnArchivedEventsReminderGoesOnBothDevicesAndComesBackWithIt) {
    link_both();
    const std::string ann =
        a.call("create_contact", {{"input", {{"user_id", me}, {"nickname", "Ann"}, {"importance", "low"}}}})["id"];
    const std::string lunch = a.call("create_event", {{"input",
                                                       {{"user_id", me},
                                                        {"title", "Lunch"},
                                                        {"type", "meeting"},
                                                        {"start_at", "2099-01-05T12:00:00.000Z"},
                                                        {"reminder_lead_minutes", 15},
                                                        {"participant_contact_ids", {ann}}}}})["id"];
    auto leads = [&](Device& d) {
        std::vector<std::string> out;
        for (const auto& r : d.call("list_reminders", {{"user_id", me}, {"event_id", lunch}}))
            if (r.value("dismissed", false) == false) out.push_back(r.value("trigger_at", ""));
        return out;
    };
    a.sync("A");
    b.sync("B");
    EXPECT_EQ(leads(b), std::vector<std::string>{"2099-01-05T11:45:00.000Z"});

    a.call("update_event", {{"input", {{"id", lunch}, {"archived_at", "2026-12-01T00:00:00.000Z"}}}});
    a.sync("A");
    b.sync("B");
    EXPECT_TRUE(leads(a).empty());
    EXPECT_TRUE(leads(b).empty()) << "the archived meeting would still ring on B";
    json logged = b.call("list_interactions", {{"user_id", me}, {"contact_id", ann}});
    ASSERT_EQ(logged.size(), 1u) << logged.dump();
    EXPECT_EQ(logged[0].value("source", ""), "archive") << logged.dump();

    b.call("update_event", {{"input", {{"id", lunch}, {"archived_at", nullptr}}}});
    b.sync("B");
    a.sync("A");
    EXPECT_EQ(leads(a), std::vector<std::string>{"2099-01-05T11:45:00.000Z"});
    EXPECT_EQ(leads(b), std::vector<std::string>{"2099-01-05T11:45:00.000Z"});
}

// A lead reminder moved on one device keeps its time when the other then
// renames the event: the rename leaves the reminder alone, so it neither
// moves it back nor sends it out again.
TEST_F(TwoDevices, ALeadReminderMovedOnOneDeviceHoldsThroughTheOthersRename) {
    link_both();
    const std::string lunch = a.call("create_event", {{"input",
                                                       {{"user_id", me},
                                                        {"title", "Lunch"},
                                                        {"type", "meeting"},
                                                        {"start_at", "2099-01-05T12:00:00.000Z"},
                                                        {"reminder_lead_minutes", 15}}}})["id"];
    auto leads = [&](Device& d) {
        std::vector<std::string> out;
        for (const auto& r : d.call("list_reminders", {{"user_id", me}, {"event_id", lunch}}))
            out.push_back(r.value("trigger_at", ""));
        return out;
    };
    a.sync("A");
    b.sync("B");
    json on_b = b.call("list_reminders", {{"user_id", me}, {"event_id", lunch}});
    ASSERT_EQ(on_b.size(), 1u) << on_b.dump();
    b.call("update_reminder", {{"input", {{"id", on_b[0]["id"]}, {"trigger_at", "2099-01-05T08:00:00.000Z"}}}});
    b.sync("B");
    a.sync("A");
    EXPECT_EQ(leads(a), std::vector<std::string>{"2099-01-05T08:00:00.000Z"});

    a.call("update_event", {{"input", {{"id", lunch}, {"title", "Lunch with Ann"}}}});
    a.sync("A");
    b.sync("B");
    EXPECT_EQ(b.call("get_event", {{"id", lunch}}).value("title", ""), "Lunch with Ann");
    EXPECT_EQ(leads(a), std::vector<std::string>{"2099-01-05T08:00:00.000Z"});
    EXPECT_EQ(leads(b), std::vector<std::string>{"2099-01-05T08:00:00.000Z"});
}

}  // namespace

// A link removed on one device stays removed when the other then saves the
// note (the page sends the links it shows with every save), and no save
// of a linked note makes a conflict.
TEST_F(TwoDevices, ALinkRemovedOnOneDeviceStaysRemovedWhenTheOtherEditsTheNote) {
    link_both();
    const std::string ann = a.call("create_contact", {{"input", {{"user_id", me}, {"nickname", "Ann"}}}})["id"];
    const std::string bo = a.call("create_contact", {{"input", {{"user_id", me}, {"nickname", "Bo"}}}})["id"];
    auto links = [&](const std::string& first, const std::string& second = "") {
        json out = json::array({{{"entity_type", "contact"}, {"entity_id", first}}});
        if (!second.empty()) out.push_back({{"entity_type", "contact"}, {"entity_id", second}});
        return out;
    };
    const std::string note = a.call(
        "create_note",
        {{"input",
          {{"user_id", me}, {"title", "Plan"}, {"body", "first draft"}, {"entity_links", links(ann, bo)}}}})["id"];
    a.sync("A");
    b.sync("B");
    auto shown = [&](Device& d) {
        return ids_in(d.call("list_note_entities", {{"input", {{"user_id", me}, {"note_id", note}}}}), "/entity_id");
    };
    const std::string both = std::min(ann, bo) + ";" + std::max(ann, bo) + ";";
    ASSERT_EQ(shown(b), both);

    // Autosaves on A keep the links and then drop Bo; B passes, then saves
    // the body with the links its page shows.
    for (const char* body : {"second draft", "third draft"})
        a.call("update_note",
               {{"input", {{"user_id", me}, {"id", note}, {"body", body}, {"entity_links", links(ann, bo)}}}});
    a.call("update_note", {{"input", {{"user_id", me}, {"id", note}, {"entity_links", links(ann)}}}});
    a.sync("A");
    b.sync("B");
    json on_b = b.call("list_note_entities", {{"input", {{"user_id", me}, {"note_id", note}}}});
    EXPECT_EQ(ids_in(on_b, "/entity_id"), ann + ";");
    json shown_links = json::array();
    for (const auto& l : on_b) shown_links.push_back({{"entity_type", "contact"}, {"entity_id", l["entity_id"]}});
    b.call("update_note",
           {{"input", {{"user_id", me}, {"id", note}, {"body", "fourth draft"}, {"entity_links", shown_links}}}});
    b.sync("B");
    a.sync("A");
    b.sync("B");

    for (Device* d : {&a, &b}) {
        const char* who = d == &a ? "A" : "B";
        EXPECT_EQ(shown(*d), ann + ";") << who;
        EXPECT_EQ(d->call("get_note", {{"input", {{"user_id", me}, {"id", note}}}}).value("body", ""), "fourth draft")
            << who;
        json backlinks = d->call("list_note_backlinks",
                                 {{"input", {{"user_id", me}, {"entity_type", "contact"}, {"entity_id", bo}}}});
        EXPECT_EQ(backlinks, json::array()) << who;
    }
}

// A project member and an event participant removed on one device are
// removed on the other, and stay removed when that device edits the
// project and the event.
TEST_F(TwoDevices, RemovedMembersAndParticipantsStayRemovedOnBothDevices) {
    link_both();
    const std::string ann = a.call("create_contact", {{"input", {{"user_id", me}, {"nickname", "Ann"}}}})["id"];
    const std::string bo = a.call("create_contact", {{"input", {{"user_id", me}, {"nickname", "Bo"}}}})["id"];
    const std::string project =
        a.call("create_project", {{"input", {{"user_id", me}, {"title", "Deal"}, {"template", "sales"}}}})["id"];
    const std::string lunch = a.call(
        "create_event",
        {{"input",
          {{"user_id", me}, {"title", "Lunch"}, {"type", "meeting"}, {"start_at", "2027-01-05T12:00:00.000Z"}}}})["id"];
    for (const std::string& c : {ann, bo}) {
        a.call("add_project_contact", {{"input", {{"project_id", project}, {"contact_id", c}}}});
        a.call("add_event_participant", {{"eventId", lunch}, {"contactId", c}, {"role", "participant"}});
    }
    a.sync("A");
    b.sync("B");
    auto members = [&](Device& d) {
        return ids_in(d.call("list_project_contacts", {{"project_id", project}}), "/contact/id");
    };
    auto participants = [&](Device& d) {
        return ids_in(d.call("list_event_participants", {{"event_id", lunch}, {"user_id", me}}), "/to_id");
    };
    const std::string both = std::min(ann, bo) + ";" + std::max(ann, bo) + ";";
    ASSERT_EQ(members(b), both);
    ASSERT_EQ(participants(b), both);

    a.call("remove_project_contact", {{"project_id", project}, {"contact_id", bo}});
    a.call("remove_event_participant", {{"event_id", lunch}, {"contact_id", bo}, {"user_id", me}});
    a.sync("A");
    b.sync("B");
    EXPECT_EQ(members(b), ann + ";");
    EXPECT_EQ(participants(b), ann + ";");

    b.call("update_project", {{"input", {{"id", project}, {"title", "Deal 2"}}}});
    b.call("update_event", {{"input", {{"id", lunch}, {"title", "Long lunch"}}}});
    b.sync("B");
    a.sync("A");
    b.sync("B");
    for (Device* d : {&a, &b}) {
        const char* who = d == &a ? "A" : "B";
        EXPECT_EQ(members(*d), ann + ";") << who;
        EXPECT_EQ(participants(*d), ann + ";") << who;
    }
}

// A meeting both devices know of is logged once: the start-up bookkeeping
// of each device writes the same interaction row.
TEST_F(TwoDevices, AMeetingBothDevicesLogAtStartIsOneInteraction) {
    link_both();
    const std::string ann = a.call("create_contact", {{"input", {{"user_id", me}, {"nickname", "Ann"}}}})["id"];
    const std::string bo = a.call("create_contact", {{"input", {{"user_id", me}, {"nickname", "Bo"}}}})["id"];
    const auto ago = [](int minutes) {
        std::time_t t = std::time(nullptr) - minutes * 60;
        char out[32];
        std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&t));
        return std::string(out);
    };
    const std::string lunch = a.call("create_event", {{"input",
                                                       {{"user_id", me},
                                                        {"title", "Lunch"},
                                                        {"type", "meeting"},
                                                        {"start_at", ago(120)},
                                                        {"end_at", ago(60)},
                                                        {"participant_contact_ids", json::array({ann, bo})}}}})["id"];
    a.sync("A");
    b.sync("B");

    // Both start again over their data folders: each logs the meeting.
    {
        Device a2{home_a.path(), svc.base_url()}, b2{home_b.path(), svc.base_url()};
        a2.sync("A");
        b2.sync("B");
        a2.sync("A");
        for (Device* d : {&a2, &b2}) {
            const char* who = d == &a2 ? "A" : "B";
            json listed = d->call("list_interactions", {{"user_id", me}});
            json items = listed.is_array() && !listed.empty() && listed[0].is_array() ? listed[0] : listed;
            int logged = 0;
            for (const auto& i : items)
                if (i.value("event_id", "") == lunch) ++logged;
            EXPECT_EQ(logged, 2) << who << ": " << listed.dump();
        }
    }
}

// A tag taken off a contact on one device is off on the other, and stays
// off when that device saves the contact with the tags its page shows,
// whether it learnt of the removal before its save or only after.
TEST_F(TwoDevices, ATagTakenOffOnOneDeviceStaysOffWhenTheOtherEditsTheContact) {
    link_both();
    const std::string friends = a.call("create_tag", {{"input", {{"user_id", me}, {"name", "球友"}}}})["id"];
    const std::string work = a.call("create_tag", {{"input", {{"user_id", me}, {"name", "读书会"}}}})["id"];
    const std::string ann =
        a.call("create_contact",
               {{"input", {{"user_id", me}, {"nickname", "Ann"}, {"tag_ids", json::array({friends, work})}}}})["id"];
    a.sync("A");
    b.sync("B");
    // The contact's tags, and the contacts each tag lists.
    auto shown = [&](Device& d) {
        std::string out;
        for (const auto& t : d.call("get_contact", {{"id", ann}}).value("tags", json::array()))
            out += t.value("name", "") + ";";
        for (const std::string& tag : {friends, work})
            out += std::to_string(d.call("list_contacts", {{"p", {{"user_id", me}, {"tag_id", tag}}}})[0].size()) + ";";
        return out;
    };
    // Saves the contact with a new company and the tags its page shows.
    auto edit = [&](Device& d, const char* company) {
        json ids = json::array();
        for (const auto& t : d.call("get_contact", {{"id", ann}}).value("tags", json::array())) ids.push_back(t["id"]);
        d.call("update_contact", {{"input", {{"id", ann}, {"company", company}, {"tag_ids", ids}}}});
    };
    ASSERT_EQ(shown(b), "球友;读书会;1;1;");

    // A takes 读书会 off; B learns of it, then edits the contact.
    a.call("update_contact", {{"input", {{"id", ann}, {"tag_ids", json::array({friends})}}}});
    a.sync("A");
    b.sync("B");
    EXPECT_EQ(shown(b), "球友;1;0;");
    edit(b, "Acme");
    b.sync("B");
    a.sync("A");
    b.sync("B");
    EXPECT_EQ(shown(a), "球友;1;0;");
    EXPECT_EQ(shown(b), "球友;1;0;");

    // B takes 球友 off; A edits the contact before it learns of that.
    b.call("update_contact", {{"input", {{"id", ann}, {"tag_ids", json::array()}}}});
    b.sync("B");
    edit(a, "Beta");
    a.sync("A");
    b.sync("B");
    a.sync("A");
    for (Device* d : {&a, &b}) {
        const char* who = d == &a ? "A" : "B";
        EXPECT_EQ(shown(*d), "0;0;") << who;
        EXPECT_EQ(d->call("get_contact", {{"id", ann}}).value("company", ""), "Beta") << who;
    }

    // A tag deleted on A and made again under its name comes back without
    // the contacts it had, on B too.
    b.call("update_contact", {{"input", {{"id", ann}, {"tag_ids", json::array({work})}}}});
    b.sync("B");
    a.sync("A");
    ASSERT_EQ(shown(a), "读书会;0;1;");
    a.call("delete_tag", {{"id", work}});
    a.sync("A");
    b.sync("B");
    EXPECT_EQ(a.call("create_tag", {{"input", {{"user_id", me}, {"name", "读书会"}}}}).value("id", ""), work);
    a.sync("A");
    b.sync("B");
    EXPECT_EQ(shown(a), "0;0;");
    EXPECT_EQ(shown(b), "0;0;");
}
