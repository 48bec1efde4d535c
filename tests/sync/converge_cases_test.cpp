// Directed cases the generated runs of the convergence test found: each
// a fault that ended with devices that differ, or a deletion undone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "two_linked_devices.hpp"

namespace {

using nlohmann::json;
const std::string kMe = "local-default";

class SyncCases : public synctest::TwoLinkedDevices {
protected:
    // A tag made on b, which both devices take, then deleted on a and sent.
    std::string tag_deleted_on_a(const char* name) {
        const std::string tag =
            call(app_b, "create_tag", {{"input", {{"user_id", kMe}, {"name", name}}}}).value("id", "");
        pass(b, "b");
        pass(a, "a");
        later();
        call(app_a, "delete_tag", {{"id", tag}});
        pass(a, "a");
        return tag;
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

}  // namespace
