// Fixed moments in Shanghai for the quick-entry tables: a local date and
// time as an instant, and a due instant as local "YYYY-MM-DD HH:MM" text
// ("" for none).
#pragma once

#include <optional>
#include <string>

#include <date/date.h>
#include <date/tz.h>

#include "quick/quick.hpp"

namespace quicktest {

inline const date::time_zone* shanghai() { return date::locate_zone("Asia/Shanghai"); }

inline timeutil::TimePoint local(int y, unsigned m, unsigned d, int h, int mi) {
    using namespace std::chrono;
    auto t = date::local_days{date::year{y} / date::month{m} / date::day{d}} + hours{h} + minutes{mi};
    return time_point_cast<milliseconds>(shanghai()->to_sys(t, date::choose::earliest));
}

inline std::string local_text(const std::optional<quick::Instant>& t) {
    if (!t) return "";
    return date::format("%Y-%m-%d %H:%M", shanghai()->to_local(*t));
}

}  // namespace quicktest
