// The people-side commands through the real dispatcher: argument keys,
// result shapes and failure texts.
#include <gtest/gtest.h>

#include "people_app.hpp"

namespace {

using peopletest::PeopleApp;

// Uses PeopleApp's fresh database, recording notifier and event sink unchanged.
class PeopleCommands : public PeopleApp {};

TEST_F(PeopleCommands, ContactRoundTrip) {
    // list_contacts takes its fields nested under a "p" key.
    EXPECT_EQ(err("list_contacts", "{}"),
              "invalid args `p` for command `list_contacts`: command list_contacts missing required key p");
    // The answer is a two-element array: the page of contacts, then a flag that is false in both
    // cases shown.
    EXPECT_EQ(jsonutil::dump(ok("list_contacts", R"({"p":{"user_id":"local-default"}})")), "[[],false]");
    // nickname is required when a contact is created.
    EXPECT_EQ(err("create_contact", R"({"input":{"user_id":"local-default"}})"),
              "invalid args `input` for command `create_contact`: missing field `nickname`");

    auto c = ok("create_contact",
                R"({"input":{"user_id":"local-default","nickname":"Lin","name":"Lin Wei","importance":"high"}})");
    ASSERT_TRUE(c.is_object());
    // id is the first key, and tags defaults to an empty array.
    EXPECT_EQ(c.begin().key(), "id");
    EXPECT_EQ(c["tags"], jsonutil::OJson::array());
    std::string id = c["id"];

    // null clears an optional field; a required one given null keeps its value.
    auto u = ok("update_contact", R"({"input":{"id":")" + id + R"(","name":null,"nickname":null}})");
    EXPECT_TRUE(u["name"].is_null());
    EXPECT_EQ(u["nickname"], "Lin");

    // With limit 1 and one contact, the page holds 1 entry and the flag is still false.
    auto page = ok("list_contacts", R"({"p":{"user_id":"local-default","limit":1}})");
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].size(), 1u);
    EXPECT_EQ(page[1], false);
    // A missing id surfaces the database's raw no-rows text.
    EXPECT_EQ(err("get_contact", R"({"id":"nope"})"), "Query returned no rows");
    EXPECT_TRUE(ok("delete_contact", R"({"id":")" + id + R"("})").is_null());
    // An update with no id matches no row and fails the same way.
    EXPECT_EQ(err("update_contact", R"({"input":{}})"), "Query returned no rows");
}

TEST_F(PeopleCommands, EventsParticipantsAndInteractions) {
    std::string contact = ok("create_contact", R"({"input":{"user_id":"local-default","nickname":"Lin"}})")["id"];
    // A 30-minute lead on a 10:00 start gives an automatic reminder at 09:30. The +08:00 offset is
    // kept and milliseconds are added.
    auto e = ok("create_event", R"({"input":{"user_id":"local-default","title":"Dinner","type":"meal",)"
                                R"("start_at":"2030-03-01T10:00:00+08:00","reminder_lead_minutes":30}})");
    std::string event = e["id"];
    EXPECT_EQ(e["type"], "meal");
    // With no contact, the event carries no contact_nickname key.
    EXPECT_FALSE(e.contains("contact_nickname"));
    auto reminders = ok("list_reminders", R"({"user_id":"local-default","event_id":")" + event + R"("})");
    ASSERT_EQ(reminders.size(), 1u);
    // The automatic reminder's id is derived from the event id.
    EXPECT_EQ(reminders[0]["id"], "auto-rem-" + event);
    EXPECT_EQ(reminders[0]["trigger_at"], "2030-03-01T09:30:00.000+08:00");

    // add_event_participant alone takes camelCase keys; a snake_case event_id is refused, naming
    // eventId.
    EXPECT_EQ(err("add_event_participant", R"({"event_id":")" + event + R"(","contactId":"x","role":"r"})"),
              "invalid args `eventId` for command `add_event_participant`: command add_event_participant missing "
              "required key eventId");
    auto link = ok("add_event_participant",
                   R"({"eventId":")" + event + R"(","contactId":")" + contact + R"(","role":"organizer"})");
    // The link's relation_type is "participated" whatever role is given.
    EXPECT_EQ(link["relation_type"], "participated");
    // After the link, the event shows the participant's nickname as its contact.
    EXPECT_EQ(ok("get_event", R"({"id":")" + event + R"("})")["contact_nickname"], "Lin");
    EXPECT_EQ(ok("list_event_participants", R"({"event_id":")" + event + R"(","user_id":"local-default"})").size(), 1u);
    // "organizer" is accepted, and an unknown role such as "boss" is refused.
    EXPECT_EQ(err("set_event_participant_role", R"({"event_id":")" + event + R"(","contact_id":")" + contact +
                                                    R"(","role":"boss","user_id":"local-default"})"),
              "Invalid parameter name: invalid role boss");

    auto i = ok("create_interaction", R"({"input":{"user_id":"local-default","contact_id":")" + contact +
                                          R"(","occurred_at":"2024-05-01T08:00:00Z","summary":"call"}})");
    // source defaults to "manual", and source_ref is left out when not given.
    EXPECT_EQ(i["source"], "manual");
    EXPECT_FALSE(i.contains("source_ref"));
    // A null limit lists without a limit.
    EXPECT_EQ(ok("list_interactions", R"({"user_id":"local-default","limit":null})").size(), 1u);
    EXPECT_TRUE(ok("remove_event_participant",
                   R"({"event_id":")" + event + R"(","contact_id":")" + contact + R"(","user_id":"local-default"})")
                    .is_null());
    EXPECT_TRUE(ok("delete_event", R"({"id":")" + event + R"("})").is_null());
}

// archive_sweep answers an integer count, 0 for a user with nothing.
TEST_F(PeopleCommands, ArchiveAndNotificationCommands) {
    auto n = ok("archive_sweep", R"({"user_id":"anyone"})");
    EXPECT_TRUE(n.is_number_integer());
    EXPECT_EQ(n, 0);
    EXPECT_EQ(err("archive_sweep", "{}"),
              "invalid args `user_id` for command `archive_sweep`: command archive_sweep missing required key user_id");
    // In the object form the zoneless time fails as a premature end; in the array form the first
    // element is the time, and "soon" has invalid characters.
    EXPECT_EQ(err("schedule_notification",
                  R"({"args":{"trigger_at":"2025-03-01T09:30:00","title":"t","body":"b","tag":"x"}})"),
              "trigger_at parse: premature end of input");
    EXPECT_EQ(err("schedule_notification", R"({"args":["soon","t","b","x"]})"),
              "trigger_at parse: input contains invalid characters");
    // A far-future schedule answers null and shows nothing now; the count below is only 1.
    EXPECT_TRUE(ok("schedule_notification", R"({"args":["2999-03-01T09:30:00Z","t","b","x"]})").is_null());
    // fire_notification shows at once through the notifier.
    EXPECT_TRUE(ok("fire_notification", R"({"title":"Hi","body":"there","tag":"x"})").is_null());
    ASSERT_EQ(notifier_->count(), 1u);
    EXPECT_EQ(notifier_->shown[0], (std::pair<std::string, std::string>{"Hi", "there"}));
}

// A lead-time reminder that cannot be derived refuses the whole command:
// a retried create adds nothing, an update keeps the event and its reminder.
TEST_F(PeopleCommands, EventCommandsThatCannotDeriveTheReminderLeaveNothingBehind) {
    // Each query takes the database lock only for itself.
    auto count = [&](const std::string& sql) {
        auto locked = app_->db().lock();
        return *locked.conn().query_int(sql);
    };
    struct Case {
        const char* name;
        std::string fields;
    };
    // Three starts: one without a zone, a lead so large the reminder time cannot be computed, and
    // a start that is not a time.
    const Case cases[] = {
        {"start without a zone", R"("start_at":"2030-03-01T10:00","reminder_lead_minutes":30)"},
        {"huge lead", R"("start_at":"2030-03-01T10:00:00Z","reminder_lead_minutes":9223372036854775807)"},
        {"start not a time", R"("start_at":"next tuesday","reminder_lead_minutes":5)"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each create is tried twice, to show that a failed attempt leaves no row for a retry to
        // trip over.
        for (int attempt = 0; attempt < 2; ++attempt)
            (void)err("create_event",
                      R"({"input":{"user_id":"local-default","title":"Bad","type":"meal",)" + tc.fields + "}}");
        // Neither an event nor a reminder was written.
        EXPECT_EQ(count("SELECT COUNT(*) FROM Event"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder"), 0);
    }

    // A valid event to run the same bad fields against as updates.
    auto e = ok("create_event", R"({"input":{"user_id":"local-default","title":"Dinner","type":"meal",)"
                                R"("start_at":"2030-03-01T10:00:00Z","reminder_lead_minutes":30}})");
    std::string id = e["id"];
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        (void)err("update_event", R"({"input":{"id":")" + id + R"(","title":"Changed",)" + tc.fields + "}}");
        auto now = ok("get_event", R"({"id":")" + id + R"("})");
        EXPECT_EQ(now["title"], "Dinner");
        EXPECT_EQ(now["start_at"], "2030-03-01T10:00:00Z");
        EXPECT_EQ(now["reminder_lead_minutes"], 30);
        auto reminders = ok("list_reminders", R"({"user_id":"local-default","event_id":")" + id + R"("})");
        ASSERT_EQ(reminders.size(), 1u);
        // The reminder still sits 30 minutes before the stored start.
        EXPECT_EQ(reminders[0]["trigger_at"], "2030-03-01T09:30:00.000Z");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Event"), 1);
}

// An event and its participants are saved in one command and one
// transaction: a contact that cannot be linked leaves no event (create) and
// the stored event unchanged (update); the event comes back with its
// participants named, in the order chosen.
TEST_F(PeopleCommands, EventSavesWithItsParticipantsInOneTransaction) {
    // A fresh lock per count query.
    auto count = [&](const std::string& sql) {
        auto locked = app_->db().lock();
        return *locked.conn().query_int(sql);
    };
    auto contact = [&](const std::string& nick) -> std::string {
        return ok("create_contact", R"({"input":{"user_id":"local-default","nickname":")" + nick + R"("}})")["id"];
    };
    std::string a = contact("甲"), b = contact("乙"), c = contact("丙"), gone = contact("走了");
    // Lists participant nicknames in order, with "?" for no nickname and † for a deleted contact.
    auto names = [](const jsonutil::OJson& e) {
        std::vector<std::string> out;
        for (const auto& p : e["participants"])
            out.push_back(p["nickname"].is_null() ? "?" : std::string(p["nickname"]) + (p["deleted"] ? "†" : ""));
        return out;
    };
    const std::string fields = R"("title":"会","type":"会议","start_at":"2030-03-01T10:00:00Z")";

    // A contact of nobody refuses the create: no event, no link.
    EXPECT_EQ(err("create_event", R"({"input":{"user_id":"local-default",)" + fields +
                                      R"(,"participant_contact_ids":[")" + a + R"(","nobody"]}})"),
              "Invalid parameter name: contact nobody not found or owner mismatch");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Event"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM EntityLink"), 0);

    auto e =
        ok("create_event", R"({"input":{"user_id":"local-default",)" + fields + R"(,"participant_contact_ids":[")" + b +
                               R"(",")" + a + R"(",")" + gone + R"("]}})");
    std::string id = e["id"];
    // contact_id takes the first participant in the list.
    EXPECT_EQ(e["contact_id"], b);
    EXPECT_EQ(names(e), (std::vector<std::string>{"乙", "甲", "走了"}));
    // Deleting a contact keeps its link, now marked deleted.
    EXPECT_TRUE(ok("delete_contact", R"({"id":")" + gone + R"("})").is_null());
    EXPECT_EQ(names(ok("get_event", R"({"id":")" + id + R"("})")), (std::vector<std::string>{"乙", "甲", "走了†"}));

    // A failing update leaves title and links as they were.
    EXPECT_EQ(err("update_event", R"({"input":{"id":")" + id + R"(","title":"改",)" +
                                      R"("participant_contact_ids":[")" + c + R"(","nobody"]}})"),
              "Invalid parameter name: contact nobody not found or owner mismatch");
    auto kept = ok("get_event", R"({"id":")" + id + R"("})");
    EXPECT_EQ(kept["title"], "会");
    EXPECT_EQ(names(kept), (std::vector<std::string>{"乙", "甲", "走了†"}));

    // Reordered with one more: 甲 stays first, 乙 goes, 丙 follows; the deleted
    // contact's link stays where it was, never made again.
    auto u = ok("update_event", R"({"input":{"id":")" + id + R"(","participant_contact_ids":[")" + a + R"(",")" + c +
                                    R"(",")" + gone + R"("]}})");
    EXPECT_EQ(names(u), (std::vector<std::string>{"甲", "走了†", "丙"}));
    // contact_id follows the new first participant.
    EXPECT_EQ(u["contact_id"], a);
    // [] removes every live participant; a list left out keeps them.
    EXPECT_EQ(names(ok("update_event", R"({"input":{"id":")" + id + R"(","title":"改"}})")),
              (std::vector<std::string>{"甲", "走了†", "丙"}));
    auto none = ok("update_event", R"({"input":{"id":")" + id + R"(","participant_contact_ids":[]}})");
    EXPECT_EQ(names(none), (std::vector<std::string>{"走了†"}));
    // With no live participant, contact_id becomes null.
    EXPECT_TRUE(none["contact_id"].is_null());

    // An event without links shows its main contact.
    auto old =
        ok("create_event", R"({"input":{"user_id":"local-default",)" + fields + R"(,"contact_id":")" + c + R"("}})");
    // An event made with only contact_id lists that contact as its one participant.
    EXPECT_EQ(names(old), (std::vector<std::string>{"丙"}));
    // The event list leaves participants out.
    EXPECT_FALSE(ok("list_events", R"({"user_id":"local-default"})")[0].contains("participants"));
}

// An end before the start is refused as the form refuses it; a stored row
// with one (old data, an import) still takes changes that leave its times.
TEST_F(PeopleCommands, EventEndBeforeItsStartIsRefused) {
    const char* refused = "结束时间需晚于开始时间";
    // 17:00+08:00 is 09:00Z, an hour before the 10:00Z start, so it is refused; 19:00+08:00 is
    // 11:00Z and passes below.
    EXPECT_EQ(err("create_event", R"({"input":{"user_id":"local-default","title":"t","type":"会议",)"
                                  R"("start_at":"2030-03-01T10:00:00Z","end_at":"2030-03-01T17:00:00+08:00"}})"),
              refused);
    auto e = ok("create_event", R"({"input":{"user_id":"local-default","title":"t","type":"会议",)"
                                R"("start_at":"2030-03-01T10:00:00Z","end_at":"2030-03-01T19:00:00+08:00"}})");
    std::string id = e["id"];
    // An end at 09:00Z falls before the start, and a start moved to the next day falls after the
    // 11:00Z end; both are refused, and the start stays.
    EXPECT_EQ(err("update_event", R"({"input":{"id":")" + id + R"(","end_at":"2030-03-01T09:00:00Z"}})"), refused);
    EXPECT_EQ(err("update_event", R"({"input":{"id":")" + id + R"(","start_at":"2030-03-02T10:00:00Z"}})"), refused);
    EXPECT_EQ(ok("get_event", R"({"id":")" + id + R"("})")["start_at"], "2030-03-01T10:00:00Z");
    {
        auto locked = app_->db().lock();
        // Writes an end before the start directly, as old data might hold.
        ASSERT_TRUE(locked.conn().execute("UPDATE Event SET end_at = '2030-02-01T00:00:00Z'").ok());
    }
    // A change that leaves the times alone is accepted despite the stored bad pair, and clearing
    // the end is accepted too.
    EXPECT_EQ(ok("update_event", R"({"input":{"id":")" + id + R"(","title":"新"}})")["title"], "新");
    EXPECT_TRUE(ok("update_event", R"({"input":{"id":")" + id + R"(","end_at":null}})")["end_at"].is_null());
}

// A new contact with a cadence or high importance is kept in touch from the
// moment it is made: its reminder is there before any restart.
TEST_F(PeopleCommands, ANewContactIsKeptInTouchAtOnce) {
    // Creates a contact for the local user and returns its id.
    auto make = [&](const std::string& fields) -> std::string {
        return ok("create_contact", R"({"input":{"user_id":"local-default",)" + fields + "}}")["id"];
    };
    std::string cadence = make(R"("nickname":"每两周","keep_in_touch_cadence_days":14)");
    std::string high = make(R"("nickname":"重要","importance":"high")");
    make(R"("nickname":"普通","importance":"low")");
    // Only the contacts with a cadence or high importance are due, here in creation order; the
    // low-importance one is not.
    auto due = ok("keep_in_touch_due", R"({"user_id":"local-default","before":"2999-01-01T00:00:00Z","limit":10})");
    EXPECT_EQ(due["total"], 2);
    ASSERT_EQ(due["items"].size(), 2u);
    EXPECT_EQ(due["items"][0]["id"], cadence);
    EXPECT_EQ(due["items"][1]["id"], high);
}

}  // namespace
