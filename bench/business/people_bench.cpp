// The people side on a large data set: "list_contacts" first pages in every
// order and filter, "create_interaction", and the start-up jobs, each
// through the dispatcher next to the raw SQL it runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "backup/export.hpp"
#include "business/archive_sweep.hpp"
#include "business/auto_log.hpp"
#include "business/keep_in_touch.hpp"
#include "business/reminder.hpp"
#include "commands/dispatch.hpp"
#include "people_data.hpp"
#include "util/platform.hpp"
#include "util/tasks.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace benchdata {

// Builds the whole data set through one reused prepared statement per table (reset, bind_all, run)
// inside a single transaction, so the fill costs one commit instead of one per row. The random
// choices come from a fixed seed and repeat on every run, but the ids come from uuid::v4 and
// differ each time. The results of the inserts are discarded, so a failing row does not stop the
// fill.
std::shared_ptr<db::Database> fill_people(const std::filesystem::path& dir, const Sizes& sizes) {
    auto folder = dir / "com.tandrel.desktop";
    std::filesystem::create_directories(folder);
    auto opened = db::Database::open_at((folder / "dev.db").string());
    if (!opened) throw std::runtime_error(opened.error().to_text());
    auto database = *opened;
    auto locked = database->lock();
    auto& c = locked.conn();
    // Seed 42 gives the same sequence of picks on every run, so counts, tags and times line up
    // between runs.
    std::mt19937_64 rng(42);
    // Returns a value in [0, n); n must be positive, since rng() % 0 is undefined, so every size
    // used with pick must be at least 1.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    // Every time in the set is an offset from this fixed instant, not from the clock, so the data
    // does not age between runs; the dereference assumes the literal always parses.
    const auto base = *timeutil::parse_rfc3339("2026-12-01T00:00:00Z");
    // Minutes may be negative: time_at(-60) is one hour before the base and time_at(90) is an hour
    // and a half after it.
    auto time_at = [&](int64_t minutes) { return timeutil::format_utc(base + std::chrono::minutes(minutes)); };
    // Two years in minutes, 2 × 365 × 24 × 60 = 1,051,200, the widest spread used for past times.
    const int64_t two_years = 2 * 365 * 24 * 60;

    (void)c.exec("BEGIN");
    // Eight tags with fixed ids bench-tag-0 to bench-tag-7, so the filter variants can name
    // bench-tag-3 without a lookup.
    const char* tags[] = {"家人", "朋友", "同事", "客户", "投资人", "校友", "邻居", "VIP"};
    for (int i = 0; i < 8; ++i)
        (void)c.execute(
            "INSERT OR IGNORE INTO Tag (id, user_id, name, color, created_at) VALUES (?1, 'local-default', "
            "?2, '#10b981', '2026-01-01T00:00:00.000Z')",
            {"bench-tag-" + std::to_string(i), tags[i]});
    // Contact ids in insertion order; later tables pick their contact from here by index.
    std::vector<std::string> contacts;
    {
        // Prepared once outside the loop and reused for every contact.
        auto ins = c.prepare(
            "INSERT INTO Contact (id, user_id, nickname, name, company, importance, keep_in_touch_cadence_days, "
            "last_interaction_at, created_at, updated_at) VALUES (?1, 'local-default', ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
            "?9)");
        auto tag = c.prepare("INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', ?1, ?2)");
        // Twenty CJK characters, each three bytes in UTF-8, so a nickname prefix is cut as three
        // bytes starting at a multiple of three.
        const char* family = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何林罗高";
        // "low" is listed twice, so pick(4) gives low half the time and medium and high a quarter
        // each.
        const char* importance[] = {"low", "low", "medium", "high"};
        for (int i = 0; i < sizes.contacts; ++i) {
            std::string id = uuid::v4();
            // With pick(20) = 2 and i = 7 the prefix is bytes 6 to 8, the third character,
            // followed by "7"; the index suffix keeps every nickname distinct.
            std::string nick = std::string(family + 3 * pick(20), 3) + std::to_string(i);
            // created, last and updated are drawn independently, so last_interaction_at may lie
            // before created_at.
            std::string created = time_at(-pick(two_years));
            std::string last = time_at(-pick(two_years));
            // updated_at is drawn from the last year only, half the span of the other two times.
            std::string updated = time_at(-pick(two_years / 2));
            std::optional<int64_t> cadence;
            // About one contact in five gets a cadence of 7 to 66 days; the rest bind an empty
            // optional, which goes in as NULL.
            if (pick(5) == 0) cadence = 7 + pick(60);
            // A statement that has run must be reset before it is bound and run again.
            ins->reset();
            (void)ins->bind_all({id, nick, "Person " + std::to_string(i), "Company " + std::to_string(pick(500)),
                                 importance[pick(4)], cadence, last, created, updated});
            (void)ins->run();
            // Zero to three tags per contact, so about a quarter of contacts have none.
            int ntags = pick(4);
            // Tag index (i + 3t) % 8 with t in 0..2 gives offsets 0, 3 and 6, always distinct, so
            // a contact never gets the same tag twice; for i = 5 the tags are 5, 0 and 3.
            for (int t = 0; t < ntags; ++t) {
                tag->reset();
                (void)tag->bind_all({id, "bench-tag-" + std::to_string((i + t * 3) % 8)});
                (void)tag->run();
            }
            contacts.push_back(id);
        }
    }
    {
        // ?3 fills both occurred_at and created_at, so each interaction was created at the moment
        // it occurred.
        auto ins = c.prepare(
            "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, channel, summary, source, created_at) "
            "VALUES (?1, 'local-default', ?2, ?3, 'call', 'talked about the project', 'manual', ?3)");
        // contacts holds exactly sizes.contacts ids, so pick(sizes.contacts) is always a valid
        // index.
        for (int i = 0; i < sizes.interactions; ++i) {
            ins->reset();
            (void)ins->bind_all({uuid::v4(), contacts[pick(sizes.contacts)], time_at(-pick(two_years))});
            (void)ins->run();
        }
    }
    // Event ids kept so that half of the reminders can point at an event.
    std::vector<std::string> events;
    {
        auto ins = c.prepare(
            "INSERT INTO Event (id, user_id, title, event_type, start_at, end_at, contact_id, reminder_lead_minutes, "
            "created_at, updated_at) VALUES (?1, 'local-default', 'Meeting', 'meeting', ?2, ?3, ?4, ?5, ?6, ?6)");
        // OR IGNORE skips a link that a table constraint rejects instead of failing the fill,
        // which matters because later participants are random picks that can repeat.
        auto link = c.prepare(
            "INSERT OR IGNORE INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type, role, "
            "created_at) VALUES (?1, 'local-default', 'event', ?2, 'contact', ?3, 'participated', 'participant', ?4)");
        for (int i = 0; i < sizes.events; ++i) {
            std::string id = uuid::v4();
            // Mostly ahead (unarchived); some recently ended for the bookkeeping.
            int64_t start = i % 50 == 0 ? -pick(6 * 24 * 60) : pick(365 * 24 * 60);
            std::string contact = contacts[pick(sizes.contacts)];
            // Each event lasts 60 minutes, carries a 15-minute reminder lead, and was created and
            // updated one minute before the base.
            ins->reset();
            (void)ins->bind_all({id, time_at(start), time_at(start + 60), contact, int64_t(15), time_at(-1)});
            (void)ins->run();
            // One to three participant links; the first is always the event's own contact, so
            // every event links to at least that contact.
            int n = 1 + pick(3);
            for (int p = 0; p < n; ++p) {
                link->reset();
                (void)link->bind_all(
                    {uuid::v4(), id, p == 0 ? contact : contacts[pick(sizes.contacts)], "2026-11-30 00:00:00"});
                (void)link->run();
            }
            events.push_back(id);
        }
    }
    {
        // Each reminder points at either a contact or an event, never both; the other column is
        // bound as db::Value(), which is NULL.
        auto ins = c.prepare(
            "INSERT INTO Reminder (id, user_id, contact_id, event_id, trigger_at, kind, dispatched, created_at) VALUES "
            "(?1, 'local-default', ?2, ?3, ?4, ?5, ?6, '2026-11-30T00:00:00.000Z')");
        for (int i = 0; i < sizes.reminders; ++i) {
            // Even i gives an event reminder, odd i a contact reminder. Triggers fall up to a year
            // after the base, every third reminder is "cadence" and every tenth is already
            // dispatched.
            bool for_event = i % 2 == 0;
            ins->reset();
            (void)ins->bind_all({uuid::v4(), for_event ? db::Value() : db::Value(contacts[pick(sizes.contacts)]),
                                 for_event ? db::Value(events[pick(sizes.events)]) : db::Value(),
                                 time_at(pick(365 * 24 * 60)), i % 3 == 0 ? "cadence" : "time",
                                 int64_t(i % 10 == 0 ? 1 : 0)});
            (void)ins->run();
        }
    }
    (void)c.exec("COMMIT");
    (void)c.exec("ANALYZE");
    // As a file the program closed: its write-ahead log written back, so the
    // first timed writes do not pay for the whole fill's.
    (void)c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    // The returned handle outlives the lock guard, which is released as the function returns.
    return database;
}

}  // namespace benchdata

namespace {

// Discards every notification so timed commands do no desktop work.
struct NullNotifier : platform::Notifier {
    void notify(const std::string&, const std::string&) override {}
};
// Discards every emitted event so that dispatching does not wait on a page.
struct NullEvents : platform::EventSink {
    void emit(const std::string&, const jsonutil::OJson&) override {}
};

// One shared data set for the whole run.
struct World {
    // The folder holding the database; removed in the destructor unless it was given.
    std::filesystem::path dir;
    platform::App app;
    // Up to 100 contact ids that the interaction and touch benchmarks cycle through.
    std::vector<std::string> some_contacts;

    // True when the folder came from the environment; such a folder and its data outlive the run.
    bool keep = false;

    // TANDREL_BENCH_DIR names a folder to fill and keep (an XDG_DATA_HOME for
    // the driver); a folder filled before is used as it is.
    World() {
        const char* given = std::getenv("TANDREL_BENCH_DIR");
        keep = given && *given;
        dir = keep ? std::filesystem::path(given)
                   : std::filesystem::temp_directory_path() / ("tandrel-bench-" + uuid::v4());
        // A given folder is reused only if its database file already exists; otherwise it is
        // filled like a temporary one, and a reused database is taken as found, without refilling.
        if (keep && std::filesystem::exists(dir / "com.tandrel.desktop" / "dev.db")) {
            auto opened = db::Database::open_at((dir / "com.tandrel.desktop" / "dev.db").string());
            if (!opened) throw std::runtime_error(opened.error().to_text());
            app.database = *opened;
        } else {
            app.database = benchdata::fill_people(dir);
        }
        // Two worker threads for commands that hand work to the pool.
        app.pool = std::make_shared<tasks::Pool>(2);
        app.notifier = std::make_shared<NullNotifier>();
        app.events = std::make_shared<NullEvents>();
        auto locked = app.database->lock();
        // No ORDER BY, so these are whichever 100 contacts SQLite returns first; the benchmarks
        // only need a fixed set of existing ids.
        auto st = locked.conn().prepare("SELECT id FROM Contact LIMIT 100");
        while (st && *st->step()) some_contacts.push_back(*st->text_at(0));
    }
    // The pool is released before the database, and the folder is deleted only after both handles
    // are gone.
    ~World() {
        app.pool.reset();
        app.database.reset();
        if (!keep) std::filesystem::remove_all(dir);
    }
};

// A function-local static: the set is built by the first benchmark that asks for it and destroyed
// at program exit.
World& world() {
    static World w;
    return w;
}

// Copies the outcome out of the dispatcher's callback and throws on failure, which ends the run
// instead of timing an error path.
dispatch::Outcome call(const char* name, const nlohmann::json& args) {
    dispatch::Outcome out;
    dispatch::dispatch(world().app, name, args, [&](const dispatch::Outcome& o) { out = o; });
    if (!out.ok) throw std::runtime_error(std::string(name) + ": " + out.error);
    return out;
}

// Index-aligned with variants 0 to 3 of list_params.
const char* const kSorts[] = {"last_interaction_at", "nickname", "created_at", "updated_at"};

// Maps a variant number to list filters: 0 to 3 pick a sort order, 4 and 5 a common and a rare
// search, 6 and 7 one filter each, and 8 combines tag, importance and nickname order. Any other
// number yields only the user id, the default page.
nlohmann::json list_params(int64_t variant) {
    nlohmann::json p = {{"user_id", "local-default"}};
    if (variant < 4) {
        p["sort_by"] = kSorts[variant];
    } else if (variant == 4) {
        p["search"] = "张";
    } else if (variant == 5) {
        p["search"] = "Person 1234";
    } else if (variant == 6) {
        p["importance"] = "high";
    } else if (variant == 7) {
        p["tag_id"] = "bench-tag-3";
    } else if (variant == 8) {
        p["tag_id"] = "bench-tag-3";
        p["importance"] = "medium";
        p["sort_by"] = "nickname";
    }
    return p;
}
// Index-aligned with the variants of list_params, used as the reported label.
const char* const kVariantNames[] = {"order:last_interaction", "order:nickname", "order:created_at",
                                     "order:updated_at",       "search:common",  "search:rare",
                                     "filter:importance",      "filter:tag",     "filter:tag+importance+nickname"};

// state.range(0) selects the variant, 0 to 8.
void BM_ListContactsFirstPage(benchmark::State& state) {
    (void)world();  // the data set is built before timing
    // The arguments are built once, outside the timed loop.
    nlohmann::json args = {{"p", list_params(state.range(0))}};
    for (auto _ : state) benchmark::DoNotOptimize(call("list_contacts", args));
    state.SetLabel(kVariantNames[state.range(0)]);
}
// DenseRange(0, 8) registers nine runs, one per variant.
BENCHMARK(BM_ListContactsFirstPage)
    ->DenseRange(0, 8)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("median", [](const std::vector<double>& v) {
        // Works on a copy because nth_element reorders its range.
        auto c = v;
        // Only the middle position is placed: with five timings it is index 2, and with four it is
        // index 2, the upper of the two middle values.
        std::nth_element(c.begin(), c.begin() + c.size() / 2, c.end());
        return c[c.size() / 2];
    });

// The statement the default first page runs, without decoding, tags or JSON.
void BM_ListContactsRawSql(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        auto locked = w.app.database->lock();
        // The statement's second parameter is an unnumbered ?, bound by position to the limit of
        // 21.
        auto st = locked.conn().prepare(
            "SELECT * FROM Contact WHERE user_id = ?1 AND deleted_at IS NULL ORDER BY last_interaction_at DESC NULLS "
            "LAST, created_at DESC, id ASC LIMIT ?");
        (void)st->bind_all({"local-default", int64_t(21)});
        // Counting the rows and passing the count to DoNotOptimize keeps the stepping loop from
        // being dropped.
        int n = 0;
        while (*st->step()) ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ListContactsRawSql)->Unit(benchmark::kMicrosecond);

// Each iteration adds a real interaction, so the table grows over the run; the contact cycles
// through some_contacts, and iteration 101 reuses the first.
void BM_CreateInteraction(benchmark::State& state) {
    auto& w = world();
    size_t i = 0;
    for (auto _ : state) {
        // some_contacts must not be empty, since the index is taken modulo its size.
        nlohmann::json in = {{"user_id", "local-default"},
                             {"contact_id", w.some_contacts[i++ % w.some_contacts.size()]},
                             {"occurred_at", timeutil::now_text()},
                             {"summary", "bench"}};
        benchmark::DoNotOptimize(call("create_interaction", {{"input", in}}));
    }
}
BENCHMARK(BM_CreateInteraction)->Unit(benchmark::kMicrosecond);

// The write that create_interaction stands for, done by hand: BEGIN IMMEDIATE takes the write lock
// at the start, then one insert and one update of the contact's last_interaction_at commit
// together.
void BM_CreateInteractionRawSql(benchmark::State& state) {
    auto& w = world();
    size_t i = 0;
    for (auto _ : state) {
        auto locked = w.app.database->lock();
        auto& c = locked.conn();
        (void)c.exec("BEGIN IMMEDIATE");
        std::string now = timeutil::now_text();
        // Cycles through the same 100 ids as the dispatched version, so both write comparable
        // rows.
        const std::string& contact = w.some_contacts[i++ % w.some_contacts.size()];
        (void)c.execute(
            "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, source, created_at) VALUES (?1, "
            "'local-default', ?2, ?3, 'bench', 'manual', ?3)",
            {uuid::v4(), contact, now});
        (void)c.execute("UPDATE Contact SET last_interaction_at = ?1 WHERE id = ?2", {now, contact});
        (void)c.exec("COMMIT");
    }
}
BENCHMARK(BM_CreateInteractionRawSql)->Unit(benchmark::kMicrosecond);

// A day of use between two starts: 100 contacts get a new interaction time
// (`day` days back, a different time each call).
void touch_some_contacts(World& w, int64_t day) {
    auto locked = w.app.database->lock();
    auto& c = locked.conn();
    (void)c.exec("BEGIN");
    auto touch = c.prepare("UPDATE Contact SET last_interaction_at = ?1 WHERE id = ?2");
    // The time is day × 24 hours before now, so day 3 writes three days ago; a new day each call
    // makes every run change the rows.
    std::string at = timeutil::format_utc(timeutil::now() - std::chrono::hours(24 * day));
    for (const auto& id : w.some_contacts) {
        touch->reset();
        (void)touch->bind_all({at, id});
        (void)touch->run();
    }
    (void)c.exec("COMMIT");
}

// The start-up jobs on the whole set after a day of use (100 contacts with a
// new interaction time since the last start): archive sweep, the reminder
// catch-up's list, the keep-in-touch rebuild of what changed, bookkeeping.
// One start-up job by its number, in start-up order.
const char* const kStartupJobNames[] = {"archive sweep", "reminder catch-up list", "keep-in-touch of the changed",
                                        "bookkeeping of ended events"};
// Jobs 0 to 2 are matched exactly and any other number, including 3, runs the bookkeeping job.
void run_startup_job(db::Connection& c, int64_t job) {
    switch (job) {
        case 0:
            benchmark::DoNotOptimize(business::archive_sweep::sweep_archives(c, timeutil::now()));
            break;
        case 1:
            benchmark::DoNotOptimize(business::reminder::pending_triggers(c));
            break;
        case 2:
            benchmark::DoNotOptimize(business::keep_in_touch::schedule_changed(c));
            break;
        default:
            benchmark::DoNotOptimize(business::auto_log::run(c, business::auto_log::kAutoLogWindowSeconds));
    }
}

// Each timed run follows its own day of use; `jobs` names the jobs run
// (-1: all four, in order).
void time_startup_jobs(benchmark::State& state, int64_t jobs, int64_t& day) {
    auto& w = world();
    {
        // The first start of this version rebuilds everything, once.
        auto locked = w.app.database->lock();
        (void)business::keep_in_touch::schedule_changed(locked.conn());
    }
    // Only the jobs are timed; the simulated day of use runs with timing paused.
    for (auto _ : state) {
        state.PauseTiming();
        touch_some_contacts(w, ++day);
        state.ResumeTiming();
        // One lock is held for all the jobs of an iteration, as one start runs them together.
        auto locked = w.app.database->lock();
        // A negative jobs value runs all four in order; a value of 0 to 3 runs only that one.
        for (int64_t job = 0; job < 4; ++job)
            if (jobs < 0 || job == jobs) run_startup_job(locked.conn(), job);
    }
}

// Shared by BM_StartupJobs and every BM_StartupJob run, so the days keep counting across them: the
// first three iterations use days 1 to 3, the next run starts at day 4.
int64_t g_days_of_use = 0;

void BM_StartupJobs(benchmark::State& state) { time_startup_jobs(state, -1, g_days_of_use); }
// Exactly three iterations, since each start-up job pass over the whole set is slow.
BENCHMARK(BM_StartupJobs)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same jobs one at a time, to see where the time of the whole goes.
void BM_StartupJob(benchmark::State& state) {
    time_startup_jobs(state, state.range(0), g_days_of_use);
    state.SetLabel(kStartupJobNames[state.range(0)]);
}
BENCHMARK(BM_StartupJob)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// Rebuilds the keep-in-touch schedule for every contact, not only the changed ones, for comparison
// with schedule_changed.
void BM_KeepInTouchScheduleAll(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        auto locked = w.app.database->lock();
        benchmark::DoNotOptimize(business::keep_in_touch::schedule_all(locked.conn()));
    }
}
BENCHMARK(BM_KeepInTouchScheduleAll)->Unit(benchmark::kMillisecond)->Iterations(3);

// Nothing is due at the base time, so each call finds nothing to claim and the rows stay unchanged
// between iterations.
void BM_ClaimDueReminders(benchmark::State& state) {
    auto& w = world();
    auto now = *timeutil::parse_rfc3339("2026-12-01T00:00:00Z");  // before every generated trigger
    for (auto _ : state) {
        auto locked = w.app.database->lock();
        benchmark::DoNotOptimize(business::reminder::claim_due_reminders(locked.conn(), now));
    }
}
BENCHMARK(BM_ClaimDueReminders)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Unlike the start-up job runs, no contacts are touched between iterations, so later sweeps find
// what earlier ones left.
void BM_StartupArchiveSweep(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        auto locked = w.app.database->lock();
        benchmark::DoNotOptimize(business::archive_sweep::sweep_archives(locked.conn(), timeutil::now()));
    }
}
BENCHMARK(BM_StartupArchiveSweep)->Unit(benchmark::kMillisecond)->Iterations(3);

// Lists pending triggers with no preceding day of use; the set does not change between iterations.
void BM_StartupListPending(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        auto locked = w.app.database->lock();
        benchmark::DoNotOptimize(business::reminder::pending_triggers(locked.conn()));
    }
}
BENCHMARK(BM_StartupListPending)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs the bookkeeping job with its standard window on an unchanged set.
void BM_StartupAutoLog(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        auto locked = w.app.database->lock();
        benchmark::DoNotOptimize(business::auto_log::run(locked.conn(), business::auto_log::kAutoLogWindowSeconds));
    }
}
BENCHMARK(BM_StartupAutoLog)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// This process's resident memory in MB: the peak since the last reset
// ("VmHWM") or now ("VmRSS").
double resident_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024;
    return 0;
}

// The backup export of the whole set, written to a sink that only counts;
// how far the export raised the process's resident memory at its peak.
void BM_BackupExport(benchmark::State& state) {
    auto& w = world();
    size_t bytes = 0;
    double peak_rise = 0;
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak starts again from now
        // Current resident memory before the export, the baseline for the rise.
        const double before = resident_mb("VmRSS:");
        bytes = 0;
        auto locked = w.app.database->lock();
        // The sink only adds each piece's size and returns success, so the export runs to the end
        // without writing anything.
        auto r =
            backup::write_export(locked.conn(), "local-default", timeutil::now_text(), [&](std::string_view piece) {
                bytes += piece.size();
                return success();
            });
        // A failed export is reported as an error in the results.
        if (!r) state.SkipWithError(r.error().to_text().c_str());
        // The largest rise over all iterations is kept, not the last.
        peak_rise = std::max(peak_rise, resident_mb("VmHWM:") - before);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["peak_rise_mb"] = peak_rise;
}
BENCHMARK(BM_BackupExport)->Unit(benchmark::kMillisecond)->Iterations(2);

// The backup of 5,000 records of bench/web_backup imported into an empty
// installation through the commands the page calls.
std::string import_file_5000() {
    jsonutil::OJson f{{"exportedAt", "2026-12-01T00:00:00.000Z"}, {"settings", jsonutil::OJson::object()}};
    // Wraps at 1,000, so every event, action, interaction and reminder names one of the 1,000
    // contacts in the file.
    auto nick = [](int i) { return "导入联系人" + std::to_string(i % 1000); };
    for (const char* k : {"tags", "contacts", "events", "interactions", "actions", "reminders"})
        f[k] = jsonutil::OJson::array();
    for (int i = 0; i < 50; ++i) f["tags"].push_back({{"name", "导入标签" + std::to_string(i)}});
    // Each contact carries one tag, tag i % 50, so all 50 tags are used.
    for (int i = 0; i < 1000; ++i) {
        f["contacts"].push_back({{"nickname", nick(i)},
                                 {"company", "公司" + std::to_string(i % 97)},
                                 {"tags", {{{"name", "导入标签" + std::to_string(i % 50)}}}}});
        // Event dates run through months 1 to 9 and days 10 to 18, always valid: i = 10 gives
        // 2027-02-11.
        f["events"].push_back(
            {{"title", "会面 " + std::to_string(i)},
             {"type", "meeting"},
             {"start_at", "2027-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 9) + "T02:00:00.000Z"},
             {"reminder_lead_minutes", 30},
             {"contact_nickname", nick(i)}});
        // Priority cycles 0, 1, 2.
        f["actions"].push_back({{"title", "跟进 " + std::to_string(i)},
                                {"status", "open"},
                                {"priority", i % 3},
                                {"contact_nickname", nick(i)}});
    }
    // Interaction times vary in month, day and hour: i = 23 gives 2026-06-15 at 03:00.
    for (int i = 0; i < 1500; ++i)
        f["interactions"].push_back(
            {{"occurred_at", "2026-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 9) + "T0" +
                                 std::to_string(i % 10) + ":00:00.000Z"},
             {"summary", "聊了项目进展 " + std::to_string(i)},
             {"channel", "call"},
             {"contact_nickname", nick(i)}});
    // Every reminder falls between June 10 and June 18, 2027.
    for (int i = 0; i < 450; ++i)
        f["reminders"].push_back({{"trigger_at", "2027-06-1" + std::to_string(i % 9) + "T01:00:00.000Z"},
                                  {"kind", "time"},
                                  {"contact_nickname", nick(i)}});
    // Indented with two spaces, as the page's backup files are written.
    return f.dump(2);
}

// Each iteration imports into a brand-new empty database, so every timed import starts from the
// same state; setting up and removing it are not timed.
void BM_BackupImport5000(benchmark::State& state) {
    const std::string text = import_file_5000();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::filesystem::temp_directory_path() / ("tandrel-bench-import-" + uuid::v4());
        std::filesystem::create_directories(dir);
        platform::App app;
        // The database sits directly in the temporary folder, without the app subfolder.
        app.database = *db::Database::open_at((dir / "dev.db").string());
        app.pool = std::make_shared<tasks::Pool>(2);
        app.events = std::make_shared<NullEvents>();
        // Waits for the pool after dispatching so that work handed to background threads is
        // counted in the time.
        auto run = [&](const char* name, const nlohmann::json& args) {
            dispatch::Outcome out;
            dispatch::dispatch(app, name, args, [&](const dispatch::Outcome& o) { out = o; });
            app.pool->wait_commands();
            return out;
        };
        state.ResumeTiming();
        auto opened = run("open_backup_import", {{"user_id", "local-default"}, {"content", text}});
        // The import id returned by the first command names the import the second one runs.
        auto done = run("run_backup_import", {{"import_id", opened.value["import_id"]}});
        state.PauseTiming();
        // The import counts as failed unless the command succeeded and reported zero failed
        // records.
        if (!done.ok || done.value["failed"] != 0) state.SkipWithError("the import failed");
        app.pool.reset();
        app.database.reset();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    // 5,000 records per iteration, so the report also gives records per second.
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_BackupImport5000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// The keep-in-touch rebuild of a start after 100 contacts changed.
void BM_KeepInTouchScheduleChanged(benchmark::State& state) {
    // Starts its days at 1000 so its touch times differ from the start-up job runs' days.
    auto& w = world();
    int64_t day = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        touch_some_contacts(w, ++day);
        state.ResumeTiming();
        auto locked = w.app.database->lock();
        benchmark::DoNotOptimize(business::keep_in_touch::schedule_changed(locked.conn()));
    }
}
BENCHMARK(BM_KeepInTouchScheduleChanged)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
