/*
 * Tests business::interaction create, list, update, remove and get against the PeopleDb database,
 * checking both the returned rows and the Contact and Reminder rows that these writes touch. The
 * input helper builds a create request for the default user with a fixed summary. A write is
 * expected to keep the contact's last_interaction_at and its kit- reminder in step with the
 * interactions. A failed write must leave no partial rows behind and no transaction open.
 */
#include "business/interaction.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "people_fixture.hpp"

namespace {

using peopletest::PeopleDb;

class InteractionTest : public PeopleDb {
protected:
    // contact may be nullopt for an interaction tied to nobody. occurred_at is stored as given,
    // whatever its format.
    models::CreateInteractionInput input(const std::optional<std::string>& contact, const std::string& occurred) {
        models::CreateInteractionInput in;
        in.user_id = "local-default";
        in.contact_id = contact;
        in.occurred_at = occurred;
        in.summary = "coffee";
        return in;
    }
};

TEST_F(InteractionTest, CreateMovesContactTimeAndPlansKeepInTouch) {
    auto c = make_contact("Lin", "high");
    auto in = input(c.id, "2024-05-01T08:00:00.000Z");
    // The caller's source and source_ref are not kept: create stores source manual and no
    // source_ref.
    in.source = "event";
    in.source_ref = "somewhere";
    in.channel = "call";
    auto r = business::interaction::create(conn(), in);
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    EXPECT_EQ(r->source, "manual");
    EXPECT_FALSE(r->source_ref.has_value());
    EXPECT_EQ(r->contact_nickname, "Lin");
    EXPECT_EQ(r->channel, "call");
    // The time moves even backwards; updated_at stays.
    EXPECT_EQ(text_of("SELECT last_interaction_at FROM Contact WHERE id = '" + c.id + "'"), "2024-05-01T08:00:00.000Z");
    EXPECT_EQ(text_of("SELECT updated_at FROM Contact WHERE id = '" + c.id + "'"), c.updated_at);
    // The keep-in-touch reminder id is kit- plus the contact id. For this contact it triggers 30
    // days after the interaction: 2024-05-01 gives 2024-05-31.
    EXPECT_EQ(text_of("SELECT trigger_at FROM Reminder WHERE id = 'kit-" + c.id + "'"), "2024-05-31T08:00:00.000Z");
}

TEST_F(InteractionTest, FailedCreateLeavesNothing) {
    auto c = make_contact("Lin", "high");
    auto in = input(c.id, "2024-05-01T08:00:00.000Z");
    // The unknown event id fails the foreign key on insert, and the contact time and reminder work
    // must then be undone as well.
    in.event_id = "no-such-event";
    auto r = business::interaction::create(conn(), in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Interaction"), 0);
    EXPECT_EQ(text_of("SELECT last_interaction_at FROM Contact WHERE id = '" + c.id + "'"), c.last_interaction_at);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder"), 0);
    EXPECT_FALSE(conn().in_transaction());
}

TEST_F(InteractionTest, ListFiltersOrdersAndLimits) {
    auto a = make_contact("A");
    auto b = make_contact("B");
    // The first time uses a blank rather than T, which decides its place in the text ordering
    // checked below.
    for (const char* t : {"2024-05-01 09:00", "2024-05-01T10:00:00Z", "2024-04-30T23:00:00Z"})
        ASSERT_TRUE(business::interaction::create(conn(), input(a.id, t)).ok());
    ASSERT_TRUE(business::interaction::create(conn(), input(b.id, "2024-06-01T00:00:00Z")).ok());
    ASSERT_TRUE(business::interaction::create(conn(), input(std::nullopt, "2024-06-02T00:00:00Z")).ok());

    // After the user come the contact filter, two more filters left empty here, and the limit.
    auto all =
        business::interaction::list(conn(), "local-default", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(all->size(), 5u);
    // Newest first: the contactless interaction has the latest time text.
    EXPECT_EQ((*all)[0].occurred_at, "2024-06-02T00:00:00Z");
    auto of_a = business::interaction::list(conn(), "local-default", a.id, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(of_a->size(), 3u);
    // Sorted by text: "…T10…" after "… 09…" because 'T' sorts after a blank.
    EXPECT_EQ((*of_a)[0].occurred_at, "2024-05-01T10:00:00Z");
    EXPECT_EQ((*of_a)[1].occurred_at, "2024-05-01 09:00");
    // A limit of 0 returns nothing, -1 returns every row, and another user sees no rows.
    EXPECT_EQ(business::interaction::list(conn(), "local-default", a.id, std::nullopt, std::nullopt, 0)->size(), 0u);
    EXPECT_EQ(
        business::interaction::list(conn(), "local-default", std::nullopt, std::nullopt, std::nullopt, -1)->size(), 5u);
    EXPECT_EQ(business::interaction::list(conn(), "someone-else", std::nullopt, std::nullopt, std::nullopt, -1)->size(),
              0u);
}

TEST_F(InteractionTest, UpdateClearsSetsAndKeeps) {
    auto c = make_contact("Lin");
    auto in = input(c.id, "2024-05-01T08:00:00Z");
    in.channel = "call";
    auto r = business::interaction::create(conn(), in);
    ASSERT_TRUE(r.ok());
    std::string moved = text_of("SELECT last_interaction_at FROM Contact WHERE id = '" + c.id + "'");

    models::UpdateInteractionInput up;
    up.id = r->id;
    // null() clears the column, while fields left unset keep their values.
    up.channel = decode::Field<std::string>::null();
    up.summary = "lunch";
    up.occurred_at = "2025-01-01T00:00:00Z";
    auto u = business::interaction::update(conn(), up);
    ASSERT_TRUE(u.ok()) << u.error().to_text();
    EXPECT_FALSE(u->channel.has_value());
    EXPECT_EQ(u->summary, "lunch");
    EXPECT_EQ(u->contact_id, c.id);  // left out: kept
    // The contact's time follows its only interaction's new time.
    EXPECT_NE(moved, "2025-01-01T00:00:00Z");
    EXPECT_EQ(text_of("SELECT last_interaction_at FROM Contact WHERE id = '" + c.id + "'"), "2025-01-01T00:00:00Z");

    models::UpdateInteractionInput unlink;
    unlink.id = r->id;
    unlink.contact_id = decode::Field<std::string>::null();
    EXPECT_FALSE(business::interaction::update(conn(), unlink)->contact_id.has_value());

    // With no field set, the UPDATE has no assignments, and the SQL error comes back as it is.
    models::UpdateInteractionInput nothing;
    nothing.id = r->id;
    auto n = business::interaction::update(conn(), nothing);
    ASSERT_FALSE(n.ok());
    EXPECT_NE(n.error().to_text().find("syntax error"), std::string::npos);

    models::UpdateInteractionInput missing;
    missing.id = "nope";
    missing.summary = "x";
    // An unknown id is reported with the query layer's no-rows error.
    EXPECT_EQ(business::interaction::update(conn(), missing).error().to_text(), "Query returned no rows");
}

// Two contacts each with the same meeting's logged interaction (the meeting's
// main contact changed between two logs): moving one onto the other's
// contact is refused in words and changes nothing.
TEST_F(InteractionTest, AMeetingsInteractionIsNotMovedOntoAContactWhoHasItAlready) {
    auto a = make_contact("Lin");
    auto b = make_contact("Wu");
    exec(
        "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, source, source_ref, created_at) "
        "VALUES ('ia', 'local-default', '" +
        a.id +
        "', '2024-03-01T10:00:00.000Z', 'met', 'archive', 'ev1', "
        "'2024-03-01T10:00:00.000Z'), ('ib', 'local-default', '" +
        b.id +
        "', '2024-03-01T10:00:00.000Z', 'met', "
        "'event', 'ev1', '2024-03-01T10:00:00.000Z'), ('ic', 'local-default', '" +
        b.id +
        "', "
        "'2024-03-01T10:00:00.000Z', 'met', 'archive', 'ev1', '2024-03-01T10:00:00.000Z')");
    // ia and ic are both archive rows for source_ref ev1, so moving ia onto b would give b a
    // second such row.
    models::UpdateInteractionInput up;
    up.id = "ia";
    up.contact_id = decode::Field<std::string>::of(b.id);
    auto r = business::interaction::update(conn(), up);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "该联系人已记有这次日程的互动，不能再把这条互动改到其名下");
    EXPECT_EQ(text_of("SELECT contact_id FROM Interaction WHERE id = 'ia'"), a.id);
    // The refusal rolls back: ia keeps contact a, and no transaction stays open.
    EXPECT_FALSE(conn().in_transaction());
    // A logged interaction of another source, or a typed one, moves as before.
    up.id = "ib";
    up.contact_id = decode::Field<std::string>::of(a.id);
    auto moved = business::interaction::update(conn(), up);
    ASSERT_TRUE(moved.ok()) << moved.error().to_text();
    EXPECT_EQ(moved->contact_id, a.id);
    // A created interaction has source manual, so it moves onto b even though b holds ev1 rows.
    auto typed = business::interaction::create(conn(), input(a.id, "2024-05-01T08:00:00.000Z"));
    ASSERT_TRUE(typed.ok());
    up.id = typed->id;
    up.contact_id = decode::Field<std::string>::of(b.id);
    EXPECT_TRUE(business::interaction::update(conn(), up).ok());
}

// Every write of an interaction leaves each contact's time at the latest
// of its live interactions, or its creation time without any: a backdated
// one keeps the later time, a moved, re-linked or deleted one gives the
// time back.  Steps run in order on one pair of contacts.
TEST_F(InteractionTest, ContactTimeIsTheLatestLiveInteraction) {
    auto a = make_contact("A", "high");
    auto b = make_contact("B", "high");
    std::map<std::string, std::string> ids;
    // An ASSERT inside a lambda only leaves the lambda, so after a failed write the step's time
    // checks still run and report.
    auto make = [&](const std::string& name, const std::optional<std::string>& contact, const std::string& at) {
        auto r = business::interaction::create(conn(), input(contact, at));
        ASSERT_TRUE(r.ok()) << r.error().to_text();
        ids[name] = r->id;
    };
    auto change = [&](const std::string& name, std::function<void(models::UpdateInteractionInput&)> set) {
        models::UpdateInteractionInput up;
        up.id = ids[name];
        set(up);
        auto r = business::interaction::update(conn(), up);
        ASSERT_TRUE(r.ok()) << r.error().to_text();
    };
    const std::string A = "A", B = "B", created = "created";
    struct Step {
        const char* what;
        std::function<void()> run;
        std::string a, b;  // expected times; "created" for the creation time
    };
    // The steps build on each other. After step 3, a holds i1 at 2024-02-01 and i2 at 2024-03-01,
    // so a reads March. Step 4 moves i2 to b, which leaves a at February and b at March.
    std::vector<Step> steps = {
        {"first interaction", [&] { make("i1", a.id, "2024-05-01T00:00:00.000Z"); }, "2024-05-01T00:00:00.000Z",
         created},
        {"a backdated one keeps the later time", [&] { make("i2", a.id, "2024-03-01T00:00:00.000Z"); },
         "2024-05-01T00:00:00.000Z", created},
        {"the latest moved back: the next one leads",
         [&] { change("i1", [](auto& up) { up.occurred_at = "2024-02-01T00:00:00.000Z"; }); },
         "2024-03-01T00:00:00.000Z", created},
        {"re-linked: both contacts follow",
         [&] { change("i2", [&](auto& up) { up.contact_id = decode::Field<std::string>::of(b.id); }); },
         "2024-02-01T00:00:00.000Z", "2024-03-01T00:00:00.000Z"},
        {"the only one deleted: the creation time",
         [&] { ASSERT_TRUE(business::interaction::remove(conn(), ids["i1"]).ok()); }, created,
         "2024-03-01T00:00:00.000Z"},
        {"moved forward", [&] { change("i2", [](auto& up) { up.occurred_at = "2025-01-01T00:00:00.000Z"; }); }, created,
         "2025-01-01T00:00:00.000Z"},
        {"one without a contact changes nobody", [&] { make("i3", std::nullopt, "2026-01-01T00:00:00.000Z"); }, created,
         "2025-01-01T00:00:00.000Z"},
        {"un-linked", [&] { change("i2", [](auto& up) { up.contact_id = decode::Field<std::string>::null(); }); },
         created, created},
        {"a deleted one edited is refused and stays out",
         [&] {
             // i1 is already deleted at this point, and removing it again still succeeds.
             ASSERT_TRUE(business::interaction::remove(conn(), ids["i1"]).ok());
             models::UpdateInteractionInput up;
             up.id = ids["i1"];
             up.occurred_at = "2027-01-01T00:00:00.000Z";
             auto r = business::interaction::update(conn(), up);
             ASSERT_FALSE(r.ok());
             EXPECT_EQ(r.error().to_text(), "该互动已被删除，修改未保存");
         },
         created, created},
    };
    auto time_of = [&](const models::Contact& c) {
        return text_of("SELECT last_interaction_at FROM Contact WHERE id = '" + c.id + "'");
    };
    // After every step, both contact times must match and no transaction may be left open.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(time_of(a), step.a == created ? a.created_at : step.a);
        EXPECT_EQ(time_of(b), step.b == created ? b.created_at : step.b);
        EXPECT_FALSE(conn().in_transaction());
    }
    // The keep-in-touch reminder follows the derived time.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE id = 'kit-" + a.id + "' AND trigger_at > '2026'"), 1);
}

TEST_F(InteractionTest, DeleteIsSoftAndKeepsFirstTime) {
    auto r = business::interaction::create(conn(), input(std::nullopt, "2024-05-01T08:00:00Z"));
    ASSERT_TRUE(r.ok());
    // Removing a second time succeeds and keeps the first deleted_at.
    ASSERT_TRUE(business::interaction::remove(conn(), r->id).ok());
    std::string first = text_of("SELECT deleted_at FROM Interaction");
    ASSERT_TRUE(business::interaction::remove(conn(), r->id).ok());
    EXPECT_EQ(text_of("SELECT deleted_at FROM Interaction"), first);
    // To get, a deleted interaction reads as absent.
    EXPECT_EQ(business::interaction::get(conn(), r->id).error().to_text(), "Query returned no rows");
    models::UpdateInteractionInput up;
    up.id = r->id;
    up.summary = "changed after its deletion";
    auto u = business::interaction::update(conn(), up);
    ASSERT_FALSE(u.ok());
    // An edit after deletion is refused, and the row keeps both its deleted_at and its old
    // summary.
    EXPECT_EQ(u.error().to_text(), "该互动已被删除，修改未保存");
    EXPECT_EQ(text_of("SELECT deleted_at FROM Interaction"), first);
    EXPECT_NE(text_of("SELECT summary FROM Interaction"), "changed after its deletion");
}

}  // namespace
