// The later change holds for every synchronised kind, whatever arrives
// first: a field changed and changed back, fields changed where no copy is
// known to be shared, a copy that never saw a field's change, an
// interaction or reminder
// edited after a push whose answer was lost, a tag renamed on two devices,
// a role set on a device whose clock runs behind, and one meeting's
// interaction logged on one device and archived on the other.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "business/auto_log.hpp"
#include "sync/account.hpp"
#include "two_linked_devices.hpp"

namespace {

using nlohmann::json;
const std::string kMe = "local-default";

class SyncLaterChange : public synctest::TwoLinkedDevices {
protected:
    static std::string value(synctest::SyncDb& d, const std::string& sql) {
        auto st = d.conn.prepare(sql);
        EXPECT_TRUE(st.ok()) << sql;
        if (!st.ok()) return "?";
        auto row = st->step();
        if (!row.ok() || !*row) return "(none)";
        return st->text_at(0).value_or("∅");
    }
    // Both devices hold `want` for the query.
    void both_hold(const std::string& sql, const std::string& want) {
        for (auto* d : {&a, &b}) EXPECT_EQ(value(*d, sql), want) << (d == &a ? "a" : "b") << ": " << sql;
    }
    std::string contact(platform::App& app, const json& fields = json::object()) {
        json in = fields;
        in["user_id"] = kMe;
        in["nickname"] = "Ann";
        return call(app, "create_contact", {{"input", in}}).value("id", "");
    }
    // A contact made on a, member of a project and participant of an event
    // made there (with `linked`; else neither yet).
    struct Linked {
        std::string ann, project, event;
    };
    Linked member_and_participant(bool linked = true) {
        const std::string ann = contact(app_a);
        const std::string project =
            call(app_a, "create_project", {{"input", {{"user_id", kMe}, {"title", "P"}, {"template", "general"}}}})
                .value("id", "");
        if (linked) call(app_a, "add_project_contact", {{"input", {{"project_id", project}, {"contact_id", ann}}}});
        const std::string event = call(app_a, "create_event",
                                       {{"input",
                                         {{"user_id", kMe},
                                          {"title", "Lunch"},
                                          {"type", "meeting"},
                                          {"start_at", "2027-01-05T12:00:00.000Z"},
                                          {"participant_contact_ids", linked ? json::array({ann}) : json::array()}}}})
                                      .value("id", "");
        return {ann, project, event};
    }
    // The member's and the participant's role set on a device.
    void give_roles(platform::App& app, const Linked& l, const char* role) {
        call(app, "add_project_contact",
             {{"input", {{"project_id", l.project}, {"contact_id", l.ann}, {"role", role}}}});
        call(app, "set_event_participant_role",
             {{"event_id", l.event}, {"contact_id", l.ann}, {"role", role}, {"user_id", kMe}});
    }
};

// A field changed and changed back on one device is a change: it holds
// over an older change another device made meanwhile, offline (a contact's
// phone; a project archived there, and here archived and brought back).
TEST_F(SyncLaterChange, AFieldChangedAndChangedBackHoldsOverAnOlderChange) {
    struct Case {
        const char* table;
        const char* command;
        const char* field;
        json first, there, back;  // the value shared, b's change, a's change before it goes back
    };
    const json none;
    const Case cases[] = {
        {"Contact", "update_contact", "phone", "111", "222", "333"},
        {"Project", "update_project", "archived_at", none, "2026-12-10T08:00:05.000Z", "2026-12-10T08:00:25.000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string id = std::string_view(c.table) == "Contact"
                                   ? contact(app_a, {{c.field, c.first}})
                                   : call(app_a, "create_project",
                                          {{"input", {{"user_id", kMe}, {"title", "P"}, {"template", "general"}}}})
                                         .value("id", "");
        pass(a, "a");
        pass(b, "b");
        later();
        // b, offline, changes the field.
        call(app_b, c.command, {{"input", {{"id", id}, {c.field, c.there}}}});
        later();
        // a changes it, and back, after that.
        call(app_a, c.command, {{"input", {{"id", id}, {c.field, c.back}}}});
        later(std::chrono::milliseconds(5));
        call(app_a, c.command, {{"input", {{"id", id}, {c.field, c.first}}}});
        pass(a, "a");
        pass(b, "b");
        settle();
        both_hold(std::string("SELECT COALESCE(") + c.field + ", '∅') FROM " + c.table + " WHERE id = '" + id + "'",
                  c.first.is_null() ? "∅" : c.first.get<std::string>());
    }
}

// A reminder or interaction made, whose push the service stored but whose
// answer never came, then changed: the change holds, not the first copy
// the device meets again at its next pass.
TEST_F(SyncLaterChange, AnEditAfterALostPushAnswerHolds) {
    struct Case {
        const char* table;
        const char* command;
        const char* field;
        const char* moved;
    };
    const Case cases[] = {
        {"Reminder", "update_reminder", "trigger_at", "2027-02-03T09:00:00.000Z"},
        {"Interaction", "update_interaction", "summary", "lunch, not coffee"},
    };
    const std::string ann = contact(app_a);
    pass(a, "a");
    pass(b, "b");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        later();
        const std::string id =
            std::string_view(c.table) == "Reminder"
                ? call(app_a, "create_reminder",
                       {{"input", {{"user_id", kMe}, {"contact_id", ann}, {"trigger_at", "2027-02-01T09:00:00.000Z"}}}})
                      .value("id", "")
                : call(app_a, "create_interaction",
                       {{"input",
                         {{"user_id", kMe},
                          {"contact_id", ann},
                          {"occurred_at", "2026-12-01T10:00:00.000Z"},
                          {"summary", "coffee"}}}})
                      .value("id", "");
        store.set_quirks({.lose_push = 0});
        EXPECT_FALSE(cloud_sync::sync_once(a.conn).ok()) << "the push answer was to be lost";
        store.set_quirks({});
        later();
        call(app_a, c.command, {{"input", {{"id", id}, {c.field, c.moved}}}});
        pass(a, "a");
        settle();
        both_hold(std::string("SELECT ") + c.field + " FROM " + c.table + " WHERE id = '" + id + "'", c.moved);
    }
}

// A contact whose copy the service took while the answer was lost, so its
// device knows of no copy shared: the phone another device set and the
// title it set itself both hold, each the later change of its field.
TEST_F(SyncLaterChange, EachFieldsLaterChangeHoldsWhereNoCopyIsKnownShared) {
    const std::string ann = contact(app_b);
    store.set_quirks({.lose_push = 0});
    EXPECT_FALSE(cloud_sync::sync_once(b.conn).ok()) << "the push answer was to be lost";
    store.set_quirks({});
    pass(a, "a");
    later();
    call(app_a, "update_contact", {{"input", {{"id", ann}, {"phone", "111"}}}});
    pass(a, "a");
    later();
    call(app_b, "update_contact", {{"input", {{"id", ann}, {"title", "CEO"}}}});
    pass(b, "b");
    settle();
    both_hold("SELECT phone FROM Contact WHERE id = '" + ann + "'", "111");
    both_hold("SELECT title FROM Contact WHERE id = '" + ann + "'", "CEO");
}

// A contact whose copy the service took while the answer was lost, edited
// on a and then on b while b is far behind (its pull stops at the pass's
// bound of pages, short of a's edit), so b's copy, which never saw a's
// company, goes out and replaces a's at the service: a keeps its company,
// changed later than b's copy holds it, and sends it again; both end with
// both edits.  The contact made by a command or written as a restored
// backup writes it; a meets b's copy knowing its own as the one shared,
// or after sending everything again (its own then one to send).
TEST_F(SyncLaterChange, ACopyThatNeverSawAFieldsChangeDoesNotUndoIt) {
    struct Case {
        const char* name;
        bool restored, send_all_again;
    };
    const Case cases[] = {{"made", false, false}, {"restored", true, false}, {"sent again", false, true}};
    const std::string restored_at = "2025-11-03T09:00:00.000Z";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ann;
        if (c.restored) {
            ann = "restored-ann";
            b.exec("INSERT INTO Contact (id, user_id, nickname, importance, created_at, updated_at) VALUES ('" + ann +
                   "', 'local-default', 'Ann', 'medium', '" + restored_at + "', '" + restored_at + "')");
        } else {
            ann = contact(app_b);
        }
        store.set_quirks({.lose_push = 0});
        EXPECT_FALSE(cloud_sync::sync_once(b.conn).ok()) << "the push answer was to be lost";
        store.set_quirks({});
        pass(a, "a");
        // Changes b has not pulled yet, then a's edit after them.
        add_far_notes(ann + "-far-note-", 60);
        later();
        call(app_a, "update_contact", {{"input", {{"id", ann}, {"company", "Acme"}}}});
        pass(a, "a");
        later();
        call(app_b, "update_contact", {{"input", {{"id", ann}, {"title", "CEO"}}}});
        store.set_quirks({.page_rows = 1});
        auto r = cloud_sync::sync_once(b.conn);
        ASSERT_TRUE(r.ok()) << r.error().to_text();
        ASSERT_FALSE(r->pulled_to_end) << "b's pull was to stop short of a's edit";
        store.set_quirks({});
        if (c.send_all_again) ASSERT_TRUE(cloud_sync::account::repair_repush(a.conn).ok());
        settle();
        both_hold("SELECT COALESCE(company, '∅') || ' ' || COALESCE(title, '∅') FROM Contact WHERE id = '" + ann + "'",
                  "Acme CEO");
    }
}

// A tag renamed on two devices keeps the later rename on both, whichever
// device passes first.
TEST_F(SyncLaterChange, ATagRenamedOnTwoDevicesKeepsTheLaterRename) {
    const std::string tag =
        call(app_a, "create_tag", {{"input", {{"user_id", kMe}, {"name", "球友"}}}}).value("id", "");
    pass(a, "a");
    pass(b, "b");
    later();
    call(app_a, "update_tag", {{"input", {{"id", tag}, {"name", "早改"}}}});
    later();
    call(app_b, "update_tag", {{"input", {{"id", tag}, {"name", "晚改"}}}});
    pass(a, "a");
    pass(b, "b");
    settle();
    both_hold("SELECT name FROM Tag WHERE id = '" + tag + "'", "晚改");
}

// A role set on a device whose clock runs behind, after it took the other
// device's role, is the later role: it holds on both (a project member's
// and an event participant's).
TEST_F(SyncLaterChange, ARoleSetOnADeviceBehindAfterItTookTheOthersHolds) {
    const Linked linked = member_and_participant();
    const std::string &project = linked.project, &event = linked.event;
    pass(a, "a");
    pass(b, "b");
    later();
    give_roles(app_a, linked, "organizer");
    pass(a, "a");
    later();
    pass(b, "b");
    // b's clock, a minute behind a's.
    at(now - std::chrono::minutes(1));
    give_roles(app_b, linked, "mentioned");
    pass(b, "b");
    at(now);
    settle();
    both_hold("SELECT role FROM ProjectContact WHERE project_id = '" + project + "'", "mentioned");
    both_hold("SELECT role FROM EntityLink WHERE from_id = '" + event + "' AND relation_type = 'participated'",
              "mentioned");
}

// A member or participant taken off and put on again with another role, on
// a device whose clock runs behind, after it took the other device's role:
// the role it was put on with is the later one and holds on both, as a role
// set on a link that stayed on does.
TEST_F(SyncLaterChange, ARoleGivenAgainOnADeviceBehindAfterItTookTheOthersHolds) {
    struct Case {
        const char* who;
        std::function<void(platform::App&, const char*)> set;  // the role, on the link as it is
        std::function<void(platform::App&)> off;
        std::function<void(platform::App&, const char*)> on;  // put on again with the role
        std::string held;                                     // the role both hold
    };
    const Linked linked = member_and_participant();
    const std::string &ann = linked.ann, &project = linked.project, &event = linked.event;
    auto member = [&](platform::App& app, const char* role) {
        call(app, "add_project_contact", {{"input", {{"project_id", project}, {"contact_id", ann}, {"role", role}}}});
    };
    auto participant = [&](platform::App& app, const char* role) {
        call(app, "add_event_participant", {{"eventId", event}, {"contactId", ann}, {"role", role}});
    };
    const Case cases[] = {
        {"member", member,
         [&](platform::App& app) {
             call(app, "remove_project_contact", {{"project_id", project}, {"contact_id", ann}});
         },
         member, "SELECT role FROM ProjectContact WHERE project_id = '" + project + "'"},
        {"participant",
         [&](platform::App& app, const char* role) {
             call(app, "set_event_participant_role",
                  {{"event_id", event}, {"contact_id", ann}, {"role", role}, {"user_id", kMe}});
         },
         [&](platform::App& app) {
             call(app, "remove_event_participant", {{"event_id", event}, {"contact_id", ann}, {"user_id", kMe}});
         },
         participant, "SELECT role FROM EntityLink WHERE from_id = '" + event + "' AND relation_type = 'participated'"},
    };
    pass(a, "a");
    pass(b, "b");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        later();
        c.set(app_a, "organizer");
        pass(a, "a");
        later();
        pass(b, "b");
        // b's clock, a minute behind a's.
        at(now - std::chrono::minutes(1));
        c.off(app_b);
        c.on(app_b, "mentioned");
        pass(b, "b");
        at(now);
        settle();
        both_hold(c.held, "mentioned");
    }
}

// A member and a participant put on on both devices, later on b, and
// given a role on a after that: b keeps its own putting on and takes a's
// role, a change of the link's row the pass tells the open pages of.
TEST_F(SyncLaterChange, ARoleTakenOntoALinkKeptHereIsTold) {
    const Linked linked = member_and_participant(false);
    const std::string &ann = linked.ann, &project = linked.project, &event = linked.event;
    pass(a, "a");
    pass(b, "b");
    for (auto* app : {&app_a, &app_b}) {
        later();
        call(*app, "add_project_contact", {{"input", {{"project_id", project}, {"contact_id", ann}}}});
        call(*app, "add_event_participant", {{"eventId", event}, {"contactId", ann}, {"role", "participant"}});
    }
    later();
    give_roles(app_a, linked, "organizer");
    pass(a, "a");
    later();
    auto r = cloud_sync::sync_once(b.conn);
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    const std::string member = "SELECT role FROM ProjectContact WHERE project_id = '" + project + "'",
                      participant = "SELECT role FROM EntityLink WHERE from_id = '" + event +
                                    "' AND relation_type = 'participated'";
    EXPECT_EQ(value(b, member), "organizer");
    EXPECT_EQ(value(b, participant), "organizer");
    EXPECT_EQ(r->changed_kinds.count("project_contact"), 1u) << "the project page is not told";
    EXPECT_EQ(r->changed_kinds.count("entity_link"), 1u) << "the event page is not told";
    settle();
    both_hold(member, "organizer");
    both_hold(participant, "organizer");
}

// One meeting: archived on one device, where its interaction is then
// edited, and logged by the start-up bookkeeping on the other, later by the
// clocks.  The two rows share an id; the edit holds on both.
TEST_F(SyncLaterChange, AMeetingArchivedOnOneDeviceAndLoggedOnTheOtherKeepsItsEdit) {
    const std::string ann = contact(app_a);
    const std::string event = call(app_a, "create_event",
                                   {{"input",
                                     {{"user_id", kMe},
                                      {"title", "Lunch"},
                                      {"type", "meeting"},
                                      {"start_at", "2026-12-09T12:00:00.000Z"},
                                      {"end_at", "2026-12-09T13:00:00.000Z"},
                                      {"contact_id", ann},
                                      {"participant_contact_ids", {ann}}}}})
                                  .value("id", "");
    pass(a, "a");
    pass(b, "b");
    later();
    call(app_b, "update_event", {{"input", {{"id", event}, {"archived_at", "2026-12-10T08:00:10.000Z"}}}});
    const std::string logged =
        value(b, "SELECT id FROM Interaction WHERE event_id = '" + event + "' AND source = 'archive'");
    ASSERT_NE(logged, "(none)");
    later();
    call(app_b, "update_interaction", {{"input", {{"id", logged}, {"summary", "谈妥了合同"}}}});
    later();
    {
        auto lock = app_a.database->lock();
        auto made = business::auto_log::touch_contacts_for_event(lock.conn(),
                                                                 {event, kMe, "Lunch", "2026-12-09T13:00:00.000Z"});
        ASSERT_TRUE(made.ok()) << made.error().to_text();
    }
    ASSERT_EQ(value(a, "SELECT id FROM Interaction WHERE event_id = '" + event + "' AND source = 'event'"), logged)
        << "one id for one meeting";
    pass(a, "a");
    pass(b, "b");
    settle();
    both_hold("SELECT summary FROM Interaction WHERE id = '" + logged + "'", "谈妥了合同");
    both_hold("SELECT COUNT(*) FROM Interaction WHERE event_id = '" + event + "' AND deleted_at IS NULL", "1");
}

// A file whose field-time trigger another version wrote (watching fewer
// fields, say) gets this program's at start: an edit of any synchronised
// field then keeps its time.
// A record edited here while its pulled copy waited for a parent that came
// later in the pull (moved onto a contact the other device made, then
// edited, so the contact comes after it): when the parent comes, the copy
// settles with this device's edit as any pulled copy does.
TEST_F(SyncLaterChange, AnEditHoldsOverACopyThatWaitedForItsParent) {
    const std::string ann = contact(app_a);
    const std::string id = call(app_a, "create_interaction",
                                {{"input",
                                  {{"user_id", kMe},
                                   {"contact_id", ann},
                                   {"occurred_at", "2026-12-01T10:00:00.000Z"},
                                   {"summary", "coffee"}}}})
                               .value("id", "");
    pass(a, "a");
    pass(b, "b");
    later();
    const std::string bob = contact(app_a, {{"company", "Initech"}});
    call(app_a, "update_interaction", {{"input", {{"id", id}, {"contact_id", bob}}}});
    pass(a, "a");
    later();
    call(app_a, "update_contact", {{"input", {{"id", bob}, {"company", "Acme"}}}});
    pass(a, "a");
    later();
    call(app_b, "update_interaction", {{"input", {{"id", id}, {"summary", "lunch"}}}});
    pass(b, "b");
    settle();
    both_hold("SELECT contact_id || ' ' || summary FROM Interaction WHERE id = '" + id + "'", bob + " lunch");
}

TEST(SyncFieldTimes, TriggersAreBroughtToThisProgramsTextAtStart) {
    synctest::TempDir tmp;
    {
        synctest::SyncDb d{tmp.path()};
        d.exec(R"(
            DROP TRIGGER "sync_field_times_contact";
            CREATE TRIGGER "sync_field_times_contact" AFTER UPDATE OF "nickname" ON "Contact" BEGIN SELECT 1; END;
            INSERT INTO Contact (id, user_id, nickname, importance, created_at, updated_at)
                VALUES ('c1', 'local-default', 'Ann', 'medium', '2026-12-01T00:00:00.000Z', '2026-12-01T00:00:00.000Z');
        )");
    }
    // The program starts again over the file.
    synctest::SyncDb d{tmp.path()};
    d.exec("UPDATE Contact SET phone = '123', updated_at = '2026-12-02T00:00:00.000Z' WHERE id = 'c1'");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM SyncFieldTimes WHERE kind = 'contact' AND row_id = 'c1' AND field = "
                      "'phone' AND changed_at = '2026-12-02T00:00:00.000Z'"),
              1);
}

}  // namespace
