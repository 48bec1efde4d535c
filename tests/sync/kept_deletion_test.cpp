// A row deleted on this device stays deleted when a live copy comes back
// from a device that edited it before it learnt of the deletion; the
// deletion is then sent again.  A tag made again after its deletion (a copy
// changed later than the deletion) is live again.
#include <gtest/gtest.h>

#include "sync/pull.hpp"
#include "sync/sent.hpp"
#include "sync/translate.hpp"
#include "sync_fixture.hpp"
#include "util/time.hpp"

namespace {

using cloud_sync::api::ChangeRow;
using nlohmann::json;

constexpr const char* kDeleted = "2026-03-01T00:00:00.000Z";

TEST(SyncKeptDeletion, ALiveCopyOfADeletedRowStaysDeletedAndGoesOutAgain) {
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};
    db.add_contact("c1", "Ann", "2026-01-01T00:00:00.000Z");
    db.exec(std::string("UPDATE Contact SET deleted_at = '") + kDeleted + "', updated_at = '" + kDeleted +
            "' WHERE id = 'c1'");
    db.exec(std::string("INSERT INTO Tag (id, user_id, name, created_at, updated_at, deleted_at) VALUES "
                        "('t-old', 'local-default', 'old', 'x', 'x', '") +
            kDeleted + "'), ('t-again', 'local-default', 'again', 'x', 'x', '" + kDeleted + "')");
    struct Case {
        const char* kind;
        json data;
        const char* table;
        bool stays_deleted;
    } cases[] = {
        // Edited elsewhere before the deletion reached that device.
        {"contact",
         {{"id", "c1"},
          {"nickname", "Ann B"},
          {"importance", "low"},
          {"created_at", "x"},
          {"updated_at", "2026-04-01T00:00:00.000Z"}},
         "Contact",
         true},
        {"tag",
         {{"id", "t-old"}, {"name", "renamed"}, {"created_at", "x"}, {"updated_at", "2026-02-01T00:00:00.000Z"}},
         "Tag",
         true},
        // Renamed elsewhere after the deletion, unaware of it.
        {"tag",
         {{"id", "t-old"}, {"name", "later"}, {"created_at", "x"}, {"updated_at", "2026-06-01T00:00:00.000Z"}},
         "Tag",
         true},
        // Made again under its name after the deletion.
        {"tag",
         {{"id", "t-again"}, {"name", "again"}, {"created_at", "x"}, {"updated_at", "2026-05-01T00:00:00.000Z"}},
         "Tag",
         false},
    };
    std::vector<ChangeRow> page;
    for (const auto& c : cases) page.push_back(ChangeRow{c.kind, "UPDATE", c.data["id"], c.data, 1, std::nullopt});
    cloud_sync::SyncResult result;
    const std::string before = timeutil::now_text();
    ASSERT_TRUE(cloud_sync::apply_page(db.conn, page, 1, true, result).ok());
    EXPECT_EQ(result.conflicts, 0u);
    for (const auto& c : cases) {
        const std::string id = c.data["id"];
        const std::string where = std::string(" FROM ") + c.table + " WHERE id = '" + id + "'";
        EXPECT_EQ(db.count("SELECT deleted_at IS NOT NULL" + where), c.stays_deleted ? 1 : 0) << id;
        if (!c.stays_deleted) continue;
        EXPECT_EQ(db.count("SELECT deleted_at = '" + std::string(kDeleted) + "'" + where), 1) << id;
        // A change of this device's, later than any it pushed: sent again.
        EXPECT_EQ(db.count("SELECT updated_at >= '" + before + "'" + where), 1) << id;
        auto known = cloud_sync::sent::known(db.conn, *cloud_sync::translate::find_kind(c.kind));
        ASSERT_TRUE(known.ok());
        EXPECT_EQ(known->count(id), 0u) << id << " is not what the service holds";
    }
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE nickname = 'Ann B'"), 1);
}

// A rename made elsewhere before that device learnt of the deletion, pulled
// once and then again (a page sent twice, or the copy coming back to the
// device that made it), is no making again under the deleted name: the tag
// stays deleted under the name it was deleted with.  A tag made again under
// that name afterwards is live again.
TEST(SyncKeptDeletion, ARenameOfADeletedTagPulledAgainIsNoMakingAgain) {
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};
    db.exec(std::string("INSERT INTO Tag (id, user_id, name, created_at, updated_at, deleted_at) VALUES "
                        "('t1', 'local-default', 'family', 'x', 'x', '") +
            kDeleted + "')");
    const json renamed = {
        {"id", "t1"}, {"name", "kin"}, {"created_at", "x"}, {"updated_at", "2026-04-01T00:00:00.000Z"}};
    const json made_again = {
        {"id", "t1"}, {"name", "family"}, {"created_at", "x"}, {"updated_at", "2026-05-01T00:00:00.000Z"}};
    struct Step {
        const json& data;
        bool stays_deleted;
    } steps[] = {{renamed, true}, {renamed, true}, {made_again, false}};
    int64_t revision = 0;
    for (const auto& step : steps) {
        ++revision;
        std::vector<ChangeRow> page{ChangeRow{"tag", "UPDATE", "t1", step.data, revision, std::nullopt}};
        cloud_sync::SyncResult result;
        ASSERT_TRUE(cloud_sync::apply_page(db.conn, page, revision, true, result).ok());
        EXPECT_EQ(result.conflicts, 0u);
        EXPECT_EQ(db.count("SELECT deleted_at IS NOT NULL FROM Tag WHERE id = 't1'"), step.stays_deleted ? 1 : 0)
            << "step " << revision;
        if (!step.stays_deleted) continue;
        EXPECT_EQ(db.count("SELECT COUNT(*) FROM Tag WHERE id = 't1' AND name = 'family'"), 1) << "step " << revision;
    }
}

// An interaction (no change time of its own) deleted here, its deletion
// already sent, comes back live from a device that moved it before it
// learnt of the deletion: it stays deleted here and its deletion goes out
// again, although the deleted row reads as it did when it was first sent.
TEST(SyncKeptDeletion, ADeletionOfARowWithoutAChangeTimeGoesOutAgain) {
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};
    db.add_contact("c1", "Ann", "2026-01-01T00:00:00.000Z");
    json row = {{"id", "i1"},
                {"contact_id", "c1"},
                {"occurred_at", "2026-01-02T00:00:00.000Z"},
                {"summary", "coffee"},
                {"created_at", "2026-01-02T00:00:00.000Z"},
                {"deleted_at", kDeleted}};
    cloud_sync::SyncResult result;
    // The deletion, as the service holds it.
    ASSERT_TRUE(cloud_sync::apply_page(db.conn, {ChangeRow{"interaction", "UPDATE", "i1", row, 1, std::nullopt}}, 1,
                                       true, result)
                    .ok());
    const auto& info = *cloud_sync::translate::find_kind("interaction");
    auto known = cloud_sync::sent::known(db.conn, info);
    ASSERT_TRUE(known.ok());
    ASSERT_EQ(known->count("i1"), 1u);
    // The live copy of a device that had not heard of it.
    json live = row;
    live.erase("deleted_at");
    live["summary"] = "coffee and cake";
    ASSERT_TRUE(cloud_sync::apply_page(db.conn, {ChangeRow{"interaction", "UPDATE", "i1", live, 2, std::nullopt}}, 2,
                                       true, result)
                    .ok());
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Interaction WHERE id = 'i1' AND deleted_at IS NOT NULL"), 1);
    known = cloud_sync::sent::known(db.conn, info);
    ASSERT_TRUE(known.ok());
    EXPECT_EQ(known->count("i1"), 0u) << "the service holds the live copy: the deletion must go out again";
}

}  // namespace
