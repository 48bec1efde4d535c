// The command dispatcher: the page's named commands mapped to entry points.
//
// Each command family registers its rows from its own file in
// src/commands/ with a static Registrar, one row per command: the exact
// name, whether it runs as a task on the worker pool, and a handler that
// obtains the arguments in table order and calls the entry point.  A name
// that no row carries is not handled, and the caller answers
// "Command {name} not found".
//
// A row's handler looks like:
//
//   {"get_contact", Runs::call, [](platform::App& app, Args& a) -> Outcome {
//        std::string id;
//        if (!a.text("id", id)) return a.failure();
//        return reply(commands::contact::get_contact(app.db(), id));
//    }},
//
// Arguments are read in the row's order; the first one that fails ends the
// call with its text and the entry point does not run.  Argument values are
// never logged: passwords, tokens and data URLs pass through here.
//
// Threading: dispatch() may be called from any thread.  Ordinary commands
// run inside the call; task commands are moved to the worker pool and
// answer through the reply callback when they end.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/decode.hpp"
#include "util/json.hpp"
#include "util/platform.hpp"
#include "util/result.hpp"

namespace dispatch {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// The one answer of a call: a JSON result or a failure text.
struct Outcome {
    bool ok = true;
    OJson value;
    std::string error;

    static Outcome success(OJson v) { return Outcome{true, std::move(v), {}}; }
    static Outcome failure(std::string text) { return Outcome{false, nullptr, std::move(text)}; }
};

// Reads a command's JSON arguments by key, with the dispatcher's failure texts.
class Args {
public:
    Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

    bool text(const char* key, std::string& out);
    bool opt_text(const char* key, std::optional<std::string>& out);
    bool opt_int(const char* key, std::optional<int64_t>& out);
    bool opt_bool(const char* key, std::optional<bool>& out);
    bool text_list(const char* key, std::vector<std::string>& out);
    bool opt_text_list(const char* key, std::optional<std::vector<std::string>>& out);

    // An input record: any type T with a decode function
    //   decode::Failure read_record(const decode::Json&, T&)
    // found by argument-dependent lookup or in namespace decode.
    template <class T>
    bool input(const char* key, T& out) {
        const Json* v = member(key);
        if (v == nullptr) return missing(key);
        using decode::read_record;
        if (auto f = read_record(*v, out)) return fail(key, *f);
        return true;
    }

    // The failure of the first argument that failed.
    Outcome failure() const { return Outcome::failure(error_); }
    const std::string& command() const { return command_; }

private:
    const Json* member(const char* key) const;
    bool missing(const char* key);
    bool fail(const char* key, const std::string& reason);

    std::string command_;
    const Json& args_;
    std::string error_;
};

// Turns an entry point's result into the answer.
template <class T>
Outcome reply(Result<T> r) {
    if (!r.ok()) return Outcome::failure(r.error().to_text());
    OJson j = std::move(r).value();
    return Outcome::success(std::move(j));
}
// An optional result answers its value or null.
template <class T>
Outcome reply(Result<std::optional<T>> r) {
    if (!r.ok()) return Outcome::failure(r.error().to_text());
    auto& v = r.value();
    if (!v) return Outcome::success(nullptr);
    OJson j = std::move(*v);
    return Outcome::success(std::move(j));
}
inline Outcome reply(Result<void> r) {
    if (!r.ok()) return Outcome::failure(r.error().to_text());
    return Outcome::success(nullptr);
}

enum class Runs { call, task };

struct Command {
    const char* name;
    Runs runs;
    Outcome (*handler)(platform::App& app, Args& args);
};

// Registers rows at static-initialisation time.
struct Registrar {
    Registrar(std::initializer_list<Command> rows);
};

// The registered row for an exact name, or null.
const Command* find(std::string_view name);
// Every registered name (tests).
std::vector<std::string> names();

using ReplyFn = std::function<void(const Outcome&)>;

// Dispatches one call.  Returns false when the name is not a command (the
// caller then answers "Command {name} not found"); otherwise the call is
// answered exactly once through reply, now or when its task ends.  An
// exception escaping an entry point is recorded as a panic and answered
// as a failure with its text.
bool dispatch(platform::App& app, std::string_view name, Json args, ReplyFn reply);

// "Command {name} not found"
std::string not_found_text(std::string_view name);

}  // namespace dispatch
