#include "quick/candidates.hpp"

#include <mutex>

namespace quick {

namespace {

constexpr const char* kCandidatesSql =
    "SELECT id, nickname, name, phone FROM Contact WHERE user_id = ?1 AND deleted_at IS NULL "
    "ORDER BY created_at DESC, id ASC";

// The one address book kept: the user and the connection it was read for,
// and where the contact rows stood when it was read.
struct Kept {
    std::mutex mu;
    std::string user_id;
    db::Connection::ChangeMark mark;
    std::shared_ptr<const ContactIndex> index;
};

Kept& kept() {
    static Kept k;
    return k;
}

}  // namespace

std::vector<Candidate> load_candidates(db::Connection& conn, const std::string& user_id) {
    std::vector<Candidate> out;
    auto st = conn.prepare(kCandidatesSql);
    if (!st || !st->bind(1, user_id)) return {};
    for (;;) {
        auto more = st->step();
        if (!more) break;  // a failure part-way keeps the rows read so far
        if (!*more) break;
        auto id = st->opt_text("id");
        auto nickname = st->opt_text("nickname");
        auto name = st->opt_text("name");
        auto phone = st->opt_text("phone");
        if (!id || !*id || !nickname || !name || !phone) continue;  // unreadable row
        out.push_back({**id, nickname->value_or(""), *name, *phone});
    }
    return out;
}

std::shared_ptr<const ContactIndex> address_book(db::Connection& conn, const std::string& user_id) {
    // The mark is taken before the rows are read: a change after it moves
    // the next mark, so a book is never kept past a change it missed.
    auto mark = conn.change_mark("Contact");
    Kept& k = kept();
    std::lock_guard lk(k.mu);
    if (mark && k.index && k.user_id == user_id && k.mark == *mark) return k.index;
    auto index = std::make_shared<const ContactIndex>(load_candidates(conn, user_id));
    if (mark) {
        k.user_id = user_id;
        k.mark = *mark;
        k.index = index;
    } else {
        k.index.reset();
    }
    return index;
}

}  // namespace quick
