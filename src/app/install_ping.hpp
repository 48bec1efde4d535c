// The installation ping: tells the service that this installation exists
// and receives the device key it answers.  Failures stay silent.
//
// Threading: any thread; spawn_first_launch_ping takes the Database lock
// only to read the service address.
#pragma once

#include <optional>
#include <string>

#include "storage/install_id.hpp"

namespace platform {
struct App;
}

namespace install_id {

// {"app_version":app_config::kVersion,"install_id":…,"os":"linux","platform":"desktop"}
std::string ping_body(const std::string& install_id);

// Reads the service address under the Database lock, then sends the ping
// 5 s later on the worker pool.  Returns at once; failures stay silent.
void spawn_first_launch_ping(platform::App& app);
// Sends the ping now (no wait) and stores a valid returned key.
void send_ping(const std::string& url, const std::string& body);
// The saved device key, or one obtained from the service by a ping.
std::optional<std::string> ensure_device_key_registered(const std::string& base);

}  // namespace install_id
