// A command whose entry point throws part-way through a transaction: the
// call fails with the exception's text, the transaction is rolled back, the
// lock stays usable and the panic is recorded.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "app/dispatch.hpp"
#include "storage/db.hpp"
#include "support/temp_home.hpp"
#include "util/boot_log.hpp"
#include "util/tasks.hpp"

namespace {

using dispatch::Args;
using dispatch::Outcome;

// Two commands added only for this test and dispatched by name below. The first is checked right
// after dispatch returns; the second answers through a promise, because it runs on the pool.
const dispatch::Registrar test_rows{
    {"test_throw_in_transaction", dispatch::Runs::call,
     [](platform::App& app, Args&) -> Outcome {
         // The lock is taken and a transaction is opened with a row inserted, then the exception
         // leaves both open for dispatch to handle.
         auto locked = app.db().lock();
         (void)locked.conn().exec("BEGIN; INSERT INTO t VALUES (1);");
         throw std::runtime_error("boom inside");
     }},
    {"test_count", dispatch::Runs::task,
     [](platform::App& app, Args&) -> Outcome {
         // Can only get the lock if the failed command released it, and counts 0 rows only if its
         // insert was rolled back.
         auto locked = app.db().lock();
         auto n = locked.conn().query_int("SELECT COUNT(*) FROM t");
         return dispatch::reply(std::move(n));
     }},
};

TEST(DispatchPanic, ExceptionRollsBackAndLockStaysUsable) {
    testsupport::TempHome home;
    // Sends the log to the temporary data folder so the panic record can be read back below.
    boot_log::init(home.data_dir());
    auto conn = db::Connection::open_file((home.path() / "x.db").string());
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->exec("CREATE TABLE t (x INTEGER)").ok());
    platform::App app;
    app.database = std::make_shared<db::Database>(std::move(*conn));
    app.pool = std::make_shared<tasks::Pool>(2);

    Outcome got;
    // true means the command name was found; the outcome carries the exception's message as its
    // error.
    ASSERT_TRUE(dispatch::dispatch(app, "test_throw_in_transaction", nlohmann::json::object(),
                                   [&](const Outcome& o) { got = o; }));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "boom inside");

    std::promise<Outcome> p;
    // nullptr arguments are accepted here in place of an empty object.
    ASSERT_TRUE(dispatch::dispatch(app, "test_count", nullptr, [&](const Outcome& o) { p.set_value(o); }));
    Outcome counted = p.get_future().get();
    ASSERT_TRUE(counted.ok) << counted.error;
    EXPECT_EQ(counted.value, 0);

    boot_log::reset_for_tests();
    std::ifstream f(home.data_dir() / "boot.log");
    std::stringstream ss;
    ss << f.rdbuf();
    // The panic line carries a "PANIC at unix:" marker and the exception text.
    EXPECT_NE(ss.str().find("PANIC at unix:"), std::string::npos);
    EXPECT_NE(ss.str().find("boom inside"), std::string::npos);
}

}  // namespace
