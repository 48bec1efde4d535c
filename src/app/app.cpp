#include "app/app.hpp"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/install_ping.hpp"
#include "business/archive_sweep.hpp"
#include "business/auto_log.hpp"
#include "business/diagnostic.hpp"
#include "business/keep_in_touch.hpp"
#include "business/media.hpp"
#include "business/notification.hpp"
#include "commands/sync.hpp"
#include "convert/convert.hpp"
#include "quick/candidates.hpp"
#include "storage/data_dir.hpp"
#include "storage/db.hpp"
#include "storage/db_problems.hpp"
#include "sync/config.hpp"
#include "sync/periodic.hpp"
#include "util/boot_log.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/tasks.hpp"
#include "util/time.hpp"

namespace app {

namespace {

// Sweeps under the lock and reports to boot.log (and to the application
// log when rows were archived or the sweep failed).
void sweep_archives_at_start(db::Database& database) {
    auto locked = database.lock();
    auto n = business::archive_sweep::sweep_archives(locked.conn(), timeutil::now());
    if (!n) {
        std::string text = "sweep failed: " + n.error().to_text();
        boot_log::log("[archive] " + text);
        applog::line("archive", text);
    } else if (*n > 0) {
        std::string text = "sweep archived " + std::to_string(*n) + " items at startup";
        boot_log::log("[archive] " + text);
        applog::line("archive", text);
    } else {
        boot_log::log("[archive] sweep: nothing to archive");
    }
}

// The start-up's data jobs, run once the file held at start is let go (they
// ran on the stand-in before): set by the setup step, run by the thread that
// opened the file; set after the file opened, they run at once.
std::mutex let_go_mu;
bool file_let_go = false;
std::function<void()> after_let_go;

void run_after_let_go(std::function<void()> jobs) {
    {
        std::lock_guard lk(let_go_mu);
        after_let_go = jobs;
        if (!file_let_go) return;
    }
    jobs();
}

void announce_let_go() {
    std::function<void()> jobs;
    {
        std::lock_guard lk(let_go_mu);
        file_let_go = true;
        jobs = after_let_go;
    }
    if (jobs) jobs();
}

// Records why the database file did not open, for the page, with the file
// "startup-error.log" in the data folder holding the text when the folder
// takes it (the page names the file only then).
void record_startup_error(const std::string& text, db::OpenProblem problem, const std::string& path,
                          const std::filesystem::path& data_dir) {
    files::create_private_dir(data_dir);
    const auto log_path = data_dir / "startup-error.log";
    auto logged = files::write_private_atomic(log_path, text);
    if (!logged) boot_log::log("startup-error.log not written: " + logged.error().to_text());
    business::diagnostic::set_startup_error(text, db::open_problem_name(problem), path,
                                            logged ? std::optional<std::string>(log_path.string()) : std::nullopt);
}

// The database file held by another program at start: the stand-in serves
// while the file is tried again every second; once it opens, every holder of
// the Database works on the file and the page's start-up state is clear.
// Another reason found meanwhile (the file damaged after all) replaces the
// recorded one and ends the waiting.
void open_when_let_go(std::shared_ptr<db::Database> standing_in, std::string path) {
    boot_log::log("[startup] the database file is held by another program: opened once it is let go");
    std::thread([standing_in = std::move(standing_in), path = std::move(path)] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            auto opened = db::Database::open_at(path);
            if (opened) {
                {
                    // Under both locks: every holder of the Database works on the file from now on.
                    auto into = standing_in->lock();
                    auto from = (*opened)->lock();
                    into.conn() = std::move(from.conn());
                }
                business::diagnostic::clear_startup_error();
                applog::line("tandrel", "the database file was let go and is open now");
                announce_let_go();
                return;
            }
            const db::OpenProblem problem = db::diagnose_open_failure(path);
            if (problem == db::OpenProblem::locked) continue;
            record_startup_error("Failed to initialize database: " + opened.error().to_text(), problem, path,
                                 std::filesystem::path(path).parent_path());
            return;
        }
    }).detach();
}

// The keep-in-touch rebuild (of the contacts that changed since the last
// one) and the automatic interaction log, under one hold of the lock.
void keep_in_touch_and_auto_log(db::Database& database) {
    auto locked = database.lock();
    auto kit = business::keep_in_touch::schedule_changed(locked.conn());
    if (!kit)
        applog::line("startup", std::string("keep_in_touch::schedule_all failed: ") + kit.error().to_text());
    else if (*kit > 0)
        applog::line("startup", std::string("keep_in_touch: re-scheduled ") + std::to_string(*kit) + " reminders");
    auto logged = business::auto_log::run(locked.conn(), business::auto_log::kAutoLogWindowSeconds);
    if (!logged)
        applog::line("startup", std::string("auto_log::run failed: ") + logged.error().to_text());
    else if (*logged > 0)
        applog::line("startup", std::string("auto_log: wrote ") + std::to_string(*logged) + " interactions");
}

// ---- The start-up steps --------------------------------------------------

struct Starting {
    bool background;
    std::filesystem::path data_dir;
    Started out;
    const std::function<void(const std::filesystem::path&)>* folder_ready = nullptr;
};

struct StartStep {
    const char* name;
    void (*run)(Starting& s);
};

// In their order, each with why it stands where it does.
const StartStep kStartSteps[] = {
    // The folder first: the start-up log, the database and the error file
    // live in it.
    {"data_folder_and_boot_log",
     [](Starting& s) {
         auto made = db::data_dir();
         s.data_dir = made ? *made : db::get_db_path().parent_path();
         s.out.data_dir = s.data_dir;
         boot_log::init(s.data_dir);
         boot_log::log(std::string(kProductName) + " run() invoked (db_path=" + db::get_db_path().string() +
                       ", data_dir=" + s.data_dir.string() + ")");
         if (s.folder_ready && *s.folder_ready) (*s.folder_ready)(s.data_dir);
     }},
    // The database, or the empty in-memory stand-in: every later step
    // reads one.  Why the file did not open is recorded for the page; a
    // file held by another program is opened once it is let go.
    {"database",
     [](Starting& s) {
         const std::string path = db::get_db_path().string();
         auto opened = db::Database::open_at(path);
         if (opened) {
             boot_log::log("Database::new succeeded");
             s.out.database = std::move(*opened);
             return;
         }
         std::string text = "Failed to initialize database: " + opened.error().to_text();
         const db::OpenProblem problem = db::diagnose_open_failure(path);
         boot_log::log(text);
         applog::line("tandrel", text);
         record_startup_error(text, problem, path, s.data_dir);
         boot_log::log("Falling back to in-memory database");
         auto mem = db::Database::open_memory();
         if (!mem) throw std::runtime_error("open_in_memory must succeed: " + mem.error().to_text());
         s.out.database = std::move(*mem);
         if (problem == db::OpenProblem::locked) open_when_let_go(s.out.database, path);
     }},
    // Before the periodic sync thread starts, so its first pass already
    // carries the rows archived now.
    {"archive_sweep", [](Starting& s) { sweep_archives_at_start(*s.out.database); }},
    // The link check under the lock, for the start-up log; the periodic
    // sync thread starts with the setup, once the app exists.
    {"sync_link_check",
     [](Starting& s) {
         auto locked = s.out.database->lock();
         auto linked = cloud_sync::config::is_linked(locked.conn());
         if (linked && *linked)
             boot_log::log("[sync] cloud sync linked \xE2\x80\x94 spawning periodic sync");
         else
             boot_log::log("[sync] not linked \xE2\x80\x94 periodic sync will idle-poll is_linked");
     }},
    // Avatars of the legacy folder, copied without overwriting; nothing
    // earlier reads them.
    {"legacy_avatars", [](Starting&) { business::media::migrate_legacy_avatars(); }},
};

// ---- The setup steps -----------------------------------------------------

struct SettingUp {
    platform::App& app;
    const std::optional<std::filesystem::path>& shell_data_dir;
    const SetupHooks& hooks;
};

struct SetupStep {
    const char* name;
    Result<void> (*run)(SettingUp& s);
};

// In their order, each with why it stands where it does.  A failing step
// ends the setup.
const SetupStep kSetupSteps[] = {
    // The shell's data folder, once: the installation files below are
    // written in it.
    {"data_folder_recorded",
     [](SettingUp& s) -> Result<void> {
         if (s.shell_data_dir) db::set_app_data_dir(*s.shell_data_dir);
         return success();
     }},
    // The quick-entry address book, read on a worker from a connection of
    // its own while the steps below run, so that the first proposal finds
    // it ready instead of reading every contact under the lock.
    {"quick_address_book",
     [](SettingUp& s) -> Result<void> {
         std::function<void()> work;
         {
             auto locked = s.app.db().lock();
             work = quick::prepare_address_book(locked.conn(), db::get_db_path().string());
         }
         if (work && s.app.pool)
             s.app.tasks().spawn(std::move(work));
         else if (work)
             work();
         return success();
     }},
    // The installation ping, 5 s from now (not in the headless driver
    // unless it runs with --background).
    {"installation_ping",
     [](SettingUp& s) -> Result<void> {
         if (s.app.background) install_id::spawn_first_launch_ping(s.app);
         return success();
     }},
    // The periodic sync thread (which idles while no account is linked),
    // once the app can take what its passes hand on: pulled contacts kept
    // in touch at once; refused rows and the kinds a pass changed told to
    // the page.
    {"periodic_sync",
     [](SettingUp& s) -> Result<void> {
         if (s.app.background)
             cloud_sync::spawn_periodic(db::get_db_path().string(), 1800, commands::sync::pass_hooks(s.app));
         return success();
     }},
    // The files named on the command line, held for the page to ask for.
    {"cold_start_file",
     [](SettingUp& s) -> Result<void> {
         std::error_code cwd_error;
         auto files = launch_files(s.app.args, std::filesystem::current_path(cwd_error));
         for (const auto& f : files) boot_log::log("[cold-start] pending md argv: " + f);
         s.app.pending_md_path.set(std::move(files));
         return success();
     }},
    // Shortcut, notifications, links, dialogs and file access: the steps
    // after it notify.
    {"shell_facilities",
     [](SettingUp& s) -> Result<void> {
         if (s.hooks.register_facilities) TRY(s.hooks.register_facilities());
         return success();
     }},
    // Reminders that came due while the program was closed (takes and
    // releases the lock itself).
    {"reminder_catch_up",
     [](SettingUp& s) -> Result<void> {
         business::notification::startup_catch_up(s.app);
         return success();
     }},
    // Under one hold of the lock: the keep-in-touch rebuild (of the contacts
    // that changed since the last one) and the automatic interaction log.
    {"keep_in_touch_and_auto_log",
     [](SettingUp& s) -> Result<void> {
         keep_in_touch_and_auto_log(s.app.db());
         return success();
     }},
    // The tray last, with the lock released: it reads nothing of the data,
    // and the page's first commands need not wait for the desktop's panel.
    {"tray",
     [](SettingUp& s) -> Result<void> {
         if (s.hooks.build_tray) TRY(s.hooks.build_tray());
         return success();
     }},
};

}  // namespace

std::optional<std::string> conversion_child_path(const std::vector<std::string>& args) {
    return convert::child_path_from_args(args);
}

void run_conversion_child_if_asked(const std::vector<std::string>& args) {
    auto path = conversion_child_path(args);
    if (!path) return;
    convert::run_cli_convert(*path);
}

Started start(bool background, const std::function<void(const std::filesystem::path&)>& folder_ready) {
    Starting starting{background, {}, {}, &folder_ready};
    for (const StartStep& step : kStartSteps) {
        try {
            step.run(starting);
        } catch (const std::exception& e) {
            // The failing step names itself, in boot.log and in what it throws.
            const std::string text = std::string("start-up step ") + step.name + ": " + e.what();
            boot_log::log("[startup] " + text);
            throw std::runtime_error(text);
        }
    }
    return std::move(starting.out);
}

bool is_supported_argv(std::string_view text) {
    if (text.size() <= 2) return false;
    std::string lower(text);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static const char* const suffixes[] = {".md",   ".markdown", ".txt",  ".docx", ".pdf",
                                           ".html", ".htm",      ".xlsx", ".pptx"};
    for (const char* s : suffixes) {
        std::string_view suf(s);
        if (lower.size() >= suf.size() && lower.compare(lower.size() - suf.size(), suf.size(), suf) == 0) return true;
    }
    return false;
}

std::optional<std::string> cold_start_path(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i)
        if (is_supported_argv(args[i])) return args[i];
    return std::nullopt;
}

namespace {
std::string absolute_against(const std::string& path, const std::filesystem::path& cwd) {
    if (cwd.empty() || path.front() == '/') return path;
    return (cwd / path).lexically_normal().string();
}
}  // namespace

std::optional<std::string> cold_start_path(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    auto path = cold_start_path(args);
    if (!path) return path;
    return absolute_against(*path, cwd);
}

std::vector<std::string> launch_files(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    std::vector<std::string> out;
    for (size_t i = 1; i < args.size() && out.size() < kMaxLaunchFiles; ++i)
        if (is_supported_argv(args[i])) out.push_back(absolute_against(args[i], cwd));
    return out;
}

Result<void> run_setup_jobs(platform::App& app, const std::optional<std::filesystem::path>& shell_data_dir,
                            const SetupHooks& hooks) {
    // A file held at start gets the data jobs once it is let go.
    if (business::diagnostic::startup_info().problem == std::string(db::open_problem_name(db::OpenProblem::locked)))
        run_after_let_go([&app] {
            sweep_archives_at_start(app.db());
            business::notification::startup_catch_up(app);
            keep_in_touch_and_auto_log(app.db());
        });
    SettingUp setting_up{app, shell_data_dir, hooks};
    for (const SetupStep& step : kSetupSteps) {
        auto ran = step.run(setting_up);
        if (!ran) {
            // The failing step names itself, in boot.log and in the error.
            const std::string text = std::string("setup step ") + step.name + ": " + ran.error().to_text();
            boot_log::log("[setup] " + text);
            return Error::message(text);
        }
    }
    return success();
}

std::string setup_failure_text(const Error& error) { return "Failed to setup app: " + error.to_text(); }

}  // namespace app
