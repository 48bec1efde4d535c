// The command dispatcher: the page's named commands mapped to entry points.
//
// Each command family registers its rows from its own file in
// src/commands/ with a static Registrar, one row per command: the exact
// name, whether it runs as a task on the worker pool, and a handler that
// obtains the arguments in table order and calls the entry point.  A name
// that no row carries is not handled, and the caller answers
// "Command {name} not found".
//
// A row is one declaration: the name, the operation and the keys of its
// arguments in the operation's order.
//
//   dispatch::locked("get_contact", business::contact::get, "id"),
//   dispatch::call("get_avatar", business::media::get_avatar, "user_id", "contact_id"),
//   dispatch::task("extract_card", capture::ocr::extract_card, "image_base64"),
//
// locked runs the operation on the Database's connection with the lock held
// for the whole call (its first parameter is a db::Connection&); call and
// task pass the operation the app or the shared Database when its first
// parameter asks for one, and the operation takes the lock itself where it
// needs it.  Each further parameter is read from its key by the reader of
// its type (read_arg below: texts, optional texts, numbers and flags, text
// lists, and the input records of storage/inputs); a parameter of a type
// with no reader, or a key count that differs from the parameter count,
// does not compile.  The answer is the operation's result as JSON, null
// for a Result<void> or an empty optional, or its failure text.
//
// Arguments are read in the row's order; the first one that fails ends the
// call with its text and the entry point does not run.  Argument values are
// never logged: passwords, tokens and data URLs pass through here.
//
// Threading: dispatch() may be called from any thread.  Ordinary commands
// run inside the call; task commands are moved to the worker pool and
// answer through the reply callback when they end.  A caller that runs the
// page's calls one after another in their order (the shell) may dispatch a
// side task as soon as it arrives.
#pragma once

#include <array>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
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
Outcome reply(Result<T>&& r) {
    if (!r.ok()) return Outcome::failure(r.error().to_text());
    OJson j = std::move(r).value();
    return Outcome::success(std::move(j));
}
// An optional result answers its value or null.
template <class T>
Outcome reply(Result<std::optional<T>>&& r) {
    if (!r.ok()) return Outcome::failure(r.error().to_text());
    auto& v = r.value();
    if (!v) return Outcome::success(nullptr);
    OJson j = std::move(*v);
    return Outcome::success(std::move(j));
}
inline Outcome reply(Result<void>&& r) {
    if (!r.ok()) return Outcome::failure(r.error().to_text());
    return Outcome::success(nullptr);
}

// call: inside the dispatch; task: on the worker pool; side_task: on the
// worker pool, and it may start before calls the page sent earlier have
// run (see side_task below).
enum class Runs { call, task, side_task };

struct Command {
    const char* name;
    Runs runs;
    std::function<Outcome(platform::App& app, Args& args)> handler;
};

// Registers rows at static-initialisation time.  A name some row already
// took is a fault of the build, not a choice between two rows: the program
// says which name and stops before it answers anything.
struct Registrar {
    Registrar(std::initializer_list<Command> rows);
};

// ---- one declaration per row -------------------------------------------

// The reader of each argument type; an input record is read by its
// read_record (storage/inputs).
inline bool read_arg(Args& a, const char* key, std::string& out) { return a.text(key, out); }
inline bool read_arg(Args& a, const char* key, std::optional<std::string>& out) { return a.opt_text(key, out); }
inline bool read_arg(Args& a, const char* key, std::optional<int64_t>& out) { return a.opt_int(key, out); }
inline bool read_arg(Args& a, const char* key, std::optional<bool>& out) { return a.opt_bool(key, out); }
inline bool read_arg(Args& a, const char* key, std::vector<std::string>& out) { return a.text_list(key, out); }
inline bool read_arg(Args& a, const char* key, std::optional<std::vector<std::string>>& out) {
    return a.opt_text_list(key, out);
}
namespace records {
using decode::read_record;
template <class T>
concept Record = requires(const Json& v, T& out) {
    { read_record(v, out) } -> std::same_as<decode::Failure>;
};
}  // namespace records
template <records::Record T>
bool read_arg(Args& a, const char* key, T& out) {
    return a.input(key, out);
}

namespace binding {

// The parameters of a function or of a lambda's call operator.
template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... P>
struct Signature<R (*)(P...)> {
    using Params = std::tuple<P...>;
};
template <class C, class R, class... P>
struct Signature<R (C::*)(P...) const> {
    using Params = std::tuple<P...>;
};

// What the operation takes first, before the arguments read by key.
enum class Context { none, connection, database, app };
template <class Params>
constexpr Context context_of() {
    if constexpr (std::tuple_size_v<Params> == 0) {
        return Context::none;
    } else {
        using T = std::remove_cvref_t<std::tuple_element_t<0, Params>>;
        if constexpr (std::is_same_v<T, db::Connection>) return Context::connection;
        if constexpr (std::is_same_v<T, db::Database>) return Context::database;
        if constexpr (std::is_same_v<T, platform::App>) return Context::app;
        return Context::none;
    }
}

template <size_t skip, class Params, size_t... I>
auto values_of(std::index_sequence<I...>) -> std::tuple<std::remove_cvref_t<std::tuple_element_t<skip + I, Params>>...>;

// An operation's context and the values of its further parameters, as read
// from the arguments.
template <class Op>
struct Bound {
    using Params = typename Signature<Op>::Params;
    static constexpr Context context = context_of<Params>();
    static constexpr size_t skip = context == Context::none ? 0 : 1;
    using Values = decltype(values_of<skip, Params>(std::make_index_sequence<std::tuple_size_v<Params> - skip>()));
};

template <class T>
concept Readable = requires(Args& a, const char* key, T& out) {
    { read_arg(a, key, out) } -> std::same_as<bool>;
};

// Whether an operation makes a row with this many keys: the connection
// first exactly when the row is locked, one key per further parameter, and
// a reader for each.
template <class Op, bool lock, size_t keys>
constexpr bool binds() {
    using B = Bound<Op>;
    if constexpr ((B::context == Context::connection) != lock || std::tuple_size_v<typename B::Values> != keys) {
        return false;
    } else {
        return []<class... T>(std::tuple<T...>*) {
            return (Readable<T> && ...);
        }(static_cast<typename B::Values*>(nullptr));
    }
}
template <class Op, bool lock, class... Key>
concept Row = binds<Op, lock, sizeof...(Key)>() &&(std::convertible_to<Key, const char*>&&...);

// The answer of an operation's result: a Result as reply gives it, an
// optional as its value or null, any other value as its JSON.
template <class R>
Outcome answer(R r) {
    if constexpr (std::is_same_v<R, Outcome>) {
        return r;
    } else if constexpr (requires { reply(std::move(r)); }) {
        return reply(std::move(r));
    } else if constexpr (requires { r.has_value(); }) {
        if (!r) return Outcome::success(nullptr);
        return Outcome::success(OJson(std::move(*r)));
    } else {
        return Outcome::success(OJson(std::move(r)));
    }
}

template <Runs runs, class Op, class... Key>
Command row(const char* name, Op op, Key... key) {
    std::array<const char*, sizeof...(Key)> keys{key...};
    return Command{name, runs, [op, keys](platform::App& app, Args& a) -> Outcome {
                       typename Bound<Op>::Values values;
                       bool read = std::apply(
                           [&](auto&... v) {
                               size_t i = 0;
                               return (read_arg(a, keys[i++], v) && ...);
                           },
                           values);
                       if (!read) return a.failure();
                       auto run = [&](auto&... first) {
                           return std::apply([&](auto&... v) { return op(first..., v...); }, values);
                       };
                       constexpr Context context = Bound<Op>::context;
                       if constexpr (context == Context::connection) {
                           // The lock is let go before the answer is made.
                           auto result = [&] {
                               auto locked = app.db().lock();
                               return run(locked.conn());
                           }();
                           return answer(std::move(result));
                       } else if constexpr (context == Context::database) {
                           return answer(run(app.db()));
                       } else if constexpr (context == Context::app) {
                           return answer(run(app));
                       } else {
                           return answer(run());
                       }
                   }};
}

}  // namespace binding

// A row run inside the call with the Database lock held for the whole
// operation, which takes the connection first.
template <class Op, class... Key>
Command locked(const char* name, Op op, Key... key) requires binding::Row<Op, true, Key...> {
    return binding::row<Runs::call>(name, op, key...);
}

// A row run inside the call; the operation takes the app, the Database or
// neither first, and any lock it needs itself.
template <class Op, class... Key>
Command call(const char* name, Op op, Key... key) requires binding::Row<Op, false, Key...> {
    return binding::row<Runs::call>(name, op, key...);
}

// A row run as a task on the worker pool, answered when it ends.
template <class Op, class... Key>
Command task(const char* name, Op op, Key... key) requires binding::Row<Op, false, Key...> {
    return binding::row<Runs::task>(name, op, key...);
}

// A task that nothing the page sends before it has to wait for: it writes
// nothing, and the page keeps only the answer to its latest call, so the
// caller may start it at once, ahead of the ordinary calls still queued
// (see may_go_ahead).
template <class Op, class... Key>
Command side_task(const char* name, Op op, Key... key) requires binding::Row<Op, false, Key...> {
    return binding::row<Runs::side_task>(name, op, key...);
}

// Whether a call of this name may be dispatched ahead of calls sent before
// it that are still waiting their turn: true only for a side_task row.
bool may_go_ahead(std::string_view name);

// The registered row for an exact name, or null.
const Command* find(std::string_view name);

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
