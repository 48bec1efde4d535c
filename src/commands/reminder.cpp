// "list_reminders", "create_reminder", "update_reminder", "delete_reminder",
// "dismiss_reminder".  Create and update arm the reminder's notification
// after releasing the Database lock.
#include "business/reminder.hpp"
#include "business/notification.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::reminder {

namespace {

// The create runs under the lock, and the notification is scheduled only after the block has
// released it. A failed create is returned as it came, with nothing scheduled.
Result<models::Reminder> create_reminder(platform::App& app, const models::CreateReminderInput& input) {
    // This placeholder is always overwritten inside the block before it is read.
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
    // Only a reminder that is neither dispatched nor dismissed is armed again. For example,
    // editing a dismissed reminder schedules nothing.
    if (r && !r->dispatched && !r->dismissed) business::notification::schedule_for_reminder(app, *r);
    return r;
}

using dispatch::call;
using dispatch::locked;

const dispatch::Registrar kRows{
    locked(
        "list_reminders",
        [](db::Connection& conn, const std::string& user_id, const std::optional<std::string>& contact_id,
           const std::optional<std::string>& event_id, std::optional<bool> include_dismissed,
           std::optional<int64_t> limit) {
            // Dismissed reminders are left out unless include_dismissed is true, and the limit is
            // passed through as given.
            return business::reminder::list(conn, user_id, contact_id, event_id, include_dismissed.value_or(false),
                                            limit);
        },
        "user_id", "contact_id", "event_id", "include_dismissed", "limit"),
    call("create_reminder", create_reminder, "input"),
    call("update_reminder", update_reminder, "input"),
    locked("delete_reminder", business::reminder::remove, "id"),
    locked("dismiss_reminder", business::reminder::dismiss, "id"),
};
}  // namespace

}  // namespace commands::reminder
