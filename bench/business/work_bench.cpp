// The work side on a large data set (people-side rows plus 2,000
// projects, 50,000 actions, 20,000 notes of realistic length with 60,000
// links): "entity_graph" around a contact with 500 neighbours, "list_notes"
// pages and "search" over all six kinds, each through the dispatcher next to
// the raw SQL it stands for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "business/archive_sweep.hpp"
#include "commands/dispatch.hpp"
#include "storage/db.hpp"
#include "util/platform.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace {

// A fixed id so the benchmarks can address the hub contact without a lookup; all the 500
// neighbours are attached to it.
constexpr const char* kHub = "bench-hub-contact";

// The people side the work-side statements read: 20,000 contacts, 200,000
// interactions and 20,000 events of the local user, in a fresh migrated
// database under <dir>/com.tandrel.desktop.
std::shared_ptr<db::Database> fill_people_side(const std::filesystem::path& dir) {
    auto folder = dir / "com.tandrel.desktop";
    std::filesystem::create_directories(folder);
    auto opened = db::Database::open_at((folder / "dev.db").string());
    if (!opened) throw std::runtime_error(opened.error().to_text());
    auto database = *opened;
    auto locked = database->lock();
    auto& c = locked.conn();
    std::mt19937_64 rng(42);
    // Returns a value in [0, n); n must be positive.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const auto base = *timeutil::parse_rfc3339("2026-12-01T00:00:00Z");
    auto time_at = [&](int64_t minutes) { return timeutil::format_utc(base + std::chrono::minutes(minutes)); };
    const int64_t two_years = 2 * 365 * 24 * 60;
    (void)c.exec("BEGIN");
    std::vector<std::string> contacts;
    {
        auto ins = c.prepare(
            "INSERT INTO Contact (id, user_id, nickname, name, company, importance, last_interaction_at, created_at, "
            "updated_at) VALUES (?1, 'local-default', ?2, ?3, ?4, 'medium', ?5, ?5, ?5)");
        const char* family = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何林罗高";
        // Contact ids are taken before the hub exists, so every random pick from this list is a
        // contact other than the hub.
        for (int i = 0; i < 20000; ++i) {
            std::string id = uuid::v4();
            ins->reset();
            (void)ins->bind_all({id, std::string(family + 3 * pick(20), 3) + std::to_string(i),
                                 "Person " + std::to_string(i), "Company " + std::to_string(pick(500)),
                                 time_at(-static_cast<int64_t>(pick(two_years)))});
            (void)ins->run();
            contacts.push_back(id);
        }
    }
    {
        auto ins = c.prepare(
            "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, channel, summary, source, created_at) "
            "VALUES (?1, 'local-default', ?2, ?3, 'call', 'talked about the project', 'manual', ?3)");
        for (int i = 0; i < 200000; ++i) {
            ins->reset();
            (void)ins->bind_all(
                {uuid::v4(), contacts[pick(contacts.size())], time_at(-static_cast<int64_t>(pick(two_years)))});
            (void)ins->run();
        }
    }
    {
        auto ins = c.prepare(
            "INSERT INTO Event (id, user_id, title, event_type, start_at, end_at, contact_id, created_at, updated_at) "
            "VALUES (?1, 'local-default', 'Meeting', 'meeting', ?2, ?3, ?4, ?5, ?5)");
        for (int i = 0; i < 20000; ++i) {
            // Every event starts within a year after the base, none before it.
            int64_t start = static_cast<int64_t>(pick(365 * 24 * 60));
            ins->reset();
            (void)ins->bind_all(
                {uuid::v4(), time_at(start), time_at(start + 60), contacts[pick(contacts.size())], time_at(-1)});
            (void)ins->run();
        }
    }
    (void)c.exec("COMMIT");
    // The lock guard is released as the function returns.
    return database;
}

// Adds the work-side rows to a filled people data set; deterministic.
void fill_work(db::Database& database) {
    auto locked = database.lock();
    auto& c = locked.conn();
    if (*c.query_int("SELECT COUNT(*) FROM Project") > 0) return;  // a kept folder already holds them
    // A different seed from the people fill, so the two sequences of picks are independent.
    std::mt19937_64 rng(7);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    auto ids_of = [&](const char* sql) {
        std::vector<std::string> out;
        auto st = c.prepare(sql);
        while (st && *st->step()) out.push_back(*st->text_at(0));
        return out;
    };
    const auto contacts = ids_of("SELECT id FROM Contact");
    const auto events = ids_of("SELECT id FROM Event");
    // The first 50,000 interactions in SQLite's scan order; notes and hub links draw from these.
    const auto interactions = ids_of("SELECT id FROM Interaction LIMIT 50000");
    const auto base = *timeutil::parse_rfc3339("2026-12-01T00:00:00Z");
    auto time_at = [&](int64_t minutes) { return timeutil::format_utc(base + std::chrono::minutes(minutes)); };
    const int64_t two_years = 2 * 365 * 24 * 60;

    (void)c.exec("BEGIN");
    (void)c.execute(
        "INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, created_at, "
        "updated_at) VALUES (?1, 'local-default', '枢纽联系人', 'high', ?2, ?2, ?2)",
        {kHub, time_at(-1)});
    // templates and first_stage are paired by index, so each project starts in its template's
    // first stage.
    const char* templates[] = {"general", "sales", "product_dev"};
    const char* first_stage[] = {"待启动", "线索", "立项"};
    std::vector<std::string> projects;
    {
        auto ins = c.prepare(
            "INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at, archived_at) VALUES "
            "(?1, 'local-default', ?2, ?3, ?4, ?5, ?5, ?6)");
        auto member = c.prepare(
            "INSERT OR IGNORE INTO ProjectContact (user_id, project_id, contact_id, role) VALUES ('local-default', ?1, "
            "?2, '成员')");
        // Projects with i of at least 100 and i % 10 == 0 are archived, 190 of the 2,000 (i = 100,
        // 110 … 1990); the first 100 never are.
        for (int i = 0; i < 2000; ++i) {
            std::string id = uuid::v4();
            int t = static_cast<int>(pick(3));
            ins->reset();
            (void)ins->bind_all({id, "项目 " + std::to_string(i) + " 客户拓展", templates[t], first_stage[t],
                                 time_at(-static_cast<int64_t>(pick(two_years))),
                                 i >= 100 && i % 10 == 0 ? db::Value("2026-06-01T00:00:00.000Z") : db::Value()});
            (void)ins->run();
            // Each of the first 100 projects gets the hub as its first member; the other members
            // are random contacts, never the hub, and OR IGNORE skips a rejected repeat.
            for (int m = 0; m < 3; ++m) {
                member->reset();
                (void)member->bind_all({id, i < 100 && m == 0 ? std::string(kHub) : contacts[pick(contacts.size())]});
                (void)member->run();
            }
            projects.push_back(id);
        }
    }
    std::vector<std::string> actions;
    {
        auto ins = c.prepare(
            "INSERT INTO Action (id, user_id, title, status, priority, category, due_at, contact_id, project_id, "
            "created_at, updated_at) VALUES (?1, 'local-default', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
        const char* statuses[] = {"inbox", "open", "waiting", "done"};
        // The first 100 actions belong to the hub. Two thirds get a category (i % 3 nonzero) and
        // due dates spread from one year before the base to one year after.
        for (int i = 0; i < 50000; ++i) {
            std::string id = uuid::v4();
            ins->reset();
            (void)ins->bind_all({id, "跟进 " + std::to_string(i) + " 报价单", statuses[pick(4)],
                                 static_cast<int64_t>(pick(4)), i % 3 ? db::Value("工作") : db::Value(),
                                 time_at(static_cast<int64_t>(pick(two_years)) - two_years / 2),
                                 i < 100 ? std::string(kHub) : contacts[pick(contacts.size())],
                                 projects[pick(projects.size())], time_at(-static_cast<int64_t>(pick(two_years)))});
            (void)ins->run();
            actions.push_back(id);
        }
    }
    {
        // Events at indices 0, 7, … 693 are moved to the hub: 100 distinct events.
        auto ev = c.prepare("UPDATE Event SET contact_id = ?1 WHERE id = ?2");
        for (int i = 0; i < 100; ++i) {
            ev->reset();
            (void)ev->bind_all({kHub, events[static_cast<size_t>(i) * 7]});
            (void)ev->run();
        }
        // Interactions at indices 0, 11, … 1639 are moved to the hub: 150 distinct rows.
        auto in = c.prepare("UPDATE Interaction SET contact_id = ?1 WHERE id = ?2");
        for (int i = 0; i < 150; ++i) {
            in->reset();
            (void)in->bind_all({kHub, interactions[static_cast<size_t>(i) * 11]});
            (void)in->run();
        }
    }
    {
        const char* words[] = {"会议",   "纪要",   "客户",   "需求",    "报价",  "合同",   "项目",
                               "进度",   "风险",   "下一步", "meeting", "notes", "follow", "up",
                               "budget", "review", "产品",   "设计",    "发布",  "反馈"};
        auto ins = c.prepare(
            "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?1, 'local-default', ?2, ?3, "
            "?4, ?4)");
        auto link = c.prepare(
            "INSERT OR IGNORE INTO NoteEntity (id, note_id, user_id, entity_type, entity_id) VALUES (?1, ?2, "
            "'local-default', ?3, ?4)");
        // Caps the hub's note links at 50, giving the hub 100 projects, 100 events, 100 actions,
        // 150 interactions and 50 notes, 500 neighbours in all.
        int hub_links = 0;
        for (int i = 0; i < 20000; ++i) {
            std::string id = uuid::v4();
            std::string body = "# 笔记 " + std::to_string(i) + "\n\n";
            // 150 to 549 words per body.
            size_t n = 150 + pick(400);  // about 0.5 to 2.5 KB
            for (size_t w = 0; w < n; ++w) {
                body += words[pick(20)];
                // Every twelfth word closes a sentence with a newline, so bodies read as
                // multi-line text.
                body += (w % 12 == 11) ? "。\n" : " ";
            }
            ins->reset();
            (void)ins->bind_all({id, "笔记 " + std::to_string(i) + " " + words[pick(20)], body,
                                 time_at(-static_cast<int64_t>(pick(two_years)))});
            (void)ins->run();
            for (int l = 0; l < 3; ++l) {
                const char* type;
                std::string target;
                // Each link picks one of the five kinds with equal odds and a random row of that
                // kind.
                switch (pick(5)) {
                    case 0:
                        type = "contact";
                        target = contacts[pick(contacts.size())];
                        break;
                    case 1:
                        type = "project";
                        target = projects[pick(projects.size())];
                        break;
                    case 2:
                        type = "action";
                        target = actions[pick(actions.size())];
                        break;
                    case 3:
                        type = "event";
                        target = events[pick(events.size())];
                        break;
                    default:
                        type = "interaction";
                        target = interactions[pick(interactions.size())];
                        break;
                }
                // Only the first link of notes 0, 17, 34 … is redirected, and only until 50 have
                // been; the last one is note 833.
                if (l == 0 && hub_links < 50 && i % 17 == 0) {
                    type = "contact";
                    target = kHub;
                    ++hub_links;
                }
                link->reset();
                (void)link->bind_all({uuid::v4(), id, type, target});
                (void)link->run();
            }
        }
    }
    {
        // A rare word: a handful of interactions, actions and notes.
        auto in = c.prepare("UPDATE Interaction SET summary = '聊到翡翠生意' WHERE id = ?1");
        // Puts the rare phrase into the interactions at indices 5, 1002, 1999, 2996 and 3993.
        for (int i = 0; i < 5; ++i) {
            in->reset();
            (void)in->bind_all({interactions[static_cast<size_t>(i) * 997 + 5]});
            (void)in->run();
        }
        (void)c.execute("UPDATE Action SET title = '翡翠生意 报价' WHERE id IN (?1, ?2)", {actions[17], actions[4242]});
        (void)c.execute("UPDATE Note SET body = body || '\n翡翠生意' WHERE rowid IN (SELECT rowid FROM Note LIMIT 3)");
    }
    (void)c.exec("COMMIT");
    (void)c.exec("ANALYZE");
}

// The work-side data set, built once per run and shared by every benchmark in this file.
struct World {
    std::filesystem::path dir;
    platform::App app;
    bool keep = false;
    // Empty if fewer than 300 notes are listed.
    std::string note_cursor;  // the cursor of the 10th page of notes

    World() {
        const char* given = std::getenv("TANDREL_BENCH_DIR");
        keep = given && *given;
        dir = keep ? std::filesystem::path(given)
                   : std::filesystem::temp_directory_path() / ("tandrel-work-bench-" + uuid::v4());
        // A given folder is reused only if its database exists; otherwise the people side is
        // filled first.
        if (keep && std::filesystem::exists(dir / "com.tandrel.desktop" / "dev.db")) {
            auto opened = db::Database::open_at((dir / "com.tandrel.desktop" / "dev.db").string());
            if (!opened) throw std::runtime_error(opened.error().to_text());
            app.database = *opened;
        } else {
            app.database = fill_people_side(dir);
        }
        // Always called: on a reused folder that already holds projects it returns at once.
        fill_work(*app.database);
        auto locked = app.database->lock();
        auto st = locked.conn().prepare(
            "SELECT updated_at || ',' || id FROM Note WHERE user_id = 'local-default' AND archived_at IS NULL AND "
            "deleted_at IS NULL ORDER BY updated_at DESC, id ASC LIMIT 1 OFFSET 299");
        // OFFSET 299 selects the 300th row of the notes page order; its updated_at and id, joined
        // by a comma, are the keyset for the next page.
        if (st && *st->step()) note_cursor = *st->text_at(0);
    }
    ~World() {
        app.database.reset();
        if (!keep) std::filesystem::remove_all(dir);
    }
};

World& world() {
    static World w;
    return w;
}

// Copies the outcome out of the dispatcher's callback and throws on failure, ending the run
// instead of timing an error path.
dispatch::Outcome call(const char* name, const nlohmann::json& args) {
    dispatch::Outcome out;
    dispatch::dispatch(world().app, name, args, [&](const dispatch::Outcome& o) { out = o; });
    if (!out.ok) throw std::runtime_error(std::string(name) + ": " + out.error);
    return out;
}

// Runs one statement with ?1.. bound and reads every column of every row as
// text, as a row reader would; returns the row count.
size_t raw(db::Connection& c, const char* sql, std::initializer_list<db::Value> params) {
    // Prepared on every call, so the raw timings include statement preparation.
    auto st = c.prepare(sql);
    // A failed prepare or bind throws with the statement text as the message.
    if (!st || !st->bind_all(params)) throw std::runtime_error(sql);
    size_t rows = 0;
    while (*st->step()) {
        // Reads every column as text so the raw figures include the cost of fetching values, as a
        // row reader pays.
        for (int i = 0; i < st->column_count(); ++i) benchmark::DoNotOptimize(st->text_at(i));
        ++rows;
    }
    return rows;
}

// ---- entity_graph ------------------------------------------------------------

void BM_EntityGraphHubContact(benchmark::State& state) {
    (void)world();  // built before timing
    // Addresses the hub by its fixed id.
    nlohmann::json args = {{"input", {{"user_id", "local-default"}, {"entity_type", "contact"}, {"entity_id", kHub}}}};
    size_t neighbours = 0;
    // The edge count of the last reply becomes the neighbours counter; for the hub it is expected
    // to be 500.
    for (auto _ : state) neighbours = call("entity_graph", args).value["edges"].size();
    state.counters["neighbours"] = static_cast<double>(neighbours);
}
BENCHMARK(BM_EntityGraphHubContact)->Unit(benchmark::kMillisecond);

void BM_EntityGraphHubContactRawSql(benchmark::State& state) {
    (void)world();  // built before timing
    auto& w = world();
    size_t rows = 0;
    for (auto _ : state) {
        auto locked = w.app.database->lock();
        auto& c = locked.conn();
        // Assigning resets the count each iteration; the five statements below add to it.
        rows = raw(c,
                   "SELECT id, nickname FROM \"Contact\" WHERE id = ?1 AND user_id = ?2 AND archived_at IS NULL AND "
                   "deleted_at IS NULL",
                   {kHub, "local-default"});
        // One statement per kind of neighbour, each filtered by the contact and the user and,
        // where the table has it, by archive and deletion state.
        for (const char* sql : {
                 "SELECT p.id, p.title FROM \"ProjectContact\" pc JOIN \"Project\" p ON p.id = pc.project_id WHERE "
                 "pc.contact_id = ?1 AND pc.user_id = ?2 AND p.archived_at IS NULL AND p.deleted_at IS NULL",
                 "SELECT id, title FROM \"Event\" WHERE contact_id = ?1 AND user_id = ?2 AND archived_at IS NULL AND "
                 "deleted_at IS NULL",
                 "SELECT id, title FROM \"Action\" WHERE contact_id = ?1 AND user_id = ?2 AND archived_at IS NULL AND "
                 "deleted_at IS NULL",
                 "SELECT id, summary FROM \"Interaction\" WHERE deleted_at IS NULL AND contact_id = ?1 AND user_id = "
                 "?2",
                 "SELECT n.id, n.title FROM \"NoteEntity\" ne JOIN \"Note\" n ON n.id = ne.note_id WHERE "
                 "ne.entity_type = 'contact' AND ne.entity_id = ?1 AND ne.user_id = ?2 AND n.archived_at IS NULL AND "
                 "n.deleted_at IS NULL",
             })
            rows += raw(c, sql, {kHub, "local-default"});
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_EntityGraphHubContactRawSql)->Unit(benchmark::kMillisecond);

// ---- list_notes --------------------------------------------------------------

void BM_ListNotesPage(benchmark::State& state) {
    (void)world();  // built before timing
    auto& w = world();
    nlohmann::json input = {{"user_id", "local-default"}};
    // Run 1 starts after the cursor row; run 0 is the first page.
    if (state.range(0) == 1) input["cursor"] = w.note_cursor;
    nlohmann::json args = {{"input", input}};
    for (auto _ : state) benchmark::DoNotOptimize(call("list_notes", args).value.size());
}
// Two runs: page11 = 0 for the first page, 1 for the page after the cursor.
BENCHMARK(BM_ListNotesPage)->Arg(0)->Arg(1)->ArgName("page11")->Unit(benchmark::kMicrosecond);

void BM_ListNotesPageRawSql(benchmark::State& state) {
    (void)world();  // built before timing
    auto& w = world();
    const bool later = state.range(0) == 1;
    // The cursor is split at its first comma into the updated_at and the id it was built from.
    const auto comma = w.note_cursor.find(',');
    const std::string at = w.note_cursor.substr(0, comma), id = w.note_cursor.substr(comma + 1);
    for (auto _ : state) {
        auto locked = w.app.database->lock();
        // The later page keeps rows strictly after the cursor in the page order: older updated_at,
        // or the same updated_at with a greater id.
        if (later)
            benchmark::DoNotOptimize(
                raw(locked.conn(),
                    "SELECT id, user_id, title, body, archived_at, created_at, updated_at, imported_from, imported_at, "
                    "deleted_at FROM Note WHERE user_id = ?1 AND archived_at IS NULL AND deleted_at IS NULL AND "
                    "(updated_at < ?2 OR (updated_at = ?2 AND id > ?3)) ORDER BY updated_at DESC, id ASC LIMIT ?4",
                    {"local-default", at, id, int64_t(31)}));
        else
            benchmark::DoNotOptimize(
                raw(locked.conn(),
                    "SELECT id, user_id, title, body, archived_at, created_at, updated_at, imported_from, imported_at, "
                    "deleted_at FROM Note WHERE user_id = ?1 AND archived_at IS NULL AND deleted_at IS NULL ORDER BY "
                    "updated_at DESC, id ASC LIMIT ?2",
                    {"local-default", int64_t(31)}));
    }
}
BENCHMARK(BM_ListNotesPageRawSql)->Arg(0)->Arg(1)->ArgName("page11")->Unit(benchmark::kMicrosecond);

// ---- search ------------------------------------------------------------------

// Queries of every shape the page sends: one and two characters (a common
// surname, a rare character, a Latin letter, a common word) and longer
// texts that are common, rare or match nothing.
const char* const kQueries[] = {"王", "翡", "e", "报价", "报价单", "Person 1234", "翡翠生意", "zzz-no-match"};
// Eight queries, so the search runs take arguments 0 to 7.
constexpr int kQueryCount = sizeof(kQueries) / sizeof(kQueries[0]);

// Counts characters rather than bytes by skipping UTF-8 continuation bytes (top bits 10): the
// three-character query of nine bytes counts 3, "Person 1234" counts 11.
std::string query_label(int i) {
    size_t chars = 0;
    for (const char* p = kQueries[i]; *p; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++chars;
    return std::string("query=") + kQueries[i] + " chars=" + std::to_string(chars);
}

void BM_Search(benchmark::State& state) {
    (void)world();  // built before timing
    const int i = static_cast<int>(state.range(0));
    // Passed as flat arguments, without the input wrapper the other commands use.
    nlohmann::json args = {{"user_id", "local-default"}, {"query", kQueries[i]}};
    for (auto _ : state) benchmark::DoNotOptimize(call("search", args).value.size());
    state.SetLabel(query_label(i));
}
// Ten iterations per repetition and five repetitions, with only mean, median and spread reported.
BENCHMARK(BM_Search)
    ->DenseRange(0, kQueryCount - 1)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_SearchRawSql(benchmark::State& state) {
    (void)world();  // built before timing
    auto& w = world();
    const int i = static_cast<int>(state.range(0));
    // Surrounded by % so LIKE matches the query anywhere in a column: "王" becomes "%王%".
    const std::string pattern = std::string("%") + kQueries[i] + "%";
    for (auto _ : state) {
        auto locked = w.app.database->lock();
        auto& c = locked.conn();
        // Six statements, one for each kind the search covers, each limited to 20 rows.
        for (const char* sql : {
                 "SELECT * FROM Contact WHERE user_id = ?1 AND (nickname LIKE ?2 OR name LIKE ?2 OR company LIKE ?2 "
                 "OR email LIKE ?2 OR phone LIKE ?2) AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3",
                 "SELECT Interaction.id, Interaction.user_id, Interaction.contact_id, Interaction.action_id, "
                 "Interaction.event_id, Interaction.occurred_at, Interaction.channel, Interaction.summary, "
                 "Interaction.source, Interaction.source_ref, Interaction.created_at, Interaction.deleted_at, "
                 "c.nickname AS contact_nickname FROM Interaction LEFT JOIN \"Contact\" c ON c.id = "
                 "Interaction.contact_id AND c.user_id = Interaction.user_id WHERE Interaction.user_id = ?1 AND "
                 "Interaction.summary LIKE ?2 AND Interaction.deleted_at IS NULL ORDER BY Interaction.occurred_at "
                 "DESC LIMIT ?3",
                 "SELECT Event.id, Event.user_id, Event.title, Event.event_type, Event.start_at, Event.end_at, "
                 "Event.location, Event.contact_id, Event.project_id, Event.reminder_lead_minutes, Event.archived_at, "
                 "Event.created_at, Event.updated_at, Event.deleted_at, c.nickname AS contact_nickname, p.title AS "
                 "project_title FROM Event LEFT JOIN \"Contact\" c ON c.id = Event.contact_id AND c.user_id = "
                 "Event.user_id LEFT JOIN \"Project\" p ON p.id = Event.project_id AND p.user_id = Event.user_id "
                 "WHERE Event.user_id = ?1 AND (Event.title LIKE ?2 OR Event.location LIKE ?2) AND Event.deleted_at "
                 "IS NULL ORDER BY Event.start_at ASC LIMIT ?3",
                 "SELECT Action.id, Action.user_id, Action.title, Action.status, Action.priority, Action.category, "
                 "Action.due_at, Action.contact_id, Action.project_id, Action.completed_at, Action.archived_at, "
                 "Action.created_at, Action.updated_at, Action.deleted_at, c.nickname AS contact_nickname, p.title "
                 "AS project_title FROM Action LEFT JOIN \"Contact\" c ON c.id = Action.contact_id AND c.user_id = "
                 "Action.user_id LEFT JOIN \"Project\" p ON p.id = Action.project_id AND p.user_id = Action.user_id "
                 "WHERE Action.user_id = ?1 AND (Action.title LIKE ?2 OR Action.category LIKE ?2) AND "
                 "Action.deleted_at IS NULL ORDER BY Action.due_at ASC LIMIT ?3",
                 "SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, "
                 "created_at, updated_at, deleted_at FROM \"Project\" WHERE user_id = ?1 AND (title LIKE ?2) AND "
                 "deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3",
                 "SELECT id, user_id, title, substr(body, 1, 200), archived_at, created_at, updated_at, "
                 "imported_from, imported_at, deleted_at FROM Note WHERE user_id = ?1 AND (title LIKE ?2 OR body "
                 "LIKE ?2) AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?3",
             })
            benchmark::DoNotOptimize(raw(c, sql, {"local-default", pattern, int64_t(20)}));
    }
    state.SetLabel(query_label(i));
}
// One iteration in each of three repetitions, since a pass of six unindexed LIKE scans is slow.
BENCHMARK(BM_SearchRawSql)
    ->DenseRange(0, kQueryCount - 1)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// ---- archive figures ------------------------------------------------------------

// The start-up sweep archives what is past (most events, done actions) once,
// before the archive benchmarks time anything; they run last.
void archive_once() {
    // A function-local static runs the sweep exactly once, the first time any archive benchmark
    // calls this; a failed sweep throws and ends the run.
    static bool swept = [] {
        auto locked = world().app.db().lock();
        auto n = business::archive_sweep::sweep_archives(locked.conn(), timeutil::now());
        if (!n) throw std::runtime_error(n.error().to_text());
        return true;
    }();
    (void)swept;
}

void BM_ArchiveSummary(benchmark::State& state) {
    archive_once();
    nlohmann::json args = {{"user_id", "local-default"}};
    // Argument 0 times archive_summary and 1 archive_counts, with the same arguments.
    const char* name = state.range(0) == 0 ? "archive_summary" : "archive_counts";
    for (auto _ : state) benchmark::DoNotOptimize(call(name, args));
    state.SetLabel(name);
}
BENCHMARK(BM_ArchiveSummary)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// 1,000 events archived within the last 30 days restored in one command; the
// re-archiving between runs is not timed.
void BM_BulkUnarchive1000Events(benchmark::State& state) {
    archive_once();
    nlohmann::json args = {{"user_id", "local-default"}, {"entity", "event"}};
    int64_t restored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto locked = world().app.db().lock();
            auto& c = locked.conn();
            (void)c.execute("UPDATE Event SET archived_at = '2000-01-01T00:00:00.000Z' WHERE archived_at IS NOT NULL");
            (void)c.execute(
                "UPDATE Event SET archived_at = ?1 WHERE id IN (SELECT id FROM Event ORDER BY id "
                "LIMIT 1000)",
                {timeutil::now_text()});
        }
        state.ResumeTiming();
        // Keeps the count the last run reported as restored.
        restored = call("bulk_unarchive", args).value["unarchived"].get<int64_t>();
    }
    state.counters["restored"] = static_cast<double>(restored);
}
BENCHMARK(BM_BulkUnarchive1000Events)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
