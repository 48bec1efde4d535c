/*
 * Runs the program headless: main starts the program and its setup jobs with a printing notifier,
 * a printing event sink and dialogs that answer cancelled (or wrapped for automation), installs
 * the files handler, then feeds each standard-input line to handle_line until end of input.
 * handle_line answers the @sleep and @files directives itself. Otherwise it splits off the command
 * name, parses the JSON arguments, dispatches them and blocks on a promise until the command's
 * outcome callback fires, so each answer is written before the next line is read. Every output
 * line goes through write_line and one mutex.
 */
#include "app/driver.hpp"

#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/automation_dialogs.hpp"
#include "app/files_scheme.hpp"
#include "commands/dispatch.hpp"
#include "storage/db.hpp"
#include "storage/decode.hpp"
#include "util/boot_log.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/tasks.hpp"

namespace driver {

namespace {

// Held by write_line, so a line written by an event or notification callback on another thread
// never interleaves with a command answer.
std::mutex out_mu;
// Empty until set_files_handler runs; an @files line then reports the default FilesResponse,
// status 404 with zero bytes.
FilesHandler files_handler;

void write_line(const std::string& line) {
    std::lock_guard lk(out_mu);
    std::cout << line << '\n';
    // Flushing each line lets a process reading the output see the answer at once, not when the
    // buffer fills.
    std::cout.flush();
}

struct PrintingNotifier : platform::Notifier {
    void notify(const std::string& title, const std::string& body) override {
        jsonutil::OJson j;
        j["notification"] = {{"title", title}, {"body", body}};
        write_line(jsonutil::dump(j));
    }
};

struct PrintingEvents : platform::EventSink {
    void emit(const std::string& name, const nlohmann::ordered_json& payload) override {
        jsonutil::OJson j;
        j["event"] = name;
        j["payload"] = payload;
        write_line(jsonutil::dump(j));
    }
};

// Both methods return a successful Result holding an empty optional, which reads as the user
// choosing no path.
struct CancelledDialogs : platform::FileDialogs {
    Result<std::optional<std::string>> open_file(const std::vector<platform::DialogFilter>&) override {
        return std::optional<std::string>();
    }
    Result<std::optional<std::string>> save_file(const std::vector<platform::DialogFilter>&, const std::string&,
                                                 const std::string&) override {
        return std::optional<std::string>();
    }
};

std::string err_line(const std::string& text) {
    jsonutil::OJson j;
    j["err"] = text;
    return jsonutil::dump(j);
}

void handle_line(platform::App& app, const std::string& raw) {
    std::string line = raw;
    // Dropping a trailing carriage return accepts CRLF input; a blank line gets no answer at all.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return;

    if (line.rfind("@sleep ", 0) == 0) {
        // strtol reads from just past the 7-character prefix "@sleep ", so "@sleep 250" waits 250
        // ms. Text that is not a number, or a zero or negative value, gives no wait. Like blank
        // lines, @sleep writes no output line.
        long ms = std::strtol(line.c_str() + 7, nullptr, 10);
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    if (line.rfind("@files ", 0) == 0) {
        FilesResponse r;
        // Only the body's size is written back, never its bytes.
        if (files_handler) r = files_handler(line.substr(7));
        jsonutil::OJson j;
        j["status"] = r.status;
        j["content_type"] = r.content_type;
        j["bytes"] = r.body.size();
        write_line(jsonutil::dump(j));
        return;
    }

    // The name is everything before the first space: "save {\"a\":1}" gives name "save" and
    // arguments {"a":1}. A line without a space is all name, with an empty object as arguments.
    auto space = line.find(' ');
    std::string name = line.substr(0, space);
    std::string arg_text = space == std::string::npos ? std::string() : line.substr(space + 1);
    nlohmann::json args = nlohmann::json::object();
    if (!arg_text.empty()) {
        args = decode::parse_arguments(arg_text);
        if (args.is_discarded()) {
            write_line(err_line("invalid JSON arguments"));
            return;
        }
    }

    // The callback is captured by reference; fut.get below keeps this frame alive until the
    // command has answered, even when it answers from a pool thread.
    std::promise<dispatch::Outcome> answered;
    auto fut = answered.get_future();
    bool handled = dispatch::dispatch(app, name, std::move(args),
                                      [&answered](const dispatch::Outcome& o) { answered.set_value(o); });
    // An unknown command name never calls the callback, so its error is written here and there is
    // nothing to wait for.
    if (!handled) {
        write_line(err_line(dispatch::not_found_text(name)));
        return;
    }
    dispatch::Outcome o = fut.get();
    if (o.ok) {
        jsonutil::OJson j;
        j["ok"] = std::move(o.value);
        write_line(jsonutil::dump(j));
    } else {
        write_line(err_line(o.error));
    }
}

}  // namespace

void set_files_handler(FilesHandler handler) { files_handler = std::move(handler); }

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    app::run_conversion_child_if_asked(args);
    // Unties the C++ streams from C stdio for speed; the per-line flush in write_line still keeps
    // output prompt.
    std::ios::sync_with_stdio(false);

    bool background = false, automation = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--background") background = true;
        if (args[i] == "--automation") automation = true;
    }

    try {
        auto started = app::start(background);
        // When start yields no database, the driver ends with 0 without reading any input.
        if (!started.database) return 0;

        platform::App app;
        app.database = started.database;
        app.pool = std::make_shared<tasks::Pool>(4);
        app.notifier = std::make_shared<PrintingNotifier>();
        app.events = std::make_shared<PrintingEvents>();
        app.dialogs = std::make_shared<CancelledDialogs>();
        // As the program does: under --automation the environment may
        // answer the dialogs (benchmarks and scripts export and import so).
        if (automation) app.dialogs = automation_dialogs::wrap(app.dialogs);
        app.args = args;
        app.background = background;

        // A failed setup is logged and ends the run with 1, before any command line is read.
        auto setup = app::run_setup_jobs(app, started.data_dir, app::SetupHooks{});
        if (!setup) {
            applog::line("tandrel", app::setup_failure_text(setup.error()));
            return 1;
        }

        set_files_handler([](const std::string& path) {
            auto r = files_scheme::serve_files_protocol(path);
            return FilesResponse{r.status, std::move(r.content_type), std::move(r.body)};
        });

        std::string line;
        while (std::getline(std::cin, line)) handle_line(app, line);
        // Command tasks still running at end of input are awaited. _Exit then skips destructors
        // and exit handlers, so other background threads cannot hold up the exit.
        app.tasks().wait_commands();
        std::cout.flush();
        // Wake tasks, the ping and the sync thread are not waited for.
        std::_Exit(0);
    } catch (const std::exception& e) {
        boot_log::record_panic(e.what());
        applog::line("tandrel", e.what());
        // 101 marks an escaped exception, apart from setup failure (1) and a normal end (0).
        return 101;
    }
}

}  // namespace driver
