/*
 * Runs a named command in one of two ways: through dispatch, blocking on a future until the
 * completion callback fills its promise, or by looking up the command's row and calling its
 * handler directly on the calling thread.
 */
#include "support/command_call.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <utility>

namespace testsupport {

dispatch::Outcome call_command(platform::App& app, std::string_view name, nlohmann::json args) {
    auto done = std::make_shared<std::promise<dispatch::Outcome>>();
    auto answer = done->get_future();
    // The callback holds its own share of the promise, so the promise stays alive for as long as
    // dispatch keeps the callback, even after this frame returns.
    if (!dispatch::dispatch(app, name, std::move(args), [done](const dispatch::Outcome& o) { done->set_value(o); })) {
        ADD_FAILURE() << "no command " << name;
        return dispatch::Outcome::failure(dispatch::not_found_text(name));
    }
    return answer.get();
}

dispatch::Outcome run_here(platform::App& app, std::string_view name, const nlohmann::json& args) {
    const dispatch::Command* row = dispatch::find(name);
    if (!row) {
        ADD_FAILURE() << "no command " << name;
        return dispatch::Outcome::failure(dispatch::not_found_text(name));
    }
    dispatch::Args in(name, args);
    return row->handler(app, in);
}

}  // namespace testsupport
