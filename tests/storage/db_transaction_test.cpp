/*
 * Checks that db::Transaction acts as a scoped guard. A committed transaction keeps its insert,
 * and one dropped without commit undoes its insert. A transaction begun inside another undoes only
 * its own work and leaves the outer one open to commit.
 */
#include <gtest/gtest.h>

#include "storage/db.hpp"

namespace {

int64_t count(db::Connection& c) { return *c.query_int("SELECT COUNT(*) FROM t"); }

TEST(DbTransaction, CommitKeepsAndDropUndoes) {
    auto c = db::Connection::open_memory();
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->exec("CREATE TABLE t (x INTEGER)").ok());
    {
        auto tx = db::Transaction::begin(*c);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(c->execute("INSERT INTO t VALUES (1)").ok());
        ASSERT_TRUE(tx->commit().ok());
    }
    EXPECT_EQ(count(*c), 1);
    {
        auto tx = db::Transaction::begin(*c);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(c->execute("INSERT INTO t VALUES (2)").ok());
    }  // not committed
    EXPECT_EQ(count(*c), 1);
    EXPECT_FALSE(c->in_transaction());
}

// Only the outer insert of 1 survives: the inner guard rolls back the 2 when it leaves scope, and
// in_transaction stays true afterwards.
TEST(DbTransaction, NestedUnitUndoesOnlyItsOwnWork) {
    auto c = db::Connection::open_memory();
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->exec("CREATE TABLE t (x INTEGER)").ok());
    auto outer = db::Transaction::begin(*c);
    ASSERT_TRUE(outer.ok());
    ASSERT_TRUE(c->execute("INSERT INTO t VALUES (1)").ok());
    {
        auto inner = db::Transaction::begin(*c);
        ASSERT_TRUE(inner.ok());
        ASSERT_TRUE(c->execute("INSERT INTO t VALUES (2)").ok());
    }
    EXPECT_TRUE(c->in_transaction());
    ASSERT_TRUE(outer->commit().ok());
    EXPECT_EQ(count(*c), 1);
}

}  // namespace
