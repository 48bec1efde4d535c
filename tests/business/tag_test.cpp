#include "business/tag.hpp"

#include "business/work_fixture.hpp"

namespace {

class TagTest : public worktest::WorkDb {};

TEST(TagColor, FnvOverUnsignedBytes) {
    struct Case {
        const char* name;
        const char* color;
    } cases[] = {
        {"", "#22c55e"},      // offset basis 2166136261 % 12 == 1
        {"a", "#a855f7"},     // 0xE40C292C % 12 == 4
        {"A", "#3b82f6"},     // 0xC40BF6CC % 12 == 0 (case matters)
        {"朋友", "#14b8a6"},  // 0x62CF6955; with signed bytes it would be "#22c55e"
        {"同事", "#ef4444"},
    };
    for (const auto& c : cases) EXPECT_EQ(business::tag::color_for_name(c.name), c.color) << c.name;
}

TEST_F(TagTest, CreateListRenameDelete) {
    exec("DELETE FROM ContactTag");
    exec("DELETE FROM Tag");
    auto b = ok("create_tag", R"({"input":{"user_id":"local-default","name":"b","color":"#000000"}})");
    EXPECT_EQ(b["color"], std::string(business::tag::color_for_name("b")));
    EXPECT_TRUE(b["deleted_at"].is_null());
    EXPECT_EQ(b["created_at"].get<std::string>().size(), 19u);  // CURRENT_TIMESTAMP form
    ok("create_tag", R"({"input":{"user_id":"local-default","name":"B"}})");
    ok("create_tag", R"({"input":{"user_id":"local-default","name":"a"}})");

    std::string names;
    for (auto& t : ok("list_tags", R"({"user_id":"local-default"})")) names += t["name"].get<std::string>();
    EXPECT_EQ(names, "Bab");  // byte-wise order

    const std::string id = b["id"];
    auto same = ok("update_tag", R"({"input":{"id":")" + id + R"(","name":null}})");
    EXPECT_EQ(same["name"], "b");
    auto renamed = ok("update_tag", R"({"input":{"id":")" + id + R"(","name":"朋友"}})");
    EXPECT_EQ(renamed["color"], "#14b8a6");

    EXPECT_EQ(err("update_tag", R"({"input":{"id":")" + id + R"(","name":"a"}})"), "已有同名标签「a」");
    EXPECT_EQ(text("SELECT name FROM Tag WHERE id = ?1", {id}), "朋友");

    EXPECT_TRUE(ok("delete_tag", R"({"id":")" + id + R"("})").is_null());
    EXPECT_TRUE(ok("delete_tag", R"({"id":")" + id + R"("})").is_null());
    auto deleted_at = text("SELECT deleted_at FROM Tag WHERE id = ?1", {id});
    ASSERT_TRUE(deleted_at.has_value());

    // Renaming a deleted tag fails and leaves it as it was.
    EXPECT_EQ(err("update_tag", R"({"input":{"id":")" + id + R"(","name":"zzz"}})"), "该标签已被删除，修改未保存");
    EXPECT_EQ(text("SELECT name FROM Tag WHERE id = ?1", {id}), "朋友");
    EXPECT_EQ(err("update_tag", R"({"input":{}})"), "Query returned no rows");

    // Another user's tag of that name is their own.
    exec("INSERT INTO User (id, updated_at) VALUES ('u2', 'x')");
    ok("create_tag", R"({"input":{"user_id":"u2","name":"朋友"}})");
    EXPECT_EQ(ok("list_tags", R"({"user_id":"local-default"})").size(), 2u);
}

TEST_F(TagTest, CreatingADeletedTagsNameBringsItBack) {
    auto first = ok("create_tag", R"({"input":{"user_id":"local-default","name":"旧识"}})");
    const std::string id = first["id"];
    exec("UPDATE Tag SET color = '#000000' WHERE id = ?1", {id});
    auto linked =
        ok("create_contact", R"({"input":{"user_id":"local-default","nickname":"张三","tag_ids":[")" + id + R"("]}})");
    ok("delete_tag", R"({"id":")" + id + R"("})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE deleted_at IS NULL"), 0);
    // A link an older file or a pull left behind does not come back either.
    exec("UPDATE ContactTag SET deleted_at = NULL");

    auto again = ok("create_tag", R"({"input":{"user_id":"local-default","name":"旧识"}})");
    EXPECT_EQ(again["id"], id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE deleted_at IS NULL"), 0);
    EXPECT_TRUE(ok("get_contact", R"({"id":")" + linked["id"].get<std::string>() + R"("})")["tags"].empty());
    EXPECT_TRUE(again["deleted_at"].is_null());
    EXPECT_EQ(again["color"], std::string(business::tag::color_for_name("旧识")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Tag WHERE name = '旧识'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Tag WHERE name = '旧识' AND deleted_at IS NULL"), 1);

    // While it is live the name is taken, and a failed create changes nothing.
    EXPECT_EQ(err("create_tag", R"({"input":{"user_id":"local-default","name":"旧识"}})"), "已有同名标签「旧识」");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Tag WHERE name = '旧识'"), 1);

    // Another user's deleted tag of that name is never brought back.
    exec("INSERT INTO User (id, updated_at) VALUES ('u3', 'x')");
    auto theirs = ok("create_tag", R"({"input":{"user_id":"u3","name":"球友"}})");
    ok("delete_tag", R"({"id":")" + theirs["id"].get<std::string>() + R"("})");
    auto mine = ok("create_tag", R"({"input":{"user_id":"local-default","name":"球友"}})");
    EXPECT_NE(mine["id"], theirs["id"]);
    EXPECT_TRUE(text("SELECT deleted_at FROM Tag WHERE id = ?1", {theirs["id"].get<std::string>()}).has_value());
}

TEST_F(TagTest, RenameRefusesAnotherLiveTagsNameAndTakesADeletedOnesName) {
    auto friend_link = ok("create_contact",
                          R"({"input":{"user_id":"local-default","nickname":"李四","tag_ids":["tag-seed-friend"]}})");
    auto gone = ok("create_tag", R"({"input":{"user_id":"local-default","name":"老同学"}})");
    ok("delete_tag", R"({"id":")" + gone["id"].get<std::string>() + R"("})");
    exec("INSERT INTO User (id, updated_at) VALUES ('u4', 'x')");
    auto theirs = ok("create_tag", R"({"input":{"user_id":"u4","name":"球友"}})");

    struct Case {
        const char* name;
        const char* failure;  // nullptr: renamed
    } cases[] = {
        {"同事", "已有同名标签「同事」"},  // another live tag of mine
        {"家人", "已有同名标签「家人」"},
        {"朋友", nullptr},    // its own name: kept, recoloured
        {"球友", nullptr},    // only another user's tag has it
        {"老同学", nullptr},  // only my deleted tag had it
        {"Friends", nullptr},
    };
    for (const auto& c : cases) {
        const std::string before = *text("SELECT name FROM Tag WHERE id = 'tag-seed-friend'");
        const std::string arg = R"({"input":{"id":"tag-seed-friend","name":")" + std::string(c.name) + R"("}})";
        if (c.failure) {
            EXPECT_EQ(err("update_tag", arg), c.failure) << c.name;
            EXPECT_EQ(text("SELECT name FROM Tag WHERE id = 'tag-seed-friend'"), before) << c.name;
        } else {
            auto r = ok("update_tag", arg);
            EXPECT_EQ(r["name"], c.name);
            EXPECT_EQ(r["color"], std::string(business::tag::color_for_name(c.name)));
        }
    }
    // The deleted tag gave its name up and stays deleted; the other user's tag is untouched.
    auto gone_name = text("SELECT name FROM Tag WHERE id = ?1", {gone["id"].get<std::string>()});
    EXPECT_EQ(gone_name, "老同学（已删除 " + gone["id"].get<std::string>().substr(0, 8) + "）");
    EXPECT_TRUE(text("SELECT deleted_at FROM Tag WHERE id = ?1", {gone["id"].get<std::string>()}).has_value());
    EXPECT_EQ(text("SELECT name FROM Tag WHERE id = ?1", {theirs["id"].get<std::string>()}), "球友");
    // The contact carries the renamed tag.
    auto contact = ok("get_contact", R"({"id":")" + friend_link["id"].get<std::string>() + R"("})");
    ASSERT_EQ(contact["tags"].size(), 1u);
    EXPECT_EQ(contact["tags"][0]["name"], "Friends");
    // A name as long as create takes is taken; a longer one is refused before anything changes.
    std::string longest;
    for (int i = 0; i < 200; ++i) longest += "签";
    EXPECT_EQ(ok("update_tag", R"({"input":{"id":"tag-seed-friend","name":")" + longest + R"("}})")["name"], longest);
    EXPECT_NE(err("update_tag", R"({"input":{"id":"tag-seed-friend","name":")" + longest + R"(签"}})").find("过长"),
              std::string::npos);
    EXPECT_EQ(text("SELECT name FROM Tag WHERE id = 'tag-seed-friend'"), longest);
}

TEST_F(TagTest, RenameRecolorsASeededTag) {
    auto seeded = text("SELECT color FROM Tag WHERE id = 'tag-seed-friend'");
    ASSERT_TRUE(seeded.has_value());
    auto r = ok("update_tag", R"({"input":{"id":"tag-seed-friend","name":"朋友"}})");
    EXPECT_EQ(r["color"], "#14b8a6");
    EXPECT_NE(*seeded, "#14b8a6");
}

}  // namespace
