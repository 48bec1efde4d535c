// The edges the generated convergence runs found, each shrunk to the few
// steps that show it: devices that must end equal whatever their clocks,
// the order of their passes and what the service does with its pages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "business/setting.hpp"
#include "sync_fixture.hpp"
#include "two_linked_devices.hpp"

namespace {

// The rows of a table as one text, every column, ordered.
std::string rows_of(synctest::SyncDb& d, const std::string& sql) {
    std::string out;
    auto st = d.conn.prepare(sql);
    EXPECT_TRUE(st.ok()) << sql;
    if (!st.ok()) return out;
    while (true) {
        auto row = st->step();
        if (!row.ok() || !*row) break;
        out += st->text_at(0).value_or("∅") + "\n";
    }
    return out;
}

// Two devices set up at different moments start with the same seeded tags,
// to the last column: else each keeps its own creation time, and the
// devices never agree until someone edits the tags.
TEST(SyncEdges, SeededTagsAreTheSameRowsOnEveryDevice) {
    synctest::TempDir tmp;
    synctest::SyncDb a(tmp.path() / "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    synctest::SyncDb b(tmp.path() / "b");
    const std::string sql =
        "SELECT id || '|' || name || '|' || color || '|' || COALESCE(created_at, '∅') || '|' || "
        "COALESCE(updated_at, '∅') || '|' || COALESCE(deleted_at, '∅') FROM Tag ORDER BY id";
    const std::string seeded = rows_of(a, sql);
    EXPECT_NE(seeded, "");
    EXPECT_EQ(seeded, rows_of(b, sql));
}

// Two devices linked to one account of the fake service, each with a clock
// the test sets.
class SyncTwoClocks : public synctest::TwoLinkedDevices {
protected:
    static std::string rows(synctest::SyncDb& d, const std::string& sql) { return rows_of(d, sql); }

    // The records a link joins, made on device a, and the edits that put
    // each kind of link between them on or take it off, on either device.
    struct Linked {
        std::string contact, tag, project, event, note;
    };
    struct LinkKind {
        const char* kind;
        std::function<void(platform::App&)> put_on, take_off;
    };
    Linked make_linked() {
        const std::string me = "local-default";
        Linked r;
        r.contact = call(app_a, "create_contact", {{"input", {{"user_id", me}, {"nickname", "Ann"}}}}).value("id", "");
        r.tag = call(app_a, "create_tag", {{"input", {{"user_id", me}, {"name", "球友"}}}}).value("id", "");
        r.project =
            call(app_a, "create_project", {{"input", {{"user_id", me}, {"title", "P"}, {"template", "general"}}}})
                .value("id", "");
        r.event =
            call(app_a, "create_event",
                 {{"input",
                   {{"user_id", me}, {"title", "E"}, {"type", "meeting"}, {"start_at", "2027-01-05T12:00:00.000Z"}}}})
                .value("id", "");
        r.note =
            call(app_a, "create_note", {{"input", {{"user_id", me}, {"title", "N"}, {"body", "b"}}}}).value("id", "");
        return r;
    }
    // The kind of link named, between the records of r.
    static LinkKind link_kind(const std::string& kind, const Linked& r) {
        using nlohmann::json;
        const std::string me = "local-default";
        if (kind == "tag")
            return {"tag",
                    [r](platform::App& app) {
                        call(app, "update_contact", {{"input", {{"id", r.contact}, {"tag_ids", {r.tag}}}}});
                    },
                    [r](platform::App& app) {
                        call(app, "update_contact", {{"input", {{"id", r.contact}, {"tag_ids", json::array()}}}});
                    }};
        if (kind == "member")
            return {"member",
                    [r](platform::App& app) {
                        call(app, "add_project_contact",
                             {{"input", {{"project_id", r.project}, {"contact_id", r.contact}}}});
                    },
                    [r](platform::App& app) {
                        call(app, "remove_project_contact", {{"project_id", r.project}, {"contact_id", r.contact}});
                    }};
        if (kind == "participant")
            return {"participant",
                    [r](platform::App& app) {
                        call(app, "add_event_participant",
                             {{"eventId", r.event}, {"contactId", r.contact}, {"role", "participant"}});
                    },
                    [r, me](platform::App& app) {
                        call(app, "remove_event_participant",
                             {{"event_id", r.event}, {"contact_id", r.contact}, {"user_id", me}});
                    }};
        EXPECT_EQ(kind, "note link");
        return {"note link",
                [r, me](platform::App& app) {
                    call(app, "update_note",
                         {{"input",
                           {{"user_id", me},
                            {"id", r.note},
                            {"entity_links", {{{"entity_type", "contact"}, {"entity_id", r.contact}}}}}}});
                },
                [r, me](platform::App& app) {
                    call(app, "update_note",
                         {{"input", {{"user_id", me}, {"id", r.note}, {"entity_links", json::array()}}}});
                }};
    }
};

// A setting written on two devices (its key one row on each, under an id of
// each device's) is one setting after the devices meet: the later write
// holds on both, and neither refuses the other's as a conflict.  At the
// same time, the same one of the two holds on both.
TEST_F(SyncTwoClocks, ASettingWrittenOnTwoDevicesEndsAsTheLaterWriteOnBoth) {
    struct Case {
        int a_at;  // seconds into the case's minute
        int b_at;
        const char* expected;  // the value both hold; "" for either, the same on both
    };
    const Case cases[] = {{0, 5, "light"}, {5, 0, "dark"}, {0, 0, ""}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("a at " + std::to_string(c.a_at) + " s, b at " + std::to_string(c.b_at) + " s");
        // Each case in a minute of its own, after the passes of the one before.
        const auto minute = *timeutil::parse_instant("2026-12-10T08:00:00Z") + std::chrono::minutes(2 * n);
        const std::string key = "theme" + std::to_string(++n);
        at(minute + std::chrono::seconds(c.a_at));
        ASSERT_TRUE(business::setting::upsert(a.conn, "local-default", key, "dark").ok());
        at(minute + std::chrono::seconds(c.b_at));
        ASSERT_TRUE(business::setting::upsert(b.conn, "local-default", key, "light").ok());
        at(minute + std::chrono::minutes(1));
        pass(a, "a");
        pass(b, "b");
        pass(a, "a");
        pass(b, "b");
        const std::string sql = "SELECT value FROM Setting WHERE key = '" + key + "'";
        const std::string on_a = rows(a, sql);
        EXPECT_EQ(on_a, rows(b, sql));
        if (*c.expected) {
            EXPECT_EQ(on_a, std::string(c.expected) + "\n");
        }
        const std::string whole = "SELECT id || '|' || value || '|' || updated_at FROM Setting ORDER BY key";
        EXPECT_EQ(rows(a, whole), rows(b, whole));
    }
}

// A link put on on one device and taken off on the other after it heard of
// it stays off on both: the removal is the later change.  Each kind keeps
// the time it was put on to the millisecond of the program's own clock; and
// a removal counts from no earlier than the putting on it saw, so that it
// holds also when it was made on a device whose clock runs behind.  Put on
// again after that, it is on again on both, whatever the clocks.
TEST_F(SyncTwoClocks, ALinkTakenOffOrPutBackAfterTheOtherChangeHoldsOnBoth) {
    const auto start = *timeutil::parse_instant("2026-12-10T08:00:00Z");
    at(start);
    const std::string me = "local-default";
    const Linked r = make_linked();
    struct Case {
        LinkKind link;
        std::function<bool(platform::App&)> is_on;
    };
    const Case cases[] = {
        {link_kind("tag", r),
         [&](platform::App& app) {
             return !call(app, "get_contact", {{"id", r.contact}}).value("tags", nlohmann::json::array()).empty();
         }},
        {link_kind("member", r),
         [&](platform::App& app) {
             return !call(app, "list_project_contacts", {{"project_id", r.project}}).empty();
         }},
        {link_kind("participant", r),
         [&](platform::App& app) {
             return !call(app, "list_event_participants", {{"event_id", r.event}, {"user_id", me}}).empty();
         }},
        {link_kind("note link", r),
         [&](platform::App& app) {
             return !call(app, "list_note_entities", {{"input", {{"user_id", me}, {"note_id", r.note}}}}).empty();
         }},
    };
    // When b takes the link off, by its own clock: a few seconds after a
    // put it on, or (b's clock two minutes behind) before.
    const std::chrono::seconds taken_off[] = {std::chrono::seconds(5), std::chrono::seconds(-115)};
    int n = 0;
    for (const auto off : taken_off)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.link.kind) + ", taken off " + std::to_string(off.count()) + " s after");
            const auto minute = start + std::chrono::minutes(2 * ++n);
            at(minute);
            c.link.put_on(app_a);
            pass(a, "a");
            pass(b, "b");
            ASSERT_TRUE(c.is_on(app_b));
            at(minute + off);
            c.link.take_off(app_b);
            // Passes, the changed device first, until both hold the change.
            auto settled = [&](synctest::SyncDb& first, synctest::SyncDb& second, bool on) {
                for (auto* d : {&first, &second, &first}) pass(*d, d == &a ? "a" : "b");
                EXPECT_EQ(c.is_on(app_a), on);
                EXPECT_EQ(c.is_on(app_b), on);
            };
            settled(b, a, false);
            // Put on again on a, whose clock reads no later than the removal
            // it heard of: the putting on is still the later change.
            at(minute + (off.count() > 0 ? off - std::chrono::seconds(1) : std::chrono::seconds(0)));
            c.link.put_on(app_a);
            settled(a, b, true);
        }
}

// An edit made in the millisecond the last push read as its newest (the
// clock did not move on, or a row from a device whose clock runs ahead held
// the mark at the push's own time) still goes out with the next pass.
TEST_F(SyncTwoClocks, AnEditInTheMillisecondOfTheLastPushStillGoesOut) {
    at(*timeutil::parse_instant("2026-12-10T08:00:00Z"));
    const std::string id =
        call(app_a, "create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Ann"}}}}).value("id", "");
    pass(a, "a");
    call(app_a, "update_contact", {{"input", {{"id", id}, {"company", "Acme"}}}});
    pass(a, "a");
    pass(b, "b");
    EXPECT_EQ(rows(b, "SELECT COALESCE(company, '∅') FROM Contact WHERE id = '" + id + "'"), "Acme\n");
}

// The same link put on on two devices, each before it heard of the other's:
// the devices end with the same row, the later putting on, whichever passes
// first and whatever order the service answers the two copies in.
TEST_F(SyncTwoClocks, TheSameLinkPutOnOnTwoDevicesEndsAsOneRowOnBoth) {
    const auto start = *timeutil::parse_instant("2026-12-10T08:00:00Z");
    at(start);
    const Linked r = make_linked();
    pass(a, "a");
    pass(b, "b");
    // The service keeps every change and answers each pull from a few
    // changes back: each device reads both copies, in either order.
    testsupport::FakeCloudStore::Quirks quirks;
    quirks.history = true;
    quirks.replay = 3;
    quirks.shuffled = true;
    store.set_quirks(quirks);
    struct Case {
        LinkKind link;
        const char* rows;
    };
    const Case cases[] = {
        {link_kind("tag", r),
         "SELECT contact_id || '|' || tag_id || '|' || COALESCE(added_at, '∅') || '|' || COALESCE(deleted_at, '∅') "
         "FROM ContactTag ORDER BY 1"},
        {link_kind("participant", r),
         "SELECT id || '|' || from_id || '|' || to_id || '|' || COALESCE(created_at, '∅') || '|' || "
         "COALESCE(deleted_at, '∅') FROM EntityLink ORDER BY 1"},
        {link_kind("note link", r),
         "SELECT id || '|' || entity_id || '|' || COALESCE(created_at, '∅') || '|' || COALESCE(deleted_at, '∅') "
         "FROM NoteEntity ORDER BY 1"},
    };
    int n = 0;
    for (const auto& c : cases)
        for (bool a_first : {true, false}) {
            SCOPED_TRACE(std::string(c.link.kind) + (a_first ? ", a passes first" : ", b passes first"));
            const auto minute = start + std::chrono::minutes(2 * ++n);
            at(minute);
            c.link.put_on(app_a);
            at(minute + std::chrono::seconds(30));
            c.link.put_on(app_b);
            for (auto* d : a_first ? std::vector{&a, &b, &a, &b} : std::vector{&b, &a, &b, &a})
                pass(*d, d == &a ? "a" : "b");
            EXPECT_EQ(rows(a, c.rows), rows(b, c.rows));
            // Off on both again before the next case.
            c.link.take_off(app_a);
            for (auto* d : {&a, &b, &a}) pass(*d, d == &a ? "a" : "b");
        }
}

// A device whose clock is set back after a pass dates its next edits
// before the last push's newest change: they still go out with the next
// pass, made before the clock reads as late as that change again or after.
TEST_F(SyncTwoClocks, AnEditAfterTheClockIsSetBackStillGoesOut) {
    const auto start = *timeutil::parse_instant("2026-12-10T08:03:00Z");
    const std::string me = "local-default";
    // When the next pass runs, from the edits (made a minute behind).
    const std::chrono::seconds pass_after[] = {std::chrono::seconds(1), std::chrono::seconds(120)};
    int n = 0;
    for (const auto after : pass_after) {
        SCOPED_TRACE("pass " + std::to_string(after.count()) + " s after the edits");
        const auto minute = start + std::chrono::minutes(10 * n++);
        at(minute);
        const std::string id =
            call(app_a, "create_contact", {{"input", {{"user_id", me}, {"nickname", "Ann"}}}}).value("id", "");
        pass(a, "a");
        at(minute - std::chrono::minutes(1));
        call(app_a, "update_contact", {{"input", {{"id", id}, {"company", "Acme"}}}});
        const std::string tag =
            call(app_a, "create_tag", {{"input", {{"user_id", me}, {"name", "t" + std::to_string(n)}}}})
                .value("id", "");
        at(minute - std::chrono::minutes(1) + after);
        pass(a, "a");
        pass(b, "b");
        EXPECT_EQ(rows(b, "SELECT COALESCE(company, '∅') FROM Contact WHERE id = '" + id + "'"), "Acme\n");
        EXPECT_EQ(rows(b, "SELECT name FROM Tag WHERE id = '" + tag + "'"), "t" + std::to_string(n) + "\n");
    }
}

}  // namespace
