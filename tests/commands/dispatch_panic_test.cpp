// A command whose entry point throws part-way through a transaction: the
// call fails with the exception's text, the transaction is rolled back, the
// lock stays usable and the panic is recorded.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "commands/dispatch.hpp"
#include "storage/db.hpp"
#include "support/temp_home.hpp"
#include "util/boot_log.hpp"
#include "util/tasks.hpp"

namespace {

using dispatch::Args;
using dispatch::Outcome;

// Raw rows that take the App and the argument reader directly; test_count is marked as a task, the
// other two as calls.
const dispatch::Registrar test_rows{
    {"test_throw_in_transaction", dispatch::Runs::call,
     [](platform::App& app, Args&) -> Outcome {
         auto locked = app.db().lock();
         (void)locked.conn().exec("BEGIN; INSERT INTO t VALUES (1);");
         throw std::runtime_error("boom inside");
     }},
    {"test_throw_other", dispatch::Runs::call, [](platform::App&, Args&) -> Outcome { throw 42; }},
    {"test_count", dispatch::Runs::task,
     [](platform::App& app, Args&) -> Outcome {
         auto locked = app.db().lock();
         auto n = locked.conn().query_int("SELECT COUNT(*) FROM t");
         return dispatch::reply(std::move(n));
     }},
};

TEST(DispatchPanic, ExceptionRollsBackAndLockStaysUsable) {
    testsupport::TempHome home;
    boot_log::init(home.data_dir());
    auto conn = db::Connection::open_file((home.path() / "x.db").string());
    ASSERT_TRUE(conn.ok());
    // The table exists before the connection is handed to the Database, so the throwing insert and
    // the later count both have it.
    ASSERT_TRUE(conn->exec("CREATE TABLE t (x INTEGER)").ok());
    platform::App app;
    app.database = std::make_shared<db::Database>(std::move(*conn));
    app.pool = std::make_shared<tasks::Pool>(2);

    Outcome got;
    ASSERT_TRUE(dispatch::dispatch(app, "test_throw_in_transaction", nlohmann::json::object(),
                                   [&](const Outcome& o) { got = o; }));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "boom inside");

    std::promise<Outcome> p;
    // test_count runs as a task on the pool, so its answer comes from another thread and is waited
    // for through the promise.
    ASSERT_TRUE(dispatch::dispatch(app, "test_count", nullptr, [&](const Outcome& o) { p.set_value(o); }));
    Outcome counted = p.get_future().get();
    ASSERT_TRUE(counted.ok) << counted.error;
    // Zero rows means the insert from the throwing command was rolled back, and getting any answer
    // means the lock could be taken again.
    EXPECT_EQ(counted.value, 0);

    boot_log::reset_for_tests();
    std::ifstream f(home.data_dir() / "boot.log");
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_NE(ss.str().find("PANIC at unix:"), std::string::npos);
    EXPECT_NE(ss.str().find("boom inside"), std::string::npos);
}

TEST(DispatchPanic, EachBoundaryRecordsWhereAndWhat) {
    // What escapes a command or a guarded task lands in boot.log as
    // "{where}: {what}", also when it is not a std::exception.
    testsupport::TempHome home;
    boot_log::init(home.data_dir());
    platform::App app;
    auto conn = db::Connection::open_file((home.path() / "x.db").string());
    ASSERT_TRUE(conn.ok());
    app.database = std::make_shared<db::Database>(std::move(*conn));
    app.pool = std::make_shared<tasks::Pool>(1);
    Outcome got;
    ASSERT_TRUE(
        dispatch::dispatch(app, "test_throw_other", nlohmann::json::object(), [&](const Outcome& o) { got = o; }));
    EXPECT_FALSE(got.ok);
    // The caller sees only "internal error" for a thrown non-exception, while the log line says
    // "unknown exception".
    EXPECT_EQ(got.error, "internal error");
    tasks::run_guarded("sync", [] { throw std::runtime_error("pass broke"); });
    tasks::run_guarded("shell", [] { throw "not an exception object"; });
    boot_log::reset_for_tests();
    std::ifstream f(home.data_dir() / "boot.log");
    std::stringstream ss;
    ss << f.rdbuf();
    // Each expected entry is wrapped in newlines, so it must stand as a whole line in boot.log.
    for (const char* line :
         {"\ncommand test_throw_other: unknown exception\n", "\nsync: pass broke\n", "\nshell: unknown exception\n"})
        EXPECT_NE(ss.str().find(line), std::string::npos) << line << " in " << ss.str();
}

}  // namespace
