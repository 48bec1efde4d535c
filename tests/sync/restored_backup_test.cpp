// A backup imported on a linked device brings back what was deleted since
// it was made, and the records it brings back stay: the other device,
// which holds their deletion, takes them back too, and its deletion does
// not come round again to delete them anew.
#include <gtest/gtest.h>

#include <string>

#include "backup/export.hpp"
#include "backup/import.hpp"
#include "two_linked_devices.hpp"

namespace {

using nlohmann::json;
const std::string kOwner = "local-default";

class RestoredBackup : public synctest::TwoLinkedDevices {
protected:
    // Whether the row `id` of `table` is live on the device: "live",
    // "deleted" or "(none)".
    static std::string restored_state(synctest::SyncDb& d, const std::string& table, const std::string& id) {
        auto st = d.conn.prepare("SELECT CASE WHEN deleted_at IS NULL THEN 'live' ELSE 'deleted' END FROM \"" + table +
                                 "\" WHERE id = ?1");
        EXPECT_TRUE(st.ok()) << table;
        if (!st.ok()) return "?";
        EXPECT_TRUE(st->bind_all({id}).ok());
        auto row = st->step();
        if (!row.ok() || !*row) return "(none)";
        return st->text_at(0).value_or("?");
    }
    static std::string export_of(synctest::SyncDb& d) {
        std::string text;
        auto r = backup::write_export(d.conn, kOwner, "2026-12-10T08:00:30.000Z", [&](std::string_view part) {
            text.append(part);
            return success();
        });
        EXPECT_TRUE(r.ok()) << r.error().to_text();
        return text;
    }
    static backup::Outcome import_into(synctest::SyncDb& d, const std::string& text) {
        auto imp = backup::Import::read(text, kOwner);
        EXPECT_TRUE(imp.ok());
        if (!imp.ok()) return {};
        for (;;) {
            auto r = (*imp)->apply(d.conn, 1000, [](const std::string&, size_t, size_t) {});
            EXPECT_TRUE(r.ok()) << r.error().to_text();
            if (!r.ok() || *r) break;
        }
        return (*imp)->outcome();
    }
};

// A contact with a note and an interaction, deleted on a after its backup
// was made and the deletion taken by b; a imports the backup: every one of
// them is live again on both devices after they sync, and stays live.
TEST_F(RestoredBackup, RecordsBroughtBackFromDeletionStayOnBothDevices) {
    const std::string ann =
        call(app_a, "create_contact", {{"input", {{"user_id", kOwner}, {"nickname", "Ann"}}}}).value("id", "");
    const std::string talk = call(app_a, "create_interaction",
                                  {{"input",
                                    {{"user_id", kOwner},
                                     {"contact_id", ann},
                                     {"occurred_at", "2026-12-01T10:00:00.000Z"},
                                     {"summary", "coffee"}}}})
                                 .value("id", "");
    const std::string note =
        call(app_a, "create_note", {{"input", {{"user_id", kOwner}, {"title", "N"}, {"body", "about Ann"}}}})
            .value("id", "");
    ASSERT_FALSE(ann.empty() || talk.empty() || note.empty());
    settle();
    const std::string text = export_of(a);

    later();
    call(app_a, "delete_interaction", {{"id", talk}});
    call(app_a, "delete_note", {{"input", {{"user_id", kOwner}, {"id", note}}}});
    call(app_a, "delete_contact", {{"id", ann}});
    later();
    pass(a, "a");
    later();
    pass(b, "b");
    const std::pair<const char*, std::string> rows[] = {{"Contact", ann}, {"Interaction", talk}, {"Note", note}};
    for (const auto& [table, id] : rows) ASSERT_EQ(restored_state(b, table, id), "deleted") << table;

    later();
    const backup::Outcome out = import_into(a, text);
    EXPECT_EQ(out.failed, 0u);
    for (const auto& [table, id] : rows) ASSERT_EQ(restored_state(a, table, id), "live") << table;

    settle();
    settle();
    for (const auto& [table, id] : rows) {
        EXPECT_EQ(restored_state(a, table, id), "live") << "a: " << table;
        EXPECT_EQ(restored_state(b, table, id), "live") << "b: " << table;
    }
    // The records came back as they were.
    auto st = b.conn.prepare("SELECT nickname FROM Contact WHERE id = ?1");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind_all({ann}).ok());
    auto row = st->step();
    ASSERT_TRUE(row.ok() && *row);
    EXPECT_EQ(st->text_at(0).value_or(""), "Ann");
}

// The other side of the same rule: a contact edited on b after a deleted
// it, and sent before b learnt of the deletion, stays deleted on both
// devices although b's edit is the later one.
TEST_F(RestoredBackup, AnEditMadeBeforeTheDeletionWasKnownDoesNotBringARecordBack) {
    const std::string ann =
        call(app_a, "create_contact", {{"input", {{"user_id", kOwner}, {"nickname", "Ann"}}}}).value("id", "");
    ASSERT_FALSE(ann.empty());
    settle();
    later();
    call(app_a, "delete_contact", {{"id", ann}});
    later();
    call(app_b, "update_contact", {{"input", {{"id", ann}, {"nickname", "Ann B"}}}});
    pass(b, "b");
    later();
    pass(a, "a");
    settle();
    settle();
    EXPECT_EQ(restored_state(a, "Contact", ann), "deleted");
    EXPECT_EQ(restored_state(b, "Contact", ann), "deleted");
}

}  // namespace
