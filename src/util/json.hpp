// JSON helpers shared by the record writers and the bridge.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace jsonutil {

// Records leave the backend with their keys in declaration order.
using OJson = nlohmann::ordered_json;

// Compact text; text that is not valid UTF-8 is written with U+FFFD in
// place of the broken bytes instead of failing.
inline std::string dump(const OJson& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
inline std::string dump(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace jsonutil
