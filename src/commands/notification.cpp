// "schedule_notification" and "fire_notification".  The page sends a tag
// with each notice it fires; the notice is shown without it.
#include "business/notification.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::notification {

namespace {
using dispatch::call;

const dispatch::Registrar kRows{
    call(
        "schedule_notification",
        [](platform::App& app, const models::ScheduleArgs& input) {
            return business::notification::schedule_notification(app, input.trigger_at);
        },
        "args"),
    call(
        "fire_notification",
        [](platform::App& app, const std::string& title, const std::string& body, const std::string& /*tag*/) {
            return business::notification::fire(app, title, body);
        },
        "title", "body", "tag"),
};
}  // namespace

}  // namespace commands::notification
