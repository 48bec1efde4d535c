// A list whose statement fails part-way (the database busy, an I/O error)
// answers that failure, never the rows read before it as if they were all.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "business/action.hpp"
#include "business/archive_sweep.hpp"
#include "business/contact.hpp"
#include "business/event.hpp"
#include "business/interaction.hpp"
#include "business/keep_in_touch.hpp"
#include "business/note.hpp"
#include "business/project.hpp"
#include "business/project_contact.hpp"
#include "business/setting.hpp"
#include "business/tag.hpp"
#include "people_fixture.hpp"
#include "support/failing_rows.hpp"
#include "util/time.hpp"

namespace {

using peopletest::PeopleDb;
// The user id every seeded row and every list call below uses.
constexpr const char* kUser = "local-default";

// Three rows of each kind the lists below read.
void seed(db::Connection& conn, std::vector<std::string>& contact_ids, std::string& project_id) {
    // Each of the three names adds one row of every kind the lists read, so each list has at least
    // three rows; project_id ends as the last project made.
    for (const char* name : {"Ann", "Bo", "Cy"}) {
        models::CreateContactInput c;
        c.user_id = kUser;
        c.nickname = name;
        auto made = business::contact::create(conn, c);
        ASSERT_TRUE(made.ok()) << made.error().to_text();
        contact_ids.push_back(made->id);

        models::CreateTagInput t{kUser, std::string("tag ") + name};
        ASSERT_TRUE(business::tag::create(conn, t).ok());
        ASSERT_TRUE(business::setting::upsert(conn, kUser, std::string("key.") + name, "v").ok());

        models::CreateActionInput a;
        a.user_id = kUser;
        a.title = std::string("call ") + name;
        ASSERT_TRUE(business::action::create(conn, a).ok());

        models::CreateProjectInput p;
        p.user_id = kUser;
        p.title = std::string("project ") + name;
        p.template_name = "sales";
        auto project = business::project::create(conn, p);
        ASSERT_TRUE(project.ok()) << project.error().to_text();
        project_id = project->id;

        models::CreateNoteInput n;
        n.user_id = kUser;
        n.title = std::string("note ") + name;
        n.body = "body";
        // Every note links to the first contact, so that contact's backlinks count three.
        n.entity_links = {{"contact", contact_ids.front()}};
        ASSERT_TRUE(business::note::create(conn, kUser, n).ok());

        models::CreateInteractionInput i;
        i.user_id = kUser;
        // Every interaction is on the first contact too.
        i.contact_id = contact_ids.front();
        i.occurred_at = "2030-01-01T10:00:00.000Z";
        i.summary = std::string("met ") + name;
        ASSERT_TRUE(business::interaction::create(conn, i).ok());

        models::CreateEventInput e;
        e.user_id = kUser;
        e.title = std::string("lunch ") + name;
        e.event_type = "meeting";
        e.start_at = "2030-03-02T10:00:00+08:00";
        ASSERT_TRUE(business::event::create(conn, e).ok());
    }
    // All three contacts join the last project, giving it three members.
    for (const auto& id : contact_ids)
        ASSERT_TRUE(business::project_contact::add(conn, project_id, id, std::nullopt).ok());
}

// Counts the rows of any list result: a paged result is counted by its items, a plain container by
// its size, and an error passes through unchanged.
template <class T>
Result<size_t> count_of(const Result<T>& r) {
    if (!r) return r.error();
    // Chosen at compile time, so one helper serves both result shapes.
    if constexpr (requires { r->items; })
        return r->items.size();
    else
        return r->size();
}

class ListFailure : public PeopleDb {};

TEST_F(ListFailure, AFailingStatementFailsTheListInsteadOfAnsweringTheRowsSoFar) {
    std::vector<std::string> contacts;
    std::string project;
    seed(conn(), contacts, project);
    // An ASSERT inside seed returns only from seed, so a fatal failure there is checked here
    // before the cases run.
    ASSERT_FALSE(HasFatalFailure());

    struct Case {
        const char* list;
        const char* table;  // the table whose reads fail
        // Runs the list on the given connection and reduces it to a row count or an error.
        std::function<Result<size_t>(db::Connection&)> run;
    };
    const std::vector<Case> cases = {
        {"contacts", "Contact",
         [](db::Connection& c) {
             models::ListContactsParams p;
             p.user_id = kUser;
             return count_of(business::contact::list(c, p));
         }},
        {"tags", "Tag", [](db::Connection& c) { return count_of(business::tag::list(c, kUser)); }},
        {"settings", "Setting", [](db::Connection& c) { return count_of(business::setting::list(c, kUser)); }},
        {"actions", "Action",
         [](db::Connection& c) {
             return count_of(business::action::list(c, kUser, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt));
         }},
        {"projects", "Project",
         [](db::Connection& c) {
             return count_of(business::project::list(c, kUser, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
         }},
        {"notes", "Note", [](db::Connection& c) { return count_of(business::note::list(c, kUser, std::nullopt)); }},
        {"interactions", "Interaction",
         [](db::Connection& c) {
             return count_of(
                 business::interaction::list(c, kUser, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
         }},
        {"events", "Event",
         [](db::Connection& c) { return count_of(business::event::list(c, kUser, business::event::ListFilter{})); }},
        {"project members", "ProjectContact",
         [&](db::Connection& c) { return count_of(business::project_contact::list_contacts_for_project(c, project)); }},
        {"note backlinks", "NoteEntity",
         [&](db::Connection& c) {
             return count_of(business::note::list_backlinks(c, kUser, "contact", contacts.front()));
         }},
    };
    // Each case first runs unhindered to prove the list works, then again with reads of its table
    // set to fail part-way through.
    for (const auto& c : cases) {
        auto whole = c.run(conn());
        ASSERT_TRUE(whole.ok()) << c.list << ": " << whole.error().to_text();
        ASSERT_GE(*whole, 3u) << c.list;  // the seed made three of each (beside any defaults)

        // The fail-on-row helper is armed with 2 on this connection and, once it shadows a table,
        // reads of that table meet the failure after rows have been read.
        testsupport::FailOnRow fail(conn(), 2);
        ASSERT_TRUE(fail.shadow_table(c.table).ok()) << c.table;
        auto partial = c.run(conn());
        // The streamed text runs only when the assertion fails, that is when partial is ok, so
        // dereferencing it there is valid.
        ASSERT_FALSE(partial.ok()) << c.list << " answered " << *partial << " rows as if complete";
        // The error must be the injected message itself, so each list passes the statement's
        // failure up rather than a generic one.
        EXPECT_EQ(partial.error().to_text(), testsupport::FailOnRow::kMessage) << c.list;
    }
}

// Work that walks a table before it writes stops before writing anything.
TEST_F(ListFailure, AFailingReadStopsTheWorkBuiltOnIt) {
    std::vector<std::string> contacts;
    std::string project;
    seed(conn(), contacts, project);
    ASSERT_FALSE(HasFatalFailure());
    // Reminder count before the failing run, to show afterwards that nothing was written.
    const int64_t reminders = count("SELECT COUNT(*) FROM Reminder");

    testsupport::FailOnRow fail(conn(), 2);
    ASSERT_TRUE(fail.shadow_table("Contact").ok());
    // schedule_all reads the Contact table before it writes any reminder, so the failing read must
    // stop it first.
    auto planned = business::keep_in_touch::schedule_all(conn());
    ASSERT_FALSE(planned.ok());
    EXPECT_EQ(planned.error().to_text(), testsupport::FailOnRow::kMessage);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder"), reminders);

    ASSERT_TRUE(fail.shadow_table("Project").ok());
    // Rearming lets the failure fire again for the next walk, now over Project.
    fail.rearm(2);
    // The sweep reads projects before archiving them, and must answer the read's failure.
    auto swept = business::archive_sweep::sweep_archives(conn(), timeutil::now());
    ASSERT_FALSE(swept.ok());
    EXPECT_EQ(swept.error().to_text(), testsupport::FailOnRow::kMessage);
}

}  // namespace
