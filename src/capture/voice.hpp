// Speech recognition through the cloud service ("recognize_voice").
// Always authenticates with the service key.  Runs as a task; holds the
// Database lock only while it reads the address and the key, never during
// the request.
#pragma once

#include <string>

#include "storage/db.hpp"

namespace capture::voice {

std::string load_service_key(db::Connection& conn);
// The service's reply read strictly: "parse voice response: {reason}".
Result<std::string> parse_response(const std::string& body);
// "录音过大，请控制在 25MB 以下" above 25 MiB, before anything is sent.
Result<std::string> recognize_voice(db::Database& database, const std::string& audio_base64);

}  // namespace capture::voice
