// "schedule_notification" and "fire_notification".
#include "business/notification.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::notification {

using namespace business::notification;

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::reply;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"schedule_notification", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::ScheduleArgs args;
         if (!a.input("args", args)) return a.failure();
         return reply(schedule_notification(app, args.trigger_at));
     }},
    {"fire_notification", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string title, body, tag;
         if (!a.text("title", title) || !a.text("body", body) || !a.text("tag", tag)) return a.failure();
         return reply(fire(app, title, body));
     }},
};
}  // namespace

}  // namespace commands::notification
