// Start-up order and assembly, shared by the desktop program and the
// headless driver.
//
// main_scan() is the process entry's argument scan (the conversion child
// switch).  start() performs the start-up steps up to assembling the shell:
// data folder, boot.log, database with the in-memory fallback, the archive
// sweep and the link check under the Database lock, the periodic sync
// thread, the legacy avatar copy.  run_setup_jobs() is the setup step: the
// data folder record, the installation ping, the cold-start file, the
// reminder catch-up, and, under the Database lock, the keep-in-touch
// rebuild, the tray and the start-up bookkeeping.  The shell passes its
// own facilities through SetupHooks; the driver passes none.
//
// All of it runs on the main thread before any command is delivered.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/platform.hpp"
#include "util/result.hpp"

namespace db {
class Database;
}

namespace app {

// The argument scan of the process entry: the file path after the first
// "--md-convert-sidecar", when one follows it.
std::optional<std::string> conversion_child_path(const std::vector<std::string>& args);
// Runs the conversion child when the arguments ask for it; never returns then.
void run_conversion_child_if_asked(const std::vector<std::string>& args);

// The shell's name at the head of the first start-up line.
inline constexpr std::string_view kProductName = "Tandrel";

struct Started {
    std::shared_ptr<db::Database> database;  // null on the early exits
    std::filesystem::path data_dir;
};
// The start-up steps, in the order of kStartSteps (app.cpp).
// background=false skips the periodic sync thread (the headless driver
// without --background).  folder_ready, when given, runs once the data
// folder and the start-up log exist and before the database opens: the
// desktop program makes its window there, so that the web view's processes
// start while the database opens and migrates.
Started start(bool background, const std::function<void(const std::filesystem::path&)>& folder_ready = {});

// True when the text ends, ignoring ASCII case, in one of the openable
// suffixes (.md .markdown .txt .docx .pdf .html .htm .xlsx .pptx); texts of
// two characters or fewer are false.
bool is_supported_argv(std::string_view text);
// The first argument after the program path that is_supported_argv accepts.
std::optional<std::string> cold_start_path(const std::vector<std::string>& args);
// The same, made absolute against the folder the launch was made in (the
// editor opens absolute paths only); as it stands when cwd is empty.
std::optional<std::string> cold_start_path(const std::vector<std::string>& args, const std::filesystem::path& cwd);
// At most this many files are taken from one launch (a file manager hands
// over the whole selection).
inline constexpr size_t kMaxLaunchFiles = 32;
// Every argument after the program path that is_supported_argv accepts, in
// order, made absolute like cold_start_path; the first kMaxLaunchFiles.
std::vector<std::string> launch_files(const std::vector<std::string>& args, const std::filesystem::path& cwd);

struct SetupHooks {
    // Registers the global shortcut, notifications, links, dialogs and file
    // access; an error ends the setup step.
    std::function<Result<void>()> register_facilities;
    // Builds the tray icon and its menu; runs last, without the Database lock.
    std::function<Result<void>()> build_tray;
};

// The setup step: the steps of kSetupSteps (app.cpp) in their order.  shell_data_dir is the shell's per-application
// data folder, when it reports one.  An error is fatal for the shell; it names the failing step ("setup step
// {name}: {error}"), which boot.log records too.
Result<void> run_setup_jobs(platform::App& app, const std::optional<std::filesystem::path>& shell_data_dir,
                            const SetupHooks& hooks);
// "Failed to setup app: {error}", what the shell and the driver report
// when the setup step fails.
std::string setup_failure_text(const Error& error);

}  // namespace app
