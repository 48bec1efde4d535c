/*
 * Tests the event business layer against a database prepared by the PeopleDb fixture, checking
 * results through SQL against the Reminder, Interaction, NoteEntity and Event tables. Most tests
 * create events through make_event and edit them through business::event::update or
 * update_with_lead. They cover how the derived lead reminder (ids starting "auto-rem-") follows
 * the start and lead, and how it survives edits, user changes, archiving and deletion. Archiving
 * is expected to log exactly one Interaction per event. Listing, upcoming and history filters are
 * also checked, with times compared as instants.
 */
#include "business/event.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "business/archive.hpp"
#include "business/event_participant.hpp"
#include "business/project.hpp"
#include "business/reminder.hpp"
#include "people_fixture.hpp"
#include "util/time.hpp"

namespace {

using peopletest::PeopleDb;

// Fixture whose helpers all act for the "local-default" user on the fixture's connection, so every
// test's rows share that user.
class EventTest : public PeopleDb {
protected:
    // Creates a meeting titled "Dinner" and returns it. A failed create is recorded as a non-fatal
    // failure and a default Event is returned, so later queries in the test run against an empty
    // id instead of stopping.
    models::Event make_event(const std::string& start, std::optional<int64_t> lead,
                             std::optional<std::string> contact = std::nullopt,
                             std::optional<std::string> end = std::nullopt) {
        models::CreateEventInput in;
        in.user_id = "local-default";
        in.title = "Dinner";
        in.event_type = "meeting";
        in.start_at = start;
        in.end_at = end;
        in.contact_id = contact;
        in.reminder_lead_minutes = lead;
        auto e = business::event::create(conn(), in);
        EXPECT_TRUE(e.ok()) << e.error().to_text();
        return e ? *e : models::Event{};
    }
    // The trigger of the event's live lead-time reminder.
    std::string lead_trigger(const std::string& event_id) {
        // Matches only rows whose id begins "auto-rem-" and that are not soft-deleted, so a user's
        // own reminder such as 'mine' is never read here, while the later "~2" and "~3" rows still
        // match; the expected "<no row>" stands for no live derived reminder.
        return text_of("SELECT trigger_at FROM Reminder WHERE event_id = '" + event_id +
                       "' AND id LIKE 'auto-rem-%' AND deleted_at IS NULL");
    }
    // Thin wrapper so tests can pass an UpdateEventInput by value and reuse and mutate it between
    // calls.
    Result<models::Event> update(models::UpdateEventInput in) { return business::event::update(conn(), in); }
};

// Each case gives a start and lead and the expected trigger text, which keeps the start's own
// offset and gains milliseconds. For example 00:10-05:00 minus 20 minutes crosses midnight to
// 23:50-05:00 on the previous day. An absent or negative lead is expected to create no live
// derived row.
TEST_F(EventTest, LeadTimeReminderKeepsTheStartOffset) {
    struct Case {
        const char* start;
        std::optional<int64_t> lead;
        const char* want;
    } cases[] = {
        {"2030-03-01T10:00:00+08:00", 30, "2030-03-01T09:30:00.000+08:00"},
        {"2030-03-01T02:00:00Z", 30, "2030-03-01T01:30:00.000Z"},
        {"2030-03-01T00:10:00-05:00", 20, "2030-02-28T23:50:00.000-05:00"},
        // 准时: a lead of 0 reminds at the start, in the start's offset.
        {"2030-03-01T02:00:00Z", 0, "2030-03-01T02:00:00.000Z"},
        {"2030-03-01T10:00:00+08:00", 0, "2030-03-01T10:00:00.000+08:00"},
        {"2030-03-01T02:00:00Z", std::nullopt, "<no row>"},
        {"2030-03-01T02:00:00Z", -5, "<no row>"},
    };
    // A fresh event per case, so each case's derived reminder is checked on its own.
    for (const auto& k : cases) {
        auto e = make_event(k.start, k.lead);
        EXPECT_EQ(lead_trigger(e.id), k.want) << k.start;
    }
}

// Edits that leave the derived trigger the same must keep its flags, while a moved start resets
// them; the user's own reminder row survives every step.
TEST_F(EventTest, EditsKeepUserRemindersAndUnchangedLeadFlags) {
    auto e = make_event("2030-03-01T10:00:00+08:00", 30);
    // The user's own time reminder for the event.
    exec(
        "INSERT INTO Reminder (id, user_id, event_id, trigger_at, kind, created_at) VALUES ('mine', "
        "'local-default', '" +
        e.id + "', '2030-02-28T09:00:00Z', 'time', 'x')");
    // Marks the derived reminder as already rung so the next edit can show whether its flags are
    // kept or reset.
    exec("UPDATE Reminder SET dispatched = 1 WHERE id = 'auto-rem-" + e.id + "'");

    models::UpdateEventInput up;
    up.id = e.id;
    up.title = "Dinner with Lin";
    auto u = update(up);
    ASSERT_TRUE(u.ok()) << u.error().to_text();
    // A title-only edit still has to bump updated_at.
    EXPECT_NE(u->updated_at, e.updated_at);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE id = 'mine' AND deleted_at IS NULL"), 1);
    // Same derived trigger: the row keeps its flags and is not announced again.
    EXPECT_EQ(text_of("SELECT dispatched FROM Reminder WHERE id = 'auto-rem-" + e.id + "'"), "1");

    // Clearing the title makes this second call change only the start, moving the trigger from
    // 10:00 to 09:30 on the next day.
    up.title.reset();
    up.start_at = "2030-03-02T10:00:00+08:00";
    ASSERT_TRUE(update(up).ok());
    EXPECT_EQ(lead_trigger(e.id), "2030-03-02T09:30:00.000+08:00");
    // The trigger moved, so the row is expected to be announced again: dispatched goes back to 0.
    EXPECT_EQ(text_of("SELECT dispatched FROM Reminder WHERE id = 'auto-rem-" + e.id + "'"), "0");

    models::UpdateEventInput keep;
    keep.id = e.id;
    // A default Field means "not sent", which keeps the stored 30-minute lead; of(0) sets a lead
    // of zero and null() clears it.
    keep.reminder_lead_minutes = models::Field<int64_t>();  // left out: kept
    ASSERT_TRUE(update(keep).ok());
    EXPECT_EQ(lead_trigger(e.id), "2030-03-02T09:30:00.000+08:00");
    keep.reminder_lead_minutes = models::Field<int64_t>::of(0);
    ASSERT_TRUE(update(keep).ok());
    EXPECT_EQ(lead_trigger(e.id), "2030-03-02T10:00:00.000+08:00");
    // null clears the lead and removes the derived reminder, never the user's own.
    keep.reminder_lead_minutes = models::Field<int64_t>::null();
    auto cleared = update(keep);
    ASSERT_TRUE(cleared.ok());
    // A null Field is expected to come back as an empty optional on the returned event.
    EXPECT_FALSE(cleared->reminder_lead_minutes.has_value());
    EXPECT_EQ(lead_trigger(e.id), "<no row>");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE id = 'mine'"), 1);
}

// The same derived row is moved in place for each lead change and removed once the lead turns
// negative.
TEST_F(EventTest, LeadChangesMoveTheTrigger) {
    // 5 minutes, then 准时, then a negative lead: moved, moved, gone.
    auto e = make_event("2030-03-01T10:00:00+08:00", 5);
    EXPECT_EQ(lead_trigger(e.id), "2030-03-01T09:55:00.000+08:00");
    models::UpdateEventInput up;
    up.id = e.id;
    up.reminder_lead_minutes = models::Field<int64_t>::of(0);
    ASSERT_TRUE(update(up).ok());
    EXPECT_EQ(lead_trigger(e.id), "2030-03-01T10:00:00.000+08:00");
    // Counts every row for the event, deleted ones included, so a value of 1 shows the lead change
    // updated the row rather than adding a new one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE event_id = '" + e.id + "'"), 1);
    up.reminder_lead_minutes = models::Field<int64_t>::of(-5);
    ASSERT_TRUE(update(up).ok());
    EXPECT_EQ(lead_trigger(e.id), "<no row>");
}

// Archiving an event with an end and a main contact logs one Interaction and copies the event's
// note links onto it, and it also takes away the lead reminder.
TEST_F(EventTest, ArchivingLogsOnceAndStopsTheLeadReminder) {
    auto c = make_contact("Lin");
    auto e = make_event("2020-03-01T10:00:00Z", 30, c.id, "2020-03-01T12:00:00Z");
    // Two notes, each linked to the event through NoteEntity, so the archive step has two links to
    // copy.
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES ('n1', 'local-default', 'a', "
        "'', 'x', 'x'), ('n2', 'local-default', 'b', '', 'x', 'x')");
    exec(
        "INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, created_at) VALUES "
        "('l1', 'n1', 'local-default', 'event', '" +
        e.id + "', 'x'), ('l2', 'n2', 'local-default', 'event', '" + e.id + "', 'x')");
    ASSERT_NE(lead_trigger(e.id), "<no row>");

    models::UpdateEventInput up;
    up.id = e.id;
    up.archived_at = models::Field<std::string>::of("2020-03-05T00:00:00Z");
    auto u = update(up);
    ASSERT_TRUE(u.ok()) << u.error().to_text();
    // The logged Interaction points back at the event through source_ref and event_id, uses the
    // event's end as occurred_at and its title as summary.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Interaction WHERE source = 'archive' AND source_ref = '" + e.id +
                    "' AND event_id = '" + e.id + "' AND contact_id = '" + c.id +
                    "' AND occurred_at = '2020-03-01T12:00:00Z' AND summary = 'Dinner'"),
              1);
    // Both note links are expected to be copied onto the interaction with new ids of length 32.
    EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity WHERE entity_type = 'interaction' AND length(id) = 32"), 2);
    // An archived past event does not remind again.
    EXPECT_EQ(lead_trigger(e.id), "<no row>");
    // Archiving anew: nothing more.
    up.archived_at = models::Field<std::string>::of("2020-03-06T00:00:00Z");
    ASSERT_TRUE(update(up).ok());
    // A second archive time on an already archived event must not log another interaction.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Interaction"), 1);
    // Un-archive (null clears), archive again: no unique-key failure, no duplicate.
    up.archived_at = models::Field<std::string>::null();
    auto un = update(up);
    ASSERT_TRUE(un.ok());
    // Un-archiving returns an empty archived_at; archiving once more must still find the existing
    // interaction instead of inserting a duplicate.
    EXPECT_FALSE(un->archived_at.has_value());
    up.archived_at = models::Field<std::string>::of("2020-03-07T00:00:00Z");
    auto again = update(up);
    ASSERT_TRUE(again.ok()) << again.error().to_text();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Interaction"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity WHERE entity_type = 'interaction'"), 2);
}

// The lead reminder an archive or a cleared lead takes away stays as a row
// marked deleted, so the removal reaches the other devices; wanted again,
// it is a new row, never the deleted one brought back (the other devices
// keep that one deleted).  One the user deleted stays deleted.
TEST_F(EventTest, ALeadReminderTakenAwayStaysDeletedAndComesBackAsANewRow) {
    // The first derived row's id is "auto-rem-" plus the event id; each later row for the same
    // event is expected to add "~2", "~3" and so on.
    auto e = make_event("2030-03-01T10:00:00Z", 30);
    const std::string first = "auto-rem-" + e.id;
    models::UpdateEventInput up;
    up.id = e.id;
    up.archived_at = models::Field<std::string>::of("2030-02-01T00:00:00Z");
    ASSERT_TRUE(update(up).ok());
    EXPECT_EQ(lead_trigger(e.id), "<no row>");
    // The taken-away row remains with deleted_at set instead of being removed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE id = '" + first + "' AND deleted_at IS NOT NULL"), 1);

    up.archived_at = models::Field<std::string>::null();
    ASSERT_TRUE(update(up).ok());
    EXPECT_EQ(lead_trigger(e.id), "2030-03-01T09:30:00.000Z");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE id = '" + first + "' AND deleted_at IS NULL"), 0);
    // Un-archiving brings the lead back as the new "~2" row at 09:30, while the original row stays
    // deleted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE id = '" + first + "~2' AND deleted_at IS NULL"), 1);

    // A cleared lead, then set again: another new row.
    models::UpdateEventInput lead;
    lead.id = e.id;
    lead.reminder_lead_minutes = models::Field<int64_t>::null();
    ASSERT_TRUE(update(lead).ok());
    EXPECT_EQ(lead_trigger(e.id), "<no row>");
    lead.reminder_lead_minutes = models::Field<int64_t>::of(30);
    ASSERT_TRUE(update(lead).ok());
    // Clearing and then setting the lead again gives "~3", and only one row for the event is live
    // at a time.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE id = '" + first + "~3' AND deleted_at IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE event_id = '" + e.id + "' AND deleted_at IS NULL"), 1);

    // Deleted by the user: an edit of the event leaves it deleted.
    ASSERT_TRUE(business::reminder::remove(conn(), first + "~3").ok());
    models::UpdateEventInput title;
    title.id = e.id;
    title.title = "Lunch";
    ASSERT_TRUE(update(title).ok());
    EXPECT_EQ(lead_trigger(e.id), "<no row>");
}

// Dismissed when it rang, then deleted: the user's deletion still, which
// an edit of the event leaves alone (the event taking it away marks it
// dismissed too, and that one comes back when wanted again).
TEST_F(EventTest, ALeadReminderDismissedThenDeletedStaysDeleted) {
    // The row is dismissed and then deleted through the reminder API, so a title edit must not
    // bring it back.
    auto e = make_event("2030-03-01T10:00:00Z", 30);
    const std::string id = "auto-rem-" + e.id;
    ASSERT_TRUE(business::reminder::dismiss(conn(), id).ok());
    ASSERT_TRUE(business::reminder::remove(conn(), id).ok());
    models::UpdateEventInput title;
    title.id = e.id;
    title.title = "Lunch";
    ASSERT_TRUE(update(title).ok());
    EXPECT_EQ(lead_trigger(e.id), "<no row>");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE event_id = '" + e.id + "' AND deleted_at IS NULL"), 0);
}

// What the user (or another device) did to the lead reminder holds through
// an edit that leaves its start, lead and archive mark as they are: a title
// alone, or the whole form sent back with the same start and lead.
TEST_F(EventTest, AnEditThatKeepsTheTimeLeavesTheLeadReminderAsTheUserLeftIt) {
    // Each case changes the derived reminder in one of the ways a user or a sync can. Two edits
    // that keep the start, lead and archive mark must then leave every reminder row unchanged, and
    // only a new start derives the reminder again.
    struct Case {
        const char* what;
        std::function<void(const std::string& lead_id)> change;
    } cases[] = {
        {"moved by hand",
         [&](const std::string& id) {
             models::UpdateReminderInput in;
             in.id = id;
             in.trigger_at = "2030-03-01T06:00:00.000Z";
             ASSERT_TRUE(business::reminder::update(conn(), in).ok());
         }},
        {"rang and dismissed",
         [&](const std::string& id) {
             exec("UPDATE Reminder SET dispatched = 1 WHERE id = '" + id + "'");
             ASSERT_TRUE(business::reminder::dismiss(conn(), id).ok());
         }},
        {"deleted", [&](const std::string& id) { ASSERT_TRUE(business::reminder::remove(conn(), id).ok()); }},
        // Dismissed on one device and deleted on another: the merged row
        // holds both.
        {"deleted here, dismissed elsewhere",
         [&](const std::string& id) {
             ASSERT_TRUE(business::reminder::remove(conn(), id).ok());
             exec("UPDATE Reminder SET dismissed = 1 WHERE id = '" + id + "'");
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto e = make_event("2030-03-01T10:00:00Z", 30);
        // Snapshot of every reminder row for the event, deleted ones included, ordered by id,
        // showing id, trigger, the two flags written side by side, and deleted_at or '-'.
        const std::string rows_sql =
            "SELECT group_concat(id || '|' || trigger_at || '|' || dispatched || dismissed || '|' || "
            "COALESCE(deleted_at, '-'), ';') FROM (SELECT * FROM Reminder WHERE event_id = '" +
            e.id + "' ORDER BY id)";
        // The change is applied before the snapshot, so the later comparisons check that the edits
        // preserved it.
        k.change("auto-rem-" + e.id);
        const std::string before = text_of(rows_sql);

        models::UpdateEventInput title;
        title.id = e.id;
        title.title = "Lunch";
        ASSERT_TRUE(update(title).ok());
        // A title-only edit must leave the snapshot untouched.
        EXPECT_EQ(text_of(rows_sql), before);
        models::UpdateEventInput form;
        form.id = e.id;
        form.title = "Lunch with Lin";
        form.start_at = e.start_at;
        form.reminder_lead_minutes = models::Field<int64_t>::of(30);
        // The whole form sent back with the same start and a 30-minute lead must report
        // lead_derived false and write nothing to the reminder rows.
        auto u = business::event::update_with_lead(conn(), form);
        ASSERT_TRUE(u.ok()) << u.error().to_text();
        EXPECT_FALSE(u->lead_derived);
        EXPECT_EQ(text_of(rows_sql), before);

        // A new start derives it again.
        form.start_at = "2030-03-02T10:00:00Z";
        u = business::event::update_with_lead(conn(), form);
        ASSERT_TRUE(u.ok()) << u.error().to_text();
        EXPECT_TRUE(u->lead_derived);
        ASSERT_TRUE(u->lead.has_value());
        EXPECT_EQ(u->lead->trigger_at, "2030-03-02T09:30:00.000Z");
        EXPECT_EQ(lead_trigger(e.id), "2030-03-02T09:30:00.000Z");
    }
}

// A lead reminder that rang stays through the archive; brought back, by an
// edit or from the archive page, the event leaves it as it stands (its
// time moved by hand, rung already) rather than ringing again at its
// derived time.
TEST_F(EventTest, ALeadReminderThatStayedThroughTheArchiveKeepsItsTime) {
    // Two ways of un-archiving: an edit with a null archived_at, and the archive page's bulk
    // un-archive. Each must leave the rung, hand-moved reminder as it stands.
    const std::function<void(const std::string&)> bring_back[] = {
        [&](const std::string& id) {
            models::UpdateEventInput back;
            back.id = id;
            back.archived_at = models::Field<std::string>::null();
            ASSERT_TRUE(update(back).ok());
        },
        [&](const std::string&) {
            // The first loop pass already un-archived its own event by edit, so the bulk call
            // finds only this pass's event and is expected to return 1.
            auto n = business::archive::bulk_unarchive(conn(), "local-default", business::archive::Entity::event,
                                                       timeutil::now());
            ASSERT_TRUE(n.ok()) << n.error().to_text();
            EXPECT_EQ(*n, 1);
        },
    };
    for (const auto& back : bring_back) {
        auto e = make_event("2030-03-01T10:00:00Z", 30);
        const std::string lead = "auto-rem-" + e.id;
        models::UpdateReminderInput moved;
        moved.id = lead;
        moved.trigger_at = "2030-03-01T06:00:00.000Z";
        moved.dispatched = true;
        // Moves the derived reminder by hand to 06:00Z and marks it rung before archiving.
        ASSERT_TRUE(business::reminder::update(conn(), moved).ok());
        models::UpdateEventInput archive;
        archive.id = e.id;
        // Archived now while its start lies in the future; this rung row is expected to stay live
        // through the archive.
        archive.archived_at = models::Field<std::string>::of(timeutil::now_text());
        ASSERT_TRUE(update(archive).ok());
        back(e.id);
        // After un-archiving, the only live row must still be the original id with the hand-set
        // time and dispatched 1, so it is not re-derived as a new row.
        EXPECT_EQ(text_of("SELECT group_concat(id || '|' || trigger_at || '|' || dispatched, ';') FROM Reminder "
                          "WHERE event_id = '" +
                          e.id + "' AND deleted_at IS NULL"),
                  lead + "|2030-03-01T06:00:00.000Z|1");
    }
}

// With no end, the interaction's occurred_at is expected to be the archive time; with an empty
// contact id it is logged with a null contact.
TEST_F(EventTest, FirstArchivingWithoutEndOrContact) {
    auto e = make_event("2020-03-01T10:00:00Z", std::nullopt, std::string(""));
    models::UpdateEventInput up;
    up.id = e.id;
    up.archived_at = models::Field<std::string>::of("2020-03-05T00:00:00Z");
    ASSERT_TRUE(update(up).ok());
    EXPECT_EQ(text_of("SELECT occurred_at FROM Interaction"), "2020-03-05T00:00:00Z");
    EXPECT_EQ(text_of("SELECT contact_id FROM Interaction"), "<null>");
}

// An event a sync pass brought before its main contact: archiving it works,
// and the meeting is logged without the contact this device does not have.
TEST_F(EventTest, ArchivingAnEventWhoseContactIsNotHereYet) {
    auto e = make_event("2020-03-01T10:00:00Z", std::nullopt);
    // Points the event at a contact id with no Contact row, as a sync could leave it.
    exec("UPDATE Event SET contact_id = 'not-here-yet' WHERE id = '" + e.id + "'");
    models::UpdateEventInput up;
    up.id = e.id;
    up.archived_at = models::Field<std::string>::of("2020-03-05T00:00:00Z");
    auto archived = update(up);
    ASSERT_TRUE(archived.ok()) << archived.error().to_text();
    EXPECT_EQ(archived->archived_at, "2020-03-05T00:00:00Z");
    // Archiving must still succeed and log the interaction with a null contact and source
    // 'archive'.
    EXPECT_EQ(
        text_of("SELECT COALESCE(contact_id, '-') || '|' || source FROM Interaction WHERE event_id = '" + e.id + "'"),
        "-|archive");
}

// sync_event_reminder is called directly with a lead set on the copy, so the failure comes from
// deriving the trigger, not from create.
TEST_F(EventTest, HugeLeadAndBadStartFailWithMessage) {
    // Each of these leads must be rejected with a message containing "out of range".
    for (int64_t lead : {INT64_MAX, int64_t(153722867280912), int64_t(6000000000)}) {
        auto e = make_event("2030-03-01T10:00:00Z", std::nullopt);
        models::Event with_lead = e;
        with_lead.reminder_lead_minutes = lead;
        auto r = business::reminder::sync_event_reminder(conn(), with_lead);
        ASSERT_FALSE(r.ok()) << lead;
        EXPECT_NE(r.error().to_text().find("out of range"), std::string::npos);
    }
    // Create is expected to accept an unparseable start when there is no lead; deriving a reminder
    // from it must fail with the exact message shown.
    auto e = make_event("next tuesday", std::nullopt);
    e.reminder_lead_minutes = 5;
    auto r = business::reminder::sync_event_reminder(conn(), e);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "input contains invalid characters");
}

// One past event that gets archived and two future events: one with a UTC start, one with a +08:00
// start.
TEST_F(EventTest, ListsAndUpcoming) {
    auto past = make_event("2020-01-01T00:00:00Z", std::nullopt);
    auto future = make_event("2999-01-01T00:00:00Z", std::nullopt);
    auto offset = make_event("2999-01-02T10:00:00+08:00", std::nullopt);
    models::UpdateEventInput arch;
    arch.id = past.id;
    arch.archived_at = models::Field<std::string>::of("2020-02-01T00:00:00Z");
    ASSERT_TRUE(update(arch).ok());

    // Returns only the count of listed events for an archived filter and an optional lower start
    // bound.
    auto list = [&](std::optional<std::string> archived, std::optional<std::string> after = std::nullopt) {
        business::event::ListFilter f;
        f.archived = archived;
        f.start_after = after;
        return business::event::list(conn(), "local-default", f)->size();
    };
    // "all" lists every event, while only "true" and "1" list the archived one.
    EXPECT_EQ(list("all"), 3u);
    EXPECT_EQ(list("true"), 1u);
    EXPECT_EQ(list("1"), 1u);
    // Any other value, including "TRUE" in capitals, an empty value or none at all, lists only the
    // two live events.
    for (auto other : {std::optional<std::string>("false"), std::optional<std::string>("TRUE"),
                       std::optional<std::string>(""), std::optional<std::string>()})
        EXPECT_EQ(list(other), 2u);
    // Start bounds compare instants: +08:00 10:00 is 02:00Z, before a 09:00Z bound of the same date.
    EXPECT_EQ(list(std::nullopt, "2999-01-02T09:00:00Z"), 0u);
    // A 01:00Z bound keeps the +08:00 event, whose start is 02:00Z, and drops the UTC event
    // starting the day before.
    EXPECT_EQ(list(std::nullopt, "2999-01-02T01:00:00Z"), 1u);

    // With no limit both future events come back, earliest first; a limit of 0 returns none.
    auto up = business::event::get_upcoming(conn(), "local-default", std::nullopt);
    ASSERT_EQ(up->size(), 2u);
    EXPECT_EQ((*up)[0].id, future.id);
    EXPECT_EQ(business::event::get_upcoming(conn(), "local-default", 0)->size(), 0u);
}

// A contact's and a project's history: the events the contact takes part
// in (main contact or participant), the archived ones too, newest first and
// paged; the project's total counts its archived events.
TEST_F(EventTest, AContactsAndAProjectsHistoryIncludesArchivedAndParticipatedEvents) {
    // The first contact is the main contact of two events and a participant in a third; the fourth
    // event belongs only to the other contact.
    auto lin = make_contact("Lin");
    auto other = make_contact("Other");
    auto main_old = make_event("2026-01-05T10:00:00Z", std::nullopt, lin.id);
    auto joined = make_event("2026-03-05T10:00:00Z", std::nullopt, other.id);
    // replace_all sets the event's participants to both contacts, making the first contact a
    // participant in an event whose main contact is the other one.
    ASSERT_TRUE(business::event_participant::replace_all(conn(), joined.id, "local-default", {other.id, lin.id}).ok());
    auto coming = make_event("2999-01-01T10:00:00Z", std::nullopt, lin.id);
    make_event("2026-02-01T10:00:00Z", std::nullopt, other.id);  // not Lin's
    // Every event gets project 'p1', so the project counts below cover all four.
    exec("UPDATE Event SET project_id = 'p1'");
    // A text comparison against '2027' archives the three events starting in 2026 and leaves the
    // far-future one live.
    exec("UPDATE Event SET archived_at = '2026-04-01T00:00:00.000Z' WHERE start_at < '2027'");

    auto ids = [&](business::event::ListFilter f) {
        std::vector<std::string> out;
        auto listed = business::event::list(conn(), "local-default", f);
        EXPECT_TRUE(listed.ok());
        if (listed)
            for (const auto& e : *listed) out.push_back(e.id);
        return out;
    };
    business::event::ListFilter f;
    f.contact_id = lin.id;
    f.archived = "all";
    f.order = "newest";
    // Newest first by start: the far-future event, then the March and January ones; the other
    // contact's event is left out.
    EXPECT_EQ(ids(f), (std::vector<std::string>{coming.id, joined.id, main_old.id}));
    f.limit = 2;
    // A limit of 2 keeps the first two of that order.
    EXPECT_EQ(ids(f), (std::vector<std::string>{coming.id, joined.id}));
    // Left as it was: only live ones, earliest first.
    business::event::ListFilter live;
    live.contact_id = lin.id;
    // With no archived or order setting only the live event is listed.
    EXPECT_EQ(ids(live), (std::vector<std::string>{coming.id}));

    auto counts = business::project::linked_counts(conn(), "local-default", "p1", "2026-06-01T00:00:00Z");
    ASSERT_TRUE(counts.ok()) << counts.error().to_text();
    // The total counts archived events too (4), while coming counts the single event starting
    // after the given time.
    EXPECT_EQ(counts->events, 4);
    EXPECT_EQ(counts->coming, 1);
}

// ends_after and start_before together keep events overlapping the January range. An end equal to
// the lower bound still counts, and an event with no end counts only if it starts inside the
// range.
TEST_F(EventTest, EndBoundKeepsEventsOverlappingARange) {
    // January's range; each event's name says how it lies against it.
    struct Case {
        const char* name;
        const char* start;
        std::optional<std::string> end;
        bool in_range;
    };
    const Case cases[] = {
        {"before, no end", "2026-12-31T10:00:00.000Z", std::nullopt, false},
        {"ends before", "2026-12-30T10:00:00.000Z", "2026-12-31T23:00:00.000Z", false},
        {"runs into", "2026-12-31T20:00:00.000Z", "2027-01-01T02:00:00.000Z", true},
        {"ends at the bound", "2026-12-31T20:00:00.000Z", "2027-01-01T00:00:00.000Z", true},
        {"spans the month", "2026-12-20T00:00:00.000Z", "2027-02-10T00:00:00.000Z", true},
        {"inside, no end", "2027-01-15T10:00:00.000Z", std::nullopt, true},
        {"end before its start", "2027-01-15T10:00:00.000Z", "2027-01-14T10:00:00.000Z", true},
        {"starts after", "2027-02-01T00:00:00.000Z", "2027-02-02T00:00:00.000Z", false},
    };
    std::map<std::string, std::string> name_of;
    // Maps each created event id to its case name so listed events can be checked by name.
    for (const auto& c : cases) name_of[make_event(c.start, std::nullopt, std::nullopt, c.end).id] = c.name;

    business::event::ListFilter f;
    f.ends_after = "2027-01-01T00:00:00.000Z";
    f.start_before = "2027-01-31T23:59:59.999Z";
    auto names = [&] {
        auto listed = business::event::list(conn(), "local-default", f);
        EXPECT_TRUE(listed.ok());
        std::set<std::string> out;
        if (listed)
            for (const auto& e : *listed) out.insert(name_of.at(e.id));
        return out;
    };
    std::set<std::string> got = names();
    // Each case must be listed exactly when in_range is true.
    for (const auto& c : cases) EXPECT_EQ(got.count(c.name), c.in_range ? 1u : 0u) << c.name;

    // Without the end bound the range is by start alone.
    f.ends_after.reset();
    f.start_after = "2027-01-01T00:00:00.000Z";
    // With only start bounds, the two events starting inside January remain; "runs into" and
    // "spans the month" start in December and drop out.
    EXPECT_EQ(names(), (std::set<std::string>{"inside, no end", "end before its start"}));
}

// Times stored with an offset (from an import, a sync or another caller)
// are compared as instants: a meeting that ended an hour ago is neither
// upcoming nor still running, although its "+08:00" text sorts after now.
TEST_F(EventTest, OffsetTimesCompareAsInstants) {
    // One fixed now for every case, so "an hour ago" and "in an hour" do not drift while the
    // events are created.
    const auto now = timeutil::now();
    // Builds the +08:00 text for an instant: it formats the instant shifted by 8 hours as UTC,
    // drops the trailing Z and appends "+08:00". For example, an instant of 02:00Z gives
    // "10:00+08:00".
    auto east = [&](std::chrono::minutes from_now) {
        std::string utc = timeutil::format_utc(now + from_now + std::chrono::hours(8));
        return utc.substr(0, utc.size() - 1) + "+08:00";
    };
    struct Case {
        const char* name;
        std::string start;
        std::optional<std::string> end;
        bool upcoming, running;
    };
    const Case cases[] = {
        {"ended an hour ago", east(std::chrono::minutes(-120)), east(std::chrono::minutes(-60)), false, false},
        {"running now", east(std::chrono::minutes(-30)), east(std::chrono::minutes(30)), false, true},
        {"in an hour", east(std::chrono::minutes(60)), std::nullopt, true, true},
        {"in an hour, UTC", timeutil::format_utc(now + std::chrono::minutes(60)), std::nullopt, true, true},
        {"an hour ago, UTC", timeutil::format_utc(now - std::chrono::minutes(60)), std::nullopt, false, false},
    };
    std::map<std::string, std::string> name_of;
    for (const auto& c : cases) name_of[make_event(c.start, std::nullopt, std::nullopt, c.end).id] = c.name;

    std::set<std::string> upcoming, running;
    auto up = business::event::get_upcoming(conn(), "local-default", 10);
    ASSERT_TRUE(up.ok()) << up.error().to_text();
    for (const auto& e : *up) upcoming.insert(name_of.at(e.id));
    business::event::ListFilter f;
    // An ends_after of now selects events still running or yet to start; an event with no end is
    // expected to count only if its start is after now.
    f.ends_after = timeutil::format_utc(now);
    auto listed = business::event::list(conn(), "local-default", f);
    ASSERT_TRUE(listed.ok()) << listed.error().to_text();
    for (const auto& e : *listed) running.insert(name_of.at(e.id));
    for (const auto& c : cases) {
        EXPECT_EQ(upcoming.count(c.name), c.upcoming ? 1u : 0u) << c.name;
        EXPECT_EQ(running.count(c.name), c.running ? 1u : 0u) << c.name;
    }
}

// Deleting an event soft-deletes both its derived reminder and its 'cadence' reminder with the
// event's own deleted_at time.
TEST_F(EventTest, DeleteSoftDeletesItsReminders) {
    auto e = make_event("2030-03-01T10:00:00Z", 15);
    exec(
        "INSERT INTO Reminder (id, user_id, event_id, trigger_at, kind, created_at) VALUES ('c1', "
        "'local-default', '" +
        e.id + "', '2030-02-28T09:00:00Z', 'cadence', 'x')");
    ASSERT_TRUE(business::event::remove(conn(), e.id).ok());
    std::string first = text_of("SELECT deleted_at FROM Event");
    // Both reminder rows must carry exactly the event's deletion time.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE deleted_at = '" + first + "'"), 2);
    ASSERT_TRUE(business::event::remove(conn(), e.id).ok());
    // A second remove must succeed and leave the first deletion time unchanged.
    EXPECT_EQ(text_of("SELECT deleted_at FROM Event"), first);
    // A soft-deleted event can no longer be fetched; get fails with the query's no-rows message.
    EXPECT_EQ(business::event::get(conn(), e.id).error().to_text(), "Query returned no rows");
}

}  // namespace
