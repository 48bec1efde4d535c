// "recognize_voice": speech recognition through the cloud service.
#include "capture/voice.hpp"
#include "commands/dispatch.hpp"

namespace commands::voice {

using capture::voice::recognize_voice;

namespace {
const dispatch::Registrar kRows{
    {"recognize_voice", dispatch::Runs::task,
     [](platform::App& app, dispatch::Args& a) -> dispatch::Outcome {
         std::string audio;
         std::optional<std::string> mime;
         if (!a.text("audio_base64", audio) || !a.opt_text("mime", mime)) return a.failure();
         return dispatch::reply(recognize_voice(app.db(), audio, mime));
     }},
};
}  // namespace

}  // namespace commands::voice
