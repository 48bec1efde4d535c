#include "app/app.hpp"

#include <mutex>

#include "app/install_ping.hpp"
#include "business/archive_sweep.hpp"
#include "business/auto_log.hpp"
#include "business/diagnostic.hpp"
#include "business/keep_in_touch.hpp"
#include "business/media.hpp"
#include "business/notification.hpp"
#include "convert/convert.hpp"
#include "storage/data_dir.hpp"
#include "storage/db.hpp"
#include "sync/config.hpp"
#include "sync/conflicts.hpp"
#include "sync/periodic.hpp"
#include "util/boot_log.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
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

}  // namespace

std::optional<std::string> conversion_child_path(const std::vector<std::string>& args) {
    return convert::child_path_from_args(args);
}

void run_conversion_child_if_asked(const std::vector<std::string>& args) {
    auto path = conversion_child_path(args);
    if (!path) return;
    convert::run_cli_convert(*path);
}

Started start(bool background) {
    Started out;
    // 1-2. Data folder and start-up log.
    auto made = db::data_dir();
    auto data_dir = made ? *made : db::get_db_path().parent_path();
    out.data_dir = data_dir;
    boot_log::init(data_dir);
    // 3.
    boot_log::log(std::string(kProductName) + " run() invoked (db_path=" + db::get_db_path().string() +
                  ", data_dir=" + data_dir.string() + ")");
    // 4. The database, or the empty in-memory stand-in.
    auto opened = db::Database::open();
    if (opened) {
        boot_log::log("Database::new succeeded");
        out.database = std::move(*opened);
    } else {
        std::string text = "Failed to initialize database: " + opened.error().to_text();
        boot_log::log(text);
        applog::line("tandrel", text);
        business::diagnostic::set_startup_error(text);
        files::create_private_dir(data_dir);
        (void)files::write_private_atomic(data_dir / "startup-error.log", text);
        boot_log::log("Falling back to in-memory database");
        auto mem = db::Database::open_memory();
        if (!mem) throw std::runtime_error("open_in_memory must succeed: " + mem.error().to_text());
        out.database = std::move(*mem);
    }
    // 5. Archive sweep under the lock.
    sweep_archives_at_start(*out.database);
    // 6. Link check under the lock, then the periodic sync thread.
    {
        auto locked = out.database->lock();
        auto linked = cloud_sync::config::is_linked(locked.conn());
        if (linked && *linked)
            boot_log::log("[sync] cloud sync linked \xE2\x80\x94 spawning periodic sync");
        else
            boot_log::log("[sync] not linked \xE2\x80\x94 periodic sync will idle-poll is_linked");
        if (background) cloud_sync::spawn_periodic(db::get_db_path().string(), 1800);
    }
    // 7. Avatars of the legacy folder, copied without overwriting.
    business::media::migrate_legacy_avatars();
    return out;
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

Result<void> run_setup_jobs(platform::App& app, const std::optional<std::filesystem::path>& shell_data_dir,
                            const SetupHooks& hooks) {
    // 1. The data folder, once.
    if (shell_data_dir) db::set_app_data_dir(*shell_data_dir);
    // 2. The installation ping, 5 s from now (not in the headless driver
    //    unless it runs with --background).
    if (app.background) install_id::spawn_first_launch_ping(app);
    // The periodic sync thread shows pulled rows the local data refused.
    cloud_sync::set_refusal_listener([events = app.events](const std::vector<cloud_sync::api::Conflict>& refused) {
        cloud_sync::announce_conflicts(events.get(), refused);
    });
    // 3-4. The cold-start file.
    auto cold = cold_start_path(app.args);
    if (cold) boot_log::log("[cold-start] pending md argv: " + *cold);
    app.pending_md_path.set(cold);
    // 5-6. Shell facilities.
    if (hooks.register_facilities) TRY(hooks.register_facilities());
    // 7. Reminder catch-up (takes and releases the lock itself).
    business::notification::startup_catch_up(app);
    // 8-12. Under the lock: keep-in-touch rebuild (of the contacts that
    // changed since the last one), tray, start-up bookkeeping.
    {
        auto locked = app.db().lock();
        auto kit = business::keep_in_touch::schedule_changed(locked.conn());
        if (!kit)
            applog::line("startup", std::string("keep_in_touch::schedule_all failed: ") + kit.error().to_text());
        else if (*kit > 0)
            applog::line("startup", std::string("keep_in_touch: re-scheduled ") + std::to_string(*kit) + " reminders");
        if (hooks.build_tray) TRY(hooks.build_tray());
        auto logged = business::auto_log::run(locked.conn(), business::auto_log::AUTO_LOG_WINDOW_SECONDS);
        if (!logged)
            applog::line("startup", std::string("auto_log::run failed: ") + logged.error().to_text());
        else if (*logged > 0)
            applog::line("startup", std::string("auto_log: wrote ") + std::to_string(*logged) + " interactions");
    }
    return success();
}

std::string setup_failure_text(const Error& error) { return "Failed to setup app: " + error.to_text(); }

}  // namespace app
