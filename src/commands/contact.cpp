// The contact commands: "list_contacts", "contact_list_counts",
// "keep_in_touch_due", "get_contact", "create_contact", "update_contact",
// "delete_contact".  Each locks the Database for the whole call, runs the
// contact operation and hands back its record or its error text.
#include "business/contact.hpp"
#include "business/keep_in_touch.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::contact {

namespace {
using dispatch::OJson;

// {"total", "importance": {"all", "high", "medium", "low"},
//  "tags": {"all", "untagged", "counts": [{"tag_id", "count"}]}}.
Result<OJson> contact_list_counts(db::Database& database, const models::ListContactsParams& input) {
    auto c = under_lock(database, business::contact::list_counts, input);
    if (!c) return c.error();
    OJson importance = OJson::object();
    importance["all"] = c->importance_all;
    importance["high"] = c->high;
    importance["medium"] = c->medium;
    importance["low"] = c->low;
    OJson counts = OJson::array();
    for (const auto& [tag_id, n] : c->by_tag) counts.push_back({{"tag_id", tag_id}, {"count", n}});
    OJson tags = OJson::object();
    tags["all"] = c->tags_all;
    tags["untagged"] = c->untagged;
    tags["counts"] = std::move(counts);
    OJson j = OJson::object();
    j["total"] = c->total;
    j["importance"] = std::move(importance);
    j["tags"] = std::move(tags);
    return j;
}

// {"items": [Contact], "total"}: five unless the page asks for another number.
Result<OJson> keep_in_touch_due(db::Database& database, const std::string& user_id, const std::string& before,
                                std::optional<int64_t> limit) {
    auto due = under_lock(database, business::contact::keep_in_touch_due, user_id, before, limit.value_or(5));
    if (!due) return due.error();
    OJson j = OJson::object();
    j["items"] = due->items;
    j["total"] = due->total;
    return j;
}

// Kept in touch from now on, not from the next start: Today's suggestions
// and the tray read the reminder.
Result<models::Contact> create_contact(db::Connection& conn, const models::CreateContactInput& input) {
    auto made = business::contact::create(conn, input);
    if (made) business::keep_in_touch::plan_new_contact(conn, made->id, "contact");
    return made;
}

using dispatch::call;
using dispatch::locked;

const dispatch::Registrar kRows{
    locked("list_contacts", business::contact::list, "p"),
    call("contact_list_counts", contact_list_counts, "p"),
    call("keep_in_touch_due", keep_in_touch_due, "user_id", "before", "limit"),
    locked("get_contact", business::contact::get, "id"),
    locked("create_contact", create_contact, "input"),
    locked("update_contact", business::contact::update, "input"),
    locked("delete_contact", business::contact::remove, "id"),
};
}  // namespace

}  // namespace commands::contact
