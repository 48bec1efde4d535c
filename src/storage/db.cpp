#include "storage/db.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "storage/data_dir.hpp"
#include "storage/db_problems.hpp"
#include "storage/migration/migration.hpp"

namespace db {

// ---- Statement cache -------------------------------------------------------

// The kept statements of a connection, by their text.  A lent one is
// marked so that a second user of the same text gets a fresh statement.
struct Connection::Cache {
    struct Kept {
        Statement statement;
        bool lent = false;
    };
    std::unordered_map<std::string, std::unique_ptr<Kept>> by_text;
};

void Connection::CacheDeleter::operator()(Cache* c) const { delete c; }

Result<CachedStatement> Connection::prepare_cached(std::string_view sql) {
    if (!cache_) cache_.reset(new Cache());
    auto it = cache_->by_text.find(std::string(sql));
    if (it == cache_->by_text.end()) {
        auto st = prepare(sql);
        if (!st) return st.error();
        auto kept = std::make_unique<Cache::Kept>();
        kept->statement = std::move(*st);
        it = cache_->by_text.emplace(std::string(sql), std::move(kept)).first;
    } else if (it->second->lent) {
        auto st = prepare(sql);
        if (!st) return st.error();
        return CachedStatement(std::move(*st));
    }
    Cache::Kept& k = *it->second;
    k.lent = true;
    // Column names are looked up again: a schema change can alter a
    // statement's result columns.
    k.statement.names_.clear();
    return CachedStatement(&k.statement, &k.lent);
}

void Connection::forget_statements() { cache_.reset(); }

size_t Connection::cached_statements() const { return cache_ ? cache_->by_text.size() : 0; }

CachedStatement::~CachedStatement() {
    if (kept_) kept_->reset();
    if (lent_) *lent_ = false;
}

// ---- Write log: the rows a connection wrote, for change marks -------------

// The rows this connection wrote to one table since change_mark was first
// asked for it: how many writes, and the row of each of the latest ones.
struct TableWrites {
    std::string table;
    uint64_t count = 0;
    uint64_t dropped = 0;       // writes whose rows are no longer kept
    std::vector<int64_t> rows;  // the rows of writes dropped .. count - 1
};
// Only the tables marks were taken for are logged (one or two: a plain list
// is the quickest to look through at every write).
using WrittenTables = std::vector<TableWrites>;
struct Connection::WriteLog {
    uint64_t connection = 0;
    WrittenTables tables;
};

void Connection::WriteLogDeleter::operator()(WriteLog* w) const { delete w; }

namespace {

// The table's entry in the log (const or not, as the log), or null.
template <typename Tables>
auto find_table(Tables& tables, std::string_view table) -> decltype(&tables.front()) {
    for (auto& t : tables)
        if (t.table == table) return &t;
    return nullptr;
}

// Past kWriteLogRows rows of a table, the older half is dropped: marks from
// before it are then answered "unknown".
void count_write(void* log, int /*op*/, const char* /*db*/, const char* table, sqlite3_int64 rowid) {
    auto& tables = *static_cast<WrittenTables*>(log);
    TableWrites* t = find_table(tables, table);
    if (!t) return;
    ++t->count;
    if (t->rows.size() >= Connection::kWriteLogRows) {
        t->rows.erase(t->rows.begin(), t->rows.begin() + Connection::kWriteLogRows / 2);
        t->dropped += Connection::kWriteLogRows / 2;
    }
    t->rows.push_back(rowid);
}

}  // namespace

Result<Connection::ChangeMark> Connection::change_mark(std::string_view table) {
    static std::atomic<uint64_t> next_connection{1};
    if (!writes_) {
        writes_.reset(new WriteLog());
        writes_->connection = next_connection.fetch_add(1);
        sqlite3_update_hook(h_, count_write, &writes_->tables);
    }
    auto others = query_int("PRAGMA data_version");
    if (!others) return others.error();
    const TableWrites* t = find_table(writes_->tables, table);
    if (!t) {
        // Its writes are counted from this first mark on.
        writes_->tables.push_back(TableWrites{std::string(table), 0, 0, {}});
        t = &writes_->tables.back();
    }
    return ChangeMark{writes_->connection, t->count, *others};
}

std::optional<std::vector<int64_t>> Connection::rows_written_since(std::string_view table,
                                                                   const ChangeMark& since) const {
    if (!writes_ || since.connection != writes_->connection) return std::nullopt;
    const TableWrites* t = find_table(writes_->tables, table);
    if (!t || since.writes < t->dropped || since.writes > t->count) return std::nullopt;
    return std::vector<int64_t>(t->rows.begin() + static_cast<std::ptrdiff_t>(since.writes - t->dropped),
                                t->rows.end());
}

size_t Connection::write_log_rows() const {
    size_t n = 0;
    if (writes_)
        for (const auto& t : writes_->tables) n += t.rows.size();
    return n;
}

// ---- Failure texts ---------------------------------------------------------

std::string failure_text(int code, std::string sqlite_text) {
    // The user can do something about these, and is told what in words;
    // the code stays for whoever reads the log.
    const char* said = nullptr;
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            said = kDamagedText;
            break;
        case SQLITE_FULL:
            said = kDiskFullText;
            break;
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            said = kReadOnlyText;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            said = kLockedText;
            break;
        case SQLITE_IOERR:
            said = kIoErrorText;
            break;
        default:
            return sqlite_text;
    }
    return std::string(said) + "（SQLite " + std::to_string(code) + "）";
}

// ---- Opening, waiting for a lock, moving and closing ----------------------

namespace {

constexpr auto kBusyTimeout = std::chrono::milliseconds(5000);
using SteadyClock = std::chrono::steady_clock;

// When a connection of this process last waited for a lock.
std::atomic<SteadyClock::rep> last_lock_wait{0};

// Waits for a lock held by another connection, looking again every
// millisecond for up to the busy timeout: a writer between two short
// transactions of a long one (a pull) is let in at once, where SQLite's own
// timeout, looking ever less often, could miss every gap.
int wait_for_lock(void*, int tries) {
    thread_local SteadyClock::time_point started;
    const auto now = SteadyClock::now();
    if (tries == 0)
        started = now;
    else if (now - started >= kBusyTimeout)
        return 0;
    last_lock_wait.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// A database path with a NUL byte in it is refused, never cut short.
Error nul_in_file_name() { return Error::sqlite_text("file name contains a nul byte"); }

Result<Connection> open_with(const std::string& name, int flags) {
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &h, flags, nullptr);
    if (rc != SQLITE_OK) {
        Error e = h ? Error::sqlite(h) : Error::sqlite_text(sqlite3_errstr(rc));
        if (h) sqlite3_close_v2(h);
        return e;
    }
    sqlite3_extended_result_codes(h, 1);
    sqlite3_busy_handler(h, wait_for_lock, nullptr);
    return Connection(h);
}
}  // namespace

void yield_write_lock(std::chrono::steady_clock::time_point since) {
    const auto waited = SteadyClock::time_point(SteadyClock::duration(last_lock_wait.load(std::memory_order_relaxed)));
    // Long enough for a waiter looking every millisecond to find the lock
    // free, even on a busy machine; nobody waiting costs a moment only.
    std::this_thread::sleep_for(waited >= since ? std::chrono::milliseconds(20) : std::chrono::milliseconds(1));
}

Result<Connection> Connection::open_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return nul_in_file_name();
    return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
}

Result<Connection> Connection::open_existing(const std::string& path) {
    if (path.find('\0') != std::string::npos) return nul_in_file_name();
    return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
}

Result<Connection> Connection::open_memory() {
    return open_with(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Connection::Connection(Connection&& o) noexcept
    : h_(std::exchange(o.h_, nullptr)), cache_(std::move(o.cache_)), writes_(std::move(o.writes_)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        cache_.reset();
        if (h_) sqlite3_close_v2(h_);
        writes_.reset();
        h_ = std::exchange(o.h_, nullptr);
        cache_ = std::move(o.cache_);
        writes_ = std::move(o.writes_);
    }
    return *this;
}

Connection::~Connection() {
    cache_.reset();  // finalised before the handle closes
    if (h_) sqlite3_close_v2(h_);
}

// ---- Running statements ----------------------------------------------------

Result<void> Connection::exec(std::string_view sql) {
    // sqlite3_exec needs a terminated string.
    std::string text(sql);
    char* msg = nullptr;
    int rc = sqlite3_exec(h_, text.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        std::string m = msg ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        return Error::sqlite_text(failure_text(sqlite3_extended_errcode(h_), std::move(m)));
    }
    return success();
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* st = nullptr;
    // SQLite reads the schema again once when another connection changed
    // it (the sync's tables made on first use); a second change met while
    // reading it fails the prepare with SQLITE_SCHEMA, "no such table" for
    // a table that is there.  Asked again, it reads the schema as it is.
    int rc = SQLITE_SCHEMA;
    for (int tries = 0; rc == SQLITE_SCHEMA && tries < 4; ++tries)
        rc = sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) return Error::sqlite(h_);
    if (st == nullptr) return Error::sqlite_text("not an SQL statement");
    return Statement(h_, st);
}

Result<int64_t> Connection::execute(std::string_view sql, std::initializer_list<Value> params) {
    auto st = prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    TRY(st->run());
    return changes();
}

Result<int64_t> Connection::query_int(std::string_view sql, std::initializer_list<Value> params) {
    auto st = prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    auto row = st->step();
    if (!row) return row.error();
    if (!*row) return Error::not_found();
    auto v = st->integer_at(0);
    if (!v) return Error::sqlite_text("Invalid column type Null at index: 0, name: " + st->column_name(0));
    return *v;
}

int64_t Connection::changes() const { return sqlite3_changes64(h_); }
bool Connection::in_transaction() const { return h_ && sqlite3_get_autocommit(h_) == 0; }

// ---- Statement -----------------------------------------------------------

Statement::Statement(Statement&& o) noexcept
    : db_(o.db_), st_(std::exchange(o.st_, nullptr)), names_(std::move(o.names_)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        if (st_) sqlite3_finalize(st_);
        db_ = o.db_;
        st_ = std::exchange(o.st_, nullptr);
        names_ = std::move(o.names_);
    }
    return *this;
}

Statement::~Statement() {
    if (st_) sqlite3_finalize(st_);
}

Result<void> Statement::bind(int index, const Value& v) {
    int rc = SQLITE_OK;
    switch (v.kind) {
        case Value::Kind::null:
            rc = sqlite3_bind_null(st_, index);
            break;
        case Value::Kind::text:
            rc = sqlite3_bind_text64(st_, index, v.text.data(), v.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case Value::Kind::integer:
            rc = sqlite3_bind_int64(st_, index, v.integer);
            break;
        case Value::Kind::real:
            rc = sqlite3_bind_double(st_, index, v.real);
            break;
    }
    if (rc != SQLITE_OK) return Error::sqlite(db_);
    return success();
}

Result<void> Statement::bind_all(std::initializer_list<Value> values) {
    int i = 1;
    for (const auto& v : values) TRY(bind(i++, v));
    return success();
}

Result<void> Statement::bind_all(const std::vector<Value>& values) {
    int i = 1;
    for (const auto& v : values) TRY(bind(i++, v));
    return success();
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return Error::sqlite(db_);
}

Result<void> Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) return r.error();
        if (!*r) return success();
    }
}

void Statement::reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

int Statement::column_count() const { return sqlite3_column_count(st_); }

std::string Statement::column_name(int index) const {
    const char* n = sqlite3_column_name(st_, index);
    return n ? n : "";
}

int Statement::column_index(std::string_view name) const {
    if (names_.empty()) {
        int n = column_count();
        for (int i = 0; i < n; ++i) names_.emplace(column_name(i), i);
    }
    auto it = names_.find(std::string(name));
    return it == names_.end() ? -1 : it->second;
}

int Statement::require_index(std::string_view name, Error* err) const {
    int i = column_index(name);
    if (i < 0) *err = Error::sqlite_text("Invalid column name: " + std::string(name));
    return i;
}

bool Statement::is_null(std::string_view name) const {
    int i = column_index(name);
    return i < 0 || sqlite3_column_type(st_, i) == SQLITE_NULL;
}

int Statement::column_type(int index) const { return sqlite3_column_type(st_, index); }

namespace {
const char* type_name(int t) {
    switch (t) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}
Error bad_type(int index, std::string_view name, int t) {
    return Error::sqlite_text("Invalid column type " + std::string(type_name(t)) +
                              " at index: " + std::to_string(index) + ", name: " + std::string(name));
}
}  // namespace

std::optional<std::string> Statement::text_at(int index) const {
    if (sqlite3_column_type(st_, index) == SQLITE_NULL) return std::nullopt;
    const unsigned char* p = sqlite3_column_text(st_, index);
    int n = sqlite3_column_bytes(st_, index);
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::optional<int64_t> Statement::integer_at(int index) const {
    if (sqlite3_column_type(st_, index) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(st_, index);
}

Result<std::optional<std::string>> Statement::opt_text(std::string_view name) const {
    Error err = Error::message("");
    int i = require_index(name, &err);
    if (i < 0) return err;
    int t = sqlite3_column_type(st_, i);
    if (t == SQLITE_NULL) return std::optional<std::string>();
    if (t != SQLITE_TEXT) return bad_type(i, name, t);
    return text_at(i);
}

Result<std::string> Statement::text(std::string_view name) const {
    auto r = opt_text(name);
    if (!r) return r.error();
    if (!*r) return bad_type(column_index(name), name, SQLITE_NULL);
    return std::move(**r);
}

Result<std::optional<int64_t>> Statement::opt_integer(std::string_view name) const {
    Error err = Error::message("");
    int i = require_index(name, &err);
    if (i < 0) return err;
    int t = sqlite3_column_type(st_, i);
    if (t == SQLITE_NULL) return std::optional<int64_t>();
    if (t != SQLITE_INTEGER) return bad_type(i, name, t);
    return std::optional<int64_t>(sqlite3_column_int64(st_, i));
}

Result<int64_t> Statement::integer(std::string_view name) const {
    auto r = opt_integer(name);
    if (!r) return r.error();
    if (!*r) return bad_type(column_index(name), name, SQLITE_NULL);
    return **r;
}

Result<bool> Statement::boolean(std::string_view name) const {
    auto r = integer(name);
    if (!r) return r.error();
    return *r != 0;
}

// ---- RowReader -----------------------------------------------------------

template <class V, class Out>
RowReader& RowReader::take(Result<V> v, Out& out) {
    if (!v) {
        error_ = v.error();
        return *this;
    }
    out = std::move(*v);
    return *this;
}

RowReader& RowReader::text(std::string_view name, std::string& out) {
    return error_ ? *this : take(row_.text(name), out);
}
RowReader& RowReader::opt_text(std::string_view name, std::optional<std::string>& out) {
    return error_ ? *this : take(row_.opt_text(name), out);
}
RowReader& RowReader::integer(std::string_view name, int64_t& out) {
    return error_ ? *this : take(row_.integer(name), out);
}
RowReader& RowReader::opt_integer(std::string_view name, std::optional<int64_t>& out) {
    return error_ ? *this : take(row_.opt_integer(name), out);
}
RowReader& RowReader::boolean(std::string_view name, bool& out) {
    return error_ ? *this : take(row_.boolean(name), out);
}
RowReader& RowReader::lenient_text(std::string_view name, std::optional<std::string>& out) {
    if (error_) return *this;
    int i = row_.column_index(name);
    out = (i < 0 || row_.column_type(i) != SQLITE_TEXT) ? std::nullopt : row_.text_at(i);
    return *this;
}
RowReader& RowReader::lenient_integer(std::string_view name, std::optional<int64_t>& out) {
    if (error_) return *this;
    int i = row_.column_index(name);
    out = (i < 0 || row_.column_type(i) != SQLITE_INTEGER) ? std::nullopt : row_.integer_at(i);
    return *this;
}
Result<void> RowReader::status() const {
    if (error_) return *error_;
    return success();
}

// ---- SetClause -----------------------------------------------------------

SetClause& SetClause::set(Name column, Value value) {
    if (!values_.empty()) sets_ += ", ";
    sets_ += column.text;
    sets_ += " = ?";
    values_.push_back(value);
    return *this;
}

Result<void> SetClause::update_by_id(Connection& conn, Name table, std::string_view id) const {
    std::string sql = "UPDATE ";
    sql += table.text;
    sql += " SET ";
    sql += sets_;
    sql += " WHERE id = ?";
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    std::vector<Value> values = values_;
    values.emplace_back(id);
    TRY(st->bind_all(values));
    return st->run();
}

// ---- Transaction ---------------------------------------------------------

Result<Transaction> Transaction::begin(Connection& conn) {
    bool nested = conn.in_transaction();
    TRY(conn.exec(nested ? "SAVEPOINT tandrel_unit" : "BEGIN IMMEDIATE"));
    return Transaction(&conn, nested);
}

Result<void> Transaction::commit() {
    Connection* c = std::exchange(conn_, nullptr);
    if (c == nullptr) return success();
    auto r = c->exec(nested_ ? "RELEASE tandrel_unit" : "COMMIT");
    if (!r.ok()) {
        (void)c->exec(nested_ ? "ROLLBACK TO tandrel_unit; RELEASE tandrel_unit" : "ROLLBACK");
        return r.error();
    }
    return success();
}

Transaction::~Transaction() {
    if (conn_ == nullptr) return;
    (void)conn_->exec(nested_ ? "ROLLBACK TO tandrel_unit; RELEASE tandrel_unit" : "ROLLBACK");
}

// ---- Database ------------------------------------------------------------

Locked::~Locked() {
    // Whoever held the lock left a transaction open (an early return or an
    // exception part-way): undo it so the next holder starts clean.
    if (conn_ && lock_.owns_lock() && conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
}

namespace {

// Two programs starting at once (a driver beside the desktop program, two
// launches) would otherwise probe and alter the schema in parallel: an
// exclusive lock on "migration.lock" beside the database file keeps their
// migrations one after the other, so the one that waited finds the schema
// current.  Without a lock file (a read-only folder) the start goes on
// unguarded: the migration runs with no lock held.
class MigrationLock {
public:
    explicit MigrationLock(const std::string& db_path) {
        auto lock_path = std::filesystem::path(db_path).parent_path() / "migration.lock";
        fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~MigrationLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    MigrationLock(const MigrationLock&) = delete;
    MigrationLock& operator=(const MigrationLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

namespace {

// PRAGMA quick_check, cut off after kQuickCheckMs (then the file counts as
// sound: a large file is not held up at every start).
Result<void> check_file(Connection& conn) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kQuickCheckMs);
    // Nor does it wait for a file another program holds: the open meets that.
    sqlite3_busy_timeout(conn.handle(), 0);
    sqlite3_progress_handler(
        conn.handle(), 1000,
        [](void* d) -> int { return Clock::now() > *static_cast<const Clock::time_point*>(d) ? 1 : 0; },
        const_cast<Clock::time_point*>(&deadline));
    std::optional<std::string> verdict;
    std::optional<Error> failed;
    int code = SQLITE_OK;
    {
        auto st = conn.prepare("PRAGMA quick_check(1)");
        auto row = st ? st->step() : Result<bool>(st.error());
        if (!row) {
            failed = row.error();
            code = sqlite3_extended_errcode(conn.handle()) & 0xff;
        } else if (*row) {
            verdict = st->text_at(0);
        }
    }
    sqlite3_progress_handler(conn.handle(), 0, nullptr, nullptr);
    sqlite3_busy_handler(conn.handle(), wait_for_lock, nullptr);
    if (verdict && *verdict != "ok") return Error::sqlite_text(failure_text(SQLITE_CORRUPT, std::move(*verdict)));
    if (failed && (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)) return *failed;
    // Interrupted, busy or any other failure: the open goes on and meets it.
    return success();
}

// Fails as held when no write can begin within kHeldAtOpenMs; any other
// failure is left for the open to meet.
Result<void> writable_soon(Connection& conn) {
    sqlite3_busy_timeout(conn.handle(), kHeldAtOpenMs);
    auto begun = conn.exec("BEGIN IMMEDIATE");
    const int code = sqlite3_extended_errcode(conn.handle()) & 0xff;
    sqlite3_busy_handler(conn.handle(), wait_for_lock, nullptr);
    if (begun) {
        (void)conn.exec("ROLLBACK");
        return success();
    }
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return begun.error();
    return success();
}

}  // namespace

Result<std::shared_ptr<Database>> Database::open_at(const std::string& path) {
    if (path.find('\0') != std::string::npos) return nul_in_file_name();
    MigrationLock serialised(path);
    // Create a missing file private from the start (SQLite would use the
    // umask's mode); an existing one is made private too.
    if (path.find('\0') == std::string::npos) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    auto conn = Connection::open_file(path);
    if (!conn) return conn.error();
    ::chmod(path.c_str(), 0600);
    TRY(writable_soon(*conn));
    (void)conn->exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
    // The journal files hold the same personal data; ones an older install
    // left readable to others are tightened.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string side = path + suffix;
        struct stat st {};
        if (::lstat(side.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077) != 0)
            ::chmod(side.c_str(), 0600);
    }
    // A page cache large enough for the contact and reminder tables of a big
    // address book: the start-up jobs and list scans stay in memory.
    (void)conn->exec("PRAGMA cache_size=-32768; PRAGMA temp_store=MEMORY;");
    // The start-up steps commit statement by statement; in WAL mode NORMAL
    // syncs at checkpoints only, which keeps the file consistent while
    // sparing a disk flush per statement.  Every later commit is flushed.
    (void)conn->exec("PRAGMA synchronous=NORMAL;");
    TRY(check_file(*conn));
    auto migrated = migration::run(*conn);
    (void)conn->exec("PRAGMA synchronous=FULL;");
    if (!migrated) return migrated.error();
    return std::make_shared<Database>(std::move(*conn));
}

Result<std::shared_ptr<Database>> Database::open() {
    (void)data_dir();
    return open_at(get_db_path().string());
}

const char* open_problem_name(OpenProblem p) {
    switch (p) {
        case OpenProblem::damaged:
            return "damaged";
        case OpenProblem::read_only:
            return "read_only";
        case OpenProblem::locked:
            return "locked";
        case OpenProblem::disk_full:
            return "disk_full";
        case OpenProblem::cannot_open:
            break;
    }
    return "cannot_open";
}

OpenProblem diagnose_open_failure(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    // The folder (for the journal files beside the database) and the file
    // must both be writable.
    if (::access(folder.c_str(), W_OK | X_OK) != 0 || (exists && ::access(file.c_str(), R_OK | W_OK) != 0))
        return OpenProblem::read_only;
    if (exists) {
        // A file that does not begin as an SQLite database does is damaged.
        char header[16] = {};
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? ::read(fd, header, sizeof header) : -1;
        if (fd >= 0) ::close(fd);
        if (n > 0 && (n < 16 || std::memcmp(header, "SQLite format 3", 16) != 0)) return OpenProblem::damaged;
        // Held by another program: a write cannot start even for a moment.
        auto probe = Connection::open_existing(path);
        if (probe) {
            sqlite3_busy_timeout(probe->handle(), 0);
            auto begun = probe->exec("BEGIN IMMEDIATE");
            const int code = sqlite3_extended_errcode(probe->handle()) & 0xff;
            if (begun) (void)probe->exec("ROLLBACK");
            if (!begun && (code == SQLITE_BUSY || code == SQLITE_LOCKED)) return OpenProblem::locked;
            if (!begun && (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)) return OpenProblem::damaged;
            if (!check_file(*probe)) return OpenProblem::damaged;
        }
    }
    // Room for the journal and a page or two.
    struct statvfs room {};
    if (::statvfs(folder.c_str(), &room) == 0 && static_cast<uint64_t>(room.f_bavail) * room.f_frsize < 1024 * 1024)
        return OpenProblem::disk_full;
    return OpenProblem::cannot_open;
}

Result<std::shared_ptr<Database>> Database::open_memory() {
    auto conn = Connection::open_memory();
    if (!conn) return conn.error();
    TRY(conn->exec("PRAGMA foreign_keys=ON;"));
    return std::make_shared<Database>(std::move(*conn));
}

}  // namespace db

Error Error::sqlite(sqlite3* db) {
    return Error::sqlite_text(db::failure_text(sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
}
Error Error::sqlite_text(std::string message) { return Error(Kind::sqlite, std::move(message)); }
