// (namespace cloud_sync: the POSIX sync(2) function takes the plain name.)
// The cloud account's state in the local key/value table "SyncState"
// (storage/local_state): the link, the account, the revisions, the address.
//
// Every reader reads the table at the time of use; nothing is cached.  Each
// operation is one SQL statement on the connection it is given (the shared
// one under its lock, or a caller's own connection); the module holds no
// lock of its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "storage/db.hpp"
#include "storage/local_state.hpp"

namespace cloud_sync::config {

// The account's keys live in the local key/value table (storage/local_state).
using local_state::get;
using local_state::remove;
using local_state::set;

// True when both "server_url" and "access_token" are stored (whatever
// their values).  "access_token" is not read when "server_url" is absent.
Result<bool> is_linked(db::Connection& conn);

// The account a sync pass started with: a pass stores tokens, revisions
// and watermarks only while this is still the linked account, so a login,
// logout or repair that lands meanwhile never receives the old account's
// state.
struct LinkedAccount {
    std::string server_url, user_id, device_id;
};
// The linked account; nullopt when none is linked.
Result<std::optional<LinkedAccount>> linked_account(db::Connection& conn);
// Fails with "the cloud account changed during the sync pass" unless
// `account` is still the linked one.  Call it inside the transaction of the
// write it guards.
Result<void> expect_linked(db::Connection& conn, const LinkedAccount& account);
// Sets the keys in one transaction (a savepoint inside an open one) after
// expect_linked; nothing is written when the account changed.
Result<void> set_for_account(db::Connection& conn, const LinkedAccount& account,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// "last_pulled_revision" / "last_pushed_revision" as signed 64-bit
// integers: absent or unparsable values read 0; only read errors fail.
Result<int64_t> last_pulled_revision(db::Connection& conn);
Result<int64_t> last_pushed_revision(db::Connection& conn);
// The strict decimal form those keys hold: optional sign, digits, nothing
// else, within the signed 64-bit range.  nullopt otherwise.
std::optional<int64_t> parse_revision(std::string_view text);

// The service address for requests made outside the sync pass: the stored
// "server_url" when present and not empty (a stored legacy default address
// is first replaced by the current default, saved best-effort), else the
// default address ($TANDREL_SERVER_URL, else the build default).  Never
// fails; callers remove a trailing "/" themselves.
std::string effective_server_url(db::Connection& conn);
// The older default address of the service that effective_server_url
// replaces when it finds it stored.
inline constexpr const char* kLegacyServerUrl = "https://sync.tandrel.app";

}  // namespace cloud_sync::config
