/*
 * Tests for the note commands, each run through the WorkDb fixture's command calls (ok, err, call)
 * and checked against both the answer and the rows left in the database. Most tests seed Note,
 * NoteEntity, Event or Contact rows directly with exec, giving them chosen timestamps, owners and
 * archived or deleted marks, then call a command and compare. Together they cover paging by
 * updated_at then id through a "updated_at,id" cursor, link validation before any write,
 * soft-deleted link rows, backlink and row excerpts cut by whole characters, counts that agree
 * with paged lists, the link picker's search, line merges of a save against a base body, and
 * recovery copies of notes no longer there.
 */
#include "business/note.hpp"

#include <map>
#include <vector>

#include "business/work_fixture.hpp"
#include "storage/data_dir.hpp"
#include "storage/recovery.hpp"

namespace {

// Adds two helpers that build command JSON by string concatenation, so their arguments are
// inserted into the JSON text unescaped.
class NoteTest : public worktest::WorkDb {
protected:
    // Title and body go into the JSON raw, which is why callers write "\\n" to get a JSON newline
    // escape; an answer without an id yields an empty string.
    std::string create(const std::string& title, const std::string& links = "[]", const std::string& body = "") {
        auto n = ok("create_note", R"({"input":{"user_id":"local-default","title":")" + title + R"(","body":")" + body +
                                       R"(","entity_links":)" + links + "}}");
        return n.contains("id") ? n["id"].get<std::string>() : std::string();
    }
    // Joins each link as "type:id " in the order list_note_entities returns them, so no links
    // gives "" and the expected strings below fix that order.
    std::string links_of(const std::string& id) {
        std::string out;
        for (auto& l : ok("list_note_entities", R"({"input":{"user_id":"local-default","note_id":")" + id + R"("}})"))
            out += l["entity_type"].get<std::string>() + ":" + l["entity_id"].get<std::string>() + " ";
        return out;
    }
};

// Pages come newest first, and notes sharing one updated_at are ordered by ascending id.
TEST_F(NoteTest, PagesByUpdatedAtThenId) {
    // 31 notes: 29 with distinct times and three sharing the time at the
    // page boundary.
    for (int i = 0; i < 31; ++i) {
        char at[32];
        // Notes 0 to 27 get days 31 down to 4, one day each; notes 28, 29 and 30 all get day 3,
        // the time that straddles the 30-item page.
        std::snprintf(at, sizeof at, "2024-01-%02dT00:00:00.000Z", i < 28 ? 31 - i : 3);
        exec(
            "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?1, 'local-default', "
            "?1, '', ?2, ?2)",
            {"n" + std::to_string(100 + i), std::string(at)});
    }
    // With updated_at '2030' this archived note would head the list if it were listed; the first
    // page starting at n100 shows it is left out.
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at, archived_at) VALUES ('arch', "
        "'local-default', 'a', '', 'x', '2030', '2030')");
    // The answer is a pair: the page's notes at [0] and whether more follow at [1].
    auto first = ok("list_notes", R"({"input":{"user_id":"local-default"}})");
    ASSERT_EQ(first[0].size(), 30u);
    EXPECT_TRUE(first[1].get<bool>());
    EXPECT_EQ(first[0][0]["id"], "n100");
    // n128, n129 and n130 share a time, so ids decide: n128 and n129 fill the page and n130 is
    // pushed to the next.
    EXPECT_EQ(first[0][28]["id"], "n128");  // first of the three at the boundary time
    EXPECT_EQ(first[0][29]["id"], "n129");
    auto& last = first[0][29];
    // The cursor is the last item's updated_at and id joined by a comma.
    auto cursor = last["updated_at"].get<std::string>() + "," + last["id"].get<std::string>();
    auto second = ok("list_notes", R"({"input":{"user_id":"local-default","cursor":")" + cursor + R"("}})");
    ASSERT_EQ(second[0].size(), 1u);
    EXPECT_EQ(second[0][0]["id"], "n130");
    EXPECT_FALSE(second[1].get<bool>());

    // A cursor with no comma, an empty one and null are each treated as no cursor, giving the
    // first page again.
    for (const char* c : {R"("abc")", R"("")", "null"}) {
        auto page = ok("list_notes", std::string(R"({"input":{"user_id":"local-default","cursor":)") + c + "}}");
        EXPECT_EQ(page[0][0]["id"], "n100") << c;
    }
    // The id part keeps any further commas.
    auto odd = ok("list_notes", R"({"input":{"user_id":"local-default","cursor":"2024-01-03T00:00:00.000Z,n128,z"}})");
    // Only the first comma splits, so the id part is "n128,z": "n128" is a prefix of it and sorts
    // before, while "n129" and "n130" sort after since '9' and '3' beat '2' and '1' at the fourth
    // place.
    ASSERT_EQ(odd[0].size(), 2u);  // "n129" and "n130" sort after "n128,z"
    EXPECT_EQ(odd[0][0]["id"], "n129");
    // An input with no user_id matches no notes, and answers with an empty page instead of an
    // error.
    EXPECT_EQ(ok("list_notes", R"({"input":{}})")[0].size(), 0u);
}

TEST_F(NoteTest, CreateValidatesLinkTypesBeforeWriting) {
    // The third entry names contact c1 a second time in array form, yet only one contact link
    // results.
    auto id = create("n", R"([{"entity_type":"event","entity_id":"e1"},{"entity_type":"contact","entity_id":"c1"},)"
                          R"(["contact","c1"]])");
    EXPECT_EQ(links_of(id), "contact:c1 event:e1 ");
    // "note" and "Contact" are both refused: the type check is case-sensitive, and a note cannot
    // link a note; the valid "action" link listed first does not save the request.
    for (const char* bad : {"note", "Contact"}) {
        EXPECT_EQ(err("create_note", std::string(R"({"input":{"user_id":"local-default","title":"x","body":"",)"
                                                 R"("entity_links":[{"entity_type":"action","entity_id":"a"},)"
                                                 R"({"entity_type":")") +
                                         bad + R"(","entity_id":"1"}]}})"),
                  std::string("不支持的关联实体类型: ") + bad);
    }
    // Still the one note and two links from the first create, so a refused type writes neither a
    // note nor any of its links.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Note"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity"), 2);

    // A link the foreign key refuses leaves no note behind either.
    EXPECT_EQ(err("create_note", R"({"input":{"user_id":"ghost","title":"x","body":"",)"
                                 R"("entity_links":[{"entity_type":"action","entity_id":"a"}]}})"),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Note"), 1);
}

TEST_F(NoteTest, UpdateReplacesLinksAtomically) {
    auto id = create("old", R"([{"entity_type":"action","entity_id":"a1"}])", "body");
    // Returns the raw answer, holding "ok" on success or "err" on failure, so errors can be
    // checked.
    auto upd = [&](const std::string& fields) {
        return call("update_note", R"({"input":{"user_id":"local-default","id":")" + id + "\"," + fields + "}}");
    };
    // Fields left out of the input keep their stored values.
    auto r = upd(R"("title":"new")");
    EXPECT_EQ(r["ok"]["title"], "new");
    EXPECT_EQ(r["ok"]["body"], "body");
    EXPECT_EQ(links_of(id), "action:a1 ");

    // A null body or null entity_links counts as not given: the links stay.
    upd(R"("body":null,"entity_links":null)");
    EXPECT_EQ(links_of(id), "action:a1 ");

    // A rejected type keeps the old title, body and links.
    r = upd(R"("title":"rejected","body":"rejected","entity_links":[{"entity_type":"tag","entity_id":"t"}])");
    EXPECT_EQ(r["err"], "不支持的关联实体类型: tag");
    auto now = ok("get_note", R"({"input":{"user_id":"local-default","id":")" + id + R"("}})");
    EXPECT_EQ(now["title"], "new");
    EXPECT_EQ(now["body"], "body");
    EXPECT_EQ(links_of(id), "action:a1 ");

    // A given list replaces the old links outright; an empty one removes them all.
    upd(R"("entity_links":[{"entity_type":"project","entity_id":"p"},{"entity_type":"contact","entity_id":"c"}])");
    EXPECT_EQ(links_of(id), "contact:c project:p ");
    upd(R"("entity_links":[])");
    EXPECT_EQ(links_of(id), "");

    // Another user's note and an unknown id both answer null, and the title stays as it was.
    EXPECT_TRUE(ok("update_note", R"({"input":{"user_id":"someone","id":")" + id + R"(","title":"x"}})").is_null());
    EXPECT_TRUE(ok("update_note", R"({"input":{"user_id":"local-default","id":"nope","title":"x"}})").is_null());
    EXPECT_EQ(text("SELECT title FROM Note WHERE id = ?1", {id}), "new");
}

// An archived note drops out of list_notes and backlinks, but get_note still returns it to its
// owner and to no one else.
TEST_F(NoteTest, ArchivedAndDeletedNotes) {
    auto id = create("n", R"([{"entity_type":"contact","entity_id":"c1"}])");
    exec("UPDATE Note SET archived_at = 'x' WHERE id = ?1", {id});
    EXPECT_EQ(ok("list_notes", R"({"input":{"user_id":"local-default"}})")[0].size(), 0u);
    EXPECT_EQ(
        ok("list_note_backlinks", R"({"input":{"user_id":"local-default","entity_type":"contact","entity_id":"c1"}})")
            .size(),
        0u);
    EXPECT_EQ(ok("get_note", R"({"input":{"user_id":"local-default","id":")" + id + R"("}})")["id"], id);
    EXPECT_TRUE(ok("get_note", R"({"input":{"user_id":"other","id":")" + id + R"("}})").is_null());

    // delete_note answers true when it marks a live note, false when the note is already deleted.
    EXPECT_EQ(ok("delete_note", R"({"input":{"user_id":"local-default","id":")" + id + R"("}})"), true);
    EXPECT_EQ(ok("delete_note", R"({"input":{"user_id":"local-default","id":")" + id + R"("}})"), false);
    // Deleting a note also marks its links deleted, so no live NoteEntity row is left.
    EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity WHERE deleted_at IS NULL"), 0);
    EXPECT_EQ(links_of(id), "");
    EXPECT_TRUE(ok("get_note", R"({"input":{"user_id":"local-default","id":")" + id + R"("}})").is_null());
    // A deleted note is not written into, links included, and the answer is null.
    EXPECT_TRUE(ok("update_note",
                   R"({"input":{"user_id":"local-default","id":")" + id +
                       R"(","title":"z","body":"b","entity_links":[{"entity_type":"contact","entity_id":"c2"}]}})")
                    .is_null());
    // The refused update left title, body and links as the delete found them.
    EXPECT_EQ(text("SELECT title FROM Note WHERE id = ?1", {id}), "n");
    EXPECT_EQ(text("SELECT body FROM Note WHERE id = ?1", {id}), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity WHERE deleted_at IS NULL"), 0);
}

// A save that keeps a link keeps its row (the sync sends nothing for it);
// a removed link stays as a row marked deleted, so the removal travels,
// and comes back in the same row when linked again.
TEST_F(NoteTest, KeptLinksKeepTheirRowsAndRemovedOnesStayMarkedDeleted) {
    // The note starts with two links, each with its own NoteEntity row.
    auto id = create("n", R"([{"entity_type":"contact","entity_id":"c1"},{"entity_type":"event","entity_id":"e1"}])");
    // The link's row: its id, and whether it is marked deleted.
    auto row = [&](const char* type, const char* entity) {
        return text(
                   "SELECT id || IIF(deleted_at IS NULL, '', ' deleted') FROM NoteEntity WHERE note_id = ?1 AND "
                   "entity_type = ?2 AND entity_id = ?3",
                   {id, std::string(type), std::string(entity)})
            .value_or("none");
    };
    // These ids are compared after each save to show rows are kept, not replaced.
    const std::string c1 = row("contact", "c1"), e1 = row("event", "e1");
    auto save = [&](const std::string& links) {
        ok("update_note", R"({"input":{"user_id":"local-default","id":")" + id + R"(","body":"typed",)" +
                              R"("entity_links":)" + links + "}}");
    };
    auto backlinks = [&](const char* type, const char* entity) {
        return ok("list_note_backlinks", std::string(R"({"input":{"user_id":"local-default","entity_type":")") + type +
                                             R"(","entity_id":")" + entity + R"("}})")
            .size();
    };

    // Saving the same links leaves both rows exactly as they were.
    save(R"([{"entity_type":"contact","entity_id":"c1"},{"entity_type":"event","entity_id":"e1"}])");
    EXPECT_EQ(row("contact", "c1"), c1);
    EXPECT_EQ(row("event", "e1"), e1);

    // Swapping e1 for p1 keeps c1's row untouched, marks e1's row deleted under its old id, and e1
    // loses the backlink.
    save(R"([{"entity_type":"contact","entity_id":"c1"},{"entity_type":"project","entity_id":"p1"}])");
    EXPECT_EQ(row("contact", "c1"), c1);
    EXPECT_EQ(row("event", "e1"), e1 + " deleted");
    EXPECT_EQ(links_of(id), "contact:c1 project:p1 ");
    EXPECT_EQ(backlinks("event", "e1"), 0u);
    EXPECT_EQ(backlinks("contact", "c1"), 1u);

    // Linking e1 again clears the mark on its old row rather than adding one; c1 and p1 get
    // marked, so the table holds exactly the three rows c1, e1 and p1.
    save(R"([{"entity_type":"event","entity_id":"e1"}])");
    EXPECT_EQ(row("event", "e1"), e1);
    EXPECT_EQ(row("contact", "c1"), c1 + " deleted");
    EXPECT_EQ(links_of(id), "event:e1 ");
    EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity"), 3);

    // Deleting the note marks rows already live as deleted and removes none.
    ok("delete_note", R"({"input":{"user_id":"local-default","id":")" + id + R"("}})");
    EXPECT_EQ(row("event", "e1"), e1 + " deleted");
    EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity"), 3);
}

TEST_F(NoteTest, BacklinksCutTheBodyByCharacters) {
    std::string body;
    // 250 CJK characters, three bytes each in UTF-8, so 750 bytes.
    for (int i = 0; i < 250; ++i) body += "字";
    auto older = create("older", R"([{"entity_type":"event","entity_id":"e1"}])", body);
    auto newer = create("newer", R"([{"entity_type":"event","entity_id":"e1"}])", "short");
    // '2000' sorts before the creation time the other note got, so the older note comes second:
    // backlinks are newest first.
    exec("UPDATE Note SET updated_at = '2000' WHERE id = ?1", {older});
    auto list =
        ok("list_note_backlinks", R"({"input":{"user_id":"local-default","entity_type":"event","entity_id":"e1"}})");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["note_id"], newer);
    EXPECT_EQ(list[1]["note_title"], "older");
    // The snippet holds the first 200 characters, which is 600 bytes here, never a part of a
    // character.
    EXPECT_EQ(list[1]["snippet"].get<std::string>(), body.substr(0, 200 * 3));
    EXPECT_EQ(list[1]["updated_at"], "2000");
    // An unknown entity type gives an empty list, not an error.
    EXPECT_EQ(
        ok("list_note_backlinks", R"({"input":{"user_id":"local-default","entity_type":"nonsense","entity_id":"e1"}})")
            .size(),
        0u);
}

TEST_F(NoteTest, NulBytesSurviveTheRoundTrip) {
    models::CreateNoteInput in;
    in.user_id = worktest::kUser;
    // Explicit lengths keep the NUL bytes in these strings; the call goes straight to
    // business::note::create, with no JSON in between.
    in.title = std::string("a\0b", 3);
    in.body = std::string("x\0y\0z", 5);
    auto n = business::note::create(conn(), in.user_id, in);
    ASSERT_TRUE(n.ok()) << n.error().to_text();
    EXPECT_EQ(n->title, in.title);
    EXPECT_EQ(n->body, in.body);
}

// The notes filter's figure counts every matching note, not the loaded page.
TEST_F(NoteTest, CountMatchesEveryPageOfTheList) {
    // Of 70 notes, i divisible by 3 get a "Meeting" title (0, 3, …, 69: 24 notes) and i divisible
    // by 5 get "周会" in the body (0, 5, …, 65: 14 notes); updated_at seconds repeat every 50, so
    // paging leans on the id tie-break.
    for (int i = 0; i < 70; ++i)
        exec(
            "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?1, 'local-default', ?2, "
            "?3, 'x', ?4)",
            {"n" + std::to_string(i), std::string(i % 3 == 0 ? "Meeting " : "note ") + std::to_string(i),
             std::string(i % 5 == 0 ? "周会 纪要" : ""), "2024-01-01T00:00:" + std::to_string(10 + i % 50) + ".000Z"});
    // Archived and deleted notes with "meeting" in the title would push the count past 24 if
    // counted.
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at, archived_at) VALUES ('a', "
        "'local-default', 'meeting archived', '', 'x', 'x', 'x')");
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at, deleted_at) VALUES ('d', "
        "'local-default', 'meeting deleted', '', 'x', 'x', 'x')");
    // Walks every page from an empty cursor, which the paging test shows starts from the first
    // page, and adds up the notes.
    auto listed = [&](const std::string& query) {
        int64_t n = 0;
        std::string cursor;
        for (;;) {
            auto page = ok("list_notes", R"({"input":{"user_id":"local-default","query":")" + query +
                                             R"(","cursor":")" + cursor + R"("}})");
            n += static_cast<int64_t>(page[0].size());
            if (!page[1].get<bool>()) return n;
            auto& last = page[0].back();
            cursor = last["updated_at"].get<std::string>() + "," + last["id"].get<std::string>();
        }
    };
    struct Case {
        const char* query;
        int64_t want;
    } cases[] = {{"", 70}, {"meeting", 24}, {"MEET", 24}, {"周会", 14}, {"nothing", 0}};
    for (const auto& c : cases) {
        auto n =
            ok("count_notes", R"({"input":{"user_id":"local-default","query":")" + std::string(c.query) + R"("}})");
        EXPECT_EQ(n, c.want) << c.query;
        EXPECT_EQ(listed(c.query), c.want) << c.query;
    }
    // Another user has no notes, so the count is 0.
    EXPECT_EQ(ok("count_notes", R"({"input":{"user_id":"someone"}})"), 0);
}

// The link picker searches every record of a type, archived ones included,
// and says how many match beyond the ones it returns.
TEST_F(NoteTest, LinkCandidatesSearchEveryRecordOfAType) {
    // Events 0 to 99 are archived and dated January, events 100 to 119 are live and dated December
    // 1st; the hour is 10 plus i mod 10, and odd i are in Beijing, which gives 60.
    for (int i = 0; i < 120; ++i) {
        exec(
            "INSERT INTO Event (id, user_id, title, event_type, start_at, location, archived_at, created_at, "
            "updated_at) VALUES (?1, 'local-default', ?2, 'meeting', ?3, ?4, ?5, 'x', 'x')",
            {"e" + std::to_string(i), "饭局 " + std::to_string(i),
             "2024-" + std::string(i < 100 ? "01" : "12") + "-01T" + std::to_string(10 + i % 10) + ":00:00.000Z",
             std::string(i % 2 ? "Beijing" : "上海"), i < 100 ? db::Value("2024-02-01") : db::Value(nullptr)});
    }
    // Its title also matches "饭局", yet the total below stays 120, so it is not counted among this
    // user's events.
    event("other-user", "饭局 x", std::nullopt, std::nullopt, "someone");
    contact("c1", std::string("Ann"));
    exec("UPDATE Contact SET name = 'Ann Lee', company = 'ACME', email = 'ann@acme.io' WHERE id = 'c1'");
    contact("c2", std::string("Bob"), worktest::kUser, true);
    contact("c3", std::string("Gone"), worktest::kUser, false, true);
    interaction("i1", "lunch", std::string("c1"), std::nullopt, std::nullopt);

    auto found = [&](const std::string& type, const std::string& query, int limit) {
        // This command takes its fields at the top level, with no "input" wrapper.
        return ok("note_link_candidates", R"({"user_id":"local-default","entity_type":")" + type + R"(","query":")" +
                                              query + R"(","limit":)" + std::to_string(limit) + "}");
    };
    // Every event matches "饭局": the latest first, archived ones marked.
    auto events = found("event", "饭局", 5);
    EXPECT_EQ(events["total"], 120);
    ASSERT_EQ(events["items"].size(), 5u);
    // Latest first: events 109 and 119 both fall on December 1st at 19:00, and neither is
    // archived.
    EXPECT_EQ(events["items"][0]["at"], "2024-12-01T19:00:00.000Z");
    EXPECT_EQ(events["items"][0]["archived"], false);
    EXPECT_EQ(found("event", "beijing", 200)["total"], 60);
    // "饭局 3" matches e3 and e30 to e39, all archived January events; e30 has the earliest hour,
    // 10:00, so it comes last, and being even it lies in 上海.
    auto oldest = found("event", "饭局 3", 200)["items"];  // 3, 30..39
    ASSERT_EQ(oldest.size(), 11u);
    EXPECT_EQ(oldest.back()["archived"], true);
    EXPECT_EQ(oldest.back()["id"], "e30");
    EXPECT_EQ(oldest.back()["detail"], "上海");

    struct Case {
        const char* type;
        const char* query;
        const char* want;  // ids in order
    } cases[] = {
        {"contact", "", "c1 c2 "},  // the deleted one never
        {"contact", "acme.IO", "c1 "},
        {"contact", "lee", "c1 "},
        {"interaction", "ann", "i1 "},  // by its contact's nickname
        {"interaction", "dinner", ""},
        {"project", "", ""},
        {"action", "", ""},
    };
    // Collects each answer's ids in returned order and compares them with the expected string.
    for (const auto& c : cases) {
        std::string ids;
        const auto answer = found(c.type, c.query, 50);
        for (const auto& item : answer["items"]) ids += item["id"].get<std::string>() + " ";
        EXPECT_EQ(ids, c.want) << c.type << " " << c.query;
    }
    // The second contact, c2, is returned and marked archived.
    EXPECT_EQ(found("contact", "", 50)["items"][1]["archived"], true);
    // The label is "Ann", not the name "Ann Lee" set above, and the detail is the company.
    EXPECT_EQ(found("contact", "ann", 50)["items"][0]["label"], "Ann");
    EXPECT_EQ(found("contact", "ann", 50)["items"][0]["detail"], "ACME");
    // A note cannot be linked to a note, so the picker refuses the type outright.
    EXPECT_EQ(err("note_link_candidates", R"({"user_id":"local-default","entity_type":"note"})"),
              "不支持的关联实体类型: note");
}

// A save names the body it started from: when the stored body changed since
// (another device's text a sync pass brought while the page was open), both
// changes are merged by lines, the stored text's first where both changed
// one place.  A save that names none writes its body as it is.
TEST_F(NoteTest, ASaveMergesWithTheTextStoredSinceItsEditBegan) {
    // Each case gives the body stored when the save arrives, the typed body, and whether the save
    // names the base "第一段\n".
    struct Case {
        const char* what;
        std::string stored;  // the body as stored when the save arrives
        const char* edit;
        bool with_base;
        std::string after;
        bool both_kept = false;  // the answer says both versions of a place were kept
    };
    const Case cases[] = {
        {"nothing changed meanwhile", "第一段\n", "第一段\n打的字\n", true, "第一段\n打的字\n"},
        {"a paragraph came meanwhile", "别处的段落\n\n第一段\n", "第一段\n打的字\n", true,
         "别处的段落\n\n第一段\n打的字\n"},
        {"the same line changed meanwhile", "第一段（别处）\n", "第一段（这里）\n", true,
         "第一段（别处）\n第一段（这里）\n", true},
        {"the same text came meanwhile", "第一段\n打的字\n", "第一段\n打的字\n", true, "第一段\n打的字\n"},
        {"no base named", "别处的段落\n\n第一段\n", "第一段\n打的字\n", false, "第一段\n打的字\n"},
        {"a line added after it meanwhile, one typed after it", "第一段\n别处\n", "第一段\n这里\n", true,
         "第一段\n别处\n这里\n", true},
        {"a text with NULs", std::string("\0第一段\n", 11), "第一段\n打的字\n", true,
         std::string("\0第一段\n打的字\n", 21)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The "\\n" becomes a newline inside the JSON; the body is then overwritten directly to
        // stand for text another device brought in meanwhile.
        const std::string id = create("n", "[]", "第一段\\n");
        exec("UPDATE Note SET body = ?1 WHERE id = ?2", {c.stored, id});
        nlohmann::json input = {{"user_id", "local-default"}, {"id", id}, {"body", c.edit}};
        // Only cases with with_base name a base; without one the typed body is written as it is.
        if (c.with_base) input["base_body"] = "第一段\n";
        // The JSON is built with nlohmann::json here, so the NUL byte and newlines are escaped
        // properly.
        const auto saved = ok("update_note", nlohmann::json{{"input", input}}.dump());
        EXPECT_EQ(saved.value("body", ""), c.after);
        EXPECT_EQ(text("SELECT body FROM Note WHERE id = ?1", {id}), c.after);
        // text_merge appears only when both versions of one place were kept, as in the same-line
        // case, where the stored line precedes the typed one.
        EXPECT_EQ(saved.contains("text_merge"), c.both_kept);
        if (c.both_kept) EXPECT_EQ(saved["text_merge"], "both_kept");
        // None of these short texts is ever split off into a note of its own.
        EXPECT_FALSE(saved.contains("text_kept_apart"));
    }
}

// Lines next to each other are different places: a save that changed one
// while the next was changed meanwhile keeps both, and says nothing.
TEST_F(NoteTest, ASaveKeepsANeighbouringLineChangedMeanwhile) {
    // Each line of this checklist is a place of its own: stored ticks the first box, the save
    // ticks the second, and the merge keeps both ticks silently.
    const std::string id = create("n", "[]", "- [ ] 买菜\\n- [ ] 寄合同\\n");
    exec("UPDATE Note SET body = ?1 WHERE id = ?2", {std::string("- [x] 买菜\n- [ ] 寄合同\n"), id});
    nlohmann::json input = {{"user_id", "local-default"},
                            {"id", id},
                            {"body", "- [ ] 买菜\n- [x] 寄合同\n"},
                            {"base_body", "- [ ] 买菜\n- [ ] 寄合同\n"}};
    const auto saved = ok("update_note", nlohmann::json{{"input", input}}.dump());
    EXPECT_EQ(saved.value("body", ""), "- [x] 买菜\n- [x] 寄合同\n");
    EXPECT_FALSE(saved.contains("text_merge"));
}

// Two texts that cannot stand together in one note: the save holds, the
// text stored meanwhile is kept whole as a note of its own, and the answer
// names it; nothing is dropped unsaid.
TEST_F(NoteTest, ASaveThatCannotHoldTheStoredTextKeepsItAsANoteOfItsOwn) {
    // The base is just "开头\n"; each side then adds one 2.6-million-character line of its own after
    // it.
    const std::string id = create("长笔记", "[]", "开头\\n");
    const std::string stored = "开头\n" + std::string(2'600'000, 'a') + "\n";
    const std::string typed = "开头\n" + std::string(2'600'000, 'b') + "\n";
    exec("UPDATE Note SET body = ?1 WHERE id = ?2", {stored, id});
    nlohmann::json input = {{"user_id", "local-default"}, {"id", id}, {"body", typed}, {"base_body", "开头\n"}};
    // Unlike the short same-line case, the saved body is the typed text alone, and the stored text
    // becomes a new note whose title is the old title plus "（另一版本）".
    const auto saved = ok("update_note", nlohmann::json{{"input", input}}.dump());
    EXPECT_EQ(saved.value("body", ""), typed);
    EXPECT_EQ(saved.value("text_merge", ""), "both_kept");
    ASSERT_TRUE(saved.contains("text_kept_apart"));
    const std::string apart = saved["text_kept_apart"].value("id", "");
    EXPECT_EQ(saved["text_kept_apart"].value("title", ""), "长笔记（另一版本）");
    EXPECT_EQ(text("SELECT body FROM Note WHERE id = ?1", {apart}), stored);
    EXPECT_EQ(text("SELECT title FROM Note WHERE id = ?1", {apart}), "长笔记（另一版本）");
}

}  // namespace

namespace {

// Joins unit n times; n of zero or less gives an empty string.
std::string repeated_text(const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

}  // namespace

// The list page's rows are list_notes' notes, each with at most 300
// characters of its body, never cut inside one, and whether it goes on.
TEST_F(NoteTest, RowsCarryABoundedStartOfTheBody) {
    // Exactly 300 CJK characters, which is the excerpt limit, so it is not cut.
    const std::string cjk = repeated_text("字", 300);
    // 299 letters and two four-byte emoji make 301 characters; the excerpt keeps the first emoji
    // whole and drops the second.
    const std::string emoji = repeated_text("a", 299) + "😀😀";
    struct Case {
        const char* id;
        std::string body;
        std::string excerpt;
        bool cut;
    } cases[] = {
        {"r-empty", "", "", false},
        {"r-short", "短正文 **粗**", "短正文 **粗**", false},
        {"r-300", cjk, cjk, false},
        {"r-301", cjk + "尾", cjk, true},
        {"r-emoji", emoji, repeated_text("a", 299) + "😀", true},
        {"r-huge", repeated_text("长", 100000), repeated_text("长", 300), true},
    };
    // Each case is one minute newer than the one before, so rows come out in the reverse of cases.
    int minute = 0;
    for (const auto& c : cases) {
        char at[32];
        std::snprintf(at, sizeof at, "2024-05-01T00:%02d:00.000Z", ++minute);
        exec(
            "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?1, 'local-default', ?1, ?2, "
            "?3, ?3)",
            {std::string(c.id), c.body, std::string(at)});
    }
    // Neither another user's nor a deleted or archived note is a row.
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES ('other', 'someone-else', 't', "
        "'b', '2030', '2030')");
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at, deleted_at) VALUES ('gone', "
        "'local-default', 't', 'b', '2030', '2030', '2030')");
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at, archived_at) VALUES ('arch', "
        "'local-default', 't', 'b', '2030', '2030', '2030')");
    auto rows = ok("list_note_rows", R"({"input":{"user_id":"local-default"}})");
    auto notes = ok("list_notes", R"({"input":{"user_id":"local-default"}})");
    // Only the six cases appear, and list_notes gives the same count.
    ASSERT_EQ(rows[0].size(), std::size(cases));
    ASSERT_EQ(rows[0].size(), notes[0].size());
    EXPECT_FALSE(rows[1].get<bool>());
    for (size_t i = 0; i < rows[0].size(); ++i) {
        const auto& row = rows[0][i];
        const auto& c = cases[std::size(cases) - 1 - i];  // newest first
        EXPECT_EQ(row["id"], notes[0][i]["id"]);
        EXPECT_EQ(row["id"], c.id);
        EXPECT_EQ(row["title"], c.id);
        EXPECT_EQ(row["excerpt"].get<std::string>(), c.excerpt) << c.id;
        EXPECT_EQ(row["excerpt_cut"].get<bool>(), c.cut) << c.id;
        EXPECT_EQ(row["updated_at"], notes[0][i]["updated_at"]);
        EXPECT_EQ(row["created_at"], notes[0][i]["created_at"]);
        // A row carries the excerpt and its cut flag, never the body itself.
        EXPECT_FALSE(row.contains("body"));
    }
    // The query looks through the whole body, past the excerpt.
    auto deep = ok("list_note_rows", R"({"input":{"user_id":"local-default","query":"尾"}})");
    ASSERT_EQ(deep[0].size(), 1u);
    EXPECT_EQ(deep[0][0]["id"], "r-301");
}

TEST_F(NoteTest, RowsPageLikeTheList) {
    // 20 notes share one updated_at and 13 share another, so page boundaries fall inside runs of
    // equal times and the id decides.
    for (int i = 0; i < 33; ++i)
        exec(
            "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?1, 'local-default', ?1, "
            "'x', '2024', ?2)",
            {"p" + std::to_string(100 + i), i < 20 ? std::string("2024-02-01") : std::string("2024-01-01")});
    std::string cursor;
    std::vector<std::string> from_rows, from_notes;
    // Both commands are walked page by page from an empty cursor, each filling its own id list.
    for (const char* command : {"list_note_rows", "list_notes"}) {
        auto& ids = std::string(command) == "list_notes" ? from_notes : from_rows;
        cursor.clear();
        for (bool more = true; more;) {
            auto page = ok(command, R"({"input":{"user_id":"local-default","cursor":")" + cursor + R"("}})");
            for (const auto& n : page[0]) ids.push_back(n["id"].get<std::string>());
            more = page[1].get<bool>();
            // The page is checked to be non-empty before back() is taken from it.
            ASSERT_FALSE(page[0].empty());
            const auto& last = page[0].back();
            cursor = last["updated_at"].get<std::string>() + "," + last["id"].get<std::string>();
        }
    }
    EXPECT_EQ(from_rows.size(), 33u);
    // Both commands give the same ids in the same order.
    EXPECT_EQ(from_rows, from_notes);
}

// The kept texts of notes the user no longer has, listed from the start of
// each: a deleted note's and one with no such note of this user; a live or
// archived note's copy is offered when it opens, and is not listed.
TEST_F(NoteTest, GoneCopiesListTheKeptTextsOfNotesNoLongerThere) {
    auto dir = db::data_dir();
    ASSERT_TRUE(dir.ok()) << dir.error().to_text();
    // Stores a recovery copy under the key "note:" followed by the id.
    auto keep = [&](const std::string& id, const std::string& text) {
        ASSERT_TRUE(recovery::keep_recovery_copy(*dir, "note:" + id, text).ok());
    };
    // A draft copy is a JSON object with title, body and links.
    auto draft = [](const std::string& title, const std::string& body) {
        return nlohmann::json{{"title", title}, {"body", body}, {"links", nlohmann::json::array()}}.dump();
    };
    // 301 characters, one past the 300 a title is cut to.
    const std::string long_title = repeated_text("标", 301);
    // 299 characters, then two four-byte ones, then 4000 more: the excerpt's 300th character is
    // the first four-byte one.
    const std::string long_body = repeated_text("文", 299) + "𠀀𠀀" + repeated_text("尾", 4000);
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES ('live', 'local-default', 't', "
        "'b', '2024', '2024')");
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at, archived_at) VALUES ('arch', "
        "'local-default', 't', 'b', '2024', '2024', '2024')");
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at, deleted_at) VALUES ('deleted', "
        "'local-default', 't', 'b', '2024', '2024', '2024')");
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES ('theirs', 'someone-else', 't', "
        "'b', '2024', '2024')");
    // Copies exist for a live note, an archived one, a deleted one, another user's note and an id
    // with no note at all.
    keep("live", draft("在", "还在"));
    keep("arch", draft("归档", "归档的"));
    keep("deleted", draft(long_title, long_body));
    keep("theirs", draft("别人的", "别人的正文"));
    keep("never", draft("", ""));
    // A copy that is not a JSON object, and one that is not valid JSON, are both left off the
    // list.
    keep("not-a-draft", "[1,2]");
    keep("bad-json", "{");
    // A key outside the "note:" form is not a note copy and is not listed.
    ASSERT_TRUE(recovery::keep_recovery_copy(*dir, "md:/tmp/a.md", draft("文件", "md")).ok());

    auto listed = ok("list_gone_note_copies", R"({"user_id":"local-default"})");
    std::map<std::string, jsonutil::OJson> by_key;
    for (const auto& c : listed) by_key[c["key"].get<std::string>()] = c;
    // Only the deleted note's, the other user's and the one with no note are listed, making three.
    ASSERT_EQ(listed.size(), 3u) << jsonutil::dump(listed);
    ASSERT_EQ(by_key.count("note:deleted"), 1u);
    ASSERT_EQ(by_key.count("note:theirs"), 1u);
    ASSERT_EQ(by_key.count("note:never"), 1u);
    const auto& gone = by_key["note:deleted"];
    EXPECT_EQ(gone["title"].get<std::string>(), repeated_text("标", 300));
    EXPECT_TRUE(gone["title_cut"].get<bool>());
    // 299 characters, then a four-byte one whole: the next is cut away.
    EXPECT_EQ(gone["excerpt"].get<std::string>(), repeated_text("文", 299) + "𠀀");
    EXPECT_TRUE(gone["excerpt_cut"].get<bool>());
    // 24 characters is the length of a "YYYY-MM-DDTHH:MM:SS.mmmZ" time.
    EXPECT_EQ(gone["saved_at"].get<std::string>().size(), 24u);
    EXPECT_EQ(by_key["note:theirs"]["excerpt"], "别人的正文");
    EXPECT_FALSE(by_key["note:theirs"]["excerpt_cut"].get<bool>());
    EXPECT_EQ(by_key["note:never"]["title"], "");

    // Another user's view: their own note's copy is theirs to open.
    auto theirs = ok("list_gone_note_copies", R"({"user_id":"someone-else"})");
    for (const auto& c : theirs) EXPECT_NE(c["key"], "note:theirs");
    EXPECT_EQ(theirs.size(), 4u);  // live, arch, deleted, never: not theirs; theirs: there
}

// A copy is listed from the start of its file: whatever the escapes, the
// order of its members or its length, the title and the start of the body
// are those of the whole text.
TEST_F(NoteTest, GoneCopiesReadFromTheStartAgreeWithTheWholeText) {
    auto dir = db::data_dir();
    ASSERT_TRUE(dir.ok()) << dir.error().to_text();
    // Holds a quote, a backslash, a newline, a tab, a control byte, a slash, an emoji and a
    // four-byte CJK character, each of which the JSON form has to escape or encode.
    const std::string odd = "引号\" 反斜杠\\ 换行\n制表\t控制\x01 斜杠/ 😀 𠀀";
    struct Case {
        const char* id;
        std::string text;
        std::string title;
        std::string body;
    } cases[] = {
        {"plain", R"({"title":"周会","body":"正文","links":[]})", "周会", "正文"},
        {"escaped", nlohmann::json{{"title", odd}, {"body", odd + odd}}.dump(), odd, odd + odd},
        // Every character not ASCII written as \u escapes, emoji as surrogate pairs.
        {"ascii", nlohmann::json{{"title", odd}, {"body", repeated_text("😀字", 400)}}.dump(-1, ' ', true), odd,
         repeated_text("😀字", 400)},
        {"body first", R"({"body":"先正文","title":"后标题","links":[]})", "后标题", "先正文"},
        {"links first", R"({"links":[],"title":"标题","body":"正文"})", "标题", "正文"},
        {"long title", nlohmann::json{{"title", repeated_text("题", 5000)}, {"body", "b"}}.dump(),
         repeated_text("题", 5000), "b"},
        // Longer than what is read of the file, every character escaped:
        // the title first, as the page writes it, or last (the whole read).
        {"huge", R"({"title":"大","body":")" + repeated_text("\\u0001", 300000) + R"("})", "大",
         repeated_text("\x01", 300000)},
        {"huge, title last", nlohmann::json{{"title", "大"}, {"body", repeated_text("\x01", 300000)}}.dump(), "大",
         repeated_text("\x01", 300000)},
    };
    // Each case is stored as a copy under "note:" plus its id.
    for (const auto& c : cases)
        ASSERT_TRUE(recovery::keep_recovery_copy(*dir, std::string("note:") + c.id, c.text).ok()) << c.id;
    auto listed = ok("list_gone_note_copies", R"({"user_id":"local-default"})");
    std::map<std::string, jsonutil::OJson> by_key;
    for (const auto& row : listed) by_key[row["key"].get<std::string>()] = row;
    ASSERT_EQ(listed.size(), std::size(cases)) << jsonutil::dump(listed);
    for (const auto& c : cases) {
        const auto& row = by_key[std::string("note:") + c.id];
        // The expected title and excerpt are excerpt_of applied to the whole title and body, so
        // the listing must agree with that function however the copy is written.
        const auto title = business::note::excerpt_of(c.title);
        const auto body = business::note::excerpt_of(c.body);
        EXPECT_EQ(row["title"].get<std::string>(), title.text) << c.id;
        EXPECT_EQ(row["title_cut"].get<bool>(), title.cut) << c.id;
        EXPECT_EQ(row["excerpt"].get<std::string>(), body.text) << c.id;
        EXPECT_EQ(row["excerpt_cut"].get<bool>(), body.cut) << c.id;
    }
}
