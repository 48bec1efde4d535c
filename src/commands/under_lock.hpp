// The rule of a command entry point: it holds the Database lock for the
// whole call, and its operation runs on the locked connection.
//
//   return under_lock(database, business::contact::get, id);
//
// calls business::contact::get(conn, id) with the lock held, and releases
// the lock when the operation returns.  An entry point that does more than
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
