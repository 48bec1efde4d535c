// Pulled changes that wait for their parent: the service sends a row at the
// revision of its latest change, so an interaction, reminder, tag
// assignment, note link or project member can come before the contact,
// tag, note or project it belongs to (the parent was edited after the child
// was sent).  Such a change is not refused: it is held in the local table
// "SyncPending", created on first use, and applied as soon as its parent is
// written, in the same transaction.  A change whose parent has not come
// after kPendingPulls complete pulls is given up and listed once in the
// conflict log with a reason that names the missing parent.  A later change
// of the same row replaces the held one or, once applied, drops it, as the
// rows "records" and "links" of the table in sync/apply.hpp say; a held
// change meets every rule of that table when it is written.
//
// Runs on the pull's connection inside the pull's transactions; holds no
// lock of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "sync/api.hpp"

namespace cloud_sync::pending {

// How many complete pulls (pulls that reached the service's latest
// revision) a held change waits for its parent before it is given up.
inline constexpr int64_t kPendingPulls = 3;

// The parent a change waits for: its table and id.
struct Parent {
    std::string table;
    std::string id;
};

// Creates the table when missing.
Result<void> ensure(db::Connection& conn);

// True when the failure is a foreign key of the local data: a parent row
// the change names is not here (yet).
bool is_missing_parent(db::Connection& conn, const Error& error);

// The parent a change names that this database does not hold (looked up
// over the foreign keys of the change's table), or nothing when each is
// present.
Result<std::optional<Parent>> missing_parent(db::Connection& conn, const api::ChangeRow& change);

// The name of the row a change is about within its kind: its id, or the
// keys of a link without one, else the change's row id.
std::string row_key_of(const api::ChangeRow& change);

// Holds the change until its parent comes (replacing a held change of the
// same row, unless that one is a copy of a later revision; a link's later
// change replaces it in any case).
Result<void> hold(db::Connection& conn, const api::ChangeRow& change, const std::optional<Parent>& parent);

// Drops a held change of the row this change names (a later change of it
// was written).
Result<void> drop(db::Connection& conn, const api::ChangeRow& change);

// A held change, with how long it waited.
struct Held {
    int64_t rowid = 0;
    api::ChangeRow change;
    std::optional<Parent> parent;
    int64_t pulls = 0;
};

// The changes waiting for one of these parents (table, id), in the order
// they were held; with `all`, every held change.
Result<std::vector<Held>> waiting_for(db::Connection& conn, const std::vector<Parent>& parents, bool all = false);

// The held change of the row this change names, if any.
Result<std::optional<Held>> held_of(db::Connection& conn, const api::ChangeRow& change);

// Removes a held change (applied, refused or given up).
Result<void> forget(db::Connection& conn, int64_t rowid);

// Notes that every held change waited through one more complete pull.
Result<void> count_pull(db::Connection& conn);

// Removes every held change (a new account, or none).
Result<void> clear(db::Connection& conn);

// The words of a change given up: "waited for its contact c-1, which never
// arrived".
std::string never_arrived(const std::optional<Parent>& parent);

}  // namespace cloud_sync::pending
