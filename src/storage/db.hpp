// The database file, its connections and the one shared Database.
//
// Connection wraps one SQLite handle: batches, prepared statements with
// numbered parameters (?1, ?2, ...), every value bound with its byte length,
// columns read by name.  Statement texts are fixed strings or fragments
// chosen by a closed switch; no outside value is ever spliced into SQL.
//
// Database is the process's one shared connection behind one mutex.  Every
// user takes lock() for the whole of its work.  A Locked guard that goes
// away while a transaction is still open (an early return, an exception)
// rolls it back, so the connection is always usable by the next holder.
// Other connections to the same file (the sync thread, the background
// cloud commands) are plain Connections and rely on SQLite's own locking
// and the 5,000 ms busy timeout (a waiter looks again every millisecond).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "util/files.hpp"
#include "util/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class Statement;
class CachedStatement;

// One value to bind: text, integer, double or NULL.
struct Value {
    enum class Kind { null, text, integer, real } kind = Kind::null;
    std::string_view text;
    int64_t integer = 0;
    double real = 0;
    Value() = default;
    Value(std::nullptr_t) {}
    Value(std::string_view t) : kind(Kind::text), text(t) {}
    Value(const std::string& t) : kind(Kind::text), text(t) {}
    Value(const char* t) : kind(Kind::text), text(t) {}
    Value(int64_t i) : kind(Kind::integer), integer(i) {}
    Value(int i) : kind(Kind::integer), integer(i) {}
    Value(bool b) : kind(Kind::integer), integer(b ? 1 : 0) {}
    Value(double d) : kind(Kind::real), real(d) {}
    Value(const std::optional<std::string>& t) {
        if (t) {
            kind = Kind::text;
            text = *t;
        }
    }
    Value(const std::optional<int64_t>& i) {
        if (i) {
            kind = Kind::integer;
            integer = *i;
        }
    }
};

class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* handle) : h_(handle) {}
    Connection(Connection&& o) noexcept;
    Connection& operator=(Connection&& o) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens (and creates) a database file with the settings every
    // connection of the program uses: read-write, extended result codes,
    // busy timeout 5,000 ms.  Foreign keys and WAL are set by the caller.
    static Result<Connection> open_file(const std::string& path);
    // Opens a database file that must exist already, the same way (a
    // worker's own connection never creates one).
    static Result<Connection> open_existing(const std::string& path);
    // The empty in-memory database that stands in when the file cannot be opened.
    static Result<Connection> open_memory();

    sqlite3* handle() const { return h_; }
    bool is_open() const { return h_ != nullptr; }

    // Runs a text of one or more statements separated by semicolons; each
    // commits by itself unless the batch opens a transaction.  Stops at the
    // first failing statement.
    Result<void> exec(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);
    // A statement prepared once and kept for the connection's life, for
    // texts run many times over (the rows of a sync page).  The lease
    // resets the statement and clears its bindings when it goes away, so
    // a kept statement holds no read open and no table busy between uses.
    // While a lease of the same text is out, a fresh statement is handed
    // instead.  A schema change by any connection is safe: SQLite prepares
    // a kept statement again at its next step (an error then, when what it
    // names is gone).
    Result<CachedStatement> prepare_cached(std::string_view sql);
    // Finalises every kept statement (before this connection changes the
    // schema, and on close).  No lease may be out.
    void forget_statements();
    size_t cached_statements() const;

    // Convenience: prepare, bind the values in order as ?1, ?2, ..., step to the end.
    // Returns the number of rows changed.
    using Value = db::Value;
    Result<int64_t> execute(std::string_view sql, std::initializer_list<Value> params = {});
    // The first column of the first row as an integer (COUNT(*) probes).
    Result<int64_t> query_int(std::string_view sql, std::initializer_list<Value> params = {});

    int64_t changes() const;
    bool in_transaction() const;

    // Where the rows of a table stand, for caches built from them: two
    // equal marks mean no row of the table changed in between.  Rows this
    // connection writes to the table are counted from its first mark on
    // (SQLite's update hook; the writes of tables no mark was taken for are
    // not looked at); any commit by another connection to the file moves
    // every mark (PRAGMA data_version).  A fresh connection never repeats
    // the marks of another.
    struct ChangeMark {
        uint64_t connection = 0;
        uint64_t writes = 0;
        int64_t others = 0;
        bool operator==(const ChangeMark&) const = default;
    };
    Result<ChangeMark> change_mark(std::string_view table);
    // The rows (rowids) of a table this connection wrote after the mark
    // `since` (one of that table's), oldest first, once per write; none
    // ("unknown": read the table again) when the mark is not one of this
    // connection's, no mark was ever taken for the table, or the log no
    // longer reaches back to it: it keeps the latest kWriteLogRows writes of
    // each marked table at most.  Commits by other connections are not in
    // it: compare the marks' `others` for those.
    std::optional<std::vector<int64_t>> rows_written_since(std::string_view table, const ChangeMark& since) const;
    static constexpr size_t kWriteLogRows = size_t{1} << 14;
    // How many row ids the write log holds, every table together.
    size_t write_log_rows() const;

private:
    struct WriteLog;
    struct WriteLogDeleter {
        void operator()(WriteLog* w) const;
    };
    struct Cache;
    struct CacheDeleter {
        void operator()(Cache* c) const;
    };
    sqlite3* h_ = nullptr;
    std::unique_ptr<Cache, CacheDeleter> cache_;
    std::unique_ptr<WriteLog, WriteLogDeleter> writes_;
};

// A prepared statement.  Parameters are numbered from 1; columns are read
// by name (the name as the SELECT list gives it, alias or column name).
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    Statement(Statement&& o) noexcept;
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Result<void> bind(int index, const Connection::Value& value);
    Result<void> bind_all(std::initializer_list<Connection::Value> values);
    Result<void> bind_all(const std::vector<Connection::Value>& values);

    // Advances to the next row: true when a row is ready, false at the end.
    Result<bool> step();
    // Steps until done; for statements that return no rows.
    Result<void> run();
    void reset();

    int column_count() const;
    // Index of a result column by name, or -1.
    int column_index(std::string_view name) const;
    bool has_column(std::string_view name) const { return column_index(name) >= 0; }
    bool is_null(std::string_view name) const;
    std::string column_name(int index) const;

    // Reads a column of the current row by name.  A NULL, or a value of a
    // kind that cannot be read as the asked kind, fails with the reader's
    // text; the optional readers give nullopt for NULL.
    Result<std::string> text(std::string_view name) const;
    Result<std::optional<std::string>> opt_text(std::string_view name) const;
    Result<int64_t> integer(std::string_view name) const;
    Result<std::optional<int64_t>> opt_integer(std::string_view name) const;
    Result<bool> boolean(std::string_view name) const;  // INTEGER 0/1

    // Same readers by position, for statements whose columns have no useful name.
    int column_type(int index) const;  // SQLITE_INTEGER, SQLITE_TEXT, ...
    std::optional<std::string> text_at(int index) const;
    std::optional<int64_t> integer_at(int index) const;

    sqlite3_stmt* handle() const { return st_; }

private:
    friend class Connection;
    int require_index(std::string_view name, Error* err) const;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    mutable std::unordered_map<std::string, int> names_;
};

// A kept statement lent by Connection::prepare_cached, or a fresh one when
// the kept one is already lent.  Use it as a Statement; it goes back reset.
class CachedStatement {
public:
    CachedStatement(Statement* kept, bool* lent) : kept_(kept), lent_(lent) {}
    explicit CachedStatement(Statement fresh) : own_(std::move(fresh)) {}
    CachedStatement(CachedStatement&& o) noexcept
        : kept_(std::exchange(o.kept_, nullptr)), lent_(std::exchange(o.lent_, nullptr)), own_(std::move(o.own_)) {}
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    ~CachedStatement();

    Statement& operator*() { return kept_ ? *kept_ : own_; }
    Statement* operator->() { return kept_ ? kept_ : &own_; }

private:
    Statement* kept_ = nullptr;
    bool* lent_ = nullptr;
    Statement own_;
};

// Reads the columns of a statement's current row by name into fields,
// keeping the first failure: later reads after a failure do nothing, so a
// row reader is a plain list of reads followed by one finish().  The
// lenient readers never fail: they give the value when the column holds
// that kind, nullopt otherwise (a missing column included).
class RowReader {
public:
    explicit RowReader(const Statement& row) : row_(row) {}

    RowReader& text(std::string_view name, std::string& out);
    RowReader& opt_text(std::string_view name, std::optional<std::string>& out);
    RowReader& integer(std::string_view name, int64_t& out);
    RowReader& opt_integer(std::string_view name, std::optional<int64_t>& out);
    RowReader& boolean(std::string_view name, bool& out);
    RowReader& lenient_text(std::string_view name, std::optional<std::string>& out);
    RowReader& lenient_integer(std::string_view name, std::optional<int64_t>& out);

    bool ok() const { return !error_; }
    Result<void> status() const;
    // The value read, or the first failure.
    template <class T>
    Result<T> finish(T value) const {
        if (error_) return *error_;
        return value;
    }

private:
    template <class V, class Out>
    RowReader& take(Result<V> v, Out& out);
    const Statement& row_;
    std::optional<Error> error_;
};

// Steps a statement through all its rows, calling fn(row) on each.  A step
// failure (busy, I/O, a function that raises) fails the whole operation, so
// a list never answers the rows read so far as if they were all.  fn may
// return void, or a Result<void> whose failure stops the walk and is
// returned, or a bool where false stops the walk early (not a failure).
template <class Fn>
Result<void> for_each_row(Statement& st, Fn&& fn) {
    for (;;) {
        auto more = st.step();
        if (!more) return more.error();
        if (!*more) return success();
        using R = decltype(fn(static_cast<const Statement&>(st)));
        if constexpr (std::is_void_v<R>) {
            fn(static_cast<const Statement&>(st));
        } else if constexpr (std::is_same_v<R, bool>) {
            if (!fn(static_cast<const Statement&>(st))) return success();
        } else {
            auto r = fn(static_cast<const Statement&>(st));
            if (!r) return r.error();
        }
    }
}

// The rows collect_rows would give, handed to fn(T&&) one at a time as they
// are read, so a long list is never held whole.
template <class T, class Read, class Fn>
Result<void> each_row(Statement& st, Read&& read, Fn&& fn) {
    return for_each_row(st, [&](const Statement& row) {
        auto v = read(row);
        if (v) fn(std::move(*v));
    });
}

// Every row read by read(row) -> Result<T>.  A row read cannot make sense of
// is skipped (a row that is not what the list shows); a step failure fails
// the list.
template <class T, class Read>
Result<std::vector<T>> collect_rows(Statement& st, Read&& read) {
    std::vector<T> out;
    TRY(each_row<T>(st, read, [&](T&& v) { out.push_back(std::move(v)); }));
    return out;
}

// Like collect_rows, but a row that cannot be read fails the list too.
template <class T, class Read>
Result<std::vector<T>> collect_rows_strict(Statement& st, Read&& read) {
    std::vector<T> out;
    TRY(for_each_row(st, [&](const Statement& row) -> Result<void> {
        auto v = read(row);
        if (!v) return v.error();
        out.push_back(std::move(*v));
        return success();
    }));
    return out;
}

// The first row of a statement read by read(row) -> Result<T>; "Query
// returned no rows" when there is none, a step failure as itself.
template <class Read>
auto first_row(Statement& st, Read&& read) -> decltype(read(static_cast<const Statement&>(st))) {
    auto has = st.step();
    if (!has) return has.error();
    if (!*has) return Error::not_found();
    return read(static_cast<const Statement&>(st));
}

// A table or column name of the program's own: only a string literal (a
// constant known when compiling) makes one, so no outside text ever
// becomes part of a statement through it.
struct Name {
    consteval Name(const char* text) : text(text) {}
    const char* text;
};

// The SET clause of a partial update of one row by id.  Columns come from
// the caller's closed list of names; every value is bound.  The members of
// an update input follow one rule: a member left out keeps the stored
// value, a clearable member given as null clears it, a required member
// given as null keeps it.
class SetClause {
public:
    // Writes the column unconditionally.
    SetClause& set(Name column, Value value);
    // A required member (std::optional or a three-state field): a value writes it.
    template <class F>
    SetClause& required(Name column, const F& member) {
        if (has_value(member)) set(column, Value(value_of(member)));
        return *this;
    }
    // A clearable three-state member: a value writes it, null clears it.
    template <class F>
    SetClause& clearable(Name column, const F& member) {
        if (member.has_value())
            set(column, Value(member.value()));
        else if (member.is_null())
            set(column, Value());
        return *this;
    }
    bool empty() const { return values_.empty(); }

    // Runs "UPDATE table SET ... WHERE id = ?".  With no column the statement
    // is the database's syntax error, as an update naming nothing should be.
    Result<void> update_by_id(Connection& conn, Name table, std::string_view id) const;

private:
    template <class T>
    static bool has_value(const std::optional<T>& o) {
        return o.has_value();
    }
    template <class F>
    static bool has_value(const F& f) {
        return f.has_value();
    }
    template <class T>
    static const T& value_of(const std::optional<T>& o) {
        return *o;
    }
    template <class F>
    static decltype(auto) value_of(const F& f) {
        return f.value();
    }
    std::string sets_;
    std::vector<Value> values_;
};

// Lets a connection waiting for the write lock have it.  A writer of many
// short transactions in a row (the pull) calls it between two of them: it
// pauses a moment, longer when a connection of this process waited for a
// lock since `since`.  Any thread.
void yield_write_lock(std::chrono::steady_clock::time_point since);

// One write unit on a connection: begin() opens it (BEGIN IMMEDIATE, or a
// savepoint when a transaction is already open), commit() makes it stick,
// and a Transaction that goes away uncommitted undoes everything since
// begin().  Multi-statement writes run inside one, so a failure part-way
// leaves no half-written rows.
class Transaction {
public:
    static Result<Transaction> begin(Connection& conn);
    Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)), nested_(o.nested_) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();
    Result<void> commit();

private:
    Transaction(Connection* c, bool nested) : conn_(c), nested_(nested) {}
    Connection* conn_;
    bool nested_;
};

class Database;

// Exclusive access to the shared connection for the guard's lifetime.
class Locked {
public:
    Locked(Locked&&) = default;
    ~Locked();
    Connection& conn() { return *conn_; }
    Connection* operator->() { return conn_; }

private:
    friend class Database;
    Locked(std::unique_lock<std::mutex> lk, Connection* c) : lock_(std::move(lk)), conn_(c) {}
    std::unique_lock<std::mutex> lock_;
    Connection* conn_;
};

class Database {
public:
    explicit Database(Connection conn) : conn_(std::move(conn)) {}
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens dev.db (WAL, foreign keys on, busy timeout 5,000 ms) and brings
    // its schema up to date with migration::run.  Creates the data folder
    // when missing (a failure shows as the open's own).
    static Result<std::shared_ptr<Database>> open();
    // Opens a given file the same way (tests, tools).
    static Result<std::shared_ptr<Database>> open_at(const std::string& path);
    // The empty in-memory fallback: no tables, no rows.
    static Result<std::shared_ptr<Database>> open_memory();

    Locked lock() { return Locked(std::unique_lock<std::mutex>(mu_), &conn_); }

private:
    std::mutex mu_;
    Connection conn_;
};

}  // namespace db
