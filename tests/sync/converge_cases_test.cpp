// Directed cases the generated runs of the convergence test found: each
// a fault that ended with devices that differ, or a deletion undone.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "two_linked_devices.hpp"

namespace {

using nlohmann::json;
const std::string kMe = "local-default";

class SyncCases : public synctest::TwoLinkedDevices {
protected:
    // A tag made on b, which both devices take.
    std::string tag_on_both(const char* name) {
        const std::string tag =
            call(app_b, "create_tag", {{"input", {{"user_id", kMe}, {"name", name}}}}).value("id", "");
        pass(b, "b");
        pass(a, "a");
        later();
        return tag;
    }
    // A tag made on b, which both devices take, then deleted on a and sent.
    std::string tag_deleted_on_a(const char* name) {
        const std::string tag = tag_on_both(name);
        call(app_a, "delete_tag", {{"id", tag}});
        pass(a, "a");
        return tag;
    }
    // The tag made again on a under its old name, then renamed there.
    void made_again_and_renamed_on_a(const std::string& tag, const char* name, const char* renamed) {
        ASSERT_EQ(call(app_a, "create_tag", {{"input", {{"user_id", kMe}, {"name", name}}}}).value("id", ""), tag)
            << "the deleted tag comes back under its name";
        later();
        call(app_a, "update_tag", {{"input", {{"id", tag}, {"name", renamed}}}});
    }
    // The first column of the tag's row on the device as `sql` selects it
    // (?1 the id), "" when it selects none.
    static std::string tag_text(synctest::SyncDb& d, const char* sql, const std::string& tag) {
        auto st = d.conn.prepare(sql);
        EXPECT_TRUE(st.ok());
        if (!st.ok() || !st->bind_all({tag}).ok()) return "";
        auto row = st->step();
        return row.ok() && *row ? st->text_at(0).value_or("") : "";
    }
    // The tag's name on each device where it is live, "" where it is not.
    std::vector<std::string> live_names(const std::string& tag) {
        std::vector<std::string> out;
        for (auto* d : {&a, &b})
            out.push_back(tag_text(*d, "SELECT name FROM Tag WHERE id = ?1 AND deleted_at IS NULL", tag));
        return out;
    }
};

// A tag deleted on one device while another, which had not heard of it,
// renames it and makes a new tag under its old name: the deleted tag gives
// its name up to the new one, and is still deleted, whatever renames of it
// arrive afterwards.  (A tag put away for a tag of the same name made on
// another device is not deleted by anyone, and comes back when renamed.)
TEST_F(SyncCases, ADeletedTagThatGaveItsNameUpStaysDeleted) {
    pass(a, "a");
    pass(b, "b");
    later();
    call(app_b, "delete_tag", {{"id", "tag-seed-colleague"}});
    later();
    call(app_a, "update_tag", {{"input", {{"id", "tag-seed-colleague"}, {"name", "t35"}}}});
    const std::string made =
        call(app_a, "create_tag", {{"input", {{"user_id", kMe}, {"name", "同事"}}}}).value("id", "");
    pass(a, "a");
    later(std::chrono::minutes(10));
    call(app_a, "update_tag", {{"input", {{"id", "tag-seed-colleague"}, {"name", "t56"}}}});
    pass(a, "a");
    pass(b, "b");
    settle();
    for (auto* d : {&a, &b}) {
        SCOPED_TRACE(d == &a ? "a" : "b");
        EXPECT_EQ(d->count("SELECT COUNT(*) FROM Tag WHERE id = 'tag-seed-colleague' AND deleted_at IS NULL"), 0);
        EXPECT_EQ(
            d->count("SELECT COUNT(*) FROM Tag WHERE id = '" + made + "' AND name = '同事' AND deleted_at IS NULL"), 1);
    }
}

// A tag renamed on one device, then a new tag made there under its old
// name: another device meets the new tag before the rename and puts its
// own copy of the tag away, then takes it back when the rename arrives.
// That is no putting on of its contacts: a removal made since on a device
// whose clock is behind still holds.
TEST_F(SyncCases, ATagTakenBackAfterARenameIsNoNewPuttingOn) {
    const std::string contact =
        call(app_a, "create_contact", {{"input", {{"user_id", kMe}, {"nickname", "Ann"}}}}).value("id", "");
    const std::string tag =
        call(app_a, "create_tag", {{"input", {{"user_id", kMe}, {"name", "球友"}}}}).value("id", "");
    call(app_a, "update_contact", {{"input", {{"id", contact}, {"tag_ids", {tag}}}}});
    pass(a, "a");
    pass(b, "b");
    later();
    call(app_a, "update_tag", {{"input", {{"id", tag}, {"name", "t128"}}}});
    const std::string made =
        call(app_a, "create_tag", {{"input", {{"user_id", kMe}, {"name", "球友"}}}}).value("id", "");
    pass(a, "a");
    // Renamed again: the service now serves the new tag before the rename.
    call(app_a, "update_tag", {{"input", {{"id", tag}, {"name", "t129"}}}});
    pass(a, "a");
    later();
    pass(b, "b");
    ASSERT_EQ(b.count("SELECT COUNT(*) FROM ContactTag WHERE tag_id = '" + made + "'"), 1) << "b met the new tag first";
    // a, whose clock runs behind b's, takes the tag off the contact.
    at(now - std::chrono::seconds(5));
    call(app_a, "update_contact", {{"input", {{"id", contact}, {"tag_ids", json::array()}}}});
    pass(a, "a");
    settle();
    for (auto* d : {&a, &b})
        EXPECT_EQ(d->count("SELECT COUNT(*) FROM ContactTag WHERE contact_id = '" + contact + "' AND tag_id = '" + tag +
                           "' AND deleted_at IS NULL"),
                  0)
            << (d == &a ? "a" : "b");
}

// A tag deleted on a device whose clock runs hours behind, after it took
// the tag from another device which then sends everything again: the
// tag's copy coming again dates after the deletion by the clocks, but is
// what the deleting device had already seen, so the tag stays deleted.
TEST_F(SyncCases, ATagDeletedOnADeviceBehindStaysDeletedWhenItsCopyComesAgain) {
    const std::string tag = call(app_b, "create_tag", {{"input", {{"user_id", kMe}, {"name", "t1"}}}}).value("id", "");
    pass(b, "b");
    pass(a, "a");
    ASSERT_EQ(a.count("SELECT COUNT(*) FROM Tag WHERE id = '" + tag + "' AND deleted_at IS NULL"), 1);
    later();
    at(now - std::chrono::hours(3));  // a's clock, set back
    call(app_a, "delete_tag", {{"id", tag}});
    at(now);
    ASSERT_TRUE(cloud_sync::account::repair_repush(b.conn).ok());
    pass(b, "b");
    at(now - std::chrono::hours(3));
    pass(a, "a");
    at(now);
    settle();
    for (auto* d : {&a, &b})
        EXPECT_EQ(d->count("SELECT COUNT(*) FROM Tag WHERE id = '" + tag + "' AND deleted_at IS NULL"), 0)
            << (d == &a ? "a" : "b");
}

// A tag deleted on a, then made again under its name there: a's own
// deletion, served back to it by the next pass, does not undo that.
TEST_F(SyncCases, ATagMadeAgainIsNotUndoneByItsOwnDeletionComingBack) {
    const std::string tag = tag_deleted_on_a("球友");
    later();
    ASSERT_EQ(call(app_a, "create_tag", {{"input", {{"user_id", kMe}, {"name", "球友"}}}}).value("id", ""), tag)
        << "the deleted tag comes back under its name";
    pass(a, "a");
    settle();
    for (auto* d : {&a, &b})
        EXPECT_EQ(
            d->count("SELECT COUNT(*) FROM Tag WHERE id = '" + tag + "' AND name = '球友' AND deleted_at IS NULL"), 1)
            << (d == &a ? "a" : "b");
}

// The same tag deleted later on b, which had heard of neither the deletion
// nor the making again, against a service that serves every change a page
// at a time: b meets the first deletion before the making again, and its
// own deletion, the latest change, stands on both devices.
TEST_F(SyncCases, ATagDeletedAfterItWasMadeAgainElsewhereStaysDeleted) {
    const std::string tag = tag_deleted_on_a("球友");
    pass(a, "a");
    later();
    call(app_a, "create_tag", {{"input", {{"user_id", kMe}, {"name", "球友"}}}});
    pass(a, "a");
    later();
    call(app_b, "delete_tag", {{"id", tag}});
    store.set_quirks({.page_rows = 1, .history = true});
    pass(b, "b");
    store.set_quirks({});
    settle();
    for (auto* d : {&a, &b})
        EXPECT_EQ(d->count("SELECT COUNT(*) FROM Tag WHERE id = '" + tag + "' AND deleted_at IS NULL"), 0)
            << (d == &a ? "a" : "b");
}

// A tag deleted on both devices, then made again on a and renamed there
// before b hears of the making again: the rename does not make it look
// like an edit from before the deletion, and the tag is back on both,
// under its new name, whichever device's deletion the other met first.
TEST_F(SyncCases, ATagMadeAgainAndRenamedComesBackOnEveryDevice) {
    struct Case {
        const char *name, *renamed;
        bool a_sent_its_deletion;  // a passed between deleting and making again
        bool b_passed_first;       // b's deletion reached the service before the making again
    };
    const Case cases[] = {
        {"球友", "t2", true, false},
        {"邻居", "t3", false, false},
        {"同乡", "t4", true, true},
        {"驴友", "t5", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = tag_on_both(c.name);
        call(app_a, "delete_tag", {{"id", tag}});
        if (c.a_sent_its_deletion) pass(a, "a");
        later();
        call(app_b, "delete_tag", {{"id", tag}});
        if (c.b_passed_first) pass(b, "b");
        later();
        made_again_and_renamed_on_a(tag, c.name, c.renamed);
        pass(a, "a");
        pass(b, "b");
        settle();
        EXPECT_EQ(live_names(tag), (std::vector<std::string>{c.renamed, c.renamed}));
        const char* made = "SELECT created_at FROM Tag WHERE id = ?1";
        EXPECT_EQ(tag_text(a, made, tag), tag_text(b, made, tag));
    }
}

// What the making again does not undo: a rename where the deletion had
// not been heard of, and a deletion later than the making again, also one
// made where the making again had been taken, on a clock hours behind,
// with the made-again copy then sent once more.  The devices' clocks run
// behind the one that stamped the tags' first making: that time is no
// making again, however late it reads.
TEST_F(SyncCases, ADeletionATagMadeAgainDoesNotUndoStillHolds) {
    now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) -
          std::chrono::hours(3);
    at(now);
    const auto three_hours_behind = [this] { at(now - std::chrono::hours(3)); };
    struct Case {
        const char *story, *name;
        std::function<void(const std::string& tag, const char* name)> steps;
    };
    const std::vector<Case> cases = {
        {"renamed where its deletion was not heard of", "球友",
         [this](const std::string& tag, const char*) {
             call(app_a, "delete_tag", {{"id", tag}});
             pass(a, "a");
             later();
             call(app_b, "update_tag", {{"input", {{"id", tag}, {"name", "r1"}}}});
             pass(b, "b");
         }},
        {"deleted later where the making again was not heard of", "邻居",
         [this](const std::string& tag, const char* name) {
             call(app_a, "delete_tag", {{"id", tag}});
             pass(a, "a");
             later();
             made_again_and_renamed_on_a(tag, name, "r2");
             pass(a, "a");
             later();
             call(app_b, "delete_tag", {{"id", tag}});
             pass(b, "b");
         }},
        {"deleted after the making again was taken, on a clock behind, the copy sent again", "同乡",
         [this, three_hours_behind](const std::string& tag, const char* name) {
             call(app_a, "delete_tag", {{"id", tag}});
             call(app_b, "delete_tag", {{"id", tag}});
             pass(a, "a");
             pass(b, "b");
             later();
             made_again_and_renamed_on_a(tag, name, "r3");
             pass(a, "a");
             pass(b, "b");
             ASSERT_EQ(live_names(tag), (std::vector<std::string>{"r3", "r3"}));
             later();
             three_hours_behind();
             call(app_b, "delete_tag", {{"id", tag}});
             pass(b, "b");
             at(now);
             ASSERT_TRUE(cloud_sync::account::repair_repush(a.conn).ok());
             pass(a, "a");
             three_hours_behind();
             pass(b, "b");
             at(now);
         }},
        {"made again and deleted again, then renamed where no deletion was heard of", "老乡",
         [this](const std::string& tag, const char* name) {
             call(app_a, "delete_tag", {{"id", tag}});
             later();
             ASSERT_EQ(call(app_a, "create_tag", {{"input", {{"user_id", kMe}, {"name", name}}}}).value("id", ""), tag);
             later();
             call(app_a, "delete_tag", {{"id", tag}});
             pass(a, "a");
             later();
             call(app_b, "update_tag", {{"input", {{"id", tag}, {"name", "r4"}}}});
             pass(b, "b");
         }},
        {"a starter tag deleted, where an older version set the folder up later", "",
         [this](const std::string& tag, const char*) {
             call(app_a, "delete_tag", {{"id", tag}});
             pass(a, "a");
             // Such a version stamped the starter tags with the time it
             // set the folder up, and b had not passed since.
             later();
             b.exec("UPDATE Tag SET created_at = '" + timeutil::format_utc(now) + "' WHERE id = '" + tag + "'");
             later();
             pass(b, "b");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        const std::string tag = *c.name ? tag_on_both(c.name) : "tag-seed-friend";
        c.steps(tag, c.name);
        settle();
        EXPECT_EQ(live_names(tag), (std::vector<std::string>{"", ""}));
    }
}

}  // namespace
