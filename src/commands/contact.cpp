// "list_contacts", "get_contact", "create_contact", "update_contact",
// "delete_contact": lock the Database for the whole call, run the contact
// operation, hand back its record or its error text.
#include "business/contact.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::contact {

Result<business::contact::Page> list_contacts(db::Database& database, const models::ListContactsParams& p) {
    return under_lock(database, business::contact::list, p);
}

Result<models::Contact> get_contact(db::Database& database, const std::string& id) {
    return under_lock(database, business::contact::get, id);
}

Result<models::Contact> create_contact(db::Database& database, const models::CreateContactInput& input) {
    return under_lock(database, business::contact::create, input);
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

const dispatch::Registrar rows{
    {"list_contacts", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::ListContactsParams p;
         if (!a.input("p", p)) return a.failure();
         return reply(list_contacts(app.db(), p));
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
