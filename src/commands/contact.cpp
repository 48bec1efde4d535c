// "list_contacts", "contact_list_counts", "keep_in_touch_due",
// "get_contact", "create_contact", "update_contact", "delete_contact": lock the Database for the whole call, run the
// contact operation, hand back its record or its error text.
#include "business/contact.hpp"
#include "business/keep_in_touch.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::contact {

Result<business::contact::Page> list_contacts(db::Database& database, const models::ListContactsParams& p) {
    return under_lock(database, business::contact::list, p);
}

// {"total", "importance": {"all", "high", "medium", "low"},
//  "tags": {"all", "untagged", "counts": [{"tag_id", "count"}]}}.
Result<dispatch::OJson> contact_list_counts(db::Database& database, const models::ListContactsParams& p) {
    auto c = under_lock(database, business::contact::list_counts, p);
    if (!c) return c.error();
    dispatch::OJson importance = dispatch::OJson::object();
    importance["all"] = c->importance_all;
    importance["high"] = c->high;
    importance["medium"] = c->medium;
    importance["low"] = c->low;
    dispatch::OJson counts = dispatch::OJson::array();
    for (const auto& [tag_id, n] : c->by_tag) counts.push_back({{"tag_id", tag_id}, {"count", n}});
    dispatch::OJson tags = dispatch::OJson::object();
    tags["all"] = c->tags_all;
    tags["untagged"] = c->untagged;
    tags["counts"] = std::move(counts);
    dispatch::OJson j = dispatch::OJson::object();
    j["total"] = c->total;
    j["importance"] = std::move(importance);
    j["tags"] = std::move(tags);
    return j;
}

// {"items": [Contact], "total"}.
Result<dispatch::OJson> keep_in_touch_due(db::Database& database, const std::string& user_id, const std::string& before,
                                          int64_t limit) {
    auto due = under_lock(database, business::contact::keep_in_touch_due, user_id, before, limit);
    if (!due) return due.error();
    dispatch::OJson j = dispatch::OJson::object();
    j["items"] = due->items;
    j["total"] = due->total;
    return j;
}

Result<models::Contact> get_contact(db::Database& database, const std::string& id) {
    return under_lock(database, business::contact::get, id);
}

Result<models::Contact> create_contact(db::Database& database, const models::CreateContactInput& input) {
    return under_lock(database, [&](db::Connection& conn) {
        auto made = business::contact::create(conn, input);
        // Kept in touch from now on, not from the next start: Today's
        // suggestions and the tray read the reminder.
        if (made) business::keep_in_touch::plan_new_contact(conn, made->id, "contact");
        return made;
    });
}

Result<models::Contact> update_contact(db::Database& database, const models::UpdateContactInput& input) {
    return under_lock(database, business::contact::update, input);
}

Result<void> delete_contact(db::Database& database, const std::string& id) {
    return under_lock(database, business::contact::remove, id);
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::reply;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"list_contacts", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::ListContactsParams p;
         if (!a.input("p", p)) return a.failure();
         return reply(list_contacts(app.db(), p));
     }},
    {"contact_list_counts", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::ListContactsParams p;
         if (!a.input("p", p)) return a.failure();
         return reply(contact_list_counts(app.db(), p));
     }},
    {"keep_in_touch_due", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, before;
         std::optional<int64_t> limit;
         if (!a.text("user_id", user_id) || !a.text("before", before) || !a.opt_int("limit", limit)) return a.failure();
         return reply(keep_in_touch_due(app.db(), user_id, before, limit.value_or(5)));
     }},
    {"get_contact", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return reply(get_contact(app.db(), id));
     }},
    {"create_contact", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::CreateContactInput input;
         if (!a.input("input", input)) return a.failure();
         return reply(create_contact(app.db(), input));
     }},
    {"update_contact", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::UpdateContactInput input;
         if (!a.input("input", input)) return a.failure();
         return reply(update_contact(app.db(), input));
     }},
    {"delete_contact", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return reply(delete_contact(app.db(), id));
     }},
};
}  // namespace

}  // namespace commands::contact
