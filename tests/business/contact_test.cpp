/*
 * Tests the contact business layer on the PeopleDb fixture: create, get, update, remove, list and
 * list_counts, plus one call to search. Three tags seeded in SetUp give creates and updates
 * something to attach. Their links live in ContactTag, where the tests expect them to be
 * soft-deleted and revived in place rather than dropped. Listing is checked for page size,
 * filters, unreadable rows and cursor paging. The cursor is always the updated_at and id of a
 * page's last item, whatever the sort, and a walk with it must reproduce the order of one large
 * page. A last test reads SQLite's query plans to check that each list order is served by an index
 * with no temporary sort.
 */
#include "business/contact.hpp"

#include <gtest/gtest.h>

#include <set>

#include "business/search.hpp"
#include "people_fixture.hpp"

namespace {

using peopletest::PeopleDb;

class ContactTest : public PeopleDb {
protected:
    // t-b is inserted first, so tags coming back as alpha then beta show ordering by name, not by
    // insertion. t-gone exists to be soft-deleted later.
    void SetUp() override {
        PeopleDb::SetUp();
        exec(
            "INSERT INTO Tag (id, user_id, name, color, created_at) VALUES "
            "('t-b', 'local-default', 'beta', '#111111', '2024-01-01T00:00:00.000Z'), "
            "('t-a', 'local-default', 'alpha', NULL, '2024-01-01T00:00:00.000Z'), "
            "('t-gone', 'local-default', 'gone', NULL, '2024-01-01T00:00:00.000Z')");
    }
    // Unfiltered list parameters for the fixture user; every other field stays unset unless a test
    // fills it.
    models::ListContactsParams params(int64_t limit = 20) {
        models::ListContactsParams p;
        p.user_id = "local-default";
        p.limit = limit;
        return p;
    }
};

TEST_F(ContactTest, CreateStoresDefaultsAndSortedTags) {
    models::CreateContactInput in;
    in.user_id = "local-default";
    in.nickname = "Lin";
    // A cadence of 0 is expected to be stored as no cadence at all.
    in.keep_in_touch_cadence_days = 0;
    in.tag_ids = std::vector<std::string>{"t-b", "t-a"};
    auto c = business::contact::create(conn(), in);
    ASSERT_TRUE(c.ok()) << c.error().to_text();
    EXPECT_EQ(c->importance, "low");
    EXPECT_FALSE(c->keep_in_touch_cadence_days.has_value());
    // One stamp serves created_at, updated_at and last_interaction_at. A length of 24 ending in Z
    // matches the form 2024-01-01T00:00:00.000Z.
    EXPECT_EQ(c->created_at, c->updated_at);
    EXPECT_EQ(c->created_at, c->last_interaction_at);
    EXPECT_EQ(c->created_at.size(), 24u);
    EXPECT_EQ(c->created_at.back(), 'Z');
    // Tags come back sorted by name although t-b was given first.
    ASSERT_EQ(c->tags.size(), 2u);
    EXPECT_EQ(c->tags[0].name, "alpha");
    EXPECT_EQ(c->tags[1].name, "beta");
    EXPECT_FALSE(c->tags[1].deleted_at.has_value());

    auto got = business::contact::get(conn(), c->id);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->tags.size(), 2u);
}

TEST_F(ContactTest, FailedCreateLeavesNothingBehind) {
    // An unknown tag, and the same tag twice: the contact must not stay without its tags.
    for (auto tags : {std::vector<std::string>{"t-a", "no-such-tag"}, std::vector<std::string>{"t-a", "t-a"}}) {
        models::CreateContactInput in;
        in.user_id = "local-default";
        in.nickname = "Ghost";
        in.tag_ids = tags;
        auto c = business::contact::create(conn(), in);
        ASSERT_FALSE(c.ok());
        EXPECT_TRUE(c.error().to_text().find("constraint failed") != std::string::npos) << c.error().to_text();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Contact"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag"), 0);
    EXPECT_FALSE(conn().in_transaction());
}

TEST_F(ContactTest, UpdateHonoursAbsentNullAndValue) {
    models::CreateContactInput in;
    in.user_id = "local-default";
    in.nickname = "Lin";
    in.name = "Lin Wei";
    in.company = "Acme";
    in.keep_in_touch_cadence_days = 14;
    in.tag_ids = std::vector<std::string>{"t-a"};
    auto c = business::contact::create(conn(), in);
    ASSERT_TRUE(c.ok());

    models::UpdateContactInput up;
    up.id = c->id;
    up.name = decode::Field<std::string>::null();      // clears
    up.title = decode::Field<std::string>::of("CTO");  // sets
    // nickname and importance left out or null: kept; company left out: kept
    auto u = business::contact::update(conn(), up);
    ASSERT_TRUE(u.ok()) << u.error().to_text();
    EXPECT_EQ(u->nickname, "Lin");
    EXPECT_FALSE(u->name.has_value());
    EXPECT_EQ(u->company, "Acme");
    EXPECT_EQ(u->title, "CTO");
    EXPECT_EQ(u->keep_in_touch_cadence_days, 14);
    EXPECT_EQ(u->tags.size(), 1u);  // tag_ids left out: tags kept

    // Each step applies one cadence change to the result of the step before: 7 sets, absent keeps
    // 7, 0 clears, 5 sets, null clears.
    struct Case {
        decode::Field<int64_t> cadence;
        std::optional<int64_t> want;
    } cases[] = {
        {decode::Field<int64_t>::of(7), 7},
        {decode::Field<int64_t>(), 7},  // absent keeps
        {decode::Field<int64_t>::of(0), std::nullopt},
        {decode::Field<int64_t>::of(5), 5},
        {decode::Field<int64_t>::null(), std::nullopt},
    };
    for (const auto& k : cases) {
        models::UpdateContactInput step;
        step.id = c->id;
        step.keep_in_touch_cadence_days = k.cadence;
        auto r = business::contact::update(conn(), step);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->keep_in_touch_cadence_days, k.want);
    }

    models::UpdateContactInput clear_tags;
    clear_tags.id = c->id;
    // An empty list, unlike an absent one, removes every tag.
    clear_tags.tag_ids = std::vector<std::string>{};
    auto t = business::contact::update(conn(), clear_tags);
    ASSERT_TRUE(t.ok());
    EXPECT_TRUE(t->tags.empty());
    // Taken off, the tag stays as a row marked deleted, so the removal travels.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE deleted_at IS NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE deleted_at IS NOT NULL"), 1);
}

// Saving a contact's tags keeps the row of every tag it keeps; a tag taken
// off stays as its row marked deleted, which no list, filter or count
// shows; put on again, it comes back in the same row, added anew.
TEST_F(ContactTest, ATagTakenOffKeepsItsRowAndComesBackInIt) {
    models::CreateContactInput in;
    in.user_id = "local-default";
    in.nickname = "Lin";
    in.tag_ids = std::vector<std::string>{"t-a", "t-b"};
    auto c = business::contact::create(conn(), in);
    ASSERT_TRUE(c.ok()) << c.error().to_text();
    // Back-dates added_at so that a tag re-added later can be told apart by a newer added_at.
    exec("UPDATE ContactTag SET added_at = '2024-01-01T00:00:00.000Z'");
    // Reads a tag's row as rowid, added_at and deleted_at (or 'live'), so any rewrite of the row
    // changes the string.
    auto row = [&](const std::string& tag) {
        return text_of(
            "SELECT rowid || ' ' || added_at || ' ' || COALESCE(deleted_at, 'live') FROM ContactTag "
            "WHERE tag_id = '" +
            tag + "'");
    };
    const std::string alpha = row("t-a"), beta = row("t-b");
    const std::string beta_rowid = text_of("SELECT rowid FROM ContactTag WHERE tag_id = 't-b'");
    // The steps run in order on one contact: save unchanged, take beta off, take it off again, put
    // it back.
    struct Step {
        std::vector<std::string> tags;
        const char* shown;  // the contact's tags, by name
        int64_t in_beta;    // contacts the list finds under "beta", and its count
    } steps[] = {
        {{"t-a", "t-b"}, "alpha;beta;", 1},
        {{"t-a"}, "alpha;", 0},
        {{"t-a"}, "alpha;", 0},
        {{"t-b", "t-a"}, "alpha;beta;", 1},
    };
    for (const auto& step : steps) {
        models::UpdateContactInput up;
        up.id = c->id;
        up.tag_ids = step.tags;
        auto u = business::contact::update(conn(), up);
        ASSERT_TRUE(u.ok()) << u.error().to_text();
        std::string shown;
        for (const auto& t : u->tags) shown += t.name + ";";
        EXPECT_EQ(shown, step.shown);
        auto p = params();
        p.tag_id = "t-b";
        auto listed = business::contact::list(conn(), p);
        ASSERT_TRUE(listed.ok());
        EXPECT_EQ(static_cast<int64_t>(listed->items.size()), step.in_beta) << shown;
        auto counts = business::contact::list_counts(conn(), params());
        ASSERT_TRUE(counts.ok());
        int64_t beta_count = 0;
        for (const auto& [tag, n] : counts->by_tag)
            if (tag == "t-b") beta_count = n;
        EXPECT_EQ(beta_count, step.in_beta) << shown;
        // One soft-deleted row while beta is off, none once it is on; repeating the removal must
        // not add a second row.
        EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE deleted_at IS NOT NULL"), 1 - step.in_beta) << shown;
        EXPECT_EQ(row("t-a"), alpha) << shown;
        // Beta keeps its rowid through removal and return, so it is revived in place, not
        // reinserted.
        EXPECT_EQ(text_of("SELECT rowid FROM ContactTag WHERE tag_id = 't-b'"), beta_rowid) << shown;
        // Only the first, unchanged save must leave beta's row identical; later steps change its
        // deleted_at or added_at.
        if (&step == &steps[0]) {
            EXPECT_EQ(row("t-b"), beta) << "tags saved unchanged";
        }
    }
    // Once back, beta is live again with an added_at newer than the back-dated stamp.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE tag_id = 't-b' AND deleted_at IS NULL AND added_at <> "
                    "'2024-01-01T00:00:00.000Z'"),
              1);
}

TEST_F(ContactTest, UpdateOfUnknownIdOrBadTagWritesNothing) {
    auto c = make_contact("Lin");
    std::string before = text_of("SELECT updated_at FROM Contact WHERE id = '" + c.id + "'");

    models::UpdateContactInput missing;
    missing.id = "nobody";
    missing.nickname = "X";
    auto r = business::contact::update(conn(), missing);
    ASSERT_FALSE(r.ok());
    // An unknown id fails with the database's no-row error.
    EXPECT_EQ(r.error().to_text(), "Query returned no rows");

    models::UpdateContactInput bad;
    bad.id = c.id;
    bad.nickname = "Changed";
    bad.tag_ids = std::vector<std::string>{"no-such-tag"};
    auto b = business::contact::update(conn(), bad);
    ASSERT_FALSE(b.ok());
    // A bad tag rolls back the whole update, so nickname and updated_at keep their earlier values.
    EXPECT_EQ(text_of("SELECT nickname FROM Contact WHERE id = '" + c.id + "'"), "Lin");
    EXPECT_EQ(text_of("SELECT updated_at FROM Contact WHERE id = '" + c.id + "'"), before);
}

TEST_F(ContactTest, SoftDeletedTagIsNotListed) {
    models::CreateContactInput in;
    in.user_id = "local-default";
    in.nickname = "Lin";
    in.tag_ids = std::vector<std::string>{"t-a", "t-gone"};
    auto c = business::contact::create(conn(), in);
    ASSERT_TRUE(c.ok());
    // Only the Tag row is marked deleted, yet the contact must stop showing it.
    exec("UPDATE Tag SET deleted_at = '2024-02-01T00:00:00.000Z' WHERE id = 't-gone'");
    auto got = business::contact::get(conn(), c->id);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->tags.size(), 1u);
    EXPECT_EQ(got->tags[0].id, "t-a");
}

TEST_F(ContactTest, ListPageSizeFiltersAndUnreadableRows) {
    // 25 contacts: odd i are high (12 of them), even i are low (13).
    for (int i = 0; i < 25; ++i) make_contact("c" + std::to_string(i), i % 2 ? "high" : "low");
    struct Case {
        int64_t limit;
        size_t want;
        bool more;
    } cases[] = {{0, 20, true}, {-3, 20, true}, {25, 25, false}, {24, 24, true}, {500, 25, false}};
    for (const auto& k : cases) {
        auto page = business::contact::list(conn(), params(k.limit));
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(page->items.size(), k.want) << k.limit;
        EXPECT_EQ(page->has_more, k.more) << k.limit;
    }

    auto p = params(100);
    p.importance = "high";
    EXPECT_EQ(business::contact::list(conn(), p)->items.size(), 12u);
    // An empty importance still filters, on the empty value, and matches nothing; an empty search,
    // below, lists all 25.
    p.importance = "";
    EXPECT_EQ(business::contact::list(conn(), p)->items.size(), 0u);
    p.importance.reset();
    p.search = "c1%";                                                  // wildcard inside the search text
    EXPECT_EQ(business::contact::list(conn(), p)->items.size(), 11u);  // c1, c10..c19
    p.search = "";
    EXPECT_EQ(business::contact::list(conn(), p)->items.size(), 25u);

    // An integer importance makes the row unreadable: skipped by the list
    // with a line naming it, a failure for get.
    exec("UPDATE Contact SET importance = 3 WHERE nickname = 'c0'");
    p.search.reset();
    std::string id = text_of("SELECT id FROM Contact WHERE nickname = 'c0'");
    // list writes its skip notice to stderr, which is captured here to check that it names the
    // row's id.
    testing::internal::CaptureStderr();
    EXPECT_EQ(business::contact::list(conn(), p)->items.size(), 24u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[contact] contact " + id + " cannot be read: "), std::string::npos) << err;
    EXPECT_FALSE(business::contact::get(conn(), id).ok());
}

// Walks every page with the cursor the page builds (updated_at,id of the
// last contact) and checks each contact comes exactly once, in order.
TEST_F(ContactTest, CursorContinuesInEveryOrder) {
    for (int i = 0; i < 9; ++i) {
        // With 9 rows and multipliers 5, 4 and 7, all coprime to 9, the nickname letters,
        // last-interaction days and updated days are permutations, while created days repeat in
        // threes. For example, i = 1 gives nickname f, 5 May, created day 2 and updated day 8.
        auto c = make_contact(std::string(1, char('a' + (i * 5) % 9)));
        // Orders that disagree with updated_at.
        exec("UPDATE Contact SET last_interaction_at = '2024-05-0" + std::to_string(1 + (i * 4) % 9) +
             "T10:00:00.000Z', created_at = '2024-01-0" + std::to_string(1 + i % 3) +
             "T00:00:00.000Z', updated_at = '2024-06-0" + std::to_string(1 + (i * 7) % 9) +
             "T00:00:00.000Z' WHERE id = '" + c.id + "'");
    }
    // "other" is not one of the named sorts, yet it must still list all nine rows and page
    // consistently.
    for (const char* sort : {"last_interaction_at", "nickname", "created_at", "updated_at", "other"}) {
        auto all = params(100);
        all.sort_by = sort;
        auto full = business::contact::list(conn(), all);
        ASSERT_TRUE(full.ok());
        ASSERT_EQ(full->items.size(), 9u);

        std::vector<std::string> walked;
        auto p = params(2);
        p.sort_by = sort;
        for (int guard = 0; guard < 10; ++guard) {
            auto page = business::contact::list(conn(), p);
            ASSERT_TRUE(page.ok());
            for (const auto& c : page->items) walked.push_back(c.id);
            if (!page->has_more) break;
            const auto& last = page->items.back();
            // The cursor is built from updated_at and id even when the sort uses another column.
            p.cursor = last.updated_at + "," + last.id;
        }
        std::vector<std::string> want;
        for (const auto& c : full->items) want.push_back(c.id);
        EXPECT_EQ(walked, want) << sort;
    }
}

// Many rows sharing each sort key (interaction time, creation time,
// nickname in other letter case, update time), under every filter: the
// walk with the page's cursor lists each matching row once, in the order of
// the whole list, whatever the page size.
TEST_F(ContactTest, CursorWalksThroughTiesUnderEveryFilter) {
    for (int i = 0; i < 14; ++i) {
        // Nicknames differ only in case (ann/Ann), with x added for i = 0, 3, 6, 9 and 12, so
        // nickname ties need the id tie-break. The other keys repeat as well.
        std::string nick = std::string(i % 2 ? "Ann" : "ann") + (i % 3 ? "" : "x");
        auto c = make_contact(nick, i % 2 ? "high" : "low");
        exec("UPDATE Contact SET last_interaction_at = '2024-05-0" + std::to_string(1 + i % 3) +
             "T10:00:00.000Z', created_at = '2024-01-0" + std::to_string(1 + i % 2) +
             "T00:00:00.000Z', updated_at = '2024-06-0" + std::to_string(1 + i % 4) + "T00:00:00.000Z' WHERE id = '" +
             c.id + "'");
        // Every row except i = 1, 4, 7, 10 and 13 gets tag t-a.
        if (i % 3 != 1)
            exec("INSERT INTO ContactTag (contact_id, tag_id, user_id) VALUES ('" + c.id +
                 "', 't-a', 'local-default')");
    }
    // "all three" keeps even i whose i % 3 is not 1, that is 0, 2, 6, 8 and 12: five rows.
    struct Filter {
        const char* what;
        std::optional<std::string> importance, tag_id, search;
    } filters[] = {{"none", {}, {}, {}},
                   {"importance", "high", {}, {}},
                   {"tag", {}, "t-a", {}},
                   {"search", {}, {}, "x"},
                   {"all three", "low", "t-a", "n"}};
    for (const auto& f : filters) {
        for (const char* sort : {"last_interaction_at", "nickname", "created_at", "updated_at"}) {
            auto all = params(100);
            all.sort_by = sort;
            all.importance = f.importance;
            all.tag_id = f.tag_id;
            all.search = f.search;
            auto full = business::contact::list(conn(), all);
            ASSERT_TRUE(full.ok());
            // Each filter must leave at least two rows so that paging is exercised.
            ASSERT_GE(full->items.size(), 2u) << f.what;
            std::vector<std::string> want;
            for (const auto& c : full->items) want.push_back(c.id);

            // Page sizes 1 to 3 put page breaks at different points inside tie groups.
            for (int64_t size : {1, 2, 3}) {
                auto p = all;
                p.limit = size;
                std::vector<std::string> walked;
                // The guard bounds a walk that would otherwise loop on a cursor that never
                // advances.
                for (int guard = 0; guard < 40; ++guard) {
                    auto page = business::contact::list(conn(), p);
                    ASSERT_TRUE(page.ok()) << page.error().to_text();
                    for (const auto& c : page->items) walked.push_back(c.id);
                    if (!page->has_more) break;
                    const auto& last = page->items.back();
                    p.cursor = last.updated_at + "," + last.id;
                }
                EXPECT_EQ(walked, want) << f.what << ", " << sort << ", pages of " << size;
            }
        }
    }
}

// Rows pulled by a sync carry no last interaction time until the next start;
// under the default order they form the tail, ordered by created_at.  A
// cursor naming such a row continues inside that tail and never goes back to
// the rows before it (the updated_at rule would list them again).
// Rows a pull wrote before their time was derived have none: they are
// read with their creation time in its place, listed after the rows with a
// time (newest creation first), found by search, and their page opens; a
// cursor inside that tail continues with the rest of it, each row once.
TEST_F(ContactTest, RowsWithoutInteractionTimeAreListedFoundAndOpened) {
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i) {
        auto c = make_contact("n" + std::to_string(i));
        bool pulled = i >= 3;
        ids.push_back(c.id);
        // Rows 0 to 2 get interaction times on 10 to 12 May. Rows 3 to 5 get none, creation days
        // 13 to 15, and a later updated_at (1 Aug) than the others (1 Jun).
        exec("UPDATE Contact SET last_interaction_at = " +
             std::string(pulled ? "NULL" : "'2024-05-1" + std::to_string(i) + "T10:00:00.000Z'") +
             ", created_at = '2024-01-1" + std::to_string(i) + "T00:00:00.000Z', updated_at = '2024-0" +
             std::to_string(pulled ? 8 : 6) + "-01T00:00:00.000Z' WHERE id = '" + c.id + "'");
    }
    // Timed rows come first, newest first, then untimed rows by creation, newest first.
    const std::vector<std::string> order = {ids[2], ids[1], ids[0], ids[5], ids[4], ids[3]};
    auto whole = business::contact::list(conn(), params(20));
    ASSERT_TRUE(whole.ok());
    std::vector<std::string> listed;
    for (const auto& c : whole->items) listed.push_back(c.id);
    EXPECT_EQ(listed, order);
    // items[3] is ids[5]; its missing time is read as its creation time.
    EXPECT_EQ(whole->items[3].last_interaction_at, "2024-01-15T00:00:00.000Z");

    // Two at a time with the page's own cursor.
    std::vector<std::string> walked;
    std::optional<std::string> cursor;
    for (int guard = 0; guard < 10; ++guard) {
        auto p = params(2);
        p.cursor = cursor;
        auto page = business::contact::list(conn(), p);
        ASSERT_TRUE(page.ok());
        for (const auto& c : page->items) walked.push_back(c.id);
        if (!page->has_more) break;
        // Pages split as ids[2],ids[1] / ids[0],ids[5] / ids[4],ids[3]. The second cursor names
        // ids[5], whose 1 Aug updated_at is later than every timed row's, so a plain updated_at
        // comparison would bring the timed rows back.
        cursor = page->items.back().updated_at + "," + page->items.back().id;
    }
    EXPECT_EQ(walked, order);

    auto opened = business::contact::get(conn(), ids[4]);
    ASSERT_TRUE(opened.ok()) << opened.error().to_text();
    // Opening an untimed row also shows its creation time, 2024-01-14, as the interaction time.
    EXPECT_EQ(opened->last_interaction_at, "2024-01-14T00:00:00.000Z");
    auto p = params(20);
    p.search = "n4";
    auto found = business::contact::list(conn(), p);
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->items.size(), 1u);
    EXPECT_EQ(found->items[0].id, ids[4]);
    // The global search must find the untimed row as well.
    auto searched = business::search::search(conn(), "local-default", "n4", std::nullopt, false);
    ASSERT_TRUE(searched.ok()) << searched.error().to_text();
    ASSERT_EQ(searched->contacts.size(), 1u);
    EXPECT_EQ(searched->contacts[0].id, ids[4]);
}

TEST_F(ContactTest, CursorRules) {
    for (int i = 0; i < 4; ++i) {
        auto c = make_contact("n" + std::to_string(i));
        // Ids are rewritten to id0 to id3, with updated days 1 to 4, so that cursors can name
        // them.
        exec("UPDATE Contact SET updated_at = '2024-06-0" + std::to_string(i + 1) + "T00:00:00.000Z', id = 'id" +
             std::to_string(i) + "' WHERE id = '" + c.id + "'");
    }
    auto p = params(20);
    p.sort_by = "updated_at";
    // A cursor without a comma is ignored, and the full list comes back.
    p.cursor = "no comma here";
    EXPECT_EQ(business::contact::list(conn(), p)->items.size(), 4u);
    // Updated before 2024-06-03, or at it with an id after id2.
    p.cursor = "2024-06-03T00:00:00.000Z,id1";
    // Under updated_at descending, id3 (4 Jun) comes before the cursor and is dropped. id2 shares
    // 3 Jun and its id sorts after id1, so it stays, followed by id1 and id0.
    auto page = business::contact::list(conn(), p);
    ASSERT_EQ(page->items.size(), 3u);
    EXPECT_EQ(page->items[0].id, "id2");
    EXPECT_EQ(page->items[1].id, "id1");
    // A cursor whose row is gone falls back to the updated_at rule in other orders too.
    p.sort_by = "nickname";
    p.cursor = "2024-06-03T00:00:00.000Z,vanished";
    // In nickname order with an unknown id, id0 and id1 were updated before 3 Jun. id2 ties on
    // time but sorts before "vanished", so two rows remain, in nickname order n0 then n1.
    page = business::contact::list(conn(), p);
    ASSERT_EQ(page->items.size(), 2u);
    EXPECT_EQ(page->items[0].id, "id0");
    EXPECT_EQ(page->items[1].id, "id1");
}

TEST_F(ContactTest, DeleteIsSoftAndRepeatable) {
    models::CreateContactInput in;
    in.user_id = "local-default";
    in.nickname = "Lin";
    in.tag_ids = std::vector<std::string>{"t-a"};
    auto c = business::contact::create(conn(), in);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(business::contact::remove(conn(), c->id).ok());
    // The first delete's stamp; a second remove must leave it unchanged.
    std::string first = text_of("SELECT deleted_at FROM Contact WHERE id = '" + c->id + "'");
    ASSERT_TRUE(business::contact::remove(conn(), c->id).ok());
    EXPECT_EQ(text_of("SELECT deleted_at FROM Contact WHERE id = '" + c->id + "'"), first);
    // Its tags come off as rows marked removed, so the removal travels.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE deleted_at IS NULL"), 0);
    // The tag link carries the same stamp as the contact's deleted_at.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE deleted_at = '" + first + "'"), 1);
    // A removed contact reads as missing, and lists leave it out.
    EXPECT_EQ(business::contact::get(conn(), c->id).error().to_text(), "Query returned no rows");
    EXPECT_TRUE(business::contact::list(conn(), params())->items.empty());
}

}  // namespace

namespace {

TEST_F(ContactTest, ListOrdersUseTheirIndexes) {
    // The list orders under test: interaction time with untimed rows last, nickname, creation time
    // and update time. Each ends in id so ties break stably.
    const char* orders[] = {"last_interaction_at DESC NULLS LAST, created_at DESC, id ASC",
                            "nickname COLLATE NOCASE ASC, id ASC", "created_at DESC, id ASC",
                            "updated_at DESC, id ASC"};
    for (const char* order : orders) {
        std::string plan;
        // Column 3 of EXPLAIN QUERY PLAN holds the detail text. The plan must name a
        // perf_contact_user_ index and contain no TEMP B-TREE, meaning no separate sort step.
        auto st = conn().prepare(std::string("EXPLAIN QUERY PLAN SELECT * FROM Contact WHERE user_id = ?1 AND "
                                             "deleted_at IS NULL ORDER BY ") +
                                 order + " LIMIT ?");
        ASSERT_TRUE(st.ok());
        while (*st->step()) plan += *st->text_at(3) + "\n";
        EXPECT_NE(plan.find("perf_contact_user_"), std::string::npos) << order << "\n" << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << order << "\n" << plan;
    }
}

}  // namespace
