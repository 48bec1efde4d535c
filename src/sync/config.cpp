/*
 * Reads and writes the cloud account's keys in the local key/value table through get and set,
 * building each answer from one or more reads. is_linked gates linked_account, and expect_linked
 * compares that account field by field with a snapshot taken when a pass began. set_for_account
 * puts that check and its writes in one transaction, so the writes land only if the check passed.
 * The two revision readers share one helper, and effective_server_url may rewrite the stored
 * address as it reads it.
 */
#include "sync/config.hpp"

#include "net/http.hpp"

#include <charconv>

namespace cloud_sync::config {

Result<bool> is_linked(db::Connection& conn) {
    auto url = get(conn, "server_url");
    if (!url) return url.error();
    if (!*url) return false;
    auto token = get(conn, "access_token");
    if (!token) return token.error();
    return token->has_value();
}

Result<std::optional<LinkedAccount>> linked_account(db::Connection& conn) {
    auto linked = is_linked(conn);
    if (!linked) return linked.error();
    // An empty optional inside a successful Result means "not linked"; a read failure comes back
    // as the error instead.
    if (!*linked) return std::optional<LinkedAccount>();
    LinkedAccount a;
    // A key that is absent reads as an empty string, so two snapshots that both lack user_id still
    // compare equal in expect_linked.
    for (auto [key, out] : {std::pair<const char*, std::string*>{"server_url", &a.server_url},
                            {"user_id", &a.user_id},
                            {"device_id", &a.device_id}}) {
        auto v = get(conn, key);
        if (!v) return v.error();
        *out = v->value_or("");
    }
    return std::optional<LinkedAccount>(std::move(a));
}

Result<void> expect_linked(db::Connection& conn, const LinkedAccount& account) {
    auto now = linked_account(conn);
    if (!now) return now.error();
    if (!*now || (*now)->server_url != account.server_url || (*now)->user_id != account.user_id ||
        (*now)->device_id != account.device_id)
        return Error::message("the cloud account changed during the sync pass");
    return success();
}

Result<void> set_for_account(db::Connection& conn, const LinkedAccount& account,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    // The transaction opens before the check so that the check and the writes see the same table.
    // When expect_linked or any set fails, the function returns before commit.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(expect_linked(conn, account));
    for (const auto& [key, value] : values) TRY(set(conn, key, value));
    return tx->commit();
}

std::optional<int64_t> parse_revision(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    // std::from_chars does not take a leading '+', so the sign is stripped here and only '-' is
    // put back. "+7" reads 7, and a lone "-" is empty after this and fails below.
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char ch : text)
        if (ch < '0' || ch > '9') return std::nullopt;
    // Parse with the sign so that the most negative value fits.
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    int64_t value = 0;
    // "-9223372036854775808" fits; "9223372036854775808" fails with result_out_of_range and reads
    // as nullopt.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

namespace {
Result<int64_t> revision(db::Connection& conn, std::string_view key) {
    auto v = get(conn, key);
    if (!v) return v.error();
    // An absent key and an unparsable value such as "abc" both read 0; only a failed get reaches
    // the caller as an error.
    if (!*v) return int64_t{0};
    return parse_revision(**v).value_or(0);
}
}  // namespace

Result<int64_t> last_pulled_revision(db::Connection& conn) { return revision(conn, "last_pulled_revision"); }
Result<int64_t> last_pushed_revision(db::Connection& conn) { return revision(conn, "last_pushed_revision"); }

std::string effective_server_url(db::Connection& conn) {
    std::string fallback = net::default_server_url();
    auto stored = get(conn, "server_url");
    // A failed read also yields the fallback, which is why this function cannot fail.
    if (!stored.ok() || !stored->has_value() || (*stored)->empty()) return fallback;
    if (**stored == kLegacyServerUrl) {
        (void)set(conn, "server_url", fallback);
        return fallback;
    }
    return **stored;
}

}  // namespace cloud_sync::config
