/*
 * Registers a counting SQL function whose user data points back at this object, so each call
 * reaches the object's counters. Temporary views placed over main tables filter their rows through
 * that function. The destructor first drops every temporary view and only then unregisters the
 * function.
 */
#include "support/failing_rows.hpp"

#include <sqlite3.h>

namespace testsupport {

FailOnRow::FailOnRow(db::Connection& conn, int fail_on) : conn_(conn), fail_on_(fail_on) {
    // The function takes zero arguments and has no destructor for its user data, so this object
    // must outlive the registration.
    sqlite3_create_function_v2(conn.handle(), "tandrel_fail_on_row", 0, SQLITE_UTF8, this, &FailOnRow::call, nullptr,
                               nullptr, nullptr);
}

FailOnRow::~FailOnRow() {
    // The views go first: without the function they could not be read.
    sqlite3* h = conn_.handle();
    sqlite3_stmt* st = nullptr;
    std::string drops;
    // This collects every temporary view on the connection, not only the ones made by
    // shadow_table. If the prepare fails, drops stays empty and the exec runs nothing.
    if (sqlite3_prepare_v2(h, "SELECT name FROM temp.sqlite_master WHERE type = 'view'", -1, &st, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            drops +=
                "DROP VIEW temp.\"" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "\";";
    }
    sqlite3_finalize(st);
    sqlite3_exec(h, drops.c_str(), nullptr, nullptr, nullptr);
    // Passing null for every callback removes the function from the connection.
    sqlite3_create_function_v2(h, "tandrel_fail_on_row", 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
}

Result<void> FailOnRow::shadow_table(const char* table) {
    // Test code only: the table names are the tests' own literals.
    std::string sql = "CREATE TEMP VIEW \"" + std::string(table) + "\" AS SELECT * FROM main.\"" + table +
                      "\" WHERE tandrel_fail_on_row()";
    return conn_.exec(sql);
}

void FailOnRow::call(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* self = static_cast<FailOnRow*>(sqlite3_user_data(ctx));
    // The counter is incremented before the compare. With fail_on 3, calls 1 and 2 answer 1, call
    // 3 raises, and later calls answer 1 again. A fail_on of zero or less never raises.
    if (++self->calls_ == self->fail_on_) {
        sqlite3_result_error(ctx, kMessage, -1);
        return;
    }
    sqlite3_result_int(ctx, 1);
}

}  // namespace testsupport
