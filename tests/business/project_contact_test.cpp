/*
 * Tests project membership through the command dispatcher inherited from worktest::WorkDb,
 * checking both the JSON replies and the ProjectContact rows directly. project() creates a
 * sales-template project and returns its id. add() sends add_project_contact and returns the whole
 * reply, with its "ok" or "err" member. Memberships are soft-deleted: a removal or a project
 * deletion sets deleted_at, a listing skips such rows, and adding the contact again revives the
 * row with a fresh added_at.
 */
#include "business/project_contact.hpp"

#include "business/work_fixture.hpp"
#include "util/time.hpp"

namespace {

class ProjectContactTest : public worktest::WorkDb {
protected:
    std::string project() {
        auto p = ok("create_project", R"({"input":{"user_id":"local-default","title":"P","template":"sales"}})");
        return p["id"];
    }
    // An empty role_json leaves the role member out entirely, while R"("")" sends an empty string;
    // the two give different stored roles.
    jsonutil::OJson add(const std::string& p, const std::string& c, const std::string& role_json) {
        return call("add_project_contact", R"({"input":{"project_id":")" + p + R"(","contact_id":")" + c + "\"" +
                                               (role_json.empty() ? "" : ",\"role\":" + role_json) + "}}");
    }
};

TEST_F(ProjectContactTest, AddUpsertsTheRole) {
    auto p = project();
    contact("c1", "Ann");
    auto first = add(p, "c1", R"("决策人")")["ok"];
    EXPECT_EQ(first["user_id"], "local-default");
    EXPECT_EQ(first["role"], "决策人");
    // The program's time to the millisecond, as a removal's, so the sync can
    // tell which of the two came later: "YYYY-MM-DDTHH:MM:SS.mmmZ".
    EXPECT_EQ(first["added_at"].get<std::string>().size(), 24u);
    EXPECT_TRUE(timeutil::parse_rfc3339(first["added_at"].get<std::string>()));
    // Back-dating added_at lets the next add show that an upsert of a live membership keeps its
    // original time.
    exec("UPDATE ProjectContact SET added_at = '2020-01-01 00:00:00'");
    auto second = add(p, "c1", "")["ok"];
    // Leaving the role out of an upsert sets it to null rather than keeping "决策人".
    EXPECT_TRUE(second["role"].is_null());
    EXPECT_EQ(second["added_at"], "2020-01-01 00:00:00");
    // An explicit empty string is stored as "", not as null, and still leaves a single row.
    EXPECT_EQ(add(p, "c1", R"("")")["ok"]["role"], "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ProjectContact"), 1);
    // Array form.
    EXPECT_EQ(ok("add_project_contact", R"({"input":[")" + p + R"(","c1","x"]})")["role"], "x");
}

TEST_F(ProjectContactTest, AddFailureTexts) {
    auto p = project();
    contact("c1", "Ann");
    // Both ids are unknown here; the project is checked first, and only its message carries the
    // underlying query error.
    EXPECT_EQ(add("nope", "nobody", "")["err"],
              "Invalid parameter name: project nope not found: Query returned no rows");
    EXPECT_EQ(add(p, "nobody", "")["err"], "Invalid parameter name: contact nobody not found");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ProjectContact"), 0);

    // A deleted contact joins no project, and a deleted project takes no
    // member (their pages may still be open), said in words.
    contact("gone", "Gus", worktest::kUser, false, true);
    EXPECT_EQ(add(p, "gone", "")["err"], "该联系人已被删除，无法再添加内容");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ProjectContact"), 0);
    // A member deleted since keeps its membership, and its role changes.
    add(p, "c1", "");
    // c1 is deleted only after joining, so the role change on its existing membership still
    // succeeds.
    exec("UPDATE Contact SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = 'c1'");
    EXPECT_EQ(add(p, "c1", R"("顾问")")["ok"]["role"], "顾问");
    ok("delete_project", R"({"id":")" + p + R"("})");
    EXPECT_EQ(add(p, "c1", "")["err"], "该项目已被删除，无法再添加内容");
}

TEST_F(ProjectContactTest, ListNewestFirstWithTagsAndRemove) {
    auto p = project();
    contact("c1", "Ann");
    contact("c2", "Bob");
    add(p, "c1", R"("a")");
    add(p, "c2", "");
    // A member deleted since: its membership stays.
    exec("UPDATE Contact SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = 'c2'");
    // c1 is back-dated to 2020, so c2, added just now, must list first under newest-first order.
    exec("UPDATE ProjectContact SET added_at = '2020-01-01 00:00:00' WHERE contact_id = 'c1'");
    exec(
        "INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'c2', 'tag-seed-family'), "
        "('local-default', 'c2', 'tag-seed-friend')");
    auto list = ok("list_project_contacts", R"({"project_id":")" + p + R"("})");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["contact"]["id"], "c2");  // deleted contacts stay listed
    ASSERT_EQ(list[0]["contact"]["tags"].size(), 2u);
    // Tags come from the seeded tag rows and are nested inside each entry's contact object.
    EXPECT_EQ(list[0]["contact"]["tags"][0]["name"], "家人");
    EXPECT_TRUE(list[0]["role"].is_null());
    EXPECT_EQ(list[1]["role"], "a");
    // Each entry serialises its "contact" member first.
    EXPECT_EQ(jsonutil::dump(list[1]).substr(0, 11), R"({"contact":)");

    EXPECT_TRUE(ok("remove_project_contact", R"({"project_id":")" + p + R"(","contact_id":"c1"})").is_null());
    // A second removal of the same member still replies null rather than an error.
    EXPECT_TRUE(ok("remove_project_contact", R"({"project_id":")" + p + R"(","contact_id":"c1"})").is_null());
    EXPECT_EQ(ok("list_project_contacts", R"({"project_id":")" + p + R"("})").size(), 1u);
    // An unknown project lists as empty instead of failing.
    EXPECT_EQ(ok("list_project_contacts", R"({"project_id":"no-project"})").size(), 0u);

    ok("delete_project", R"({"id":")" + p + R"("})");
    EXPECT_EQ(ok("list_project_contacts", R"({"project_id":")" + p + R"("})").size(), 0u);
    EXPECT_EQ(add(p, "c1", "")["err"], "该项目已被删除，无法再添加内容");
    EXPECT_EQ(ok("list_project_contacts", R"({"project_id":")" + p + R"("})").size(), 0u);
}

// A removed member stays as a row marked deleted, so the removal travels
// with the sync; adding the contact again brings the row back as newly added.
TEST_F(ProjectContactTest, RemovedMembersStayMarkedDeletedAndComeBack) {
    auto p = project();
    contact("c1", "Ann");
    contact("c2", "Bob");
    add(p, "c1", R"("a")");
    add(p, "c2", "");
    // Both memberships are back-dated so the revived row's new added_at can be told apart.
    exec("UPDATE ProjectContact SET added_at = '2020-01-01 00:00:00'");
    ok("remove_project_contact", R"({"project_id":")" + p + R"(","contact_id":"c1"})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ProjectContact WHERE contact_id = 'c1' AND deleted_at IS NOT NULL"), 1);
    auto list = ok("list_project_contacts", R"({"project_id":")" + p + R"("})");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["contact"]["id"], "c2");

    auto back = add(p, "c1", R"("b")")["ok"];
    EXPECT_EQ(back["role"], "b");
    // A revived row takes a fresh added_at, unlike an upsert of a live row.
    EXPECT_NE(back["added_at"], "2020-01-01 00:00:00");
    list = ok("list_project_contacts", R"({"project_id":")" + p + R"("})");
    ASSERT_EQ(list.size(), 2u);
    // c1 now has the newest added_at, so it lists ahead of c2.
    EXPECT_EQ(list[0]["contact"]["id"], "c1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ProjectContact WHERE deleted_at IS NULL"), 2);

    ok("delete_project", R"({"id":")" + p + R"("})");
    // Deleting the project marks both live memberships deleted, the revived c1 included.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ProjectContact WHERE deleted_at IS NOT NULL"), 2);
}

}  // namespace
