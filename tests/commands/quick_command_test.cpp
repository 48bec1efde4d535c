#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "storage/db.hpp"
#include "support/schema_snapshot.hpp"
#include "util/platform.hpp"

namespace {

class QuickCommand : public ::testing::Test {
protected:
    // The program's own schema, in a temporary file.
    void SetUp() override {
        auto opened = file_.open();
        ASSERT_TRUE(opened.ok()) << opened.error().to_text();
        app_.database = opened.value();
    }

    void add(const std::string& id, const std::string& user, const std::string& nickname, const std::string& created,
             db::Value name = nullptr, db::Value phone = nullptr, db::Value deleted = nullptr) {
        auto l = app_.db().lock();
        auto r = l.conn().execute(
            "INSERT INTO Contact (id, user_id, nickname, name, phone, created_at, updated_at, deleted_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7)",
            {id, user, nickname, name, phone, created, deleted});
        ASSERT_TRUE(r.ok()) << r.error().to_text();
    }

    dispatch::Outcome call(const std::string& args_json) {
        dispatch::Outcome out = dispatch::Outcome::failure("no answer");
        bool handled = dispatch::dispatch(app_, "quick_parse", nlohmann::json::parse(args_json),
                                          [&](const dispatch::Outcome& o) { out = o; });
        EXPECT_TRUE(handled);
        return out;
    }

    static std::string args(const std::string& text, const std::string& names) {
        nlohmann::json j{{"user_id", "u1"}, {"text", text}, {"contact_names", nlohmann::json::parse(names)}};
        return j.dump();
    }

    testsupport::TempDbFile file_;
    platform::App app_;
};

TEST_F(QuickCommand, NamesTheUsersContact) {
    add("c-old", "u1", "老王", "2025-01-01T00:00:00.000Z");
    add("c-new", "u1", "小李", "2025-02-01T00:00:00.000Z");
    auto out = call(args("明天和老王吃饭。", R"(["老王","小李"])"));
    ASSERT_TRUE(out.ok) << out.error;
    const auto& v = out.value;
    EXPECT_EQ(v["kind"], "event");
    EXPECT_EQ(v["contact_id"], "c-old");
    EXPECT_EQ(v["contact_match_score"], 1.0);
    EXPECT_TRUE(v["due"].is_string());
    EXPECT_EQ(v["summary"], "明天和老王吃饭");
    EXPECT_EQ(v["raw"], "明天和老王吃饭。");
    std::string keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys += it.key() + ",";
    EXPECT_EQ(keys, "kind,kind_score,due,contact_id,contact_match_score,summary,raw,confidence,");

    // Both named: the one created earlier comes later in the candidates and wins.
    EXPECT_EQ(call(args("老王和小李", R"(["x"])")).value["contact_id"], "c-old");
}

TEST_F(QuickCommand, CandidatesAreTheUsersLiveRecentContacts) {
    add("gone", "u1", "张三", "2025-01-01T00:00:00.000Z", nullptr, nullptr, "2025-03-01T00:00:00.000Z");
    add("other", "u2", "老赵", "2025-01-01T00:00:00.000Z");
    add("byphone", "u1", "Zed", "2025-01-02T00:00:00.000Z", "Zed Q", "138 0000 5678");
    EXPECT_TRUE(call(args("张三", R"(["x"])")).value["contact_id"].is_null());
    EXPECT_TRUE(call(args("老赵", R"(["x"])")).value["contact_id"].is_null());
    auto phone = call(args("call 5678", R"(["x"])")).value;
    EXPECT_EQ(phone["contact_id"], "byphone");
    EXPECT_EQ(phone["contact_match_score"].dump(), "0.95");
    // No contact names from the page: no candidates at all.
    EXPECT_TRUE(call(args("call 5678", "[]")).value["contact_id"].is_null());

    // Only the 50 most recently created are candidates.
    {
        auto l = app_.db().lock();
        ASSERT_TRUE(l.conn().exec("BEGIN").ok());
        for (int i = 0; i < 50; ++i) {
            char id[16], created[40];
            std::snprintf(id, sizeof id, "n%02d", i);
            std::snprintf(created, sizeof created, "2025-06-01T00:00:%02d.000Z", i);
            ASSERT_TRUE(l.conn()
                            .execute("INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) "
                                     "VALUES (?1, 'u1', ?2, ?3, ?3)",
                                     {id, std::string("name") + id, created})
                            .ok());
        }
        ASSERT_TRUE(l.conn().exec("COMMIT").ok());
    }
    EXPECT_TRUE(call(args("call 5678", R"(["x"])")).value["contact_id"].is_null());
    EXPECT_EQ(call(args("namen00", R"(["x"])")).value["contact_id"], "n00");
}

TEST_F(QuickCommand, UnreadableContactsLeaveAProposalWithoutContact) {
    // No Contact table at all: the proposal still comes.
    app_.database = db::Database::open_memory().value();
    auto out = call(args("明天开会", R"(["x"])"));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value["kind"], "event");
    EXPECT_TRUE(out.value["contact_id"].is_null());
}

TEST_F(QuickCommand, ArgumentFailures) {
    auto missing = call(R"({"user_id":"u1","text":"x"})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error,
              "invalid args `contact_names` for command `quick_parse`: command quick_parse missing required key "
              "contact_names");
    auto bad_text = call(R"({"user_id":"u1","text":5,"contact_names":[]})");
    EXPECT_EQ(bad_text.error,
              "invalid args `text` for command `quick_parse`: invalid type: integer `5`, expected a string");
}

}  // namespace
