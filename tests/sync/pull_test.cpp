/*
 * Exercises pull_all and the writing of pulled changes against a fake service. PagedService
 * answers each pull request with the next queued page and records the since_revision asked. The
 * SyncPull fixture runs pull_all on a temporary database, and one SyncResult gathers pulled
 * counts, conflicts, refused rows and changed kinds across a test's pulls. Cases cover paging and
 * stored revisions, refused rows, failures part way (status, lock, timeout, answer size), the
 * pulled-contact hook, a seeded random run on contact times, trigger bookkeeping, link removals
 * against stale copies, and triggers replaced when a file opens.
 */
#include "sync/pull.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <random>

#include "business/contact.hpp"
#include "business/interaction.hpp"
#include "business/keep_in_touch.hpp"
#include "storage/db_problems.hpp"
#include "storage/inputs.hpp"
#include "storage/search_index.hpp"
#include "sync/sent.hpp"
#include "sync/translate.hpp"

#include "support/fake_service.hpp"
#include "sync/api.hpp"
#include "sync_fixture.hpp"

namespace {

using nlohmann::json;
using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

// A pulled note insert in the service's wire shape, with its revision and an optional title; data
// carries the row's own id.
json note_change(const std::string& id, int64_t revision, const std::string& title = "t") {
    return {{"kind", "note"},
            {"op", "INSERT"},
            {"row_id", id},
            {"revision", revision},
            {"data", {{"id", id}, {"title", title}, {"body", ""}, {"created_at", "c"}, {"updated_at", "u"}}}};
}

// Answers pull requests from a list of pages, one per request, recording
// the since_revision of each.
struct PagedService {
    // Answers given in queue order; next indexes the one to give and since records each request's
    // since_revision.
    std::vector<FakeAnswer> pages;
    size_t next = 0;
    std::vector<int64_t> since;
    // Last, so it is stopped first: a request still being answered (one
    // the pull gave up waiting for) never outlives the lists it reads.
    FakeService svc;

    // The handler reads pages, next and since through this, which is why svc is declared after
    // them; it also checks every request asks for 200 rows.
    PagedService() {
        svc.on("POST", "/api/sync/pull", [this](const RecordedRequest& req) {
            json body = json::parse(req.body);
            since.push_back(body["since_revision"]);
            EXPECT_EQ(body["limit"], 200);
            // Once the queue is spent the answer is 500, so a pull asking for more pages than were
            // queued fails instead of waiting.
            if (next >= pages.size()) return FakeAnswer{500, "no more pages"};
            return pages[next++];
        });
    }
    // Queues a successful page with the given rows, more flag and latest revision.
    void page(const std::vector<json>& rows, bool more, int64_t latest) {
        pages.push_back(FakeAnswer{200, json{{"rows", rows}, {"has_more", more}, {"latest_revision", latest}}.dump()});
    }
};

class SyncPull : public ::testing::Test {
protected:
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};
    PagedService service;
    // Shared by every pull of a test and only reset where a test assigns it.
    cloud_sync::SyncResult result;

    // Pulls from the fake's URL with the token tok, adding into result.
    Result<void> pull() { return cloud_sync::pull_all(db.conn, service.svc.base_url(), "tok", result); }
};

TEST_F(SyncPull, PagesWithABadChangeInTheMiddle) {
    std::vector<json> first, second;
    // 200 notes with revisions 1 to 200 on the first page and 201 to 400 on the second.
    for (int i = 0; i < 200; ++i) first.push_back(note_change("a" + std::to_string(i), i + 1));
    for (int i = 0; i < 200; ++i) second.push_back(note_change("b" + std::to_string(i), 201 + i));
    // A change without an id in the middle of the second page is refused
    // and skipped; the changes around it stay.
    second[100] = {{"kind", "note"},
                   {"op", "INSERT"},
                   {"row_id", "bad"},
                   {"revision", 301},
                   {"data", {{"title", "no id"}, {"created_at", "c"}, {"updated_at", "u"}}}};
    // The bad change has replaced b100 at revision 301; each page's latest revision is what the
    // next request asks from.
    service.page(first, true, 200);
    service.page(second, true, 400);
    service.page({note_change("c0", 401), note_change("c1", 402)}, false, 402);
    testing::internal::CaptureStderr();
    auto r = pull();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    // Each request asks since the previous page's latest revision: 0, then 200, then 400.
    EXPECT_EQ(service.since, (std::vector<int64_t>{0, 200, 400}));
    // 200 + 199 + 2 = 401 rows: the change without an id is logged and skipped, neither counted
    // nor failing the pull.
    EXPECT_EQ(result.pulled, 401u);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 401);
    EXPECT_NE(err.find("[sync] apply note bad failed: no id for note"), std::string::npos) << err;
    // The stored revision is the final page's 402, past the skipped change.
    EXPECT_EQ(db.state("last_pulled_revision"), "402");
}

TEST_F(SyncPull, PagesAreKeptInOrderAndTheFlushLevelIsGivenBack) {
    // Three pages: each page's request goes out while the page before is
    // written, yet the pages land in order and each revision is asked once.
    db.exec("PRAGMA synchronous=FULL");
    service.page({note_change("a", 1, "first"), note_change("b", 2, "first")}, true, 2);
    service.page({note_change("a", 3, "second")}, true, 3);
    service.page({note_change("a", 4, "third")}, false, 4);
    ASSERT_TRUE(pull().ok());
    // Pages are requested and applied in order: note a is written three times and ends with the
    // third page's title.
    EXPECT_EQ(service.since, (std::vector<int64_t>{0, 2, 3}));
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note WHERE id = 'a' AND title = 'third'"), 1);
    EXPECT_EQ(db.state("last_pulled_revision"), "4");
    EXPECT_EQ(db.count("PRAGMA synchronous"), 2);

    // A failed request for a later page keeps the pages before it.
    service.pages.clear();
    service.next = 0;
    service.since.clear();
    service.page({note_change("c", 5, "kept")}, true, 5);
    service.pages.push_back(FakeAnswer{500, "down"});
    ASSERT_FALSE(pull().ok());
    // The second pull starts from 4, stored by the first, then asks from 5 after keeping its first
    // page.
    EXPECT_EQ(service.since, (std::vector<int64_t>{4, 5}));
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note WHERE id = 'c'"), 1);
    // Revision 5 of the kept page is stored although the pull failed, and the flush level is given
    // back on failure too.
    EXPECT_EQ(db.state("last_pulled_revision"), "5");
    EXPECT_EQ(db.count("PRAGMA synchronous"), 2);
}

// A pulled contact with the given id, revision and email, importance high, its id also used as
// name.
json contact_change(const std::string& id, int64_t revision, const std::string& email) {
    return {{"kind", "contact"},
            {"op", "INSERT"},
            {"row_id", id},
            {"revision", revision},
            {"data",
             {{"id", id},
              {"name", id},
              {"email", email},
              {"importance", "high"},
              {"created_at", "c"},
              {"updated_at", "u"}}}};
}

// A pulled row the local data refuses is skipped, but recorded in the
// conflict log and reported with the pass's conflicts; a row refused for a
// fault of its own data is only logged.
TEST_F(SyncPull, RowsRefusedByTheLocalDataBecomeConflicts) {
    // live holds one email; gone holds another but is deleted, so only live's email should block a
    // pulled contact.
    db.add_contact("live", "Live", "2024-01-01");
    db.add_contact("gone", "Gone", "2024-01-01");
    db.exec("UPDATE Contact SET email = 'a@x.cn' WHERE id = 'live'");
    db.exec("UPDATE Contact SET email = 'b@x.cn', deleted_at = '2024-02-01' WHERE id = 'gone'");
    // taken collides with live and is refused as a conflict; reused collides only with a deleted
    // contact and applies; the note with empty data is refused for its own fault; n1 applies.
    service.page({contact_change("taken", 1, "a@x.cn"),   // a live contact has it
                  contact_change("reused", 2, "b@x.cn"),  // only a deleted one has it
                  {{"kind", "note"}, {"op", "INSERT"}, {"row_id", "no-id"}, {"revision", 3}, {"data", json::object()}},
                  note_change("n1", 4)},
                 false, 4);
    testing::internal::CaptureStderr();
    auto r = pull();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    // Two kept rows, reused and n1; the revision still advances to 4, past both refused ones.
    EXPECT_EQ(result.pulled, 2u);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE id IN ('reused')"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE id = 'taken'"), 0);
    EXPECT_EQ(db.state("last_pulled_revision"), "4");

    // Only taken counts as a conflict and as a refused pull; the note without an id is neither.
    ASSERT_EQ(result.conflict_details.size(), 1u);
    ASSERT_EQ(result.refused_pulls.size(), 1u);
    EXPECT_EQ(result.conflicts, 1u);
    const auto& c = result.conflict_details[0];
    EXPECT_EQ(c.kind, "contact");
    EXPECT_EQ(c.row_id, "taken");
    // rfind(prefix, 0) == 0 checks that the reason starts with the refusal words and SQLite's
    // unique constraint message.
    EXPECT_EQ(c.reason.rfind("pulled change refused: UNIQUE constraint failed: ", 0), 0u) << c.reason;
    EXPECT_EQ(result.refused_pulls[0].reason, c.reason);
    EXPECT_NE(err.find("[sync] conflict kind=contact row_id=taken reason=pulled change refused: UNIQUE"),
              std::string::npos)
        << err;

    // The conflict log holds it (and nothing for the change without an id).
    auto st = db.conn.prepare("SELECT kind || '|' || row_id || '|' || reason FROM SyncConflicts");
    ASSERT_TRUE(st.ok());
    std::vector<std::string> logged;
    // step gives a result holding whether a row came; false ends the loop.
    while (true) {
        auto row = st->step();
        ASSERT_TRUE(row.ok());
        if (!*row) break;
        logged.push_back(st->text_at(0).value_or(""));
    }
    EXPECT_EQ(logged, (std::vector<std::string>{"contact|taken|" + c.reason}));
}

// A pulled contact of high importance is kept in touch at once, not from
// the next start; a low one gets no reminder.
TEST_F(SyncPull, PulledContactsGetTheirKeepInTouchReminderAtOnce) {
    // A pulled contact with one interaction time; only importance differs between the two below.
    auto pulled = [](const std::string& id, const char* importance, int64_t revision) {
        return json{{"kind", "contact"},
                    {"op", "INSERT"},
                    {"row_id", id},
                    {"revision", revision},
                    {"data",
                     {{"id", id},
                      {"nickname", id},
                      {"importance", importance},
                      {"last_interaction_at", "2026-11-01T08:00:00.000Z"},
                      {"created_at", "2026-11-01T08:00:00.000Z"},
                      {"updated_at", "2026-11-01T08:00:00.000Z"}}}};
    };
    service.page({pulled("close", "high", 1), pulled("far", "low", 2)}, false, 2);
    // As the program hands it to every pass.
    cloud_sync::PassHooks hooks;
    // The hook the program passes to every pass, called for pulled contacts.
    hooks.pulled_contact = business::keep_in_touch::schedule_for_contact;
    auto pulled_ok = cloud_sync::pull_all(db.conn, service.svc.base_url(), "tok", result, hooks);
    ASSERT_TRUE(pulled_ok.ok()) << pulled_ok.error().to_text();
    // The high contact gets its keep_in_touch reminder, with id kit- plus its id, during the pull;
    // the low one gets none.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Reminder WHERE id = 'kit-close' AND kind = 'keep_in_touch'"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Reminder WHERE contact_id = 'far'"), 0);
}

TEST_F(SyncPull, FailedPageKeepsTheCommittedOnes) {
    // One page with more to come, then a 503.
    service.page({note_change("a", 1)}, true, 1);
    service.pages.push_back(FakeAnswer{503, "later"});
    auto r = pull();
    ASSERT_FALSE(r.ok());
    // The error names the request, the status with its reason phrase, then the body.
    EXPECT_EQ(r.error().to_text(), "pull failed (503 Service Unavailable): later");
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 1);
    // The first page's note and revision 1 stay although the pull failed.
    EXPECT_EQ(db.state("last_pulled_revision"), "1");

    // The next pass starts after the committed page.
    service.pages.push_back(
        FakeAnswer{200, json{{"rows", {note_change("b", 2)}}, {"has_more", false}, {"latest_revision", 2}}.dump()});
    ASSERT_TRUE(pull().ok());
    // The new pull asks since 1, after the committed page, not from 0.
    EXPECT_EQ(service.since.back(), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 2);
}

// The pass names the kinds of the changes it applied and kept: not those
// of a refused change, nor of a page that was undone.
TEST_F(SyncPull, ChangedKindsAreThoseOfTheKeptChanges) {
    db.add_contact("live", "Live", "2024-01-01");
    db.exec("UPDATE Contact SET email = 'a@x.cn' WHERE id = 'live'");
    // The first page keeps a note and refuses a contact colliding with live's email, then the next
    // request fails.
    service.page({note_change("a", 1), contact_change("taken", 2, "a@x.cn")}, true, 2);
    service.pages.push_back(FakeAnswer{503, "later"});
    testing::internal::CaptureStderr();
    auto r = pull();
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok());
    // The refused contact adds no kind, and the kept note's kind is not lost by the later failure.
    EXPECT_EQ(result.changed_kinds, (std::set<std::string>{"note"}));
}

TEST_F(SyncPull, RevisionThatDoesNotAdvanceStops) {
    // Five pages that claim more but stay at revision 0.
    for (int i = 0; i < 5; ++i) service.page({}, true, 0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(pull().ok());
    std::string err = testing::internal::GetCapturedStderr();
    // One request only: the pull stops once the latest revision does not pass the one it asked
    // from, logs why, and still succeeds.
    EXPECT_EQ(service.since.size(), 1u);
    EXPECT_NE(err.find("[sync] pull: revision did not advance; stopping"), std::string::npos);
}

TEST_F(SyncPull, HeldWriteLockAbortsThePageAndLosesNothing) {
    service.page({note_change("a", 1), note_change("b", 2)}, false, 2);
    // Another connection holds the write lock; this one gives up quickly.
    auto other = cloud_sync::account::open_db(db.path());
    ASSERT_TRUE(other.ok());
    // The other connection takes the write lock with an immediate transaction; the 50 ms busy
    // timeout makes this connection give up quickly.
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
    sqlite3_busy_timeout(db.conn.handle(), 50);
    auto r = pull();
    ASSERT_FALSE(r.ok());
    // The error starts with db::kLockedText; no transaction is left open and no revision stored,
    // so none of the page is half written.
    EXPECT_EQ(r.error().to_text().rfind(db::kLockedText, 0), 0u) << r.error().to_text();
    EXPECT_FALSE(db.conn.in_transaction());
    EXPECT_EQ(db.state("last_pulled_revision"), std::nullopt);
    // Ending the other transaction frees the lock.
    ASSERT_TRUE(other->exec("ROLLBACK").ok());

    // Once the lock is gone the same page applies whole.
    service.page({note_change("a", 1), note_change("b", 2)}, false, 2);
    // Cleared so the count shows this pull alone.
    result = {};
    ASSERT_TRUE(pull().ok());
    // Starts from 0 again because the failed attempt stored nothing.
    EXPECT_EQ(service.since.back(), 0);
    EXPECT_EQ(result.pulled, 2u);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 2);
}

TEST_F(SyncPull, UnansweredRequestTimesOut) {
    // A 300 ms request timeout, with an answer whose fourth field of 1500 keeps it from arriving
    // in time, as the expected timed-out error shows.
    cloud_sync::api::set_request_timeout(std::chrono::milliseconds(300));
    service.pages.push_back(FakeAnswer{200, "{}", "application/json", 1500});
    auto r = pull();
    // Put back to 30 s before any assertion, so a failing check cannot leave the short timeout to
    // later tests.
    cloud_sync::api::set_request_timeout(std::chrono::seconds(30));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_text().find("timed out"), std::string::npos) << r.error().to_text();
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 0);
    EXPECT_EQ(db.state("last_pulled_revision"), std::nullopt);
}

// Without the fixture: this fake computes each answer from the request instead of replaying queued
// pages.
TEST(SyncPullPages, APageOverTheAnswerCapIsAskedForInSmallerPages) {
    // 30 long notes: a page of more than 6 is over a 16 KiB cap.
    FakeService svc;
    std::vector<json> changes;
    for (int i = 0; i < 30; ++i) {
        json c = note_change("n" + std::to_string(i), i + 1);
        // Bodies of 2000 characters; with the rest of a change, more than six of them go over the
        // 16 KiB cap set below.
        c["data"]["body"] = std::string(2000, 'x');
        changes.push_back(c);
    }
    std::vector<int64_t> limits;
    // Returns up to limit changes with revisions after since, ending at the last one sent or at
    // since when none; has_more stays true until revision 30 is sent.
    svc.on("POST", "/api/sync/pull", [&](const RecordedRequest& req) {
        json body = json::parse(req.body);
        int64_t since = body["since_revision"], limit = body["limit"];
        limits.push_back(limit);
        json rows = json::array();
        for (const auto& c : changes)
            if (c["revision"].get<int64_t>() > since && static_cast<int64_t>(rows.size()) < limit) rows.push_back(c);
        int64_t latest = rows.empty() ? since : rows.back()["revision"].get<int64_t>();
        return FakeAnswer{200, json{{"rows", rows}, {"has_more", latest < 30}, {"latest_revision", latest}}.dump()};
    });
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};
    cloud_sync::SyncResult result;
    // 16 << 10 is 16384 bytes; 64u << 20 below puts the cap back to 64 MiB before any assertion.
    cloud_sync::api::set_answer_cap(16 << 10);
    testing::internal::CaptureStderr();
    auto r = cloud_sync::pull_all(db.conn, svc.base_url(), "tok", result);
    std::string err = testing::internal::GetCapturedStderr();
    cloud_sync::api::set_answer_cap(64u << 20);
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    // All 30 notes arrive and revision 30 is stored, although a first page of 200 was too large.
    EXPECT_EQ(result.pulled, 30u);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 30);
    EXPECT_EQ(db.state("last_pulled_revision"), "30");
    // The first request asks 200, later ones less, the last at most six, which fits the cap; the
    // log names the oversize answer.
    ASSERT_GE(limits.size(), 3u);
    EXPECT_EQ(limits[0], 200);
    EXPECT_LE(limits.back(), 6);
    EXPECT_NE(err.find("larger than the answer cap"), std::string::npos) << err;
}

// A generated year of contacts and interactions, then a random mix of
// local creates, time and contact edits, deletions and pulled pages (new
// contacts without a time or with another device's, interactions added,
// moved, re-linked and deleted): every contact's last-interaction time is
// the latest of its live interactions, or its creation time without any.
TEST_F(SyncPull, ContactTimesFollowLiveInteractionsThroughEditsAndPulls) {
    // SQLite stops waiting for disk flushes, which keeps the thousands of writes below quick.
    db.exec("PRAGMA synchronous=OFF");
    // A fixed seed, so every run replays the same operations and a failure can be repeated.
    std::mt19937 rng(20261214);
    // A uniform index from 0 to n - 1; n must be above zero.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // A random time in one fixed format; days stop at 28 so every month has them, and since all
    // times share the format, comparing strings compares times.
    auto moment = [&] {
        char buf[32];
        std::snprintf(buf, sizeof buf, "2026-%02zu-%02zuT%02zu:%02zu:00.000Z", pick(12) + 1, pick(28) + 1, pick(24),
                      pick(60));
        return std::string(buf);
    };
    // The test's model of one interaction: its contact if any, its time, and whether it is live.
    struct Row {
        std::optional<std::string> contact;
        std::string at;
        bool live = true;
    };
    // created holds each contact's creation time; rows and row_ids model every interaction, local
    // or pulled.
    std::map<std::string, std::string> created;  // contact -> created_at
    std::vector<std::string> contacts;
    std::map<std::string, Row> rows;
    std::vector<std::string> row_ids;

    // Creates through the business layer and records the new row in the model.
    auto local_create = [&](const std::string& contact, const std::string& at) {
        models::CreateInteractionInput in;
        in.user_id = "local-default";
        in.contact_id = contact;
        in.occurred_at = at;
        in.summary = "s";
        auto r = business::interaction::create(db.conn, in);
        ASSERT_TRUE(r.ok()) << r.error().to_text();
        rows[r->id] = Row{contact, at};
        row_ids.push_back(r->id);
    };
    for (int i = 0; i < 300; ++i) {
        models::CreateContactInput in;
        in.user_id = "local-default";
        in.nickname = "c" + std::to_string(i);
        auto c = business::contact::create(db.conn, in);
        ASSERT_TRUE(c.ok()) << c.error().to_text();
        created[c->id] = c->created_at;
        contacts.push_back(c->id);
    }
    // 3000 interactions over 300 contacts before the random rounds.
    for (int i = 0; i < 3000; ++i) local_create(contacts[pick(contacts.size())], moment());

    // Counts changes across all pulled pages; each change takes the next revision, and new pulled
    // ids use it so they never repeat.
    int64_t revision = 0;
    auto change = [&](const char* kind, const char* op, const std::string& id, json data) {
        return json{{"kind", kind}, {"op", op}, {"row_id", id}, {"revision", ++revision}, {"data", std::move(data)}};
    };
    // The pulled form of a modelled interaction; a row without a contact sends null.
    auto pulled_interaction = [&](const std::string& id, const Row& r) {
        return json{{"id", id},
                    {"contact_id", r.contact ? json(*r.contact) : json()},
                    {"occurred_at", r.at},
                    {"summary", "pulled"},
                    {"created_at", "2026-01-01T00:00:00.000Z"}};
    };
    // 600 rounds, each one of five steps picked evenly: local create, time edit, contact change,
    // removal, or a pulled page.
    for (int round = 0; round < 600; ++round) {
        const std::string& someone = contacts[pick(contacts.size())];
        const std::string& some_row = row_ids[pick(row_ids.size())];
        switch (pick(5)) {
            case 0:
                local_create(someone, moment());
                break;
            case 1: {
                models::UpdateInteractionInput up;
                up.id = some_row;
                up.occurred_at = moment();
                // An edit of a deleted row is refused and changes nothing.
                ASSERT_EQ(business::interaction::update(db.conn, up).ok(), rows[some_row].live);
                if (rows[some_row].live) rows[some_row].at = *up.occurred_at;
                break;
            }
            case 2: {
                models::UpdateInteractionInput up;
                up.id = some_row;
                up.contact_id = decode::Field<std::string>::of(someone);
                ASSERT_EQ(business::interaction::update(db.conn, up).ok(), rows[some_row].live);
                if (rows[some_row].live) rows[some_row].contact = someone;
                break;
            }
            case 3:
                // Removing a row that is already deleted still succeeds; the model marks it dead
                // either way.
                ASSERT_TRUE(business::interaction::remove(db.conn, some_row).ok());
                rows[some_row].live = false;
                break;
            default: {
                // A page from another device.
                std::vector<json> page;
                // Eight changes per page: a new contact, a new interaction, an edit with two
                // chances in five, or a deletion.
                for (int k = 0; k < 8; ++k) {
                    switch (pick(5)) {
                        case 0: {
                            std::string id = "pulled-c" + std::to_string(revision);
                            std::string at = moment();
                            json data = {{"id", id},
                                         {"nickname", id},
                                         {"importance", "low"},
                                         {"created_at", at},
                                         {"updated_at", at}};
                            // Without a time, or with the other device's own.
                            if (pick(2) == 0) data["last_interaction_at"] = moment();
                            page.push_back(change("contact", "INSERT", id, data));
                            created[id] = at;
                            contacts.push_back(id);
                            break;
                        }
                        case 1: {
                            std::string id = "pulled-i" + std::to_string(revision);
                            Row r{contacts[pick(contacts.size())], moment()};
                            page.push_back(change("interaction", "INSERT", id, pulled_interaction(id, r)));
                            rows[id] = r;
                            row_ids.push_back(id);
                            break;
                        }
                        case 2:
                        case 3: {
                            const std::string& id = row_ids[pick(row_ids.size())];
                            // Edits either the time or the contact of an existing row; a dead row
                            // is sent with deleted_at so the update keeps it deleted.
                            Row r = rows[id];
                            if (pick(2) == 0)
                                r.at = moment();
                            else
                                r.contact = contacts[pick(contacts.size())];
                            json data = pulled_interaction(id, r);
                            if (!r.live) data["deleted_at"] = "2026-01-01T00:00:00.000Z";
                            page.push_back(change("interaction", "UPDATE", id, data));
                            rows[id] = r;
                            break;
                        }
                        default: {
                            const std::string& id = row_ids[pick(row_ids.size())];
                            // A deletion carries only the id.
                            page.push_back(change("interaction", "DELETE", id, json{{"id", id}}));
                            rows[id].live = false;
                        }
                    }
                }
                // One page ending the pull at the last revision used.
                service.page(page, false, revision);
                auto r = pull();
                ASSERT_TRUE(r.ok()) << r.error().to_text();
            }
        }
    }

    // The latest live interaction, even one before the contact's creation;
    // the creation time without any.
    std::map<std::string, std::string> expected = created, latest;
    // Latest live interaction per contact by string order; an empty default loses to any time, and
    // contacts without a live interaction keep their creation time.
    for (const auto& [id, r] : rows)
        if (r.live && r.contact && r.at > latest[*r.contact]) latest[*r.contact] = r.at;
    for (const auto& [id, at] : latest) expected[id] = at;
    auto st = db.conn.prepare("SELECT id, last_interaction_at FROM Contact");
    ASSERT_TRUE(st.ok());
    // Counts mismatches but reports at most five of them.
    size_t checked = 0, wrong = 0;
    ASSERT_TRUE(db::for_each_row(*st, [&](const db::Statement& row) {
                    std::string id = *row.text_at(0);
                    auto at = row.text_at(1);
                    ++checked;
                    if (at != expected[id]) {
                        if (++wrong <= 5) ADD_FAILURE() << id << ": " << at.value_or("NULL") << " != " << expected[id];
                    }
                }).ok());
    // Every modelled contact exists in the table and none is off.
    EXPECT_EQ(checked, contacts.size());
    EXPECT_EQ(wrong, 0u);
}

}  // namespace

namespace {

// A pulled page of every kind while the rows it touches wait in the lists
// that triggers keep (the contacts to re-plan, the rows to index): updates
// of rows that exist (the upsert's update path fires the update triggers),
// rows that are new, and deletions.  Every change applies and none is
// refused: a trigger's own bookkeeping never refuses a pulled row.
TEST_F(SyncPull, ChangesToEveryKindApplyWhileTheirTriggersHaveRowsListed) {
    // The one instant used for every time in the local rows.
    const std::string t = "2026-01-01T00:00:00.000Z";
    // The local rows, written while the text index defers, so that every
    // searched row waits in its list too.
    db.exec("BEGIN");
    // Deferral makes the inserted searchable rows wait in perf_search_pending, so the triggers
    // have rows listed while the pull runs.
    ASSERT_TRUE(search_index::defer_writes(db.conn, true).ok());
    // Every time below is the same instant, written "T".
    std::string rows = R"SQL(
        INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, keep_in_touch_cadence_days,
            created_at, updated_at) VALUES ('c1', 'local-default', 'Ann', 'high', 'T', 7, 'T', 'T');
        INSERT INTO Tag (id, user_id, name, color, created_at) VALUES ('t1', 'local-default', 'x', '#fff', 'T');
        INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at)
            VALUES ('p1', 'local-default', 'P', 'general', '进行中', 'T', 'T');
        INSERT INTO Setting (id, user_id, key, value, updated_at) VALUES ('s1', 'local-default', 'k', 'v', 'T');
        INSERT INTO Note (id, user_id, title, body, created_at, updated_at)
            VALUES ('n1', 'local-default', 'N', 'b', 'T', 'T');
        INSERT INTO Event (id, user_id, title, event_type, start_at, contact_id, created_at, updated_at)
            VALUES ('e1', 'local-default', 'E', 'meeting', 'T', 'c1', 'T', 'T');
        INSERT INTO Action (id, user_id, title, status, priority, contact_id, created_at, updated_at)
            VALUES ('a1', 'local-default', 'A', 'inbox', 1, 'c1', 'T', 'T');
        INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, created_at)
            VALUES ('i1', 'local-default', 'c1', 'T', 'met', 'T');
        INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind, created_at)
            VALUES ('kit-c1', 'local-default', 'c1', 'T', 'keep_in_touch', 'T'),
                   ('r1', 'local-default', 'c1', 'T', 'time', 'T');
        INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'c1', 't1');
        INSERT INTO ProjectContact (user_id, project_id, contact_id, added_at)
            VALUES ('local-default', 'p1', 'c1', 'T');
        INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, created_at, updated_at)
            VALUES ('m1', 'local-default', 'file', 'contact', 'c1', 'text/plain', 'T', 'T');
        INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type, created_at)
            VALUES ('l1', 'local-default', 'contact', 'c1', 'project', 'p1', 'member', 'T');
        INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, created_at)
            VALUES ('ne1', 'n1', 'local-default', 'contact', 'c1', 'T');
    )SQL";
    // Finds each quoted T, replaces the one T after the quote with the instant, and searches again
    // from quote plus 24, the instant's last character, so the inserted text is not searched
    // again.
    for (size_t at = rows.find("'T'"); at != std::string::npos; at = rows.find("'T'", at + t.size()))
        rows.replace(at + 1, 1, t);
    db.exec(rows);
    ASSERT_TRUE(search_index::defer_writes(db.conn, false).ok());
    db.exec("COMMIT");
    // The contact is listed for keep-in-touch re-planning and six searched kinds wait for
    // indexing.
    ASSERT_EQ(db.count("SELECT COUNT(*) FROM perf_keep_in_touch_pending WHERE contact_id = 'c1'"), 1);
    ASSERT_EQ(db.count("SELECT COUNT(DISTINCT kind) FROM perf_search_pending"), 6);

    // Each kind's rows as another device sends them: the pushed form of the
    // local row with a changed column, and a new row beside it.
    std::vector<json> updates, inserts, deletes;
    int64_t revision = 0;
    // For every synced kind, reads the one local row as it would be pushed, using the kind's own
    // column list.
    for (const auto& info : cloud_sync::translate::kinds()) {
        std::string cols;
        for (const char* c : info.columns) cols += std::string(cols.empty() ? "" : ", ") + "\"" + c + "\"";
        auto st = db.conn.prepare("SELECT " + cols + " FROM \"" + info.table + "\"");
        ASSERT_TRUE(st.ok()) << info.kind;
        // Each table must hold a row; the first one stepped is used.
        ASSERT_TRUE(*st->step()) << info.kind;
        json row = cloud_sync::translate::read_row(info, *st);
        const std::string kind = info.kind;
        const std::string id = row.value("id", "");
        // Every update carries a later updated_at; the contact changes importance and the reminder
        // its trigger time.
        row["updated_at"] = "2026-02-01T00:00:00.000Z";
        if (kind == "contact") row["importance"] = "medium";
        if (kind == "reminder") row["trigger_at"] = "2026-03-01T00:00:00.000Z";
        updates.push_back({{"kind", kind}, {"op", "UPDATE"}, {"row_id", id}, {"data", row}, {"revision", ++revision}});
        // A new row beside it: a new id, or for kinds keyed by other columns a changed key value
        // so it does not collide.
        json fresh = row;
        if (fresh.contains("id")) fresh["id"] = id + "-new";
        if (kind == "contact_tag" || kind == "project_contact") fresh["contact_id"] = "c1-new";
        if (kind == "setting") fresh["key"] = "k-new";
        if (kind == "entity_link") fresh["to_id"] = "p1-new";
        if (kind == "note_entity") fresh["entity_id"] = "c1-new";
        if (kind == "tag") fresh["name"] = "tag-new";
        if (kind == "reminder") fresh["contact_id"] = "c1";  // a second keep-in-touch row of the listed contact
        inserts.push_back(
            {{"kind", kind}, {"op", "INSERT"}, {"row_id", fresh.value("id", "")}, {"data", fresh}, {"revision", 0}});
        deletes.push_back({{"kind", kind}, {"op", "DELETE"}, {"row_id", id}, {"data", row}, {"revision", 0}});
    }
    // New rows go parents first (the kinds' order), deletions children first.
    std::reverse(deletes.begin(), deletes.end());
    // The page holds the updates, then new rows, the updates again and the deletions; renumbering
    // edits the lists after the first copy was taken, so the second copy of each update has a
    // later revision. With k kinds the page has 4k changes.
    std::vector<json> page = updates;
    for (auto* list : {&inserts, &updates, &deletes})
        for (auto& c : *list) {
            c["revision"] = ++revision;
            page.push_back(c);
        }
    service.page(page, false, revision);
    testing::internal::CaptureStderr();
    auto r = pull();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    // No failed apply is logged, no conflict counted, and every change counts as pulled.
    EXPECT_EQ(err.find("failed"), std::string::npos) << err;
    EXPECT_EQ(result.conflicts, 0u);
    EXPECT_EQ(result.pulled, page.size());
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE id = 'c1' AND importance = 'medium'"), 1);
    // The count has no deleted_at filter: the updated reminder and its new copy, which kept the
    // changed trigger time, are both expected.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Reminder WHERE trigger_at = '2026-03-01T00:00:00.000Z'"), 2);
    // Both c1 and c1-new are listed for re-planning after the pull.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM perf_keep_in_touch_pending WHERE contact_id IN ('c1', 'c1-new')"), 2);
}

// A pulled DELETE of a link marks it deleted: a stale copy of the link as
// it was, pulled after, does not bring it back, while the link put on again
// later does; an old DELETE pulled after that leaves it on, and this
// device's copy goes out again.
TEST_F(SyncPull, ALinkRemovedByAPulledDeleteStaysRemovedUntilPutOnAgainLater) {
    const std::string t0 = "2026-01-01T00:00:00.000Z", t1 = "2026-02-01T00:00:00.000Z";
    // With foreign keys off the links go in without their parents; the project and entity links
    // use a space-separated time, the others the ISO form.
    db.exec(R"SQL(PRAGMA foreign_keys=OFF;
        INSERT INTO ContactTag (user_id, contact_id, tag_id, added_at)
            VALUES ('local-default', 'c1', 't1', '2026-01-01T00:00:00.000Z');
        INSERT INTO ProjectContact (user_id, project_id, contact_id, added_at)
            VALUES ('local-default', 'p1', 'c1', '2026-01-01 00:00:00');
        INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, created_at)
            VALUES ('ne1', 'n1', 'local-default', 'contact', 'c1', '2026-01-01T00:00:00.000Z');
        INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type, created_at)
            VALUES ('el1', 'local-default', 'event', 'e1', 'contact', 'c1', 'participated', '2026-01-01 00:00:00');
    )SQL");
    // One link kind: its kind name, table, the column holding its add time, and its key columns.
    struct Link {
        const char* kind;
        const char* table;
        const char* added;
        json row;
    } links[] = {
        {"contact_tag", "ContactTag", "added_at", {{"contact_id", "c1"}, {"tag_id", "t1"}}},
        {"project_contact", "ProjectContact", "added_at", {{"project_id", "p1"}, {"contact_id", "c1"}}},
        {"note_entity",
         "NoteEntity",
         "created_at",
         {{"id", "ne1"}, {"note_id", "n1"}, {"entity_type", "contact"}, {"entity_id", "c1"}}},
        {"entity_link",
         "EntityLink",
         "created_at",
         {{"id", "el1"},
          {"from_type", "event"},
          {"from_id", "e1"},
          {"to_type", "contact"},
          {"to_id", "c1"},
          {"relation_type", "participated"},
          {"role", "participant"}}},
    };
    int64_t revision = 0;
    // A change of the link with its add time set; kinds without an id send row_id x.
    auto change = [&](const Link& l, const char* op, const std::string& added) {
        json row = l.row;
        row[l.added] = added;
        return json{
            {"kind", l.kind}, {"op", op}, {"row_id", row.value("id", "x")}, {"data", row}, {"revision", ++revision}};
    };
    // Counts rows of the link's table that are not deleted.
    auto live = [&](const Link& l) {
        return db.count(std::string("SELECT COUNT(*) FROM ") + l.table + " WHERE deleted_at IS NULL");
    };
    // Removed, then the copy from before the removal.
    std::vector<json> page;
    // Each link removed, then its copy with the same time in the same page: the copy must not
    // bring it back, and the row stays as a deleted one.
    for (const auto& l : links) page.push_back(change(l, "DELETE", t0));
    for (const auto& l : links) page.push_back(change(l, "UPDATE", t0));
    service.page(page, false, revision);
    ASSERT_TRUE(pull().ok());
    for (const auto& l : links) {
        EXPECT_EQ(live(l), 0) << l.kind;
        EXPECT_EQ(db.count(std::string("SELECT COUNT(*) FROM ") + l.table), 1) << l.kind;
    }
    // Put on again later, then the old removal once more.
    page.clear();
    // Put on again at a later time, then the old removal: the link stays on.
    for (const auto& l : links) page.push_back(change(l, "UPDATE", t1));
    for (const auto& l : links) page.push_back(change(l, "DELETE", t0));
    service.page(page, false, revision);
    ASSERT_TRUE(pull().ok());
    EXPECT_EQ(result.conflicts, 0u);
    for (const auto& l : links) {
        EXPECT_EQ(live(l), 1) << l.kind;
        // An empty known list for the kind is what the test takes as this device's copy being due
        // to go out again.
        auto known = cloud_sync::sent::known(db.conn, *cloud_sync::translate::find_kind(l.kind));
        ASSERT_TRUE(known.ok());
        EXPECT_TRUE(known->empty()) << l.kind << " is sent again";
    }
}

}  // namespace

namespace {

// A file of an earlier version keeps the triggers it was made with; the
// start-up replaces them before anything pulls, and keeps the list.
TEST_F(SyncPull, AFileWithTheEarlierTriggersIsMendedAtStartUp) {
    // Puts back an update trigger of the older form, which lists contacts with INSERT OR IGNORE.
    db.exec(
        "DROP TRIGGER perf_keep_in_touch_contact_update;"
        "CREATE TRIGGER \"perf_keep_in_touch_contact_update\" AFTER UPDATE OF \"id\", \"user_id\", \"importance\", "
        "\"last_interaction_at\", \"keep_in_touch_cadence_days\" ON \"Contact\" BEGIN INSERT OR IGNORE INTO "
        "\"perf_keep_in_touch_pending\" (\"contact_id\") VALUES (NEW.\"id\"); END;");
    db.add_contact("c1", "Ann", "2026-01-01T00:00:00.000Z");
    // Adding a contact fired that trigger and listed c1.
    ASSERT_EQ(db.count("SELECT COUNT(*) FROM perf_keep_in_touch_pending WHERE contact_id = 'c1'"), 1);
    {
        // Opening the file again replaces the triggers; the block closes that connection at once.
        auto reopened = db::Database::open_at(db.path());
        ASSERT_TRUE(reopened.ok()) << reopened.error().to_text();
    }
    // No keep-in-touch trigger uses OR IGNORE any more, and c1 is still listed.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                       "'perf_keep_in_touch_%' AND sql LIKE '%OR IGNORE%'"),
              0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM perf_keep_in_touch_pending WHERE contact_id = 'c1'"), 1);
    // A pulled update of the listed contact then applies without conflict under the replaced
    // triggers.
    service.page({{{"kind", "contact"},
                   {"op", "UPDATE"},
                   {"row_id", "c1"},
                   {"revision", 1},
                   {"data",
                    {{"id", "c1"},
                     {"name", "Ann"},
                     {"importance", "high"},
                     {"created_at", "2026-01-01T00:00:00.000Z"},
                     {"updated_at", "2026-02-01T00:00:00.000Z"}}}}},
                 false, 1);
    ASSERT_TRUE(pull().ok());
    EXPECT_EQ(result.pulled, 1u);
    EXPECT_EQ(result.conflicts, 0u);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE id = 'c1' AND importance = 'high'"), 1);
}

}  // namespace
