#include "quick/candidates.hpp"

namespace quick {

namespace {

// The 50 most recently created live contacts of the user: the candidates a
// quick entry may name.  One row more is read so that a row without an id
// does not shorten the list.
constexpr const char* kCandidatesSql =
    "SELECT id, nickname, name, phone FROM Contact WHERE user_id = ?1 AND deleted_at IS NULL "
    "ORDER BY created_at DESC, id ASC LIMIT 51";
constexpr std::size_t kMaxCandidates = 50;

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
        if (out.size() == kMaxCandidates) break;
    }
    return out;
}

}  // namespace quick
