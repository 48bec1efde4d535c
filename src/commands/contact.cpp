// The contact commands: "list_contacts", "contact_list_counts",
// "keep_in_touch_due", "get_contact", "create_contact", "update_contact",
// "delete_contact".  Each locks the Database for the whole call, runs the
// contact operation and hands back its record or its error text.
#include "business/contact.hpp"
#include "business/keep_in_touch.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::contact {

namespace {
// Five unless the page asks for another number.
Result<business::contact::DueContacts> keep_in_touch_due(db::Connection& conn, const std::string& user_id,
                                                         const std::string& before, std::optional<int64_t> limit) {
    return business::contact::keep_in_touch_due(conn, user_id, before, limit.value_or(5));
}

// Kept in touch from now on, not from the next start: Today's suggestions
// and the tray read the reminder.
Result<models::Contact> create_contact(db::Connection& conn, const models::CreateContactInput& input) {
    auto made = business::contact::create(conn, input);
    if (made) business::keep_in_touch::plan_new_contact(conn, made->id, "contact");
    return made;
}

using dispatch::locked;

const dispatch::Registrar kRows{
    locked("list_contacts", business::contact::list, "p"),
    locked("contact_list_counts", business::contact::list_counts, "p"),
    locked("keep_in_touch_due", keep_in_touch_due, "user_id", "before", "limit"),
    locked("get_contact", business::contact::get, "id"),
    locked("create_contact", create_contact, "input"),
    locked("update_contact", business::contact::update, "input"),
    locked("delete_contact", business::contact::remove, "id"),
};
}  // namespace

}  // namespace commands::contact
