/*
 * Drives the setting commands through the dispatcher. An upsert is keyed by user and key, so
 * repeating it keeps the row's id and replaces its value and updated_at. The list is in byte order
 * of key and leaves out removed settings. A delete marks the row deleted rather than dropping it,
 * and a later upsert of the same key revives that row.
 */
#include "business/setting.hpp"

#include "business/work_fixture.hpp"

namespace {

class SettingTest : public worktest::WorkDb {};

TEST_F(SettingTest, UpsertKeepsIdAndReplacesValue) {
    auto first = ok("upsert_setting", R"({"user_id":"local-default","key":"theme","value":"dark"})");
    // The stamp is set to a known value so the next test line can show that the upsert refreshed
    // it.
    exec("UPDATE Setting SET updated_at = 'old'");
    auto second = ok("upsert_setting", R"({"user_id":"local-default","key":"theme","value":"light"})");
    EXPECT_EQ(second["id"], first["id"]);
    EXPECT_EQ(second["value"], "light");
    EXPECT_NE(second["updated_at"], "old");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Setting"), 1);

    // Under a second user, the same key makes a second row.
    exec("INSERT INTO User (id, updated_at) VALUES ('u2', 'x')");
    ok("upsert_setting", R"({"user_id":"u2","key":"theme","value":"x"})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Setting"), 2);
}

TEST_F(SettingTest, ListOrdersBytewiseAndDeleteRemoves) {
    ok("upsert_setting", R"({"user_id":"local-default","key":"a","value":"1"})");
    ok("upsert_setting", R"({"user_id":"local-default","key":"B","value":""})");
    auto list = ok("list_settings", R"({"user_id":"local-default"})");
    ASSERT_EQ(list.size(), 2u);
    // In byte order "B" (0x42) comes before "a" (0x61).
    EXPECT_EQ(list[0]["key"], "B");
    EXPECT_EQ(list[1]["key"], "a");
    // Position 1, just after the opening brace, means "id" is the first key written.
    EXPECT_EQ(jsonutil::dump(list[0]).find("\"id\""), 1u);

    // Deleting a key that is not there still succeeds with null.
    EXPECT_TRUE(ok("delete_setting", R"({"user_id":"local-default","key":"missing"})").is_null());
    EXPECT_TRUE(ok("delete_setting", R"({"user_id":"local-default","key":"a"})").is_null());
    EXPECT_EQ(ok("list_settings", R"({"user_id":"local-default"})").size(), 1u);
    EXPECT_EQ(err("upsert_setting", R"({"user_id":"local-default"})"),
              "invalid args `key` for command `upsert_setting`: command upsert_setting missing required key key");
}

// A removed setting stays as a row marked deleted at the time of its
// removal, so the removal goes out as the key's latest write; set again, the
// same row comes back.
TEST_F(SettingTest, ARemovedSettingIsMarkedDeletedAndComesBackWhenSetAgain) {
    auto first = ok("upsert_setting", R"({"user_id":"local-default","key":"theme","value":"dark"})");
    // The stamp is back-dated so the deletion's stamp must be later than it.
    exec("UPDATE Setting SET updated_at = '2020-01-01T00:00:00.000Z'");
    ok("delete_setting", R"({"user_id":"local-default","key":"theme"})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Setting WHERE deleted_at IS NOT NULL AND updated_at = deleted_at AND "
                    "updated_at > '2020-01-01T00:00:00.000Z'"),
              1);
    EXPECT_EQ(ok("list_settings", R"({"user_id":"local-default"})").size(), 0u);
    auto again = ok("upsert_setting", R"({"user_id":"local-default","key":"theme","value":"light"})");
    EXPECT_EQ(again["id"], first["id"]);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Setting WHERE deleted_at IS NULL AND value = 'light'"), 1);
}

}  // namespace
