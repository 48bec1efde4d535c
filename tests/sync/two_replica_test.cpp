// Two local databases linked to one account converge through the service.
#include <gtest/gtest.h>

#include "support/fake_cloud_store.hpp"
#include "support/fake_service.hpp"
#include "sync/pass.hpp"
#include "sync_fixture.hpp"

namespace {

using testsupport::FakeCloudStore;
using testsupport::FakeService;

// Every live and deleted row of the synchronised columns, as one text.
std::string snapshot(synctest::SyncDb& db) {
    // Each table is read in id order with every column as text, NULL shown as ∅ and each value
    // followed by |, so two databases match only when they hold the same rows and values; deleted
    // rows count too, since no query filters on deleted_at.
    std::string out;
    for (const char* sql : {
             "SELECT id, name, company, importance, updated_at, deleted_at FROM Contact ORDER BY id",
             "SELECT id, title, body, updated_at, deleted_at FROM Note ORDER BY id",
             "SELECT id, title, event_type, start_at, reminder_lead_minutes, contact_id, updated_at, deleted_at "
             "FROM Event ORDER BY id",
         }) {
        auto st = db.conn.prepare(sql);
        EXPECT_TRUE(st.ok());
        while (*st->step()) {
            for (int i = 0; i < st->column_count(); ++i) out += st->text_at(i).value_or("∅") + "|";
            out += "\n";
        }
        out += "--\n";
    }
    return out;
}

TEST(SyncTwoReplicas, ConvergeAfterEditsOnBothSides) {
    FakeService svc;
    FakeCloudStore store(svc);
    synctest::TempDir tmp;
    synctest::SyncDb a(tmp.path() / "a"), b(tmp.path() / "b");
    // Both sides hold the account of one login.
    auto login = cloud_sync::api::login(svc.base_url(), "me@example.com", "pw", "inst");
    ASSERT_TRUE(login.ok());
    // Both sides are linked with the token pair of one login, so the service sees them as one
    // account.
    for (auto* db : {&a, &b}) db->link(svc.base_url(), login->access_token, login->refresh_token);

    // Each side first creates rows the other lacks, with distinct updated_at stamps.
    a.add_contact("c-a", "Ann", "2024-01-01T00:00:00.000Z");
    a.exec(
        "INSERT INTO Event (id, user_id, title, event_type, start_at, reminder_lead_minutes, contact_id, created_at, "
        "updated_at) VALUES ('e-a','local-default','Lunch','meeting','2024-02-01T12:00:00.000Z',15,'c-a','t',"
        "'2024-01-01T00:00:01.000Z')");
    b.add_contact("c-b", "Bo", "2024-01-01T00:00:02.000Z");
    b.exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES "
        "('n-b','local-default','Plan','first draft','t','2024-01-01T00:00:03.000Z')");

    auto pass = [&](synctest::SyncDb& db) {
        auto r = cloud_sync::sync_once(db.conn);
        ASSERT_TRUE(r.ok()) << r.error().to_text();
        EXPECT_EQ(r->conflicts, 0u);
    };
    // Three passes are enough here: a pushes its rows, b pushes its own and pulls a's, then a
    // pulls b's.
    pass(a);
    pass(b);
    pass(a);
    EXPECT_EQ(snapshot(a), snapshot(b));
    // Two contacts: c-a from a and c-b from b.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM Contact"), 2);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM Note WHERE body = 'first draft'"), 1);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM Event WHERE reminder_lead_minutes = 15"), 1);

    // Edits on both sides, a delete, and a stale access token on one side.
    a.exec("UPDATE Note SET body = 'second draft', updated_at = '2024-03-01T00:00:00.000Z' WHERE id = 'n-b'");
    b.exec("UPDATE Contact SET company = 'Acme', updated_at = '2024-03-01T00:00:01.000Z' WHERE id = 'c-a'");
    b.exec(
        "UPDATE Event SET deleted_at = '2024-03-01T00:00:02.000Z', updated_at = '2024-03-01T00:00:02.000Z' "
        "WHERE id = 'e-a'");
    a.add_contact("c-a2", "Cy", "2024-03-01T00:00:03.000Z");
    // The service now treats the access token both sides hold as expired, and every pass below
    // must still succeed without a conflict.
    store.expire_access_token();
    // Four alternating passes carry each side's changes across and back.
    pass(a);
    pass(b);
    pass(a);
    pass(b);
    EXPECT_EQ(snapshot(a), snapshot(b));
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM Note WHERE body = 'second draft'"), 1);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM Contact WHERE company = 'Acme'"), 1);
    // Deleting on b only sets deleted_at, so the event row reaches a and stays there, counted as
    // deleted.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM Event WHERE deleted_at IS NOT NULL"), 1);
    // Three contacts: c-a, c-b and c-a2, which a added after the first round.
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM Contact"), 3);
}

}  // namespace
