// Times carry any offset ("…Z", or "…+08:00" as a restore or a sync writes
// them): the lists the pages show by time put their rows in the order of
// the instants, as the conditions beside them compare, page after page.
#include "business/work_fixture.hpp"

namespace {

using jsonutil::OJson;
using worktest::kUser;

class InstantOrder : public worktest::WorkDb {};

// Each row's time, its instant in words: 09:00+08:00 is 01:00Z, so it
// reads last as text and first as the earliest instant.
TEST_F(InstantOrder, ListsByTimeFollowTheInstant) {
    const char* times[] = {"2026-03-01T09:00:00+08:00", "2026-03-01T02:00:00.000Z", "2026-03-01T01:30:00.000Z"};
    const char* names[] = {"一点", "两点", "一点半"};
    std::vector<std::string> contacts;
    for (int i = 0; i < 3; ++i) {
        OJson c = ok("create_contact", OJson{{"input", {{"user_id", kUser}, {"nickname", names[i]}}}}.dump());
        contacts.push_back(c["id"]);
        ok("create_interaction",
           OJson{{"input",
                  {{"user_id", kUser}, {"contact_id", c["id"]}, {"summary", names[i]}, {"occurred_at", times[i]}}}}
               .dump());
        ok("create_event", OJson{{"input",
                                  {{"user_id", kUser},
                                   {"title", names[i]},
                                   {"type", "meeting"},
                                   {"start_at", std::string("2099") + (times[i] + 4)}}}}
                               .dump());
    }
    auto titles = [](const OJson& rows, const char* key) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r[key]);
        return out;
    };
    const std::vector<std::string> newest_first = {"两点", "一点半", "一点"};
    const std::vector<std::string> soonest_first = {"一点", "一点半", "两点"};

    EXPECT_EQ(titles(ok("list_interactions", R"({"user_id":"local-default","limit":10})"), "summary"), newest_first);
    // The first two of a capped list are the first two instants.
    EXPECT_EQ(titles(ok("list_interactions", R"({"user_id":"local-default","limit":2})"), "summary"),
              std::vector<std::string>(newest_first.begin(), newest_first.begin() + 2));
    EXPECT_EQ(titles(ok("list_events", R"({"user_id":"local-default","limit":10})"), "title"), soonest_first);
    EXPECT_EQ(titles(ok("list_events", R"({"user_id":"local-default","limit":10,"order":"newest"})"), "title"),
              newest_first);
    EXPECT_EQ(titles(ok("get_upcoming_events", R"({"user_id":"local-default","limit":2})"), "title"),
              std::vector<std::string>(soonest_first.begin(), soonest_first.begin() + 2));

    // The contacts list by last interaction, one row a page: the cursors
    // follow the instants too.  A contact whose time names no instant comes last.
    ok("create_contact", R"({"input":{"user_id":"local-default","nickname":"无时"}})");
    exec("UPDATE Contact SET last_interaction_at = 'not a time' WHERE nickname = '无时'");
    std::vector<std::string> paged;
    std::optional<std::string> cursor;
    for (int guard = 0; guard < 10; ++guard) {
        OJson p = {{"user_id", kUser}, {"sort_by", "last_interaction_at"}, {"limit", 1}};
        if (cursor) p["cursor"] = *cursor;
        OJson page = ok("list_contacts", OJson{{"p", p}}.dump());
        for (const auto& c : page[0]) {
            paged.push_back(c["nickname"]);
            cursor = c["updated_at"].get<std::string>() + "," + c["id"].get<std::string>();
        }
        if (!page[1].get<bool>()) break;
    }
    EXPECT_EQ(paged, (std::vector<std::string>{"两点", "一点半", "一点", "无时"}));
}

// Notes and projects newest update first, page after page, and the search's
// rows of every kind: by the instant, a time that names none after them.
TEST_F(InstantOrder, NotesProjectsAndSearchFollowTheInstant) {
    const char* times[] = {"2026-03-01T09:00:00+08:00", "2026-03-01T02:00:00.000Z", "2026-03-01T01:30:00.000Z",
                           "not a time"};
    const char* names[] = {"abc 东八区九点", "abc 两点", "abc 一点半", "abc 无时"};
    for (int i = 0; i < 4; ++i) {
        ok("create_note", OJson{{"input", {{"user_id", kUser}, {"title", names[i]}, {"body", "x"}}}}.dump());
        ok("create_project",
           OJson{{"input", {{"user_id", kUser}, {"title", names[i]}, {"template", "general"}}}}.dump());
        exec("UPDATE Note SET updated_at = ?1 WHERE title = ?2", {std::string(times[i]), std::string(names[i])});
        exec("UPDATE Project SET updated_at = ?1 WHERE title = ?2", {std::string(times[i]), std::string(names[i])});
    }
    const std::vector<std::string> newest_first = {"abc 两点", "abc 一点半", "abc 东八区九点", "abc 无时"};

    std::vector<std::string> notes;
    std::optional<std::string> cursor;
    // Notes come 50 a page: the cursor is tried after each row in turn.
    for (int i = 0; i < 4; ++i) {
        OJson in = {{"user_id", kUser}};
        if (cursor) in["cursor"] = *cursor;
        OJson page = ok("list_notes", OJson{{"input", in}}.dump());
        ASSERT_FALSE(page[0].empty());
        const OJson& first = page[0][0];
        notes.push_back(first["title"]);
        cursor = first["updated_at"].get<std::string>() + "," + first["id"].get<std::string>();
    }
    EXPECT_EQ(notes, newest_first);

    std::vector<std::string> projects;
    cursor.reset();
    for (int guard = 0; guard < 10; ++guard) {
        OJson p = {{"user_id", kUser}, {"limit", 1}};
        if (cursor) p["cursor"] = *cursor;
        OJson page = ok("list_project_page", p.dump());
        for (const auto& r : page["items"]) projects.push_back(r["title"]);
        if (!page["has_more"].get<bool>() || page["cursor"].is_null()) break;
        cursor = page["cursor"].get<std::string>();
    }
    EXPECT_EQ(projects, newest_first);

    OJson found = ok("search", R"({"user_id":"local-default","query":"abc"})");
    std::vector<std::string> found_notes, found_projects;
    for (const auto& r : found["notes"]) found_notes.push_back(r["title"]);
    for (const auto& r : found["projects"]) found_projects.push_back(r["title"]);
    EXPECT_EQ(found_notes, newest_first);
    EXPECT_EQ(found_projects, newest_first);
}

}  // namespace
