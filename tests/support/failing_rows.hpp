// Statements that fail part-way through their rows, for the tests of lists
// that must answer such a failure instead of the rows read so far.
//
// FailOnRow adds the SQL function tandrel_fail_on_row() to a connection: it
// answers 1 until its Nth call, which raises kMessage.  shadow_table() puts
// a temporary view in front of a table, under the table's own name, that
// filters the table's rows through the function: every statement of the
// code under test that reads the table then fails on its Nth row.
#pragma once

#include <string>

#include "storage/db.hpp"

struct sqlite3_context;
struct sqlite3_value;

namespace testsupport {

class FailOnRow {
public:
    static constexpr const char* kMessage = "row source failed (test)";

    FailOnRow(db::Connection& conn, int fail_on);
    ~FailOnRow();
    FailOnRow(const FailOnRow&) = delete;
    FailOnRow& operator=(const FailOnRow&) = delete;

    // Starts counting again: the next Nth call raises.
    void rearm(int fail_on) {
        fail_on_ = fail_on;
        calls_ = 0;
    }
    // Shadows a table of the main schema by a failing view of it.
    Result<void> shadow_table(const char* table);
    int calls() const { return calls_; }

private:
    static void call(sqlite3_context* ctx, int argc, sqlite3_value** argv);
    db::Connection& conn_;
    int fail_on_;
    int calls_ = 0;
};

}  // namespace testsupport
