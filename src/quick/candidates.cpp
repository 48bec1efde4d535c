#include "quick/candidates.hpp"

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include <sqlite3.h>

#include "quick/detail.hpp"
#include "quick/text.hpp"

namespace quick {

namespace {

// The whole table read in its own order, page after page: the index puts
// the contacts in the rules' order itself, and reading them through an
// index of the table would look up every row on its own.
constexpr const char* kCandidatesSql =
    "SELECT rowid AS row, id, nickname, name, phone, created_at FROM Contact NOT INDEXED "
    "WHERE user_id = ?1 AND deleted_at IS NULL";
// Every user's between two rowids (at start the user is the one with the most).
constexpr const char* kRangeCandidatesSql =
    "SELECT rowid AS row, id, nickname, name, phone, created_at, user_id FROM Contact NOT INDEXED "
    "WHERE deleted_at IS NULL AND rowid BETWEEN ?1 AND ?2";
constexpr const char* kMinRowSql = "SELECT COALESCE(MIN(rowid), 0) FROM Contact";
constexpr const char* kMaxRowSql = "SELECT COALESCE(MAX(rowid), 0) FROM Contact";
// Fewer rows are read at once by one reader.
constexpr std::int64_t kRowsWorthTwoReaders = 4096;
// Upper bounds on the rows those read, from the smallest index alone: the
// rows are read into room made once, instead of moved each time it grows.
constexpr const char* kCountSql = "SELECT COUNT(*) FROM Contact WHERE user_id = ?1";
constexpr const char* kCountAllSql = "SELECT COUNT(*) FROM Contact";
// The contacts one line could name: those whose nickname, or name, begins
// with a given character (the bytes from ?2 up to, not including, ?3: a
// range of the user's index of that column) ...
constexpr const char* kNicknameBeginsSql =
    "SELECT rowid AS row, id, nickname, name, phone, created_at FROM Contact "
    "WHERE user_id = ?1 AND nickname >= ?2 AND nickname < ?3 AND deleted_at IS NULL";
constexpr const char* kNameBeginsSql =
    "SELECT rowid AS row, id, nickname, name, phone, created_at FROM Contact "
    "WHERE user_id = ?1 AND name >= ?2 AND name < ?3 AND deleted_at IS NULL";
// ... and those whose phone's last four bytes (the whole phone when it is
// shorter) are one run of the line's bytes, ?2: a look-up of the index of
// live contacts by that tail, whose expression and condition this repeats
// (compared as bytes: a phone's last four characters that occur in the
// line end so).  An empty phone has no tail.  Named: without that index
// the statement fails, rather than read every contact for each run.
constexpr const char* kPhoneTailSql =
    "SELECT rowid AS row, id, nickname, name, phone, created_at FROM Contact INDEXED BY perf_contact_user_phone_tail "
    "WHERE user_id = ?1 AND substr(CAST(phone AS BLOB), -4) = CAST(?2 AS BLOB) "
    "AND deleted_at IS NULL AND phone IS NOT NULL";
// A phone's tail is at most this many bytes.
constexpr std::size_t kPhoneTailBytes = 4;
constexpr const char* kContactRowSql =
    "SELECT rowid AS row, id, nickname, name, phone, created_at, user_id, deleted_at FROM Contact WHERE rowid = ?1";

// The one address book kept: the user it was read for, and where the
// contact rows of the shared connection stood when it was last brought up
// to date.  `building` is set while a worker reads it at start.
struct Kept {
    std::mutex mu;
    std::condition_variable built;
    bool building = false;
    std::string user_id;
    db::Connection::ChangeMark mark;
    std::shared_ptr<ContactIndex> index;
};

Kept& kept() {
    static Kept k;
    return k;
}

// One contact row as the index files it (the first six columns of the
// statements above, read by position); none for an unreadable row.
std::optional<ContactIndex::Row> row_of(const db::Statement& st) {
    const auto text = [&](int i) { return st.column_type(i) == SQLITE_TEXT; };
    const auto null = [&](int i) { return st.column_type(i) == SQLITE_NULL; };
    if (st.column_type(0) != SQLITE_INTEGER || !text(1) || !(text(2) || null(2)) || !(text(3) || null(3)) ||
        !(text(4) || null(4)) || !(text(5) || null(5)))
        return std::nullopt;
    return ContactIndex::Row{*st.integer_at(0),
                             st.text_at(5).value_or(""),
                             {*st.text_at(1), st.text_at(2).value_or(""), st.text_at(3), st.text_at(4)}};
}

std::vector<ContactIndex::Row> load_rows(db::Connection& conn, const std::string& user_id) {
    std::vector<ContactIndex::Row> out;
    if (auto n = conn.query_int(kCountSql, {user_id}); n && *n > 0) out.reserve(static_cast<std::size_t>(*n));
    auto st = conn.prepare(kCandidatesSql);
    if (!st || !st->bind(1, user_id)) return {};
    for (;;) {
        auto more = st->step();
        if (!more || !*more) break;  // a failure part-way keeps the rows read so far
        if (auto row = row_of(*st)) out.push_back(std::move(*row));
    }
    return out;
}

// Live contact rows by user.
using RowsByUser = std::map<std::string, std::vector<ContactIndex::Row>, std::less<>>;

// Adds the live contact rows with a rowid in [lo, hi] to `by_user`, read
// in the table's own order; `room` rows are made room for at the first
// user's first row (nearly always the one user).  A failure part-way keeps
// the rows read so far.
void read_rows_between(db::Connection& conn, std::int64_t lo, std::int64_t hi, std::size_t room, RowsByUser& by_user) {
    auto st = conn.prepare(kRangeCandidatesSql);
    if (!st || !st->bind(1, lo) || !st->bind(2, hi)) return;
    std::vector<ContactIndex::Row>* rows = nullptr;  // the previous row's user's (rows come mostly by user)
    std::string_view user;
    for (;;) {
        auto more = st->step();
        if (!more || !*more) break;
        if (st->column_type(6) != SQLITE_TEXT) continue;
        auto row = row_of(*st);
        if (!row) continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st->handle(), 6));
        const std::string_view this_user(text, static_cast<std::size_t>(sqlite3_column_bytes(st->handle(), 6)));
        if (rows == nullptr || this_user != user) {
            auto [it, first_of_user] = by_user.try_emplace(std::string(this_user));
            rows = &it->second;
            user = it->first;
            if (first_of_user && by_user.size() == 1) rows->reserve(room);
        }
        rows->push_back(std::move(*row));
    }
}

// The user with the most live contacts (of equals, the first by id) and
// their rows; none when there are no contacts.  A large table is read in
// two halves of its rows at once, the upper one on a connection of its own
// (the database file at `db_path`): the read is most of the wait of a
// proposal asked soon after the start.  Each half is read at or after the
// caller's mark, which is all the kept book needs (a row written since is
// read again at the first proposal).
std::optional<std::pair<std::string, std::vector<ContactIndex::Row>>> load_busiest_book(db::Connection& conn,
                                                                                        const std::string& db_path) {
    const auto total = conn.query_int(kCountAllSql);
    const auto lo = conn.query_int(kMinRowSql);
    const auto hi = conn.query_int(kMaxRowSql);
    if (!total || !lo || !hi || *total <= 0) return std::nullopt;
    const auto room = static_cast<std::size_t>(*total);
    RowsByUser by_user;
    if (*total < kRowsWorthTwoReaders || *hi <= *lo) {
        read_rows_between(conn, *lo, *hi, room, by_user);
    } else {
        const std::int64_t middle = *lo + (*hi - *lo) / 2;
        RowsByUser upper;
        bool upper_read = false;
        std::thread other([&] {
            if (auto opened = db::Connection::open_existing(db_path)) {
                read_rows_between(*opened, middle + 1, *hi, room / 2 + 1, upper);
                upper_read = true;
            }
        });
        read_rows_between(conn, *lo, middle, room / 2 + 1, by_user);
        other.join();
        // Without a second connection, the upper half after the lower one.
        if (!upper_read) read_rows_between(conn, middle + 1, *hi, room / 2 + 1, upper);
        for (auto& [user, rows] : upper) {
            auto& into = by_user[user];
            if (into.empty()) {
                into = std::move(rows);
            } else {
                into.reserve(into.size() + rows.size());
                std::move(rows.begin(), rows.end(), std::back_inserter(into));
            }
        }
    }
    auto busiest = by_user.end();
    for (auto it = by_user.begin(); it != by_user.end(); ++it)
        if (busiest == by_user.end() || it->second.size() > busiest->second.size()) busiest = it;
    if (busiest == by_user.end()) return std::nullopt;
    return std::make_pair(busiest->first, std::move(busiest->second));
}

// Brings the kept book up to date with the rows written since its mark, one
// by one; false when that cannot be told (another connection committed, or
// the write log no longer reaches back), and the book must be read again.
bool apply_changes(db::Connection& conn, Kept& k, const db::Connection::ChangeMark& now) {
    if (now.connection != k.mark.connection || now.others != k.mark.others) return false;
    auto rows = conn.rows_written_since("Contact", k.mark);
    if (!rows) return false;
    std::sort(rows->begin(), rows->end());
    rows->erase(std::unique(rows->begin(), rows->end()), rows->end());
    for (std::int64_t key : *rows) {
        auto cached = conn.prepare_cached(kContactRowSql);
        if (!cached) return false;
        db::Statement& st = **cached;
        if (!st.bind(1, key)) return false;
        auto more = st.step();
        if (!more) return false;
        std::optional<ContactIndex::Row> row;
        if (*more) {
            auto user = st.opt_text("user_id");
            auto deleted = st.opt_text("deleted_at");
            if (user && *user && **user == k.user_id && deleted && !*deleted) row = row_of(st);
        }
        if (row)
            k.index->put(std::move(*row));
        else
            k.index->erase(key);
    }
    k.mark = now;
    return true;
}

// Adds the rows a statement gives, by row; false when it fails.
bool read_rows_into(db::Statement& st, std::map<std::int64_t, ContactIndex::Row>& rows) {
    for (;;) {
        auto more = st.step();
        if (!more) return false;
        if (!*more) return true;
        if (auto row = row_of(st)) rows.insert_or_assign(row->key, std::move(*row));
    }
}

}  // namespace

bool book_read_at_start_pending() {
    Kept& k = kept();
    std::lock_guard lk(k.mu);
    return k.building;
}

std::unique_ptr<const ContactIndex> book_for_line(db::Connection& conn, const std::string& user_id,
                                                  std::string_view text) {
    // The line as the book is asked about it.
    const std::string line = detail::fold_width(text::bounded(text));
    const auto beginnings = ContactIndex::name_beginnings(line);
    if (!beginnings) return nullptr;
    std::map<std::int64_t, ContactIndex::Row> rows;
    for (const char* sql : {kNicknameBeginsSql, kNameBeginsSql}) {
        auto st = conn.prepare(sql);
        if (!st) return nullptr;
        for (const std::string& from : *beginnings) {
            // Every text that begins with `from`, and only those: up to `from`
            // with its last byte one higher (a UTF-8 character's last byte is
            // below 0xC0).
            std::string to = from;
            to.back() = static_cast<char>(static_cast<unsigned char>(to.back()) + 1);
            st->reset();
            if (!st->bind(1, user_id) || !st->bind(2, from) || !st->bind(3, to) || !read_rows_into(*st, rows))
                return nullptr;
        }
    }
    // Every run of one to four bytes of the line, each once, in the index's
    // order: at most four per byte of the bounded line.
    std::vector<std::string_view> runs;
    runs.reserve(line.size() * kPhoneTailBytes);
    for (std::size_t at = 0; at < line.size(); ++at)
        for (std::size_t len = 1; len <= kPhoneTailBytes && at + len <= line.size(); ++len)
            runs.push_back(std::string_view(line).substr(at, len));
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    auto st = conn.prepare(kPhoneTailSql);
    if (!st) return nullptr;
    for (std::string_view run : runs) {
        st->reset();
        if (!st->bind(1, user_id) || !st->bind(2, run) || !read_rows_into(*st, rows)) return nullptr;
    }
    std::vector<ContactIndex::Row> few;
    few.reserve(rows.size());
    for (auto& [key, row] : rows) few.push_back(std::move(row));
    return std::make_unique<const ContactIndex>(std::move(few));
}

std::vector<Candidate> load_candidates(db::Connection& conn, const std::string& user_id) {
    auto rows = load_rows(conn, user_id);
    std::sort(rows.begin(), rows.end(), [](const ContactIndex::Row& a, const ContactIndex::Row& b) {
        if (a.created_at != b.created_at) return a.created_at > b.created_at;
        return a.candidate.id < b.candidate.id;
    });
    std::vector<Candidate> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(std::move(row.candidate));
    return out;
}

std::shared_ptr<const ContactIndex> address_book(db::Connection& conn, const std::string& user_id) {
    // The mark is taken before the rows are read: a change after it moves
    // the next mark, so a book is never kept past a change it missed.
    auto mark = conn.change_mark("Contact");
    Kept& k = kept();
    std::unique_lock lk(k.mu);
    // The book read at start is nearly ready: waiting costs less than reading it again.
    // (The command waits before it takes the lock; this is for other callers.)
    k.built.wait(lk, [&] { return !k.building; });
    if (mark && k.index && k.user_id == user_id) {
        if (k.mark == *mark || apply_changes(conn, k, *mark)) return k.index;
    }
    auto index = std::make_shared<ContactIndex>(load_rows(conn, user_id));
    if (mark) {
        k.user_id = user_id;
        k.mark = *mark;
        k.index = index;
    } else {
        k.index.reset();
    }
    return index;
}

void await_book_read_at_start() {
    Kept& k = kept();
    std::unique_lock lk(k.mu);
    k.built.wait(lk, [&] { return !k.building; });
}

std::function<void()> prepare_address_book(db::Connection& conn, const std::string& db_path) {
    auto mark = conn.change_mark("Contact");
    if (!mark) return {};
    Kept& k = kept();
    {
        std::lock_guard lk(k.mu);
        if (k.building) return {};
        k.building = true;
    }
    return [db_path, mark = *mark] {
        std::shared_ptr<ContactIndex> index;
        std::string user_id;
        // Its own connection: the shared one stays free for the start-up and the page meanwhile.
        if (auto opened = db::Connection::open_existing(db_path)) {
            if (auto book = load_busiest_book(*opened, db_path)) {
                user_id = std::move(book->first);
                index = std::make_shared<ContactIndex>(std::move(book->second));
            }
        }
        Kept& k = kept();
        {
            std::lock_guard lk(k.mu);
            // Rows the shared connection wrote after `mark` are applied at the first proposal.
            if (index) {
                k.user_id = user_id;
                k.mark = mark;
                k.index = std::move(index);
            }
            k.building = false;
        }
        k.built.notify_all();
        // The parser's own first use (its word tables, the time zone) and
        // the table of a line's name beginnings paid here rather than by a
        // later proposal; after the book, which they would hold up (a line
        // asked before it is ready pays for them itself); on no contacts,
        // so that the kept book is not read outside the lock.
        (void)parse("明天下午3点和老王开会", {}, timeutil::now());
        (void)ContactIndex::name_beginnings("k");
    };
}

}  // namespace quick
