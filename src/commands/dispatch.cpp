/*
 * Holds the process-wide table of command rows, filled by each Registrar as static objects start
 * and searched by exact name. Args reads one key at a time through the decode readers and keeps
 * the failure text. dispatch finds the row, runs call rows on the calling thread and sends task
 * and side_task rows to the worker pool, where run_handler builds the Args and turns an escaped
 * exception into a logged failure.
 */
#include "commands/dispatch.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "util/boot_log.hpp"
#include "util/tasks.hpp"

namespace dispatch {

namespace {
// A function-local static, so a Registrar in another file's static initialiser finds the map built
// whatever the order; std::less<> lets find search with a string_view.
std::map<std::string, Command, std::less<>>& table() {
    static std::map<std::string, Command, std::less<>> t;
    return t;
}
}  // namespace

Registrar::Registrar(std::initializer_list<Command> rows) {
    for (const auto& row : rows) {
        if (!table().emplace(row.name, row).second) {
            std::fprintf(stderr, "[dispatch] two rows name the command \"%s\"; the second is refused\n", row.name);
            std::abort();
        }
    }
}

const Command* find(std::string_view name) {
    auto& t = table();
    auto it = t.find(name);
    // A map node never moves when other rows are added, so the returned pointer stays valid.
    return it == t.end() ? nullptr : &it->second;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

const Json* Args::member(const char* key) const {
    // Arguments that are not an object read as having no keys: required ones fail as missing,
    // optional ones come back empty.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

// Each call overwrites error_; the row's && chain stops at the first false, so failure() gives
// that key's text.
bool Args::fail(const char* key, const std::string& reason) {
    // A bound the text or number broke is said in the page's words alone.
    error_ = decode::names_the_field(reason)
                 ? reason
                 : "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason;
    return false;
}

bool Args::missing(const char* key) { return fail(key, "command " + command_ + " missing required key " + key); }

bool Args::text(const char* key, std::string& out) {
    const Json* v = member(key);
    if (v == nullptr) return missing(key);
    if (auto f = decode::read_text(*v, out)) return fail(key, *f);
    return true;
}

bool Args::opt_text(const char* key, std::optional<std::string>& out) {
    const Json* v = member(key);
    // An absent key is no failure for the optional readers; out is reset rather than left as it
    // was.
    if (v == nullptr) {
        out.reset();
        return true;
    }
    if (auto f = decode::read_opt_text(*v, out)) return fail(key, *f);
    return true;
}

bool Args::opt_int(const char* key, std::optional<int64_t>& out) {
    const Json* v = member(key);
    if (v == nullptr) {
        out.reset();
        return true;
    }
    if (auto f = decode::read_opt_i64(*v, out)) return fail(key, *f);
    return true;
}

bool Args::opt_bool(const char* key, std::optional<bool>& out) {
    const Json* v = member(key);
    if (v == nullptr) {
        out.reset();
        return true;
    }
    if (auto f = decode::read_opt_bool(*v, out)) return fail(key, *f);
    return true;
}

bool Args::text_list(const char* key, std::vector<std::string>& out) {
    const Json* v = member(key);
    if (v == nullptr) return missing(key);
    if (auto f = decode::read_text_list(*v, out)) return fail(key, *f);
    return true;
}

bool Args::opt_text_list(const char* key, std::optional<std::vector<std::string>>& out) {
    const Json* v = member(key);
    if (v == nullptr) {
        out.reset();
        return true;
    }
    if (auto f = decode::read_opt_text_list(*v, out)) return fail(key, *f);
    return true;
}

namespace {
Outcome run_handler(const Command& cmd, platform::App& app, const Json& args) {
    try {
        Args a(cmd.name, args);
        return cmd.handler(app, a);
    } catch (const std::exception& e) {
        boot_log::record_escaped(std::string("command ") + cmd.name, &e);
        return Outcome::failure(e.what());
    } catch (...) {
        boot_log::record_escaped(std::string("command ") + cmd.name, nullptr);
        return Outcome::failure("internal error");
    }
}
}  // namespace

// An unknown name answers false and so keeps its turn.
bool may_go_ahead(std::string_view name) {
    const Command* cmd = find(name);
    return cmd != nullptr && cmd->runs == Runs::side_task;
}

bool dispatch(platform::App& app, std::string_view name, Json args, ReplyFn reply) {
    const Command* cmd = find(name);
    if (cmd == nullptr) return false;
    if (cmd->runs != Runs::call) {
        // The arguments move into shared ownership so the task, which runs after dispatch returns,
        // still has them; app is captured by reference and must outlive the task.
        auto shared_args = std::make_shared<Json>(std::move(args));
        app.tasks().spawn_command(
            [cmd, &app, shared_args, reply = std::move(reply)] { reply(run_handler(*cmd, app, *shared_args)); });
        return true;
    }
    reply(run_handler(*cmd, app, args));
    return true;
}

}  // namespace dispatch
