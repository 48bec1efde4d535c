/*
 * Tests adding, listing, removing and re-roling an event's participant links, each test starting
 * from one raw event e1. The event's contact_id, its main contact, is checked to track the oldest
 * live participant link, moving on when that link is removed and becoming NULL when none is left.
 * A removed participant stays as a link marked deleted, and adding the contact again revives the
 * same link with a newer place in the order. The last test covers refusals: contacts that are
 * unknown, owned by another user or deleted, events that are missing, archived or deleted, and bad
 * role text.
 */
#include "business/event_participant.hpp"

#include <gtest/gtest.h>

#include "people_fixture.hpp"

namespace {

using peopletest::PeopleDb;
namespace ep = business::event_participant;

class ParticipantTest : public PeopleDb {
protected:
    // e1 is inserted with plain SQL and no contact_id, so main_contact reads NULL until a
    // participant is added.
    void SetUp() override {
        PeopleDb::SetUp();
        exec(
            "INSERT INTO Event (id, user_id, title, event_type, start_at, created_at, updated_at) VALUES "
            "('e1', 'local-default', 'T', 'meeting', '2030-01-01T00:00:00Z', 'x', 'x')");
    }
    // A NULL contact_id comes back from text_of as "<null>", which is what the first test expects
    // once every participant is gone.
    std::string main_contact() { return text_of("SELECT contact_id FROM Event WHERE id = 'e1'"); }
};

TEST_F(ParticipantTest, MainContactFollowsTheOldestParticipant) {
    auto a = make_contact("A");
    auto b = make_contact("B");
    auto la = ep::add(conn(), "e1", a.id, "organizer");
    ASSERT_TRUE(la.ok()) << la.error().to_text();
    EXPECT_EQ(la->role, "organizer");
    EXPECT_EQ(la->user_id, "local-default");
    EXPECT_EQ(main_contact(), a.id);
    // Stamped with the backend's own time text.
    std::string stamp = text_of("SELECT updated_at FROM Event WHERE id = 'e1'");
    // 24 characters with a T at index 10 matches text such as 2030-01-01T00:00:00.000Z, not
    // SQLite's space-separated datetime form.
    EXPECT_EQ(stamp.size(), 24u);
    EXPECT_EQ(stamp[10], 'T');

    // The first link is backdated so it is strictly older than the next one, whatever the clock
    // reads within the same second.
    exec("UPDATE EntityLink SET created_at = '2000-01-01 00:00:00' WHERE to_id = '" + a.id + "'");
    ASSERT_TRUE(ep::add(conn(), "e1", b.id, "Participant").ok());
    auto links = ep::list(conn(), "e1", "local-default");
    ASSERT_EQ(links->size(), 2u);
    // List order puts the backdated link first. The second link, added as "Participant", is stored
    // with the default role, so add does not match role text case-insensitively.
    EXPECT_EQ((*links)[1].role, "participant");  // wrong case: stored as the default role

    // Adding again changes the role of the same link only.
    auto again = ep::add(conn(), "e1", a.id, "mentioned");
    ASSERT_TRUE(again.ok());
    // Adding a contact already linked reuses the link: same id, new role, and the main contact
    // stays the same.
    EXPECT_EQ(again->id, la->id);
    EXPECT_EQ(again->role, "mentioned");
    EXPECT_EQ(main_contact(), a.id);

    ASSERT_TRUE(ep::remove(conn(), "e1", a.id, "local-default").ok());
    EXPECT_EQ(main_contact(), b.id);
    ASSERT_TRUE(ep::remove(conn(), "e1", b.id, "local-default").ok());
    EXPECT_EQ(main_contact(), "<null>");
    // A second remove of the same contact finds no live link and fails with the generic not-found
    // text.
    EXPECT_EQ(ep::remove(conn(), "e1", b.id, "local-default").error().to_text(), "Query returned no rows");
}

// A removed participant stays as a link marked deleted, so the removal
// travels with the sync; every read leaves it out, and adding the contact
// again brings the same link back as the newest.
TEST_F(ParticipantTest, RemovedParticipantsStayMarkedDeletedAndComeBackAsNewest) {
    auto a = make_contact("A");
    auto b = make_contact("B");
    auto la = ep::add(conn(), "e1", a.id, "organizer");
    ASSERT_TRUE(la.ok());
    ASSERT_TRUE(ep::add(conn(), "e1", b.id, "participant").ok());
    // Both links now share one old timestamp, so any later ordering depends on what the re-add
    // writes.
    exec("UPDATE EntityLink SET created_at = '2000-01-01 00:00:00'");
    ASSERT_TRUE(ep::remove(conn(), "e1", a.id, "local-default").ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM EntityLink WHERE to_id = '" + a.id + "' AND deleted_at IS NOT NULL"), 1);
    EXPECT_EQ(main_contact(), b.id);
    EXPECT_EQ(ep::list(conn(), "e1", "local-default")->size(), 1u);
    // The link marked deleted is invisible to set_role and remove, just as it is to list.
    EXPECT_EQ(ep::set_role(conn(), "e1", a.id, "mentioned", "local-default").error().to_text(),
              "Query returned no rows");
    EXPECT_EQ(ep::remove(conn(), "e1", a.id, "local-default").error().to_text(), "Query returned no rows");

    auto back = ep::add(conn(), "e1", a.id, "mentioned");
    ASSERT_TRUE(back.ok()) << back.error().to_text();
    // The re-add revives the old row (same id, two rows in total) but places it after b in the
    // list, while b stays the main contact.
    EXPECT_EQ(back->id, la->id);
    EXPECT_EQ(back->role, "mentioned");
    auto links = ep::list(conn(), "e1", "local-default");
    ASSERT_EQ(links->size(), 2u);
    EXPECT_EQ((*links)[0].to_id, b.id);
    EXPECT_EQ((*links)[1].to_id, a.id);
    EXPECT_EQ(main_contact(), b.id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM EntityLink"), 2);
}

// A temporary trigger forces every new link to the same second. The ids c3, c1, c2 sort against
// the order they are added in, so an id-based tiebreak would put c1 first and fail the test.
TEST_F(ParticipantTest, SameSecondLinksKeepTheirInsertionOrder) {
    // Every link lands in the same second, and the contact ids sort against
    // the order they are added in.
    exec(
        "CREATE TEMP TRIGGER same_second AFTER INSERT ON EntityLink BEGIN UPDATE EntityLink SET created_at = "
        "'2030-01-01 00:00:00' WHERE rowid = NEW.rowid; END");
    const char* ids[] = {"c3", "c1", "c2"};
    for (const char* id : ids)
        exec(std::string("INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, created_at, "
                         "updated_at) VALUES ('") +
             id + "', 'local-default', 'N', 'low', 'x', 'x', 'x')");
    for (const char* id : ids) {
        ASSERT_TRUE(ep::add(conn(), "e1", id, "participant").ok()) << id;
        // The first contact added remains the main contact after every later add within the same
        // second.
        EXPECT_EQ(main_contact(), "c3") << "after " << id;
    }
    auto links = ep::list(conn(), "e1", "local-default");
    ASSERT_TRUE(links.ok());
    std::vector<std::string> order;
    for (const auto& l : *links) order.push_back(l.to_id);
    EXPECT_EQ(order, (std::vector<std::string>{"c3", "c1", "c2"}));
    // Dropping the first hands the main contact to the next one added.
    ASSERT_TRUE(ep::remove(conn(), "e1", "c3", "local-default").ok());
    EXPECT_EQ(main_contact(), "c1");
}

TEST_F(ParticipantTest, Refusals) {
    auto a = make_contact("A");
    exec(
        "INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, created_at, updated_at) "
        "VALUES ('other', 'someone-else', 'O', 'low', 'x', 'x', 'x')");
    // A contact owned by another user and one that does not exist get the same message, so the
    // refusal does not reveal which case applied.
    EXPECT_EQ(ep::add(conn(), "e1", "other", "participant").error().to_text(),
              "Invalid parameter name: contact other not found or owner mismatch");
    EXPECT_EQ(ep::add(conn(), "e1", "nobody", "participant").error().to_text(),
              "Invalid parameter name: contact nobody not found or owner mismatch");
    EXPECT_EQ(ep::add(conn(), "missing", a.id, "participant").error().to_text(), "Query returned no rows");
    // A deleted contact is refused, also when it is linked already.
    auto gone = make_contact("Gone");
    ASSERT_TRUE(ep::add(conn(), "e1", gone.id, "participant").ok());
    // The contact is deleted after it was already linked, to show that even an existing link
    // cannot be re-added or have its role changed through add.
    ASSERT_TRUE(business::contact::remove(conn(), gone.id).ok());
    for (const char* role : {"participant", "organizer"})
        EXPECT_EQ(ep::add(conn(), "e1", gone.id, role).error().to_text(), "该联系人已被删除，无法再添加内容");
    // The refused re-adds left the existing link and its participant role untouched.
    EXPECT_EQ(count("SELECT COUNT(*) FROM EntityLink WHERE to_id = '" + gone.id + "' AND role = 'participant'"), 1);
    // remove still clears a link to a deleted contact.
    ASSERT_TRUE(ep::remove(conn(), "e1", gone.id, "local-default").ok());
    exec("UPDATE Event SET archived_at = 'x' WHERE id = 'e1'");
    // An archived event is treated as not found, unlike a deleted event, which gets its own
    // wording below.
    EXPECT_EQ(ep::add(conn(), "e1", a.id, "participant").error().to_text(), "Query returned no rows");
    // Nobody joins a deleted event (its page may still be open).
    exec("UPDATE Event SET archived_at = NULL, deleted_at = 'x' WHERE id = 'e1'");
    EXPECT_EQ(ep::add(conn(), "e1", a.id, "participant").error().to_text(), "该日程已被删除，无法再添加内容");
    exec("UPDATE Event SET deleted_at = NULL WHERE id = 'e1'");
    ASSERT_TRUE(ep::add(conn(), "e1", a.id, "participant").ok());

    std::string before = text_of("SELECT updated_at FROM Event WHERE id = 'e1'");
    // set_role matches role text exactly and refuses empty or differently cased text, whereas add
    // falls back to the default role.
    EXPECT_EQ(ep::set_role(conn(), "e1", a.id, "", "local-default").error().to_text(),
              "Invalid parameter name: invalid role ");
    EXPECT_EQ(ep::set_role(conn(), "e1", a.id, "Organizer", "local-default").error().to_text(),
              "Invalid parameter name: invalid role Organizer");
    EXPECT_EQ(ep::set_role(conn(), "e1", "nobody", "organizer", "local-default").error().to_text(),
              "Query returned no rows");
    ASSERT_TRUE(ep::set_role(conn(), "e1", a.id, "referred", "local-default").ok());
    // A successful role change leaves the event's updated_at as it was.
    EXPECT_EQ(text_of("SELECT updated_at FROM Event WHERE id = 'e1'"), before);
    // Listing with another user's id finds none of e1's links.
    EXPECT_TRUE(ep::list(conn(), "e1", "someone-else")->empty());
}

}  // namespace
