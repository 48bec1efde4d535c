// Commands of the recovery copies: unsaved input kept at an end that could
// not ask, found and dropped again by its key.  The copies live in the data
// folder; no Database lock is taken.
#include "storage/recovery.hpp"

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "storage/data_dir.hpp"

namespace commands::recovery {

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

// The entry point's result given the data folder, or the failure to find it.
template <class F>
Outcome in_data_dir(F&& f) {
    auto dir = db::data_dir();
    if (!dir) return Outcome::failure(dir.error().to_text());
    return dispatch::reply(f(*dir));
}

const dispatch::Registrar kRows{
    {"keep_recovery_copy", Runs::call,
     [](platform::App&, Args& a) -> Outcome {
         std::string key, text;
         std::optional<std::string> base;
         if (!a.text("key", key) || !a.text("text", text) || !a.opt_text("base", base)) return a.failure();
         return in_data_dir([&](const auto& dir) { return ::recovery::keep_recovery_copy(dir, key, text, base); });
     }},
    {"find_recovery_copy", Runs::call,
     [](platform::App&, Args& a) -> Outcome {
         std::string key;
         if (!a.text("key", key)) return a.failure();
         return in_data_dir([&](const auto& dir) { return ::recovery::find_recovery_copy(dir, key); });
     }},
    {"drop_recovery_copy", Runs::call,
     [](platform::App&, Args& a) -> Outcome {
         std::string key;
         if (!a.text("key", key)) return a.failure();
         return in_data_dir([&](const auto& dir) { return ::recovery::drop_recovery_copy(dir, key); });
     }},
};
}  // namespace

}  // namespace commands::recovery
