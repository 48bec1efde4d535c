/*
 * Tests project creation, update, listing, paging, counts, soft deletion and linked action counts.
 * Some tests call business::project directly through make() and update(), and others go through
 * the command dispatcher inherited from worktest::WorkDb (ok, err, call). A template fixes the
 * allowed stages. Entering a closing stage stamps completed_at with the update time, and setting a
 * non-closing stage clears it, unless completed_at is given in the same update.
 */
#include "business/project.hpp"

#include "business/work_fixture.hpp"
#include "support/command_call.hpp"

namespace {

using worktest::kUser;

class ProjectTest : public worktest::WorkDb {
protected:
    // Returns a default Project after a non-fatal failure, so later expectations fail instead of
    // crashing.
    models::Project make(const std::string& tpl, const std::string& title = "P") {
        models::CreateProjectInput in;
        in.user_id = kUser;
        in.title = title;
        in.template_name = tpl;
        auto p = business::project::create(conn(), in);
        EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().to_text());
        return p.ok() ? *p : models::Project{};
    }
    Result<models::Project> update(const models::UpdateProjectInput& in) {
        return business::project::update(conn(), in);
    }
    // Only id and stage are set; every other field stays unset, so update leaves it unchanged.
    models::UpdateProjectInput with_stage(const std::string& id, const std::string& stage) {
        models::UpdateProjectInput in;
        in.id = id;
        in.stage = stage;
        return in;
    }
};

TEST_F(ProjectTest, CreateStartsAtFirstStage) {
    auto p = make("product_dev");
    EXPECT_EQ(p.stage, "立项");
    EXPECT_EQ(p.template_name, "product_dev");
    EXPECT_FALSE(p.completed_at.has_value());
    EXPECT_FALSE(p.archived_at.has_value());
    // One time reading fills both created_at and updated_at.
    EXPECT_EQ(p.created_at, p.updated_at);
    EXPECT_EQ(p.created_at.size(), 24u);  // 2024-01-01T00:00:00.000Z
    EXPECT_EQ(make("general").stage, "待启动");
    EXPECT_EQ(make("sales").stage, "线索");
}

TEST_F(ProjectTest, CreateTakesAChosenStartStage) {
    // stage_member is raw JSON text spliced in after the template member; an empty string sends no
    // stage at all.
    auto create = [&](const std::string& stage_member) {
        return call("create_project",
                    R"({"input":{"user_id":"local-default","title":"x","template":"sales")" + stage_member + "}}");
    };
    struct Case {
        const char* member;
        const char* stage;  // nullptr: refused
        bool completed;
    } cases[] = {
        {"", "线索", false},
        {R"(,"stage":null)", "线索", false},
        {R"(,"stage":"报价")", "报价", false},
        {R"(,"stage":"中标")", "中标", true},    // a closing stage stamps completed_at
        {R"(,"stage":"立项")", nullptr, false},  // another template's stage
        {R"(,"stage":"")", nullptr, false},
    };
    for (const auto& c : cases) {
        const int64_t before = count("SELECT COUNT(*) FROM Project");
        auto r = create(c.member);
        if (c.stage == nullptr) {
            ASSERT_TRUE(r.contains("err")) << c.member;
            // Skipping the leading comma turns the member into a JSON object, which recovers the
            // stage string for the expected message. For example, ,"stage":"" parses to stage "",
            // giving "stage '' is not valid".
            std::string stage = nlohmann::json::parse(std::string("{") + (c.member + 1) + "}")["stage"];
            EXPECT_EQ(r["err"], "Invalid parameter name: stage '" + stage + "' is not valid for template 'sales'");
            EXPECT_EQ(count("SELECT COUNT(*) FROM Project"), before) << c.member;
            continue;
        }
        ASSERT_TRUE(r.contains("ok")) << c.member << " " << jsonutil::dump(r);
        EXPECT_EQ(r["ok"]["stage"], c.stage);
        EXPECT_EQ(!r["ok"]["completed_at"].is_null(), c.completed) << c.member;
        if (c.completed) {
            // The stamp uses the same time as creation.
            EXPECT_EQ(r["ok"]["completed_at"], r["ok"]["created_at"]);
        }
    }
    // The array form carries the stage as its sixth element.
    auto arr = ok("create_project", R"({"input":["local-default","y","general",null,null,"进行中"]})");
    EXPECT_EQ(arr["stage"], "进行中");
}

TEST_F(ProjectTest, CreateWithUnknownTemplateWritesNothing) {
    EXPECT_EQ(err("create_project", R"({"input":{"user_id":"local-default","title":"x","template":"event_prep"}})"),
              "Invalid parameter name: unknown template: event_prep");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Project"), 0);
}

TEST_F(ProjectTest, ClosingStagesStampAndClearCompletedAt) {
    auto p = make("sales");
    auto lost = update(with_stage(p.id, "丢单"));
    ASSERT_TRUE(lost.ok()) << lost.error().to_text();
    ASSERT_TRUE(lost->completed_at.has_value());
    // The stamp is the same time reading as the update itself.
    EXPECT_EQ(*lost->completed_at, lost->updated_at);

    auto won = update(with_stage(p.id, "中标"));
    ASSERT_TRUE(won.ok());
    EXPECT_EQ(won->completed_at, lost->completed_at);  // already stamped: kept

    auto back = update(with_stage(p.id, "报价"));
    ASSERT_TRUE(back.ok());
    // Moving back to a non-closing stage clears the stamp.
    EXPECT_FALSE(back->completed_at.has_value());

    // The stamp is cleared and updated_at back-dated, so re-entering a closing stage must stamp
    // the new update time again.
    exec("UPDATE Project SET completed_at = NULL, updated_at = '2000-01-01' WHERE id = ?1", {p.id});
    auto again = update(with_stage(p.id, "中标"));
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(again->completed_at.has_value());
    EXPECT_EQ(*again->completed_at, again->updated_at);
}

TEST_F(ProjectTest, CompletedAtRules) {
    auto p = make("general");
    // A given completed_at wins, also with a non-closing stage.
    auto in = with_stage(p.id, "进行中");
    // The given text is stored as-is; a date without a time is accepted.
    in.completed_at = "2024-05-01";
    auto r = update(in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->completed_at, "2024-05-01");

    // Only title, dates or archived_at never touch completed_at, even at a
    // closing stage with an empty completed_at.
    exec("UPDATE Project SET stage = '已完成', completed_at = NULL WHERE id = ?1", {p.id});
    models::UpdateProjectInput t;
    t.id = p.id;
    t.title = "renamed";
    t.due_at = decode::Field<std::string>::of("2025-01-01");
    t.archived_at = decode::Field<std::string>::of("2025-01-02");
    r = update(t);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->completed_at.has_value());
    EXPECT_EQ(r->title, "renamed");

    // Setting the current non-closing stage again empties a hand-set completed_at.
    exec("UPDATE Project SET stage = '进行中', completed_at = '2024-05-01' WHERE id = ?1", {p.id});
    r = update(with_stage(p.id, "进行中"));
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->completed_at.has_value());
}

TEST_F(ProjectTest, NullClearsOptionalColumnsAndKeepsRequiredOnes) {
    auto p = make("general", "keep me");
    models::UpdateProjectInput set;
    set.id = p.id;
    set.start_at = decode::Field<std::string>::of("2024-01-01");
    set.due_at = decode::Field<std::string>::of("2024-02-01");
    set.archived_at = decode::Field<std::string>::of("2024-03-01");
    ASSERT_TRUE(update(set).ok());

    models::UpdateProjectInput clear;
    clear.id = p.id;
    // null() is an explicit null, which clears a column; a field left unset keeps its value.
    clear.start_at = decode::Field<std::string>::null();
    clear.due_at = decode::Field<std::string>::null();
    clear.archived_at = decode::Field<std::string>::null();  // un-archives
    auto r = update(clear);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->start_at.has_value());
    EXPECT_FALSE(r->due_at.has_value());
    EXPECT_FALSE(r->archived_at.has_value());
    EXPECT_EQ(r->title, "keep me");

    // Through the dispatcher: title null keeps, completed_at null with a
    // closing stage lets the stage stamp it.
    auto j =
        ok("update_project", R"({"input":{"id":")" + p.id + R"(","title":null,"stage":"已完成","completed_at":null}})");
    EXPECT_EQ(j["title"], "keep me");
    EXPECT_EQ(j["completed_at"], j["updated_at"]);
}

TEST_F(ProjectTest, UpdateFailuresWriteNothing) {
    auto p = make("general");
    // updated_at is back-dated so the test can show that the failed update wrote nothing at all.
    exec("UPDATE Project SET updated_at = '2000-01-01T00:00:00.000Z' WHERE id = ?1", {p.id});
    EXPECT_EQ(err("update_project", R"({"input":{"id":")" + p.id + R"(","stage":"线索","title":"changed"}})"),
              "Invalid parameter name: stage '线索' is not valid for template 'general'");
    // Both columns are concatenated in one query. "P" shows that the title change sent with the
    // bad stage was not written either.
    EXPECT_EQ(text("SELECT updated_at || title FROM Project WHERE id = ?1", {p.id}), "2000-01-01T00:00:00.000ZP");

    // A request with no id finds no row.
    EXPECT_EQ(err("update_project", R"({"input":{}})"), "Query returned no rows");
    ASSERT_TRUE(business::project::remove(conn(), p.id).ok());
    EXPECT_EQ(err("update_project", R"({"input":{"id":")" + p.id + R"("}})"), "该项目已被删除，修改未保存");
    // After the soft delete, get_project no longer finds the project.
    EXPECT_EQ(err("get_project", R"({"id":")" + p.id + R"("})"), "Query returned no rows");

    // A stored project whose template is no longer known makes even a title-only update fail,
    // naming the stored template.
    exec(
        "INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at) "
        "VALUES ('legacy', 'local-default', 'L', 'event_prep', 'x', 'a', 'a')");
    EXPECT_EQ(err("update_project", R"({"input":{"id":"legacy","title":"y"}})"),
              "Invalid parameter name: unknown template in stored project: event_prep");
}

TEST_F(ProjectTest, UpdateWithOnlyIdTouchesUpdatedAt) {
    auto p = make("sales");
    exec("UPDATE Project SET updated_at = '2000-01-01T00:00:00.000Z' WHERE id = ?1", {p.id});
    models::UpdateProjectInput in;
    in.id = p.id;
    auto r = update(in);
    ASSERT_TRUE(r.ok());
    // An update with only an id still bumps updated_at.
    EXPECT_NE(r->updated_at, "2000-01-01T00:00:00.000Z");
    EXPECT_EQ(r->stage, p.stage);
    EXPECT_EQ(r->title, p.title);
}

TEST_F(ProjectTest, ListFiltersAndLimits) {
    auto a = make("general", "a");
    auto b = make("sales", "b");
    auto c = make("sales", "c");
    auto d = make("sales", "d");
    // After this setup: a is general and oldest; b is at 报价, newest and completed; c is archived;
    // d is deleted, so it is never listed. a's completed_at of '' counts as not completed.
    exec("UPDATE Project SET updated_at = '2024-01-01' WHERE id = ?1", {a.id});
    exec("UPDATE Project SET updated_at = '2024-01-03', stage = '报价' WHERE id = ?1", {b.id});
    exec("UPDATE Project SET updated_at = '2024-01-02', archived_at = '2024-01-05' WHERE id = ?1", {c.id});
    exec("UPDATE Project SET updated_at = '2024-01-04', deleted_at = '2024-01-05' WHERE id = ?1", {d.id});
    exec("UPDATE Project SET completed_at = '2024-01-03' WHERE id = ?1", {b.id});
    exec("UPDATE Project SET completed_at = '' WHERE id = ?1", {a.id});

    // Titles are joined in returned order, so "ba" means b, then a, newest updated_at first.
    auto titles = [&](const std::string& params) {
        std::string out;
        for (auto& p : ok("list_projects", R"({"params":)" + params + "}")) out += p["title"].get<std::string>();
        return out;
    };
    struct Case {
        const char* params;
        const char* want;
    } cases[] = {
        {R"({"user_id":"local-default"})", "ba"},
        {R"({"user_id":"local-default","archived":"true"})", "c"},
        {R"({"user_id":"local-default","archived":"1"})", "c"},
        {R"({"user_id":"local-default","archived":"all"})", "bca"},
        {R"({"user_id":"local-default","archived":"TRUE"})", "ba"},
        {R"({"user_id":"local-default","archived":"0"})", "ba"},
        {R"({"user_id":"local-default","archived":"all","template":"sales"})", "bc"},
        {R"({"user_id":"local-default","archived":"all","stage":"报价"})", "b"},
        {R"({"user_id":"local-default","archived":"all","limit":0})", ""},
        {R"({"user_id":"local-default","archived":"all","limit":-1})", "bca"},
        {R"({"user_id":"local-default","archived":"all","limit":2})", "bc"},
        {R"(["local-default",null,null,"all",null])", "bca"},
        {R"({"user_id":"someone-else","archived":"all"})", ""},
        // Only those not completed: b reached a closing stage, an empty time is none.
        {R"({"user_id":"local-default","archived":"all","completed":"false"})", "ca"},
        {R"({"user_id":"local-default","completed":"false"})", "a"},
        {R"({"user_id":"local-default","archived":"all","completed":"true"})", "bca"},
        {R"(["local-default",null,null,"all",null,"false"])", "ca"},
    };
    for (const auto& cs : cases) EXPECT_EQ(titles(cs.params), cs.want) << cs.params;

    // The positional form must carry all six elements.
    EXPECT_EQ(err("list_projects", R"({"params":["local-default"]})"),
              "invalid args `params` for command `list_projects`: invalid length 1, expected struct "
              "ListProjectsParams with 6 elements");
}

// The projects page reads its list a page at a time under its filters,
// and its figures over every current project: every project is reached
// once by following the cursors, whatever the page size.
TEST_F(ProjectTest, ThePageListPagesUnderItsFiltersAndCounts) {
    for (int i = 0; i < 7; ++i) {
        // Projects 0, 3 and 6 use the sales template and the rest general. Project 4 is done under
        // a stage name outside its template, and project 5 is archived, so it drops out of every
        // walk and count below.
        auto p = make(i % 3 == 0 ? "sales" : "general", "项目" + std::to_string(i));
        // Two share a change time: the id orders them.
        exec("UPDATE Project SET updated_at = ?1 WHERE id = ?2",
             {std::string("2024-01-0") + std::to_string(1 + std::min(i, 5)) + "T00:00:00.000Z", p.id});
        if (i == 4) exec("UPDATE Project SET stage = 'Review 阶段', completed_at = '2024-01-09' WHERE id = ?1", {p.id});
        if (i == 5) exec("UPDATE Project SET archived_at = '2024-01-09' WHERE id = ?1", {p.id});
    }
    auto walk = [&](const std::string& filters, int size) {
        std::string out, cursor;
        // Twenty pages bound the loop; at size 1 the six projects need six pages.
        for (int guard = 0; guard < 20; ++guard) {
            std::string args = R"({"user_id":"local-default","limit":)" + std::to_string(size) + filters +
                               (cursor.empty() ? "" : R"(,"cursor":)" + jsonutil::OJson(cursor).dump()) + "}";
            auto page = ok("list_project_page", args);
            // substr(6) drops the two three-byte UTF-8 characters of "项目", leaving the project
            // number.
            for (auto& p : page["items"]) out += p["title"].get<std::string>().substr(6) + " ";
            if (!page["has_more"].get<bool>()) break;
            cursor = page["cursor"];
        }
        return out;
    };
    struct Case {
        const char* filters;
        const char* want;
    } cases[] = {
        {"", "6 4 3 2 1 0 "},
        {R"(,"status":"done")", "4 "},
        {R"(,"status":"active")", "6 3 2 1 0 "},
        {R"(,"template":"sales")", "6 3 0 "},
        {R"(,"search":"review")", "4 "},
        {R"(,"search":"项目1")", "1 "},
    };
    for (const auto& c : cases)
        for (int size : {1, 2, 30}) EXPECT_EQ(walk(c.filters, size), c.want) << c.filters << " by " << size;

    auto counts = ok("project_list_counts", R"({"user_id":"local-default","status":"active"})");
    EXPECT_EQ(
        counts,
        (jsonutil::OJson{
            {"all", 6}, {"active", 5}, {"done", 1}, {"templates", {{"general", 3}, {"sales", 3}}}, {"matching", 5}}));
}

TEST_F(ProjectTest, DeleteIsSoftRemovesMembersAndRepeats) {
    auto p = make("general");
    contact("c1", "Ann");
    exec("INSERT INTO ProjectContact (user_id, project_id, contact_id) VALUES ('local-default', ?1, 'c1')", {p.id});
    EXPECT_TRUE(ok("delete_project", R"({"id":")" + p.id + R"("})").is_null());
    auto first = text("SELECT updated_at FROM Project WHERE id = ?1", {p.id});
    // The project's deletion time equals its new updated_at.
    EXPECT_EQ(text("SELECT deleted_at FROM Project WHERE id = ?1", {p.id}), first);
    // The members stay as rows marked deleted, so their removal travels.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ProjectContact WHERE deleted_at IS NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ProjectContact WHERE deleted_at = ?1", {*first}), 1);

    // Reviving the membership and deleting again marks it deleted once more, while the project's
    // updated_at keeps its first deletion time.
    exec("UPDATE ProjectContact SET deleted_at = NULL WHERE project_id = ?1", {p.id});
    EXPECT_TRUE(ok("delete_project", R"({"id":")" + p.id + R"("})").is_null());
    EXPECT_EQ(text("SELECT updated_at FROM Project WHERE id = ?1", {p.id}), first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ProjectContact WHERE deleted_at IS NULL"), 0);
    // An unknown id also replies null.
    EXPECT_TRUE(ok("delete_project", R"({"id":"no-such-project"})").is_null());
}

TEST_F(ProjectTest, StagesCommandTakesNoLock) {
    auto held = app_.db().lock();  // a held lock must not block it
    auto known =
        testsupport::call_command(app_, "list_project_stages", nlohmann::json::parse(R"({"template":"sales"})"));
    EXPECT_EQ(jsonutil::dump(known.value), R"(["线索","商机","沟通","报价","丢单","中标"])");
    auto unknown =
        testsupport::call_command(app_, "list_project_stages", nlohmann::json::parse(R"({"template":"Sales"})"));
    // Unlike create_project's failures, this error text has no "Invalid parameter name" prefix.
    EXPECT_EQ(unknown.error, "unknown template: Sales");
}

TEST_F(ProjectTest, ActionCountsReadStatusesAsTheBoardDoes) {
    auto p = make("general");
    // Statuses as old data or a pull leave them: the four figures still add up to the total.
    const char* statuses[] = {"inbox", "todo", "", "open", "open", "waiting", "done", "cancelled", "dropped", "DONE"};
    int i = 0;
    for (const char* s : statuses)
        exec(
            "INSERT INTO Action (id, user_id, title, status, priority, project_id, created_at, updated_at) "
            "VALUES (?1, ?2, 't', ?3, 0, ?4, 'x', 'x')",
            {"a" + std::to_string(i++), kUser, s, p.id});
    auto c = business::project::linked_counts(conn(), kUser, p.id, "2026-01-01T00:00:00.000Z");
    ASSERT_TRUE(c.ok()) << c.error().to_text();
    EXPECT_EQ(c->actions, 10);
    EXPECT_EQ(c->inbox, 4);  // inbox, todo, "", DONE
    EXPECT_EQ(c->open, 2);
    EXPECT_EQ(c->waiting, 1);
    // Status matching is case-sensitive: "DONE" falls among the inbox figures, not the done ones.
    EXPECT_EQ(c->done, 3);  // done, cancelled, dropped
}

}  // namespace
