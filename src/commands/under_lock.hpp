// The rule of a command entry point: it holds the Database lock for the
// whole call, and its operation runs on the locked connection.  A plain row
// gets this from dispatch::locked; a command of its own (one that shapes
// its reply, say) takes the lock for its operation with
//
//   auto c = under_lock(database, business::contact::list_counts, input);
//
// which calls business::contact::list_counts(conn, input) with the lock
// held, and releases the lock when the operation returns.  An entry point that does more than
// one call under the lock passes a lambda taking the connection.  The
// arguments are evaluated before the lock is taken, so one that must be
// read under the lock (the current time of a sweep, say) belongs inside
// the lambda.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "storage/db.hpp"

namespace commands {

template <class Fn, class... Args>
std::invoke_result_t<Fn, db::Connection&, Args...> under_lock(db::Database& database, Fn&& fn, Args&&... args) {
    auto locked = database.lock();
    return std::invoke(std::forward<Fn>(fn), locked.conn(), std::forward<Args>(args)...);
}

}  // namespace commands
