// JSON helpers shared by the record writers and the bridge.
#pragma once

#include <charconv>
#include <cstdlib>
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

// A 32-bit float as a JSON number written by its own shortest text
// (0.95500004, not 0.9549999833106995): the writer prints a double by its
// shortest text, so the float's text is read back as a double.
inline OJson f32(float f) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf - 1, f);
    *r.ptr = '\0';
    return OJson(std::strtod(buf, nullptr));
}

}  // namespace jsonutil
