// Which copy of a record holds when two devices meet: the changes each
// copy carries decide, field by field against the copy both last shared,
// never which copy arrived last; and what goes out is what the service does
// not hold yet, whatever the rows' change times say.  Devices as users
// have them: one that sends everything again or signs in again while it is
// behind, edits of different fields of one row on two devices, a backup
// restored on a linked device, a clock set back by hours.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "two_linked_devices.hpp"

namespace {

using nlohmann::json;
const std::string kMe = "local-default";

class SyncSettle : public synctest::TwoLinkedDevices {
protected:
    static std::string field(synctest::SyncDb& d, const std::string& id, const char* column) {
        auto st = d.conn.prepare(std::string("SELECT COALESCE(\"") + column + "\", '∅') FROM Contact WHERE id = ?1");
        EXPECT_TRUE(st.ok());
        if (!st.ok()) return "?";
        EXPECT_TRUE(st->bind(1, id).ok());
        auto row = st->step();
        if (!row.ok() || !*row) return "(none)";
        return st->text_at(0).value_or("?");
    }
    // A contact made on a, known to both devices.
    std::string shared_contact() {
        const std::string id =
            call(app_a, "create_contact",
                 {{"input", {{"user_id", kMe}, {"nickname", "Ann"}, {"company", "Old Co"}, {"phone", "111"}}}})
                .value("id", "");
        pass(a, "a");
        pass(b, "b");
        EXPECT_EQ(field(b, id, "company"), "Old Co");
        return id;
    }
    void update(platform::App& app, const std::string& id, const json& fields) {
        json in = fields;
        in["id"] = id;
        call(app, "update_contact", {{"input", in}});
    }
};

// A device that is behind sends everything again (the repair) or signs in
// again: the newer phone and company another device set hold on both, and
// the device's own edit made meanwhile goes out too.
TEST_F(SyncSettle, ADeviceThatIsBehindAndPushesAgainRevertsNoOne) {
    // Sends everything again (设置's 全量重传), or signs out and in again.
    const auto push_again = [this](bool sign_in) {
        if (!sign_in) {
            ASSERT_TRUE(cloud_sync::account::repair_repush(b.conn).ok());
            pass(b, "b");
            return;
        }
        ASSERT_TRUE(cloud_sync::account::logout(b.conn).ok());
        auto r = cloud_sync::account::link(b.conn, svc.base_url(), "me@example.com", "pw");
        ASSERT_TRUE(r.ok()) << r.error().to_text();
    };
    for (bool sign_in : {false, true}) {
        SCOPED_TRACE(sign_in ? "signed in again" : "全量重传");
        const std::string id = shared_contact();
        const std::string other =
            call(app_b, "create_contact", {{"input", {{"user_id", kMe}, {"nickname", "Bo"}}}}).value("id", "");
        pass(b, "b");
        later();
        update(app_a, id, {{"phone", "222"}, {"company", "New Co"}});
        pass(a, "a");
        // b, behind, edits another contact, then pushes everything again.
        later();
        update(app_b, other, {{"company", "B's"}});
        push_again(sign_in);
        settle();
        for (auto* d : {&a, &b}) {
            EXPECT_EQ(field(*d, id, "phone"), "222");
            EXPECT_EQ(field(*d, id, "company"), "New Co");
            EXPECT_EQ(field(*d, other, "company"), "B's");
        }
    }
}

// Two devices change different fields of one contact: both changes hold on
// both.  Where both changed the same field, the later change holds.  A tag
// taken off on a device that was offline carries none of its old fields
// over the newer ones.
TEST_F(SyncSettle, EditsOfDifferentFieldsOfOneRowBothHold) {
    const std::string id = shared_contact();
    const std::string tag =
        call(app_a, "create_tag", {{"input", {{"user_id", kMe}, {"name", "球友"}}}}).value("id", "");
    update(app_a, id, {{"tag_ids", {tag}}});
    pass(a, "a");
    pass(b, "b");

    later();
    update(app_a, id, {{"company", "A Co"}, {"title", "CTO"}});
    later();
    update(app_b, id, {{"phone", "999"}, {"title", "CEO"}});  // the later title
    pass(a, "a");
    settle();
    for (auto* d : {&a, &b}) {
        SCOPED_TRACE(d == &a ? "a" : "b");
        EXPECT_EQ(field(*d, id, "company"), "A Co");
        EXPECT_EQ(field(*d, id, "phone"), "999");
        EXPECT_EQ(field(*d, id, "title"), "CEO");
    }

    // b, offline, takes the tag off; a sets a newer company meanwhile, and
    // passes first or last.
    for (bool a_first : {true, false}) {
        SCOPED_TRACE(a_first ? "a passes first" : "b passes first");
        const std::string company = a_first ? "Newer" : "Newest";
        later();
        update(app_a, id, {{"company", company}});
        if (a_first) pass(a, "a");
        later(std::chrono::minutes(5));
        update(app_b, id, {{"tag_ids", a_first ? json::array() : json::array({tag})}});
        if (!a_first) pass(b, "b");
        settle();
        for (auto* d : {&a, &b}) EXPECT_EQ(field(*d, id, "company"), company) << (d == &a ? "a" : "b");
    }
}

// A backup restored on a linked device brings rows with the file's old
// change times: they reach the other device all the same, as does an edit
// made after the clock was set back by hours.
TEST_F(SyncSettle, RowsOlderThanThePushesBeforeStillGoOut) {
    shared_contact();
    later(std::chrono::hours(24));
    pass(a, "a");
    // As a restore writes them: the file's times, a year back.
    a.exec("BEGIN");
    for (int i = 0; i < 30; ++i)
        a.add_contact("restored-" + std::to_string(i), "R" + std::to_string(i), "2025-11-01T09:00:00.000Z");
    a.exec("COMMIT");
    a.exec(
        "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, channel, summary, created_at) VALUES "
        "('restored-i', 'local-default', 'restored-3', '2025-11-01T09:00:00.000Z', 'meet', 'lunch', "
        "'2025-11-01T09:00:00.000Z')");
    settle();
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM Contact WHERE id LIKE 'restored-%' AND deleted_at IS NULL"), 30);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM Interaction WHERE id = 'restored-i' AND deleted_at IS NULL"), 1);

    // a's clock set back three hours: its edit, dated before everything it
    // pushed, still goes out and holds.
    const std::string id =
        call(app_a, "create_contact", {{"input", {{"user_id", kMe}, {"nickname", "Cy"}}}}).value("id", "");
    settle();
    at(now - std::chrono::hours(3));
    update(app_a, id, {{"company", "set back"}});
    pass(a, "a");
    at(now + std::chrono::seconds(1));
    pass(b, "b");
    EXPECT_EQ(field(b, id, "company"), "set back");
}

// A device whose clock runs behind edits a row after it took another
// device's later-dated change of it: its edit is no older copy, and both
// changes hold on both.
TEST_F(SyncSettle, AnEditMadeAfterANewerCopyHoldsWhateverTheClockSays) {
    const std::string id = shared_contact();
    later();
    update(app_a, id, {{"company", "A Co"}});
    pass(a, "a");
    pass(b, "b");
    ASSERT_EQ(field(b, id, "company"), "A Co");
    at(now - std::chrono::minutes(2));  // b's clock
    update(app_b, id, {{"phone", "333"}, {"company", "B Co"}});
    pass(b, "b");
    settle();
    for (auto* d : {&a, &b}) {
        EXPECT_EQ(field(*d, id, "phone"), "333");
        EXPECT_EQ(field(*d, id, "company"), "B Co");
    }
}

// A note's text changed on two devices before either passed: it is merged
// by lines, so what each device wrote stands on both.  Where both changed
// the same lines, both versions stand, the earlier change's first, the
// same on both devices, and the pass that merged says so.
TEST_F(SyncSettle, ANoteWrittenOnTwoDevicesKeepsBothTexts) {
    auto body = [](synctest::SyncDb& d, const std::string& id) {
        auto st = d.conn.prepare("SELECT body FROM Note WHERE id = ?1");
        EXPECT_TRUE(st.ok());
        if (!st.ok() || !st->bind(1, id).ok()) return std::string("?");
        auto row = st->step();
        return row.ok() && *row ? st->text_at(0).value_or("?") : std::string("(none)");
    };
    const std::string id =
        call(app_a, "create_note", {{"input", {{"user_id", kMe}, {"title", "周会纪要"}, {"body", "第一段\n"}}}})
            .value("id", "");
    pass(a, "a");
    pass(b, "b");
    ASSERT_EQ(body(b, id), "第一段\n");
    auto write = [&](platform::App& app, const std::string& text) {
        call(app, "update_note", {{"input", {{"user_id", kMe}, {"id", id}, {"body", text}}}});
    };

    // Different places: both hold, and nothing needs a look.
    later();
    write(app_a, "另一台设备写的段落\n\n第一段\n");
    later();
    write(app_b, "第一段\n这台电脑上刚打的字\n");
    pass(a, "a");
    settle();
    for (auto* d : {&a, &b})
        EXPECT_EQ(body(*d, id), "另一台设备写的段落\n\n第一段\n这台电脑上刚打的字\n") << (d == &a ? "a" : "b");

    // The same line, the later writer passing first or last: both lines
    // stand, the earlier change's first, and the merging pass tells it.
    for (bool later_first : {true, false}) {
        SCOPED_TRACE(later_first ? "the later writer passes first" : "the earlier writer passes first");
        const std::string start = body(a, id), round = later_first ? "（一）" : "（二）";
        const std::string mine_a = "甲改的" + round + "\n", mine_b = "乙改的" + round + "\n";
        later();
        write(app_a, mine_a + start);
        later();
        write(app_b, mine_b + start);
        later();
        auto first = cloud_sync::sync_once(later_first ? b.conn : a.conn);
        ASSERT_TRUE(first.ok());
        EXPECT_EQ(first->conflicts, 0u);
        auto merging = cloud_sync::sync_once(later_first ? a.conn : b.conn);
        ASSERT_TRUE(merging.ok());
        ASSERT_EQ(merging->conflicts, 1u);
        ASSERT_EQ(merging->conflict_details.size(), 1u);
        EXPECT_EQ(merging->conflict_details[0].row_id, id);
        EXPECT_NE(merging->conflict_details[0].reason.find("两边的文字都已保留"), std::string::npos);
        EXPECT_NE(merging->conflict_details[0].reason.find("周会纪要"), std::string::npos);
        settle();
        for (auto* d : {&a, &b}) EXPECT_EQ(body(*d, id), mine_a + mine_b + start) << (d == &a ? "a" : "b");
    }
}

// Two widely changed long texts that cannot stand together in one note:
// the later change holds in the note, the other is kept whole as a note of
// its own (the same one on both devices), and the merging pass says which
// was kept.  Nothing is dropped unsaid.
TEST_F(SyncSettle, TwoTextsTooLongForOneNoteAreBothKept) {
    auto text_of = [](synctest::SyncDb& d, const std::string& sql) {
        auto st = d.conn.prepare(sql);
        EXPECT_TRUE(st.ok());
        std::vector<std::string> out;
        while (st.ok()) {
            auto row = st->step();
            if (!row.ok() || !*row) break;
            out.push_back(st->text_at(0).value_or(""));
        }
        return out;
    };
    const std::string id =
        call(app_a, "create_note", {{"input", {{"user_id", kMe}, {"title", "长笔记"}, {"body", "开头\n"}}}})
            .value("id", "");
    pass(a, "a");
    pass(b, "b");
    const std::string text_a = "开头\n" + std::string(2'600'000, 'a') + "\n";
    const std::string text_b = "开头\n" + std::string(2'600'000, 'b') + "\n";
    later();
    call(app_a, "update_note", {{"input", {{"user_id", kMe}, {"id", id}, {"body", text_a}}}});
    later();
    call(app_b, "update_note", {{"input", {{"user_id", kMe}, {"id", id}, {"body", text_b}}}});
    pass(a, "a");
    auto merging = cloud_sync::sync_once(b.conn);
    ASSERT_TRUE(merging.ok()) << merging.error().to_text();
    ASSERT_EQ(merging->conflict_details.size(), 1u);
    EXPECT_NE(merging->conflict_details[0].reason.find("长笔记（另一版本）"), std::string::npos);
    later();
    pass(a, "a");
    pass(b, "b");
    for (auto* d : {&a, &b}) {
        EXPECT_EQ(text_of(*d, "SELECT body FROM Note WHERE id = '" + id + "'"), std::vector<std::string>{text_b});
        EXPECT_EQ(text_of(*d, "SELECT body FROM Note WHERE title = '长笔记（另一版本）' AND deleted_at IS NULL"),
                  std::vector<std::string>{text_a});
    }
}

// The B/C example of a user's two devices: b sets a contact's company at
// 08:09 and its phone at 08:16 without a pass between; a sets the company
// at 08:15:57.  a's company is the later change of that field, and holds
// on both, with b's phone, whichever device passes first.
TEST_F(SyncSettle, TheLaterChangeOfAFieldHoldsThoughTheOtherRowChangedLater) {
    for (bool a_first : {true, false}) {
        SCOPED_TRACE(a_first ? "a passes first" : "b passes first");
        const std::string id = shared_contact();
        const auto t0 = now;
        at(t0 + std::chrono::minutes(9));
        update(app_b, id, {{"company", "B Co"}});
        at(t0 + std::chrono::minutes(16));
        update(app_b, id, {{"phone", "222"}});
        at(t0 + std::chrono::minutes(15) + std::chrono::seconds(57));
        update(app_a, id, {{"company", "A Co"}});
        now = t0 + std::chrono::minutes(20);
        at(now);
        pass(a_first ? a : b, "first");
        pass(a_first ? b : a, "second");
        settle();
        for (auto* d : {&a, &b}) {
            SCOPED_TRACE(d == &a ? "a" : "b");
            EXPECT_EQ(field(*d, id, "company"), "A Co");
            EXPECT_EQ(field(*d, id, "phone"), "222");
        }
    }
}

// A copy from another device, as the service serves it: the copy both
// devices share with `changes` over it, dated `at`.
class SyncSettleCopies : public SyncSettle {
protected:
    void serve_copy(const std::string& id, const json& changes, timeutil::TimePoint at) {
        const auto rows = store.rows();
        const auto it = rows.find({"contact", id});
        ASSERT_NE(it, rows.end());
        json data = it->second.data;
        data.update(changes);
        data["updated_at"] = timeutil::format_utc(at);
        store.add_change("contact", "UPDATE", id, data);
    }
};

// A copy from a version that sends no field times: each of its fields
// counts as changed at its row's time, so against a device that changed
// the row once it settles as it always did (the later row's value; at the
// same time the greater), and against one that changed the field earlier
// than other fields the copy's later change of the field holds.
TEST_F(SyncSettleCopies, ACopyWithoutFieldTimesCountsItsRowsTime) {
    struct Case {
        const char* name;
        std::chrono::seconds copy_at;  // after the shared copy
        bool phone_later;              // a also changes the phone at 60 s
        const char* company;           // what holds on both
    };
    const Case cases[] = {
        {"copy later than a's edit", std::chrono::seconds(40), false, "Old version Co"},
        {"copy earlier than a's edit", std::chrono::seconds(20), false, "A Co"},
        {"copy as late as a's edit: the greater value", std::chrono::seconds(30), false, "Old version Co"},
        {"a changed the phone later: the company's own time counts", std::chrono::seconds(40), true, "Old version Co"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = shared_contact();
        const auto t0 = now;
        at(t0 + std::chrono::seconds(30));
        update(app_a, id, {{"company", "A Co"}});
        if (c.phone_later) {
            at(t0 + std::chrono::seconds(60));
            update(app_a, id, {{"phone", "333"}});
        }
        serve_copy(id, {{"company", "Old version Co"}, {"nickname", "Ann (old version)"}}, t0 + c.copy_at);
        now = t0 + std::chrono::minutes(2);
        at(now);
        pass(a, "a");
        settle();
        for (auto* d : {&a, &b}) {
            SCOPED_TRACE(d == &a ? "a" : "b");
            EXPECT_EQ(field(*d, id, "company"), c.company);
            EXPECT_EQ(field(*d, id, "nickname"), "Ann (old version)");
            EXPECT_EQ(field(*d, id, "phone"), c.phone_later ? "333" : "111");
        }
    }
}

// A field keeps the time of its change when the row is edited later: a's
// phone, taken from a third device, stays dated as that device changed it
// when a then sets the company or puts a tag on, so b's phone, changed in
// between, is the later change of the phone.
TEST_F(SyncSettleCopies, AFieldKeepsItsTimeWhenTheRowIsEditedLater) {
    const json later_edits[] = {{{"company", "A Co"}}, {{"tag_ids", {"tag-seed-family"}}}};
    for (const auto& edit : later_edits) {
        SCOPED_TRACE(edit.dump());
        const std::string id = shared_contact();
        const auto t0 = now;
        serve_copy(id, {{"phone", "C phone"}}, t0 + std::chrono::seconds(10));
        at(t0 + std::chrono::seconds(15));
        pass(a, "a");
        ASSERT_EQ(field(a, id, "phone"), "C phone");
        at(t0 + std::chrono::seconds(20));
        update(app_b, id, {{"phone", "B phone"}});
        at(t0 + std::chrono::seconds(30));
        update(app_a, id, edit);
        pass(a, "a");
        now = t0 + std::chrono::minutes(1);
        at(now);
        pass(b, "b");
        settle();
        for (auto* d : {&a, &b}) {
            SCOPED_TRACE(d == &a ? "a" : "b");
            EXPECT_EQ(field(*d, id, "phone"), "B phone");
        }
    }
}

// Field times a service may send that mean nothing, or claim too much: no
// object, no time, no field of the kind, a far-off date.  None is fatal
// or recorded as a conflict (each pass checks); the copy's other changes apply, and none of
// them makes its company later than its row: a's later company holds.
TEST_F(SyncSettleCopies, MalformedOrHostileFieldTimesAreBounded) {
    const json cases[] = {
        "2099-01-01T00:00:00.000Z",
        json::array({"company", "2099-01-01T00:00:00.000Z"}),
        {{"company", 4102444800000}},
        {{"company", "not a time"}},
        {{"company", std::string(100000, '9')}},
        {{"company", "2999-12-31T23:59:59.999Z"}},
        {{"company", {{"at", "2999-12-31T23:59:59.999Z"}}}},
        {{"id", "2999-12-31T23:59:59.999Z"}, {"updated_at", "2999-12-31T23:59:59.999Z"}, {"no_such_field", "x"}},
    };
    for (const auto& times : cases) {
        SCOPED_TRACE(times.dump().substr(0, 80));
        const std::string id = shared_contact();
        const auto t0 = now;
        at(t0 + std::chrono::seconds(30));
        update(app_a, id, {{"company", "A Co"}});
        serve_copy(id, {{"company", "Hostile Co"}, {"nickname", "Ann (elsewhere)"}, {"field_times", times}},
                   t0 + std::chrono::seconds(20));
        now = t0 + std::chrono::minutes(2);
        at(now);
        pass(a, "a");
        settle();
        for (auto* d : {&a, &b}) {
            SCOPED_TRACE(d == &a ? "a" : "b");
            EXPECT_EQ(field(*d, id, "company"), "A Co");
            EXPECT_EQ(field(*d, id, "nickname"), "Ann (elsewhere)");
            EXPECT_EQ(d->count("SELECT COUNT(*) FROM SyncFieldTimes WHERE changed_at > '2027'"), 0);
        }
    }
}

}  // namespace
