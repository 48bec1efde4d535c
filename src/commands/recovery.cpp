// Commands of the recovery copies: unsaved input kept at an end that could
// not ask, found and dropped again by its key, listed by the kind of key.  The copies live in the data
// folder; no Database lock is taken.
#include "storage/recovery.hpp"

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "storage/data_dir.hpp"

namespace commands::recovery {

namespace {
using dispatch::call;
using dispatch::Outcome;

// The entry point's result given the data folder and the arguments, or the
// failure to find the folder.
template <class Op, class... Arg>
Outcome in_data_dir(Op op, const Arg&... args) {
    auto dir = db::data_dir();
    if (!dir) return Outcome::failure(dir.error().to_text());
    return dispatch::reply(op(*dir, args...));
}

const dispatch::Registrar kRows{
    call(
        "keep_recovery_copy",
        [](const std::string& key, const std::string& text, const std::optional<std::string>& base) {
            return in_data_dir(::recovery::keep_recovery_copy, key, text, base);
        },
        "key", "text", "base"),
    call(
        "find_recovery_copy", [](const std::string& key) { return in_data_dir(::recovery::find_recovery_copy, key); },
        "key"),
    call(
        "drop_recovery_copy", [](const std::string& key) { return in_data_dir(::recovery::drop_recovery_copy, key); },
        "key"),
    call(
        "list_recovery_copies",
        [](const std::string& prefix) { return in_data_dir(::recovery::list_recovery_copies, prefix); }, "prefix"),
};
}  // namespace

}  // namespace commands::recovery
