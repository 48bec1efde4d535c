// Speech recognition through the cloud service ("recognize_voice").
// Always authenticates with the service key.  Runs as a task; holds the
// Database lock only while it reads the address and the key, never during
// the request.
#pragma once

#include <optional>
#include <string>

#include "storage/db.hpp"

namespace capture::voice {

std::string load_service_key(db::Connection& conn);
// The service's reply read strictly: "parse voice response: {reason}".
Result<std::string> parse_response(const std::string& body);
// `mime` is the recording's type: "audio/webm" (also when absent),
// "audio/mp4" or "audio/ogg"; it names the uploaded part ("audio.webm",
// "audio.mp4", "audio.ogg").  Fails before anything is sent with
// "unsupported audio type: {mime}" for any other type, "decode base64: …",
// "录音过大，请控制在 25MB 以下" above 25 MiB, or "未配置识别服务密钥"
// when there is no service key.
Result<std::string> recognize_voice(db::Database& database, const std::string& audio_base64,
                                    const std::optional<std::string>& mime = std::nullopt);

}  // namespace capture::voice
