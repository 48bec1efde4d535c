#include "quick/candidates.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace quick {

namespace {

constexpr const char* kCandidatesSql =
    "SELECT rowid AS row, id, nickname, name, phone, created_at FROM Contact "
    "WHERE user_id = ?1 AND deleted_at IS NULL ORDER BY created_at DESC, id ASC";
constexpr const char* kContactRowSql =
    "SELECT rowid AS row, id, nickname, name, phone, created_at, user_id, deleted_at FROM Contact WHERE rowid = ?1";
constexpr const char* kBusiestUserSql =
    "SELECT user_id FROM Contact WHERE deleted_at IS NULL GROUP BY user_id ORDER BY COUNT(*) DESC, user_id LIMIT 1";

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

// One contact row as the index files it; none for an unreadable row.
std::optional<ContactIndex::Row> row_of(db::Statement& st) {
    auto row = st.opt_integer("row");
    auto id = st.opt_text("id");
    auto nickname = st.opt_text("nickname");
    auto name = st.opt_text("name");
    auto phone = st.opt_text("phone");
    auto created = st.opt_text("created_at");
    if (!row || !*row || !id || !*id || !nickname || !name || !phone || !created) return std::nullopt;
    return ContactIndex::Row{**row, created->value_or(""), {**id, nickname->value_or(""), *name, *phone}};
}

std::vector<ContactIndex::Row> load_rows(db::Connection& conn, const std::string& user_id) {
    std::vector<ContactIndex::Row> out;
    auto st = conn.prepare(kCandidatesSql);
    if (!st || !st->bind(1, user_id)) return {};
    for (;;) {
        auto more = st->step();
        if (!more || !*more) break;  // a failure part-way keeps the rows read so far
        if (auto row = row_of(*st)) out.push_back(std::move(*row));
    }
    return out;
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

}  // namespace

std::vector<Candidate> load_candidates(db::Connection& conn, const std::string& user_id) {
    std::vector<Candidate> out;
    for (auto& row : load_rows(conn, user_id)) out.push_back(std::move(row.candidate));
    return out;
}

std::shared_ptr<const ContactIndex> address_book(db::Connection& conn, const std::string& user_id) {
    // The mark is taken before the rows are read: a change after it moves
    // the next mark, so a book is never kept past a change it missed.
    auto mark = conn.change_mark("Contact");
    Kept& k = kept();
    std::unique_lock lk(k.mu);
    // The book read at start is nearly ready: waiting costs less than reading it again.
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

std::function<void()> prepare_address_book(db::Connection& conn, const std::string& db_path) {
    auto mark = conn.change_mark("Contact");
    if (!mark) return {};
    auto st = conn.prepare(kBusiestUserSql);
    if (!st) return {};
    auto more = st->step();
    if (!more || !*more) return {};
    auto user = st->opt_text("user_id");
    if (!user || !*user) return {};
    Kept& k = kept();
    {
        std::lock_guard lk(k.mu);
        if (k.building) return {};
        k.building = true;
    }
    return [db_path, user_id = **user, mark = *mark] {
        std::shared_ptr<ContactIndex> index;
        // Its own connection: the shared one stays free for the page meanwhile.
        if (auto opened = db::Connection::open_existing(db_path)) {
            index = std::make_shared<ContactIndex>(load_rows(*opened, user_id));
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
    };
}

}  // namespace quick
