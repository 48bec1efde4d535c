// "extract_card": business-card recognition through the cloud service.
#include "capture/ocr.hpp"
#include "commands/dispatch.hpp"

namespace commands::ocr {

using capture::ocr::extract_card;

namespace {
const dispatch::Registrar kRows{
    {"extract_card", dispatch::Runs::task,
     [](platform::App& app, dispatch::Args& a) -> dispatch::Outcome {
         std::string image;
         if (!a.text("image_base64", image)) return a.failure();
         return dispatch::reply(extract_card(app.db(), image));
     }},
};
}  // namespace

}  // namespace commands::ocr
