// Pulled changes apply whatever their order: a child that comes before its
// parent waits and is written when the parent comes (later in the page, in
// a later page or a later pull), a later change of it replaces the one
// waiting, and one whose parent never comes is listed once, in words.
#include <gtest/gtest.h>

#include "sync/pending.hpp"
#include "sync/pull.hpp"
#include "sync_fixture.hpp"

namespace {

using cloud_sync::api::ChangeRow;
using nlohmann::json;

ChangeRow change(const char* kind, json data) {
    std::string id = data.value("id", "");
    return ChangeRow{kind, "INSERT", id, std::move(data), 1, std::nullopt};
}

const char* kT = "2026-01-01T00:00:00.000Z";

// Every parent kind and the children that name it.
std::vector<ChangeRow> parents() {
    return {
        change("contact",
               {{"id", "c1"}, {"nickname", "Ann"}, {"importance", "low"}, {"created_at", kT}, {"updated_at", kT}}),
        change("tag", {{"id", "t1"}, {"name", "球友"}, {"created_at", kT}}),
        change("project", {{"id", "p1"},
                           {"title", "Move"},
                           {"template", "general"},
                           {"stage", "待启动"},
                           {"created_at", kT},
                           {"updated_at", kT}}),
        change("note", {{"id", "n1"}, {"title", "Plan"}, {"body", ""}, {"created_at", kT}, {"updated_at", kT}}),
        change("event", {{"id", "e1"},
                         {"title", "Lunch"},
                         {"event_type", "meeting"},
                         {"start_at", kT},
                         {"contact_id", "c1"},
                         {"created_at", kT},
                         {"updated_at", kT}}),
    };
}

std::vector<ChangeRow> children() {
    return {
        change("interaction",
               {{"id", "i1"}, {"contact_id", "c1"}, {"occurred_at", kT}, {"summary", "coffee"}, {"created_at", kT}}),
        change("reminder",
               {{"id", "r1"}, {"event_id", "e1"}, {"trigger_at", kT}, {"kind", "time"}, {"created_at", kT}}),
        change("contact_tag", {{"contact_id", "c1"}, {"tag_id", "t1"}}),
        change("project_contact", {{"project_id", "p1"}, {"contact_id", "c1"}, {"added_at", kT}}),
        change("note_entity",
               {{"id", "ne1"}, {"note_id", "n1"}, {"entity_type", "contact"}, {"entity_id", "c1"}, {"created_at", kT}}),
        change("action", {{"id", "a1"},
                          {"title", "Pack"},
                          {"status", "inbox"},
                          {"project_id", "p1"},
                          {"contact_id", "c1"},
                          {"created_at", kT},
                          {"updated_at", kT}}),
    };
}

class SyncOrder : public ::testing::Test {
protected:
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};
    cloud_sync::SyncResult result;
    int64_t revision = 0;

    // One pull of these pages, the last ending it.
    void pull(const std::vector<std::vector<ChangeRow>>& pages) {
        for (size_t i = 0; i < pages.size(); ++i) {
            auto r = cloud_sync::apply_page(db.conn, pages[i], ++revision, i + 1 == pages.size(), result);
            ASSERT_TRUE(r.ok()) << r.error().to_text();
        }
    }
    // A pull that brings nothing.
    void pull_nothing() { pull({std::vector<ChangeRow>{}}); }
    void expect_all_written() {
        for (const char* sql :
             {"SELECT COUNT(*) FROM Interaction WHERE id = 'i1'", "SELECT COUNT(*) FROM Reminder WHERE id = 'r1'",
              "SELECT COUNT(*) FROM ContactTag WHERE contact_id = 'c1' AND tag_id = 't1'",
              "SELECT COUNT(*) FROM ProjectContact WHERE project_id = 'p1'",
              "SELECT COUNT(*) FROM NoteEntity WHERE id = 'ne1'", "SELECT COUNT(*) FROM Action WHERE id = 'a1'",
              "SELECT COUNT(*) FROM Event WHERE id = 'e1'"})
            EXPECT_EQ(db.count(sql), 1) << sql;
        EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 0);
        std::string reasons;
        for (const auto& c : result.conflict_details) reasons += c.kind + " " + c.row_id + ": " + c.reason + "\n";
        EXPECT_EQ(result.conflicts, 0u) << reasons;
    }
};

std::vector<ChangeRow> joined(std::vector<ChangeRow> a, const std::vector<ChangeRow>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(SyncOrder, ChildrenBeforeTheirParentsInOnePage) {
    // The event both waits for its contact and is the reminder's parent.
    pull({joined(children(), parents())});
    expect_all_written();
    EXPECT_EQ(result.pulled, 11u);
    EXPECT_EQ(result.changed_kinds.size(), 11u);
}

TEST_F(SyncOrder, ChildrenInAnEarlierPageOrAnEarlierPull) {
    pull({children(), std::vector<ChangeRow>{}});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 6);
    EXPECT_EQ(result.conflicts, 0u);
    EXPECT_EQ(result.pulled, 0u);
    // The next pull brings the parents.
    pull({parents()});
    expect_all_written();
    EXPECT_EQ(result.pulled, 11u);
}

TEST_F(SyncOrder, ALaterChangeOfAWaitingChildReplacesIt) {
    auto older = children()[0];
    auto newer = older;
    (*newer.data)["summary"] = "coffee and cake";
    pull({{older}});
    pull({{newer}});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 1);
    pull({parents()});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Interaction WHERE id = 'i1' AND summary = 'coffee and cake'"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 0);

    // Pulled again, it stays one row.
    pull({{newer}});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Interaction WHERE summary = 'coffee and cake'"), 1);
}

// Two changes of one row come out of order (the service sent a page again,
// or every change of the row and not in order): the later revision holds,
// written or waiting.
TEST_F(SyncOrder, TheLaterOfTwoChangesOfOneRowHoldsWhateverTheirOrder) {
    auto with_revision = [](ChangeRow c, int64_t revision) {
        c.revision = revision;
        return c;
    };
    auto older = with_revision(parents()[0], 2);
    auto newer = with_revision(parents()[0], 3);
    (*newer.data)["nickname"] = "Annie";
    pull({{newer, older}});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE id = 'c1' AND nickname = 'Annie'"), 1);

    // The interaction waits for its contact: first its later copy, then
    // the one before it.
    auto later = with_revision(children()[0], 5);
    auto before = with_revision(children()[0], 4);
    (*later.data)["contact_id"] = "c2";
    (*later.data)["summary"] = "coffee and cake";
    (*before.data)["contact_id"] = "c2";
    pull({{later}});
    pull({{before}});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 1);
    auto c2 = with_revision(parents()[0], 6);
    (*c2.data)["id"] = "c2";
    pull({{c2}});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Interaction WHERE id = 'i1' AND summary = 'coffee and cake'"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 0);
}

// A link waiting for its parent as removed is not put on again by an older
// copy of it that comes after (the service sent every change, not in
// order): of two copies of a link, the later change holds, as when written.
TEST_F(SyncOrder, AWaitingLinkRemovalHoldsOverAnOlderCopyThatComesAfter) {
    const char* kRemoved = "2026-02-01T00:00:00.000Z";
    struct Case {
        size_t child;
        const char* added;
        const char* sql;
    } cases[] = {
        {2, "added_at", "SELECT COUNT(*) FROM ContactTag WHERE tag_id = 't1' AND deleted_at IS NULL"},
        {3, "added_at", "SELECT COUNT(*) FROM ProjectContact WHERE project_id = 'p1' AND deleted_at IS NULL"},
        {4, "created_at", "SELECT COUNT(*) FROM NoteEntity WHERE id = 'ne1' AND deleted_at IS NULL"},
    };
    std::vector<ChangeRow> on, off;
    for (const auto& c : cases) {
        on.push_back(children()[c.child]);
        (*on.back().data)[c.added] = kT;
        on.back().revision = 2;
        off.push_back(on.back());
        (*off.back().data)["deleted_at"] = kRemoved;
        off.back().revision = 3;
    }
    pull({off});
    pull({on});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 3);
    pull({parents()});
    for (const auto& c : cases) EXPECT_EQ(db.count(c.sql), 0) << c.sql;
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 0);
}

// A row deleted on another device stays deleted when a live copy of it had
// to wait for its parent: whether the deletion is held beside it, came
// first or was made here while the copy waited.
TEST_F(SyncOrder, AWaitingLiveCopyNeverBringsBackADeletedRow) {
    auto copy = [](int64_t revision, bool deleted) {
        ChangeRow c = children()[0];
        c.revision = revision;
        if (deleted) (*c.data)["deleted_at"] = "2026-02-01T00:00:00.000Z";
        return c;
    };
    // The deletion waits, then a live copy of a later revision comes.
    pull({{copy(2, true)}});
    pull({{copy(3, false)}});
    pull({parents()});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Interaction WHERE id = 'i1' AND deleted_at IS NOT NULL"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 0);
}

TEST_F(SyncOrder, AWaitingLiveCopyOfARowDeletedHereStaysDeleted) {
    pull({parents()});
    pull({{children()[0]}});
    // A copy edited on another device, waiting for a contact this device
    // has not had yet; meanwhile the interaction is deleted here.
    ChangeRow moved = children()[0];
    moved.revision = 9;
    (*moved.data)["contact_id"] = "c2";
    (*moved.data)["summary"] = "coffee and cake";
    pull({{moved}});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 1);
    db.exec("UPDATE Interaction SET deleted_at = '2026-02-01T00:00:00.000Z' WHERE id = 'i1'");
    ChangeRow c2 = parents()[0];
    (*c2.data)["id"] = "c2";
    pull({{c2}});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Interaction WHERE id = 'i1' AND deleted_at IS NULL"), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 0);
    EXPECT_EQ(result.conflicts, 0u);
}

// The later copy of a link (its removal) waits for its note; the note
// comes, then an older copy of the link (put on) in the same pull: the
// older one is not written over the removal that waited.  Likewise an
// older copy of an interaction after a later one that waited.
TEST_F(SyncOrder, AnOlderCopyAfterALaterOneThatWaitsDoesNotReplaceIt) {
    ChangeRow on = children()[4];
    on.revision = 2;
    ChangeRow off = on;
    (*off.data)["deleted_at"] = "2026-02-01T00:00:00.000Z";
    off.revision = 9;
    ChangeRow older = children()[0];
    older.revision = 3;
    ChangeRow later = older;
    (*later.data)["summary"] = "coffee and cake";
    later.revision = 8;
    pull({{off, later, parents()[0], parents()[3], on, older}});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM NoteEntity WHERE id = 'ne1' AND deleted_at IS NOT NULL"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Interaction WHERE id = 'i1' AND summary = 'coffee and cake'"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 0);
}

TEST_F(SyncOrder, AChildWhoseParentNeverComesIsListedOnceInWords) {
    auto orphan =
        change("interaction",
               {{"id", "i9"}, {"contact_id", "gone"}, {"occurred_at", kT}, {"summary", "coffee"}, {"created_at", kT}});
    pull({{orphan}});
    for (int i = 2; i < cloud_sync::pending::kPendingPulls; ++i) pull_nothing();
    EXPECT_EQ(result.conflicts, 0u) << "still waiting";
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 1);
    pull_nothing();
    ASSERT_EQ(result.conflict_details.size(), 1u);
    EXPECT_EQ(result.conflict_details[0].kind, "interaction");
    EXPECT_EQ(result.conflict_details[0].row_id, "i9");
    EXPECT_EQ(result.conflict_details[0].reason,
              "pulled change refused: waited for its contact gone, which never arrived");
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncConflicts WHERE row_id = 'i9'"), 1);
    // Listed once: later pulls add nothing.
    pull_nothing();
    pull_nothing();
    EXPECT_EQ(result.conflicts, 1u);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncPending"), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Interaction"), 0);
}

// A page larger than one transaction holds is written whole, its revision
// stored once it is, with a child in the first part and its parent in the
// last.
TEST_F(SyncOrder, APageOfManyTransactionsIsWrittenWhole) {
    std::vector<ChangeRow> page = {children()[0]};
    for (size_t i = 0; i < 2 * cloud_sync::kApplyRows; ++i)
        page.push_back(change("note", {{"id", "n" + std::to_string(i + 100)},
                                       {"title", "t"},
                                       {"body", "b"},
                                       {"created_at", kT},
                                       {"updated_at", kT}}));
    page.push_back(parents()[0]);
    ASSERT_TRUE(cloud_sync::apply_page(db.conn, page, 77, true, result).ok());
    EXPECT_EQ(result.pulled, page.size());
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Interaction WHERE id = 'i1'"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), static_cast<int64_t>(2 * cloud_sync::kApplyRows));
    EXPECT_EQ(db.state("last_pulled_revision"), "77");
    EXPECT_FALSE(db.conn.in_transaction());
}

}  // namespace
