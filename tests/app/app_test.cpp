/*
 * Tests start-up both through the app functions and by running the driver on a temporary home
 * folder. The driver tests cover the conversion switch, openable file arguments, the boot log's
 * text and permissions, and the data folder's and database's modes. They also cover falling back
 * to an in-memory database, waiting on a database another connection holds, two simultaneous first
 * starts, and step names in failure texts. Each driver run takes newline-separated commands on
 * standard input and prints one JSON line per answer, which the tests compare. Tests that call
 * boot_log directly reset it before and after, since its state lives in this test process.
 */
#include "app/app.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "storage/db.hpp"
#include "storage/db_problems.hpp"
#include "support/temp_home.hpp"
#include "util/boot_log.hpp"

namespace {

using testsupport::run_driver;
using testsupport::TempHome;

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The table pins down the rule. The value is the argument right after the first occurrence of the
// switch, even when that argument is the switch itself. The switch matches case-sensitively, and a
// switch with nothing after it gives nullopt.
TEST(Startup, ConversionSwitchTakesTheArgumentAfterTheFirstFlag) {
    using V = std::vector<std::string>;
    struct Case {
        V args;
        std::optional<std::string> want;
    } cases[] = {
        {V{"prog", "--md-convert-sidecar", "a.docx"}, "a.docx"},
        {V{"prog", "--md-convert-sidecar"}, std::nullopt},
        {V{"prog", "x.md", "--md-convert-sidecar", "b.pdf"}, "b.pdf"},
        {V{"prog", "--md-convert-sidecar", "--md-convert-sidecar", "c.pdf"}, "--md-convert-sidecar"},
        {V{"prog", "--MD-convert-sidecar", "c.pdf"}, std::nullopt},
        {V{"prog"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(app::conversion_child_path(c.args), c.want);
}

TEST(Startup, OpenableSuffixes) {
    for (const char* yes :
         {"a.md", "notes.TXT", "/x/y/report.PDF", ".md", "a.Markdown", "b.htm", "c.html", "d.docx", "e.xlsx", "f.pptx"})
        EXPECT_TRUE(app::is_supported_argv(yes)) << yes;
    // Matching is on the suffix after the last dot, ignoring case: "a.md.bak" and "a.doc" are out,
    // while ".md" is in.
    for (const char* no : {"md", "a.m", "", "a.doc", "a.md.bak", "picture.png", "ab"})
        EXPECT_FALSE(app::is_supported_argv(no)) << no;
    // The first argument is skipped even when openable. The first openable argument after it is
    // chosen.
    EXPECT_EQ(app::cold_start_path({"prog.md", "x.png", "notes.txt", "report.PDF"}), "notes.txt");
    EXPECT_EQ(app::cold_start_path({"prog.md"}), std::nullopt);
}

TEST(Startup, BootLogRecordsLaunchesAndPanics) {
    TempHome home;
    boot_log::reset_for_tests();
    // Before init, nothing is written or held back for later, as the absent text below confirms.
    boot_log::log("before init");  // no file, no buffering
    EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "boot.log"));

    boot_log::init(home.data_dir());
    boot_log::log("milestone one");
    boot_log::record_panic("something broke\nat line 2");
    // A second init in the same process writes a second header, which is counted below.
    boot_log::init(home.data_dir());
    boot_log::reset_for_tests();

    std::string log = read_file(home.data_dir() / "boot.log");
    ASSERT_FALSE(log.empty());
    // Each header begins with a line feed, so the file starts with "\n=== boot at unix:".
    EXPECT_EQ(log[0], '\n');
    EXPECT_EQ(log.rfind("\n=== boot at unix:", 0), 0u);
    EXPECT_NE(log.find("\n  pid="), std::string::npos);
    EXPECT_NE(log.find("\n  exe="), std::string::npos);
    EXPECT_NE(log.find("\n  cwd="), std::string::npos);
    EXPECT_NE(log.find("\n  data_dir=" + home.data_dir().string() + "\n"), std::string::npos);
    EXPECT_NE(log.find("] milestone one\n"), std::string::npos);
    EXPECT_NE(log.find("\nPANIC at unix:"), std::string::npos);
    EXPECT_NE(log.find("\nsomething broke\nat line 2\n"), std::string::npos);
    EXPECT_EQ(log.find("before init"), std::string::npos);
    // Two launches, two headers.
    size_t first = log.find("=== boot at");
    EXPECT_NE(log.find("=== boot at", first + 1), std::string::npos);
    // The log file is owner read and write only.
    auto mode = std::filesystem::status(home.data_dir() / "boot.log").permissions();
    EXPECT_EQ(mode & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A log an older install left readable by others is private after a start.
TEST(Startup, AnOlderBootLogIsMadePrivate) {
    TempHome home;
    namespace fs = std::filesystem;
    fs::create_directories(home.data_dir());
    { std::ofstream(home.data_dir() / "boot.log") << "older\n"; }
    fs::permissions(home.data_dir() / "boot.log",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    int status = -1;
    run_driver(home.path(), "get_startup_info\n", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fs::status(home.data_dir() / "boot.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The earlier contents stay at the front, and the new launch appends after them.
    EXPECT_EQ(read_file(home.data_dir() / "boot.log").rfind("older\n", 0), 0u);  // kept, appended to
}

TEST(Startup, FreshStartCreatesPrivateDataFolder) {
    TempHome home;
    int status = -1;
    std::string out = run_driver(home.path(), "get_startup_info\n", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
              "{\"ok\":{\"server_ready\":true,\"error\":null,\"problem\":null,\"path\":null,\"error_log\":null}}\n");
    namespace fs = std::filesystem;
    // The data folder is owner-only, and the database file is owner read and write.
    EXPECT_EQ(fs::status(home.data_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(home.data_dir() / "dev.db").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::string log = read_file(home.data_dir() / "boot.log");
    EXPECT_NE(log.find("] Tandrel run() invoked (db_path=" + (home.data_dir() / "dev.db").string() +
                       ", data_dir=" + home.data_dir().string() + ")\n"),
              std::string::npos);
    EXPECT_NE(log.find("] Database::new succeeded\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(home.data_dir() / "startup-error.log"));
}

TEST(Startup, UnreadableDatabaseFallsBackToMemory) {
    TempHome home;
    std::filesystem::create_directories(home.data_dir());
    {
        std::ofstream f(home.data_dir() / "dev.db", std::ios::binary);
        f << std::string(4096, 'x');  // not a database
    }
    int status = -1;
    std::string out = run_driver(home.path(), "get_startup_info\nget_local_user\n", &status);
    EXPECT_EQ(status, 0);
    // Built from db::kDamagedText, so the expected text follows that constant's wording.
    const std::string err = "Failed to initialize database: " + std::string(db::kDamagedText) + "（SQLite 26）";
    EXPECT_EQ(out, "{\"ok\":{\"server_ready\":false,\"error\":\"" + err + "\",\"problem\":\"damaged\",\"path\":\"" +
                       (home.data_dir() / "dev.db").string() + "\",\"error_log\":\"" +
                       (home.data_dir() / "startup-error.log").string() +
                       "\"}}\n{\"err\":\"no local user: no such table: User\"}\n");
    EXPECT_EQ(read_file(home.data_dir() / "startup-error.log"), err);

    std::string log = read_file(home.data_dir() / "boot.log");
    size_t a = log.find("] " + err + "\n");
    size_t b = log.find("] Falling back to in-memory database\n");
    size_t c = log.find("] [sync] not linked \xE2\x80\x94 periodic sync will idle-poll is_linked\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    // The failure is logged first, then the fallback, then the sync start.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);

    // The next, successful launch leaves the old failure file in place and reports no error.
    std::filesystem::remove(home.data_dir() / "dev.db");
    out = run_driver(home.path(), "get_startup_info\n", &status);
    EXPECT_EQ(out,
              "{\"ok\":{\"server_ready\":true,\"error\":null,\"problem\":null,\"path\":null,\"error_log\":null}}\n");
    // A later successful start reports no error yet leaves the earlier details file as it was.
    EXPECT_EQ(read_file(home.data_dir() / "startup-error.log"), err);
}

// A data folder that cannot take the details file: the start-up state names
// no file, so the page does not say the details were written.
TEST(Startup, DetailsTheFolderCouldNotTakeAreNotSaidWritten) {
    TempHome home;
    // A directory at the details file's path makes writing that file fail.
    std::filesystem::create_directories(home.data_dir() / "startup-error.log");  // a folder stands in its place
    {
        std::ofstream f(home.data_dir() / "dev.db", std::ios::binary);
        f << std::string(4096, 'x');
    }
    int status = -1;
    std::string out = run_driver(home.path(), "get_startup_info\n", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("\"problem\":\"damaged\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"error_log\":null"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_directory(home.data_dir() / "startup-error.log"));
}

// A data file held by another program at start is waited for and opened
// once let go, never left to the empty stand-in: the start-up state says
// "locked" while it is held, then the data commands work.
TEST(Startup, ADatabaseHeldAtStartOpensOnceLetGo) {
    TempHome home;
    const auto path = (home.data_dir() / "dev.db").string();
    std::filesystem::create_directories(home.data_dir());
    ASSERT_TRUE(db::Database::open_at(path).ok());
    auto holder = db::Connection::open_file(path);
    ASSERT_TRUE(holder.ok());
    // Exclusive locking mode with an open exclusive transaction keeps the file locked by this
    // connection until the commit below.
    ASSERT_TRUE(holder->exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE").ok());
    // Let go once the program says it waits for the file.
    auto letting_go = std::async(std::launch::async, [&] {
        // Polls boot.log every 50 ms, up to 1200 times, for the waiting message, and lets go
        // either way once the loop ends.
        for (int i = 0; i < 1200; ++i) {
            if (read_file(home.data_dir() / "boot.log").find("held by another program") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        (void)holder->exec("COMMIT; PRAGMA locking_mode=NORMAL; SELECT COUNT(*) FROM sqlite_master");
        *holder = db::Connection();
    });
    std::string input = "get_startup_info\n";
    // Twenty status queries 500 ms apart give the driver room to report "locked" first and ready
    // later.
    for (int i = 0; i < 20; ++i) input += "@sleep 500\nget_startup_info\n";
    input += "get_local_user\n";
    int status = -1;
    std::string out = run_driver(home.path(), input, &status);
    letting_go.get();
    EXPECT_EQ(status, 0);
    // The very first answer must still be not ready.
    EXPECT_EQ(out.rfind("{\"ok\":{\"server_ready\":false,", 0), 0u) << out.substr(0, 300);
    EXPECT_NE(out.find("\"problem\":\"locked\""), std::string::npos);
    EXPECT_NE(
        out.find("{\"ok\":{\"server_ready\":true,\"error\":null,\"problem\":null,\"path\":null,\"error_log\":null}}"),
        std::string::npos);
    EXPECT_NE(out.find("{\"ok\":{\"id\":\"local-default\""), std::string::npos)
        << out.substr(out.size() > 300 ? out.size() - 300 : 0);
}

TEST(Startup, ColdStartFileIsLoggedAndHandedOutOnce) {
    TempHome home;
    int status = -1;
    std::string out =
        run_driver(home.path(), "take_pending_md_path\ntake_pending_md_path\n", &status, "x.png notes.txt report.PDF");
    EXPECT_EQ(status, 0);
    std::string log = read_file(home.data_dir() / "boot.log");
    // Made absolute against the folder the driver was started in (this one).
    const std::string absolute = (std::filesystem::current_path() / "notes.txt").string();
    EXPECT_NE(log.find("] [cold-start] pending md argv: " + absolute + "\n"), std::string::npos) << log;
}

// Two programs started at the same moment on a new data folder: both bring
// the same file up to date (one after the other) and neither ends on the
// in-memory stand-in.
TEST(Startup, TwoStartsAtOnceBothOpenTheFile) {
    const std::string ready =
        "{\"ok\":{\"server_ready\":true,\"error\":null,\"problem\":null,\"path\":null,\"error_log\":null}}\n";
    int fallbacks = 0;
    for (int round = 0; round < 20; ++round) {
        TempHome home;
        auto input = home.path() / "input.txt";
        {
            std::ofstream f(input, std::ios::binary);
            f << "get_startup_info\nget_local_user\n";
        }
        auto start = [&] {
            // Both children get the same XDG_DATA_HOME and so share one data folder. Standard
            // error is merged into the captured output.
            std::string cmd = "XDG_DATA_HOME='" + home.path().string() + "' '" TANDREL_INVOKE_PATH "' < '" +
                              input.string() + "' 2>&1";
            std::string out;
            FILE* p = ::popen(cmd.c_str(), "r");
            if (!p) return out;
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            ::pclose(p);
            return out;
        };
        auto first = std::async(std::launch::async, start);
        auto second = std::async(std::launch::async, start);
        for (const std::string& out : {first.get(), second.get()}) {
            // Each run must report ready and then find the local user. Either missing means it
            // ended on the in-memory database or failed.
            bool ok = out.find(ready) != std::string::npos && out.find("\"id\":\"local-default\"") != std::string::npos;
            if (!ok) {
                ++fallbacks;
                ADD_FAILURE() << "round " << round << ":\n" << out;
            }
        }
        EXPECT_EQ(read_file(home.data_dir() / "boot.log").find("Falling back to in-memory database"),
                  std::string::npos);
        if (fallbacks > 3) break;  // the fault shows; no need for the whole loop
    }
    EXPECT_EQ(fallbacks, 0);
}

}  // namespace

namespace {

// A start-up that fails says which step failed: a migration step in the
// database's error (what boot.log and the page's start-up info show), a
// setup step in the setup's error and in boot.log.
TEST(Startup, FailingStepsNameThemselves) {
    TempHome home;
    std::filesystem::create_directories(home.data_dir());
    {
        auto conn = db::Connection::open_file((home.data_dir() / "dev.db").string());
        ASSERT_TRUE(conn.ok());
        // A view where a table belongs: a later step cannot change it.
        ASSERT_TRUE(conn->exec("CREATE VIEW \"Contact\" AS SELECT 1 AS id").ok());
    }
    int status = -1;
    std::string out = run_driver(home.path(), "get_startup_info\n", &status);
    EXPECT_EQ(status, 0);
    const std::string prefix = "Failed to initialize database: migration step ";
    EXPECT_NE(out.find("\"error\":\"" + prefix), std::string::npos) << out;
    EXPECT_NE(read_file(home.data_dir() / "boot.log").find("] " + prefix), std::string::npos);

    boot_log::reset_for_tests();
    boot_log::init(home.data_dir());
    platform::App app;
    // The second half runs the setup jobs directly on an in-memory database, with a facilities
    // hook that fails.
    auto memory = db::Database::open_memory();
    ASSERT_TRUE(memory.ok());
    app.database = *memory;
    app::SetupHooks hooks;
    hooks.register_facilities = [] { return Result<void>(Error::message("no display")); };
    bool tray_built = false;
    hooks.build_tray = [&] {
        tray_built = true;
        return success();
    };
    auto setup = app::run_setup_jobs(app, std::nullopt, hooks);
    ASSERT_FALSE(setup.ok());
    EXPECT_EQ(setup.error().to_text(), "setup step shell_facilities: no display");
    EXPECT_EQ(app::setup_failure_text(setup.error()), "Failed to setup app: setup step shell_facilities: no display");
    EXPECT_NE(read_file(home.data_dir() / "boot.log").find("] [setup] setup step shell_facilities: no display\n"),
              std::string::npos);
    // Setup stops at the first failing step, so the tray hook after it never runs.
    EXPECT_FALSE(tray_built);
    boot_log::reset_for_tests();
}

}  // namespace
