// What the service already holds of each synchronised row, as far as this
// device knows: the row as it last went out (accepted by the service) or
// came in (a pulled change written here), kept whole as the copy both sides
// last shared (the base of a pulled copy's merge, sync/merge.hpp) and as
// its digest.  The push looks at the rows written since they were last
// held (storage/sync_marks.hpp) and leaves out a row whose digest is
// unchanged, so a row this device only received is never sent back over
// another device's later edit, and what goes out is decided by content,
// never by change times.
//
// Runs on the caller's connection (the pull's page transaction, the
// push's pass); holds no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
#include "sync/api.hpp"
#include "sync/translate.hpp"

namespace cloud_sync::sent {

// The name of a row within its kind: its id, or the two keys of a link row
// without one ("contact|tag", "project|contact").
std::string row_key(const translate::KindInfo& info, const nlohmann::json& row);
// The digest of a row as the push reads it (translate::read_row), the
// owner left out: the same content gives the same digest on every device.
std::string row_digest(const nlohmann::json& row);

// The digests known for one kind, by row key.
Result<std::unordered_map<std::string, std::string>> known(db::Connection& conn, const translate::KindInfo& info);
// What the service holds of one row: its digest, and the row itself (null
// when only the digest is known, as for rows held before copies were kept).
struct Shared {
    std::string digest;
    nlohmann::json base;
};
Result<std::optional<Shared>> shared(db::Connection& conn, const translate::KindInfo& info, const std::string& key);
// The digest known for one row, or none.
Result<std::optional<std::string>> known_digest(db::Connection& conn, const translate::KindInfo& info,
                                                const std::string& key);
// Records that the service holds the row with this digest (and this
// content, when given as the row's dumped text).
Result<void> remember(db::Connection& conn, const translate::KindInfo& info, const std::string& key,
                      const std::string& digest, const std::string& base = {});
// Records the row as the service holds it, from its content.
Result<void> remember_row(db::Connection& conn, const translate::KindInfo& info, const std::string& key,
                          const nlohmann::json& row);
// Forgets what the service holds of the row and names it for the push, so
// the next push sends it.
Result<void> forget(db::Connection& conn, const translate::KindInfo& info, const std::string& key);
// The row goes out again though the service was known to hold it (it
// sent an older copy since); the copy both sides shared stays.
Result<void> send_again(db::Connection& conn, const translate::KindInfo& info, const std::string& key);
// Names the row for the next push, keeping what the service holds of it.
Result<void> mark(db::Connection& conn, const translate::KindInfo& info, const std::string& key);
// The local row of the kind under this key, as the push reads it; none
// when there is no such row of the user.
Result<std::optional<nlohmann::json>> read_local(db::Connection& conn, const translate::KindInfo& info,
                                                 const std::string& key, std::string_view user_id);
// After a pulled change was written: records the local row it named as the
// service holds it (forgets it when the row is gone); the push then leaves
// it out.
Result<void> remember_pulled(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id);
// Forgets everything and names every row, so the next push sends every row
// again (a new account, a logout).
Result<void> forget_all(db::Connection& conn);
// Signing out of the account `user_id` (empty when unknown): every row
// goes out again once signed in, and the copies shared with that account
// stay for when it signs in again.
Result<void> signed_out(db::Connection& conn, const std::string& user_id);
// Signing in to the account `user_id`: every row goes out once more; the
// copies shared stay when they were shared with this account (signing in
// again: a pulled copy then merges with the edits made meanwhile), else
// they go (another account).
Result<void> signed_in(db::Connection& conn, const std::string& user_id);
// The repair that pushes everything again: every row goes out once more,
// but the copies both sides shared stay, so a pulled copy still merges
// with the edits made here instead of being overwritten by them.
Result<void> send_all_again(db::Connection& conn);

// The rows of one kind named for the push: row key and the seq it was
// named under.
struct Mark {
    std::string key;
    int64_t seq = 0;
};
Result<std::vector<Mark>> marks(db::Connection& conn, const translate::KindInfo& info);
// Takes the names off, each unless the row was written again since.
Result<void> unmark(db::Connection& conn, const translate::KindInfo& info, const std::vector<Mark>& done);

}  // namespace cloud_sync::sent
