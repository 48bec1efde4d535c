// The text-search index tests' shared ground: the plain LIKE statements that
// are the reference answer, and a generated data set of every searched kind
// with the helpers that compare the two.  Included by one test file per
// program (the helpers have internal linkage).
#pragma once

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <random>
#include <set>

#include "business/search.hpp"
#include "business/work_fixture.hpp"
#include "storage/search_index.hpp"
#include "support/fake_service.hpp"
#include "sync/apply.hpp"
#include "sync/pull.hpp"

namespace {

// ---- the plain statements, the reference ------------------------------------

struct Plain {
    const char* name;
    // head selects the rows and applies the text match, with ?1 as the user and ?2 as the LIKE
    // pattern.
    const char* head;
    const char* archived;  // "" when the kind has no archived filter
    // tail drops deleted rows, orders by the key column and applies LIMIT ?3.
    const char* tail;
    const char* key;  // the order column as the statement names it
    // The order by the instant each time names, sorting every match: the
    // search's statements before the order indexes.
    const char* instant_tail;
};

// The order of these entries must match the order of got_ids in compare_with_plain (contacts,
// interactions, events, actions, projects, notes), because the two are paired by index. Contacts
// have an empty archived filter, so archived contacts are always included.
const Plain kPlain[] = {
    {"contacts",
     "SELECT * FROM Contact WHERE user_id = ?1 AND (nickname LIKE ?2 OR name LIKE ?2 OR company LIKE ?2 OR email "
     "LIKE ?2 OR phone LIKE ?2)",
     "", " AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3", "updated_at",
     " AND deleted_at IS NULL ORDER BY julianday(updated_at) DESC NULLS LAST, updated_at DESC LIMIT ?3"},
    {"interactions",
     "SELECT Interaction.id, Interaction.user_id, Interaction.contact_id, Interaction.action_id, "
     "Interaction.event_id, Interaction.occurred_at, Interaction.channel, Interaction.summary, Interaction.source, "
     "Interaction.source_ref, Interaction.created_at, Interaction.deleted_at, c.nickname AS contact_nickname FROM "
     "Interaction LEFT JOIN \"Contact\" c ON c.id = Interaction.contact_id AND c.user_id = Interaction.user_id "
     "WHERE Interaction.user_id = ?1 AND Interaction.summary LIKE ?2",
     "", " AND Interaction.deleted_at IS NULL ORDER BY Interaction.occurred_at DESC LIMIT ?3", "occurred_at",
     " AND Interaction.deleted_at IS NULL ORDER BY julianday(Interaction.occurred_at) DESC NULLS LAST, "
     "Interaction.occurred_at DESC LIMIT ?3"},
    {"events",
     "SELECT Event.id, Event.user_id, Event.title, Event.event_type, Event.start_at, Event.end_at, Event.location, "
     "Event.contact_id, Event.project_id, Event.reminder_lead_minutes, Event.archived_at, Event.created_at, "
     "Event.updated_at, Event.deleted_at, c.nickname AS contact_nickname, p.title AS project_title FROM Event LEFT "
     "JOIN \"Contact\" c ON c.id = Event.contact_id AND c.user_id = Event.user_id LEFT JOIN \"Project\" p ON p.id "
     "= Event.project_id AND p.user_id = Event.user_id WHERE Event.user_id = ?1 AND (Event.title LIKE ?2 OR "
     "Event.location LIKE ?2)",
     " AND Event.archived_at IS NULL", " AND Event.deleted_at IS NULL ORDER BY Event.start_at ASC LIMIT ?3", "start_at",
     " AND Event.deleted_at IS NULL ORDER BY julianday(Event.start_at) ASC NULLS LAST, Event.start_at ASC LIMIT ?3"},
    {"actions",
     "SELECT Action.id, Action.user_id, Action.title, Action.status, Action.priority, Action.category, "
     "Action.due_at, Action.contact_id, Action.project_id, Action.completed_at, Action.archived_at, "
     "Action.created_at, Action.updated_at, Action.deleted_at, c.nickname AS contact_nickname, p.title AS "
     "project_title FROM Action LEFT JOIN \"Contact\" c ON c.id = Action.contact_id AND c.user_id = Action.user_id "
     "LEFT JOIN \"Project\" p ON p.id = Action.project_id AND p.user_id = Action.user_id WHERE Action.user_id = ?1 "
     "AND (Action.title LIKE ?2 OR Action.category LIKE ?2)",
     " AND Action.archived_at IS NULL", " AND Action.deleted_at IS NULL ORDER BY Action.due_at ASC LIMIT ?3", "due_at",
     " AND Action.deleted_at IS NULL ORDER BY julianday(Action.due_at) ASC NULLS FIRST, Action.due_at ASC LIMIT ?3"},
    {"projects",
     "SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "
     "updated_at, deleted_at FROM \"Project\" WHERE user_id = ?1 AND (title LIKE ?2)",
     " AND archived_at IS NULL", " AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3", "updated_at",
     " AND deleted_at IS NULL ORDER BY julianday(updated_at) DESC NULLS LAST, updated_at DESC LIMIT ?3"},
    {"notes",
     "SELECT id, user_id, title, substr(body, 1, 200), archived_at, created_at, updated_at, imported_from, "
     "imported_at, deleted_at FROM Note WHERE user_id = ?1 AND (title LIKE ?2 OR body LIKE ?2)",
     " AND archived_at IS NULL", " AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3", "updated_at",
     " AND deleted_at IS NULL ORDER BY julianday(updated_at) DESC NULLS LAST, updated_at DESC LIMIT ?3"},
};

// ids (and order keys) of the rows a plain statement answers; by_instant:
// the statement ordered by the instant, whose key is the instant and the text.
inline std::vector<std::pair<std::string, std::string>> plain_rows(db::Connection& c, const Plain& p,
                                                                   bool include_archived, const std::string& user,
                                                                   const std::string& query, int64_t limit,
                                                                   bool by_instant = false) {
    // For example, with include_archived false and by_instant false, the events statement is head
    // + " AND Event.archived_at IS NULL" + tail.
    std::string sql =
        std::string(p.head) + (include_archived ? "" : p.archived) + (by_instant ? p.instant_tail : p.tail);
    // The statement is wrapped so that its key column carries the quoted julianday and the quoted
    // text, joined by a space. A time such as "soon" has no instant, so its key becomes NULL
    // 'soon'. Rows at one instant written differently therefore get different keys.
    if (by_instant)
        sql = std::string("SELECT id, quote(julianday(") + p.key + ")) || ' ' || quote(" + p.key + ") AS " + p.key +
              " FROM (" + sql + ")";
    auto st = c.prepare(sql);
    EXPECT_TRUE(st.ok()) << sql;
    std::vector<std::pair<std::string, std::string>> out;
    // The query is wrapped in %…%, so it matches anywhere, and any % or _ inside it acts as a LIKE
    // wildcard. When prepare or bind fails, the result is an empty list.
    if (!st.ok() || !st->bind_all({user, "%" + query + "%", limit}).ok()) return out;
    // Columns are looked up by name. In the wrapped form, the key column is aliased to p.key so
    // the same lookup works.
    const int id = st->column_index("id"), key = st->column_index(p.key);
    while (*st->step()) out.emplace_back(st->text_at(id).value_or(""), st->text_at(key).value_or("NULL"));
    return out;
}

template <class T>
std::vector<std::string> ids_of(const std::vector<T>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

// Empty when the search's ids are an answer of the plain statement: the same
// order keys in the same order, each row one the statement matches with that
// key, none twice.  Rows of equal key have no order of their own, and the
// limit may cut a run of them anywhere.
inline std::string differs(const std::vector<std::string>& got,
                           const std::vector<std::pair<std::string, std::string>>& want,
                           const std::vector<std::pair<std::string, std::string>>& every) {
    // Keys come from every match with no limit, so a row the limit cut from want is still known. A
    // row with an equal key can then stand in for a row in want.
    std::map<std::string, std::string> key_of(every.begin(), every.end());
    std::set<std::string> seen;
    std::vector<std::string> got_keys, want_keys;
    for (const auto& id : got) {
        if (!key_of.count(id)) return "row " + id + " does not match";
        if (!seen.insert(id).second) return "row " + id + " twice";
        got_keys.push_back(key_of[id]);
    }
    for (const auto& w : want) want_keys.push_back(w.second);
    // Key sequences are compared rather than ids, so rows with equal keys may come in any order.
    // For example, if rows x, y and z share key K and the limit is 2, want is [K,K], and got [z,x]
    // passes.
    if (got_keys != want_keys)
        return "order keys differ: " + std::to_string(got.size()) + " rows against " + std::to_string(want.size());
    return "";
}

// ---- a generated data set ----------------------------------------------------

class SearchIndex : public worktest::WorkDb {
protected:
    // A fixed seed makes the generated data set identical on every run.
    std::mt19937 rng{20261213};
    // Returns a value from 0 to n-1; n must be positive.
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    // Text of CJK (common and rare), Latin of both cases, accented letters,
    // digits, blanks and the LIKE wildcards themselves.
    std::string text(int max_chars) {
        // The pieces include the LIKE wildcards % and _ and a double quote, so stored text
        // contains characters that the queries use as wildcards.
        static const char* const pieces[] = {"王", "李", "张", "翡", "翠", "生", "意", "a", "A", "b", "B", "c",
                                             "C",  "é",  "É",  "ß",  "%",  "_",  " ",  "x", "1", "2", "\""};
        std::string s;
        // The length is counted in pieces, not bytes, and ranges from 0 to max_chars, so empty
        // text occurs.
        int n = pick(max_chars + 1);
        for (int i = 0; i < n; ++i) s += pieces[pick(static_cast<int>(std::size(pieces)))];
        return s;
    }
    db::Value maybe(std::string& slot, int max_chars) {
        // About one call in five yields NULL and leaves slot unchanged; otherwise the new text is
        // stored in slot and wrapped.
        if (pick(5) == 0) return db::Value();
        slot = text(max_chars);
        return db::Value(slot);
    }
    // A time of a day in January 2026; with awkward_times, often in another
    // form files hold (another offset, SQLite's own form, a date alone) or
    // a text that names no instant.
    bool awkward_times = false;
    std::string stamp(int spread) {
        // The day is 10 + pick(spread). The largest spread used is 19, so days run from 10 to 28
        // and always have two digits.
        const std::string day = "2026-01-" + std::to_string(10 + pick(spread));
        if (!awkward_times) return day + "T08:00:00.000Z";
        // Cases 0 to 5 give the awkward forms, and cases 6 and 7 fall through to the plain form,
        // so about a quarter of awkward stamps are still plain.
        switch (pick(8)) {
            case 0:
                return day + "T16:00:00.000+08:00";  // the instant of "…T08:00:00.000Z"
            case 1:
                // 03:00 at -05:00 is 08:00 UTC, the same instant as the plain form, written
                // without milliseconds.
                return day + "T03:00:00-05:00";
            case 2:
                // SQLite reads a time with no zone as UTC, so this form is also 08:00 UTC.
                return day + " 08:00:00";
            case 3:
                return day;
            case 4:
                // julianday gives NULL for "soon" and for the empty text, so these rows have no
                // instant.
                return "soon";
            case 5:
                return "";
            default:
                return day + "T08:00:00.000Z";
        }
    }
    // One row in ten belongs to another user, and neither the plain statements nor the search
    // should answer it.
    const char* user() { return pick(10) == 0 ? "someone-else" : worktest::kUser; }
    // About one row in six gets this fixed stamp. The same helper fills both archived_at and
    // deleted_at.
    db::Value flag() { return pick(6) == 0 ? db::Value("2026-02-01T00:00:00.000Z") : db::Value(); }

    // The counts are 400 contacts, 2500 interactions, 300 events, 300 actions, 60 projects and 200
    // notes, all in one transaction.
    void fill() {
        exec("BEGIN");
        // The other user's User row is inserted before any row that names it.
        exec("INSERT INTO User (id, email, updated_at) VALUES ('someone-else', 'else@example.com', 'x')");
        std::string a, b, d;
        for (int i = 0; i < 400; ++i) {
            std::string nick = text(8), at = stamp(15);
            std::string mail = text(6) + "@" + std::to_string(i);  // unique per user
            exec(
                "INSERT INTO Contact (id, user_id, nickname, name, company, email, phone, importance, created_at, "
                "updated_at, last_interaction_at, archived_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                "'medium', ?8, ?8, ?8, ?9, ?10)",
                {"c" + std::to_string(i), user(), nick, maybe(a, 10), maybe(b, 6),
                 pick(5) ? db::Value(mail) : db::Value(), maybe(d, 4), at, flag(), flag()});
        }
        for (int i = 0; i < 2500; ++i) {
            std::string at = stamp(19), summary = text(12);
            exec(
                "INSERT INTO Interaction (id, user_id, occurred_at, summary, source, created_at, deleted_at) "
                "VALUES (?1, ?2, ?3, ?4, 'manual', ?3, ?5)",
                {"i" + std::to_string(i), user(), at, summary, flag()});
        }
        for (int i = 0; i < 300; ++i) {
            std::string t = text(10), at = stamp(19);
            exec(
                "INSERT INTO Event (id, user_id, title, event_type, start_at, location, created_at, updated_at, "
                "archived_at, deleted_at) VALUES (?1, ?2, ?3, 'meeting', ?4, ?5, ?4, ?4, ?6, ?7)",
                {"e" + std::to_string(i), user(), t, at, maybe(a, 6), flag(), flag()});
        }
        for (int i = 0; i < 300; ++i) {
            std::string t = text(10), due = stamp(19);
            exec(
                "INSERT INTO Action (id, user_id, title, category, due_at, created_at, updated_at, archived_at, "
                "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', ?6, "
                "?7)",
                {"a" + std::to_string(i), user(), t, maybe(a, 4), pick(4) == 0 ? db::Value() : db::Value(due), flag(),
                 flag()});
        }
        for (int i = 0; i < 60; ++i) {
            std::string t = text(10), at = stamp(19);
            exec(
                "INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at, archived_at, "
                "deleted_at) VALUES (?1, ?2, ?3, 'general', '待启动', ?4, ?4, ?5, ?6)",
                {"p" + std::to_string(i), user(), t, at, flag(), flag()});
        }
        for (int i = 0; i < 200; ++i) {
            // The body starts with 0 to 259 dots, so a match may lie past the first 200 characters
            // that the notes statement returns. The match must still be found through the full
            // body.
            std::string t = text(8), body = std::string(static_cast<size_t>(pick(260)), '.') + text(30), at = stamp(19);
            exec(
                "INSERT INTO Note (id, user_id, title, body, created_at, updated_at, archived_at, deleted_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7)",
                {"n" + std::to_string(i), user(), t, body, at, flag(), flag()});
        }
        exec("COMMIT");
    }

    // Empty when every kind's index holds exactly what a fresh build from its
    // table holds: each term at each place of each row.
    std::string drift() {
        struct K {
            const char* table;
            const char* index;
            const char* columns;
            // Each column has two char(1) characters appended. The reference index is built from
            // these padded values, and the live index is expected to hold exactly their trigrams.
            const char* padded;
        } kinds[] = {
            {"Contact", "perf_search_contact", "nickname, name, company, email, phone",
             "nickname || char(1, 1), name || char(1, 1), company || char(1, 1), email || char(1, 1), phone || "
             "char(1, 1)"},
            {"Interaction", "perf_search_interaction", "summary", "summary || char(1, 1)"},
            {"Event", "perf_search_event", "title, location", "title || char(1, 1), location || char(1, 1)"},
            {"Action", "perf_search_action", "title, category", "title || char(1, 1), category || char(1, 1)"},
            {"Project", "perf_search_project", "title", "title || char(1, 1)"},
            {"Note", "perf_search_note", "title, body", "title || char(1, 1), body || char(1, 1)"},
        };
        std::string out;
        for (const auto& k : kinds) {
            // The reference is contentless with no column sizes and uses the trigram tokenizer. It
            // is created in temp, so main is not changed.
            exec(std::string("CREATE VIRTUAL TABLE temp.ref USING fts5(") + k.columns +
                 ", content='', columnsize=0, tokenize='trigram')");
            exec(std::string("INSERT INTO temp.ref (rowid, ") + k.columns + ") SELECT rowid, " + k.padded +
                 " FROM main.\"" + k.table + "\"");
            // An fts5vocab instance table has one row per term, row, column and offset. EXCEPT in
            // both directions therefore catches any trigram that is missing, extra or in the wrong
            // place.
            exec("CREATE VIRTUAL TABLE temp.ref_places USING fts5vocab(temp, ref, instance)");
            exec(std::string("CREATE VIRTUAL TABLE temp.live_places USING fts5vocab(main, ") + k.index + ", instance)");
            int64_t missing = count(
                "SELECT COUNT(*) FROM (SELECT * FROM temp.ref_places EXCEPT SELECT * FROM "
                "temp.live_places)");
            int64_t extra = count(
                "SELECT COUNT(*) FROM (SELECT * FROM temp.live_places EXCEPT SELECT * FROM "
                "temp.ref_places)");
            // A failure reads, for example, "perf_search_note: 3 missing, 0 extra; ".
            if (missing || extra)
                out += std::string(k.index) + ": " + std::to_string(missing) + " missing, " + std::to_string(extra) +
                       " extra; ";
            // Dropping the three tables lets the next kind create them again under the same names.
            exec("DROP TABLE temp.live_places");
            exec("DROP TABLE temp.ref_places");
            exec("DROP TABLE temp.ref");
        }
        return out;
    }

    // Compares the search with the plain statements for every query, limit
    // and archived choice, kind by kind (by_instant: with the statements
    // ordered by the instant, sorting every match).
    void compare_with_plain(const char* stage, bool by_instant = false) {
        // The queries include the empty text, the wildcards, CJK text, case variants, a NUL inside
        // the text, and "zq" and "改 zQ", which match text the answers test writes with direct
        // updates. Passing an explicit length keeps the NUL, where a plain literal would stop at
        // it.
        const std::string queries[] = {
            "",
            "%",
            "_",
            "__",
            "王",
            "翡",
            "a",
            "A",
            "é",
            "É",
            "ß",
            "\"",
            " ",
            "王李",
            "aB",
            "翡翠",
            "%a",
            "a%",
            "翡翠生",
            "abc",
            "ABC",
            "a%b",
            "a_c",
            "王%翠",
            "%%a",
            "x1x",
            "a\"b",
            "Éa",
            "生意 x",
            "zzzz",
            "_a_",
            "1 2",
            "aaa%bbb",
            "a_cAb",
            "zq",
            "改 zQ",
            std::string("ab\0c", 4),
            std::string("王\0", 4),
        };
        // In SQLite, a negative LIMIT means no limit, and 0 answers nothing.
        const int64_t limits[] = {20, 3, -1, 0};
        int compared = 0;
        for (const auto& query : queries)
            for (bool archived : {true, false}) {
                // Every matching row of each kind, read once for all limits.
                std::vector<std::vector<std::pair<std::string, std::string>>> every;
                for (const auto& plain : kPlain)
                    every.push_back(plain_rows(conn(), plain, archived, worktest::kUser, query, -1, by_instant));
                for (int64_t limit : limits) {
                    // The search gets the same user, query, limit and archived choice as the plain
                    // statements.
                    auto got = business::search::search(conn(), worktest::kUser, query, limit, archived);
                    ASSERT_TRUE(got.ok()) << got.error().to_text();
                    const std::vector<std::string> got_ids[] = {ids_of(got->contacts), ids_of(got->interactions),
                                                                ids_of(got->events),   ids_of(got->actions),
                                                                ids_of(got->projects), ids_of(got->notes)};
                    for (size_t k = 0; k < std::size(kPlain); ++k) {
                        // The statement with LIMIT n answers the first n order keys of the whole answer.
                        auto want = every[k];
                        // want is trimmed to the first limit keys; a negative limit keeps all of
                        // them.
                        if (limit >= 0 && static_cast<size_t>(limit) < want.size())
                            want.resize(static_cast<size_t>(limit));
                        EXPECT_EQ(differs(got_ids[k], want, every[k]), "")
                            << stage << ": " << kPlain[k].name << " query \"" << query << "\" limit " << limit
                            << " archived " << archived;
                        ++compared;
                    }
                }
            }
        // Confirms that every combination was compared: 38 queries × 4 limits × 2 archived choices
        // × 6 kinds = 1824.
        EXPECT_EQ(compared, static_cast<int>(std::size(queries) * 4 * 2 * 6));
    }

    // Closes the file and opens it again, as the next start does.
    void reopen() {
        // The current handle is released and dropped before a new one opens the same work.db.
        release();
        app_.database.reset();
        auto reopened = db::Database::open_at((home_.path() / "work.db").string());
        ASSERT_TRUE(reopened.ok()) << reopened.error().to_text();
        app_.database = *reopened;
    }

    // Counts the rows waiting in perf_search_pending.
    int64_t pending() { return count("SELECT COUNT(*) FROM perf_search_pending"); }

    // Writes as a pulled page does: inside one transaction with index
    // writes deferred.
    void write_deferred() {
        // Deferring is turned on after BEGIN and off again before COMMIT, so every change below is
        // made while index writes are deferred.
        exec("BEGIN");
        ASSERT_TRUE(search_index::defer_writes(conn(), true).ok());
        const struct {
            const char* table;
            const char* column;
            bool nullable;
        } changed[] = {{"Contact", "nickname", false}, {"Contact", "phone", true}, {"Interaction", "summary", false},
                       {"Event", "location", true},    {"Action", "title", false}, {"Project", "title", false},
                       {"Note", "body", false},        {"Note", "title", false}};
        for (const auto& c : changed) {
            std::vector<std::string> ids;
            // rowid % 3 = 1 picks about a third of each table. Note appears twice in changed, so
            // some notes change both title and body.
            auto st = conn().prepare(std::string("SELECT id FROM \"") + c.table + "\" WHERE rowid % 3 = 1");
            ASSERT_TRUE(st.ok());
            while (*st->step()) ids.push_back(st->text_at(0).value_or(""));
            // For a nullable column, about one update in five sets NULL.
            for (const auto& id : ids)
                exec(std::string("UPDATE \"") + c.table + "\" SET \"" + c.column + "\" = ?1 WHERE id = ?2",
                     {c.nullable && pick(5) == 0 ? db::Value() : db::Value(text(10)), id});
        }
        for (int i = 0; i < 150; ++i) {
            std::string summary = text(12), at = stamp(19);
            exec(
                "INSERT INTO Interaction (id, user_id, occurred_at, summary, source, created_at) VALUES (?1, ?2, ?3, "
                "?4, 'manual', ?3)",
                {"i-pulled-" + std::to_string(i), user(), at, summary});
        }
        for (int i = 0; i < 40; ++i) {
            std::string t = text(8), body = text(40), at = stamp(19);
            exec(
                "INSERT INTO Note (id, user_id, title, body, created_at, updated_at, archived_at) VALUES (?1, ?2, "
                "?3, ?4, ?5, ?5, ?6)",
                {"n-pulled-" + std::to_string(i), user(), t, body, at, flag()});
        }
        // Deleted while pending (a pulled row gone again) and while indexed.
        exec("DELETE FROM Interaction WHERE id LIKE 'i-pulled-%' AND rowid % 4 = 0");
        // rowid % 3 = 1 and rowid % 5 = 0 pick rowids 10, 25, 40 and so on among the original
        // interactions. These are rows whose summaries were just changed.
        exec("DELETE FROM Interaction WHERE id NOT LIKE 'i-pulled-%' AND rowid % 3 = 1 AND rowid % 5 = 0");
        // rowid % 3 = 2 and rowid % 7 = 0 pick rowids 14, 35, 56 and so on. None of these contacts
        // was changed above, so they are deleted while still indexed.
        exec("DELETE FROM Contact WHERE rowid % 3 = 2 AND rowid % 7 = 0");
        ASSERT_TRUE(search_index::defer_writes(conn(), false).ok());
        exec("COMMIT");
    }

    // Pulls the pages from a fake service (without the catch-up of a pass).
    void pull(const std::vector<nlohmann::json>& pages) {
        // The fake service answers each pull POST with the next page in order. pages.at throws if
        // it is asked for more pages than were given.
        testsupport::FakeService svc;
        size_t next = 0;
        svc.on("POST", "/api/sync/pull", [&](const testsupport::RecordedRequest&) {
            return testsupport::FakeAnswer{200, pages.at(next++).dump()};
        });
        cloud_sync::SyncResult result;
        auto r = cloud_sync::pull_all(conn(), svc.base_url(), "tok", result);
        ASSERT_TRUE(r.ok()) << r.error().to_text();
        // Confirms that every page was asked for.
        EXPECT_EQ(next, pages.size());
    }

    // Two pages: 150 new notes, changes to rows indexed before (a note, a
    // contact), a pulled note changed again and another deleted, an
    // interaction.
    std::vector<nlohmann::json> pulled_pages() {
        // Wraps row data as a change with the row's own id as row_id and revision 1.
        const auto change = [](const char* kind, const char* op, nlohmann::json data) {
            std::string id = data["id"];
            return nlohmann::json{{"kind", kind}, {"op", op}, {"row_id", id}, {"revision", 1}, {"data", data}};
        };
        const auto note = [](const std::string& id, const std::string& body) {
            return nlohmann::json{{"id", id},
                                  {"user_id", "acct"},
                                  {"title", "拉取 " + id},
                                  {"body", body},
                                  {"created_at", "2026-01-01T00:00:00.000Z"},
                                  {"updated_at", "2026-03-01T00:00:00.000Z"}};
        };
        nlohmann::json first = nlohmann::json::array(), second = nlohmann::json::array();
        // Each body ends in "i.", so "kappa 5." cannot match "kappa 50.".
        for (int i = 0; i < 150; ++i)
            first.push_back(
                change("note", "INSERT", note("n-p" + std::to_string(i), "pulled kappa " + std::to_string(i) + ".")));
        // n-old was indexed before the pull, so this change replaces indexed text.
        first.push_back(change("note", "UPDATE", note("n-old", "新的正文 sigma")));
        // n-p5 is changed again on the second page and n-p7 is deleted, both after arriving on the
        // first.
        second.push_back(change("note", "UPDATE", note("n-p5", "changed twice lambda")));
        second.push_back(change("note", "DELETE", note("n-p7", "pulled kappa 7.")));
        second.push_back(change("contact", "UPDATE",
                                {{"id", "c-old"},
                                 {"user_id", "acct"},
                                 {"nickname", "新朋友"},
                                 {"importance", "medium"},
                                 {"created_at", "2026-01-01T00:00:00.000Z"},
                                 {"last_interaction_at", "2026-01-01T00:00:00.000Z"},
                                 {"updated_at", "2099-03-01T00:00:00.000Z"}}));
        second.push_back(change("interaction", "INSERT",
                                {{"id", "i-p"},
                                 {"user_id", "acct"},
                                 {"occurred_at", "2026-02-01T00:00:00.000Z"},
                                 {"summary", "拉取的互动"},
                                 {"source", "manual"},
                                 {"created_at", "2026-02-01T00:00:00.000Z"}}));
        // latest_revision counts the rows: 150 inserts plus 1 update gives 151, and the second
        // page's 4 rows bring it to 155.
        return {{{"rows", first}, {"has_more", true}, {"latest_revision", 151}},
                {{"rows", second}, {"has_more", false}, {"latest_revision", 155}}};
    }

    // Rows indexed before the pull that the pull changes.
    void rows_before_pull() {
        // These rows are written directly, and drift must be empty afterwards, so they are fully
        // indexed before any pull.
        exec(
            "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES ('n-old', 'local-default', "
            "'旧', '旧的正文 omega', 'x', 'x')");
        contact("c-old", "老朋友");
        ASSERT_EQ(drift(), "");
    }

    // What a search answers about the pulled rows, before and after the
    // catch-up alike.
    void expect_pulled_rows_found() {
        EXPECT_THAT(found("notes", "lambda"), testing::ElementsAre("n-p5"));
        EXPECT_THAT(found("notes", "kappa 149."), testing::ElementsAre("n-p149"));
        // n-p7 was deleted, and the deletion hides it.
        EXPECT_TRUE(found("notes", "kappa 7.").empty());  // deleted
        // n-p5's body was replaced on the second page, so its first body no longer matches.
        EXPECT_TRUE(found("notes", "kappa 5.").empty());  // changed again
        EXPECT_THAT(found("notes", "sigma"), testing::ElementsAre("n-old"));
        // n-old's body was replaced, so its old text must no longer be found.
        EXPECT_TRUE(found("notes", "omega").empty());
        EXPECT_THAT(found("contacts", "新朋友"), testing::ElementsAre("c-old"));
        EXPECT_THAT(found("contacts", "新"), testing::ElementsAre("c-old"));
        EXPECT_TRUE(found("contacts", "老朋友").empty());
        EXPECT_THAT(found("interactions", "拉取的"), testing::ElementsAre("i-p"));
        // 149 pulled notes remain after n-p7's deletion, and all of their titles match, but the
        // search returns at most 20.
        EXPECT_EQ(found("notes", "拉取").size(), 20u);  // the default limit
    }

    std::set<std::string> found(const char* kind, const std::string& query) {
        // The search goes through the ok("search", …) helper with a JSON request. The ids are
        // gathered into a set, so answer order is ignored.
        auto r = ok("search", nlohmann::json{{"user_id", worktest::kUser}, {"query", query}}.dump());
        std::set<std::string> out;
        for (const auto& x : r[kind]) out.insert(x["id"].get<std::string>());
        return out;
    }

    void apply(const std::string& kind, const std::string& op, const nlohmann::json& data) {
        cloud_sync::api::ChangeRow change;
        change.kind = kind;
        change.op = op;
        // row_id falls back to "" when the data has no id.
        change.row_id = data.value("id", "");
        change.data = data;
        // The change is applied directly as worktest::kUser, without a fake service.
        auto r = cloud_sync::apply_change(conn(), change, worktest::kUser);
        ASSERT_TRUE(r.ok()) << r.error().to_text();
    }
};

}  // namespace
