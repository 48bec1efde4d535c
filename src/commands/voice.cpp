// "recognize_voice": speech recognition through the cloud service.
#include "capture/voice.hpp"
#include "commands/dispatch.hpp"

namespace commands::voice {

namespace {
const dispatch::Registrar kRows{
    dispatch::task("recognize_voice", capture::voice::recognize_voice, "audio_base64", "mime"),
};
}  // namespace

}  // namespace commands::voice
