// "list_reminders", "create_reminder", "update_reminder", "delete_reminder",
// "dismiss_reminder".  Create and update arm the reminder's notification
// after releasing the Database lock.
#include "business/reminder.hpp"
#include "business/notification.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::reminder {

Result<std::vector<models::Reminder>> list_reminders(db::Database& database, const std::string& user_id,
                                                     const std::optional<std::string>& contact_id,
                                                     const std::optional<std::string>& event_id,
                                                     std::optional<bool> include_dismissed,
                                                     std::optional<int64_t> limit) {
    return under_lock(database, business::reminder::list, user_id, contact_id, event_id,
                      include_dismissed.value_or(false), limit);
}

Result<models::Reminder> create_reminder(platform::App& app, const models::CreateReminderInput& input) {
    Result<models::Reminder> r = Error::message("");
    {
        auto locked = app.db().lock();
        r = business::reminder::create(locked.conn(), input);
    }
    if (r) business::notification::schedule_for_reminder(app, *r);
    return r;
}

Result<models::Reminder> update_reminder(platform::App& app, const models::UpdateReminderInput& input) {
    Result<models::Reminder> r = Error::message("");
    {
        auto locked = app.db().lock();
        r = business::reminder::update(locked.conn(), input);
    }
    if (r && !r->dispatched && !r->dismissed) business::notification::schedule_for_reminder(app, *r);
    return r;
}

Result<void> delete_reminder(db::Database& database, const std::string& id) {
    return under_lock(database, business::reminder::remove, id);
}

Result<void> dismiss_reminder(db::Database& database, const std::string& id) {
    return under_lock(database, business::reminder::dismiss, id);
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::reply;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"list_reminders", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         std::optional<std::string> contact_id, event_id;
         std::optional<bool> include_dismissed;
         std::optional<int64_t> limit;
         if (!a.text("user_id", user_id) || !a.opt_text("contact_id", contact_id) ||
             !a.opt_text("event_id", event_id) || !a.opt_bool("include_dismissed", include_dismissed) ||
             !a.opt_int("limit", limit))
             return a.failure();
         return reply(list_reminders(app.db(), user_id, contact_id, event_id, include_dismissed, limit));
     }},
    {"create_reminder", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::CreateReminderInput input;
         if (!a.input("input", input)) return a.failure();
         return reply(create_reminder(app, input));
     }},
    {"update_reminder", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::UpdateReminderInput input;
         if (!a.input("input", input)) return a.failure();
         return reply(update_reminder(app, input));
     }},
    {"delete_reminder", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return reply(delete_reminder(app.db(), id));
     }},
    {"dismiss_reminder", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return reply(dismiss_reminder(app.db(), id));
     }},
};
}  // namespace

}  // namespace commands::reminder
