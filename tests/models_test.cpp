/*
 * Checks that the model types serialize to exact JSON text. Each value converts through its OJson
 * conversion and is then dumped, so every test compares the full output string, including key
 * order and spacing. Unset optional fields appear as null instead of being left out, and an empty
 * tag list comes out as []. A page comes out as a two-element array, and an empty optional comes
 * out as null.
 */
#include "models.hpp"

#include <gtest/gtest.h>

namespace {

using jsonutil::OJson;

// Any type with an OJson conversion goes through here, so a change in key order or in how nulls
// are written fails these string comparisons.
template <class T>
std::string text(const T& v) {
    OJson j = v;
    return jsonutil::dump(j);
}

models::Contact sample_contact() {
    models::Contact c;
    c.id = "c1";
    c.user_id = "local-default";
    c.nickname = "老王";
    c.importance = "medium";
    c.last_interaction_at = "2024-01-02T03:04:05.000Z";
    c.created_at = "2024-01-01T00:00:00.000Z";
    c.updated_at = "2024-01-02T00:00:00.000Z";
    return c;
}

TEST(Models, ContactWithoutTagsWritesEveryKeyInOrder) {
    auto c = sample_contact();
    c.email = "w@example.com";
    c.keep_in_touch_cadence_days = 14;
    EXPECT_EQ(text(c),
              R"({"id":"c1","user_id":"local-default","nickname":"老王","name":null,"company":null,)"
              R"("title":null,"address":null,"email":"w@example.com","phone":null,"wechat":null,)"
              R"("importance":"medium","last_interaction_at":"2024-01-02T03:04:05.000Z",)"
              R"("keep_in_touch_cadence_days":14,"created_at":"2024-01-01T00:00:00.000Z",)"
              R"("updated_at":"2024-01-02T00:00:00.000Z","deleted_at":null,"tags":[],)"
              R"("avatar_storage_key":null,"avatar_mime":null,"avatar_width":null,"avatar_height":null,)"
              R"("avatar_alt_text":null})");
}

// A Page is written as [items, has_more], not as an object, so an empty page reads [[],false].
TEST(Models, ReplyShapes) {
    EXPECT_EQ(text(std::vector<models::Tag>{}), "[]");
    EXPECT_EQ(text(models::Page<models::Contact>{}), "[[],false]");
    models::Page<models::Note> page;
    // Fields are given by position: the empty braces fill archived_at, deleted_at, imported_from
    // and imported_at, and each of them is written as null.
    page.items.push_back(models::Note{"n1", "u", "t", "b", {}, "c", "u2", {}, {}, {}});
    page.has_more = true;
    EXPECT_EQ(text(page),
              R"([[{"id":"n1","user_id":"u","title":"t","body":"b","archived_at":null,"created_at":"c",)"
              R"("updated_at":"u2","deleted_at":null,"imported_from":null,"imported_at":null}],true])");
    EXPECT_EQ(text(std::optional<models::Note>{}), "null");
}

}  // namespace
