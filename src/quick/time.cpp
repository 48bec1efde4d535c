// Date words, clock times and the due instant of a quick entry.
//
// The date comes from the first rule that matches (today, tomorrow, the day
// after, next/last week, next/last month, a weekday, a day of the month),
// each with a default hour; the clock time, when the text names one,
// replaces that hour.  The result is the local date and time in the given
// zone, turned into UTC; a local time that falls into a daylight-saving gap
// or overlap gives no due instant rather than a guess.
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>

#include <date/date.h>
#include <date/tz.h>

#include "quick/detail.hpp"
#include "quick/quick.hpp"
#include "quick/text.hpp"

namespace quick {

using text::ascii_number;
using text::Regex;

namespace {

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// ---- clock time --------------------------------------------------------

// "15:30", optionally followed by am/pm ("3:30pm" is 15:30).
const Regex& clock_colon() {
    static const Regex re(R"((\d{1,2}):(\d{2})(?:\s*((?i:am|pm)))?)");
    return re;
}
// "3pm", "3:30 am".  Searched case-insensitively for am/pm only, which finds
// exactly what a search of the lower-cased text finds: no other character
// lower-cases to a, m or p, and lower-casing makes no digits or spaces.
const Regex& clock_ampm() {
    static const Regex re(R"((\d{1,2})(?::(\d{2}))?\s*((?i:am|pm)))");
    return re;
}
// "下午3点半", "3点15分", "晚上8点".
const Regex& clock_dian() {
    static const Regex re(
        "(凌晨|清晨|早上|早晨|上午|中午|下午|傍晚|晚上|夜里|早)?\\s?(\\d{1,2})\\s*点"
        "(\\s*半|\\s*一刻|\\s*三刻|\\s*(\\d{1,2})\\s*分)?");
    return re;
}

// Applies an am/pm suffix to an hour.
int with_meridiem(int hour, std::string_view suffix) {
    bool pm = suffix.size() == 2 && (suffix[0] == 'p' || suffix[0] == 'P');
    if (pm && hour < 12) return hour + 12;
    if (!pm && hour == 12) return 0;
    return hour;
}

enum class Step { found, next, stop };

Step colon_clock(std::string_view t, detail::ClockMatch& out) {
    auto m = clock_colon().search(t);
    if (!m) return Step::next;
    auto h = ascii_number(m->group(t, 1));
    auto mi = ascii_number(m->group(t, 2));
    if (!h || !mi) return Step::stop;
    int hour = *h;
    if (m->has(3)) {
        hour = with_meridiem(hour, m->group(t, 3));
        if (hour > 23 || *mi > 59) return Step::next;
    } else if (hour < 1 || hour > 23 || *mi > 59) {
        return Step::next;
    }
    out = {{hour, *mi}, m->groups[0].first, m->groups[0].second};
    return Step::found;
}

Step ampm_clock(std::string_view t, detail::ClockMatch& out) {
    auto m = clock_ampm().search(t);
    if (!m) return Step::next;
    auto h = ascii_number(m->group(t, 1));
    if (!h) return Step::stop;
    int minute = 0;
    if (m->has(2)) minute = ascii_number(m->group(t, 2)).value_or(0);
    int hour = with_meridiem(*h, m->group(t, 3));
    if (hour > 23 || minute > 59) return Step::next;
    out = {{hour, minute}, m->groups[0].first, m->groups[0].second};
    return Step::found;
}

Step dian_clock(std::string_view t, detail::ClockMatch& out) {
    auto m = clock_dian().search(t);
    if (!m) return Step::stop;
    auto h = ascii_number(m->group(t, 2));
    if (!h || *h < 1 || *h > 12) return Step::stop;
    int hour = *h;
    int minute = 0;
    if (m->has(3)) {
        std::string_view suffix = m->group(t, 3);
        if (contains(suffix, "半"))
            minute = 30;
        else if (contains(suffix, "一刻"))
            minute = 15;
        else if (contains(suffix, "三刻"))
            minute = 45;
        else if (contains(suffix, "分"))
            minute = ascii_number(m->group(t, 4)).value_or(0);
    }
    std::string_view period = m->group(t, 1);
    if (period == "早" || period == "凌晨" || period == "清晨" || period == "早上" || period == "早晨" ||
        period == "上午") {
        if (hour == 12) hour = 0;
    } else if (period == "中午") {
        // Noon with 1 to 5 o'clock is early afternoon; 10, 11 and 12 stay.
        if (hour >= 1 && hour <= 5) hour += 12;
    } else if (period == "下午" || period == "傍晚" || period == "晚上" || period == "夜里") {
        if (hour < 12) hour += 12;
    }
    if (hour > 23 || minute > 59) return Step::stop;
    out = {{hour, minute}, m->groups[0].first, m->groups[0].second};
    return Step::found;
}

// ---- date --------------------------------------------------------------

constexpr int kMorning = 9;

struct WeekdayName {
    const char* word;
    unsigned weekday;  // 0 Sunday .. 6 Saturday
};

constexpr WeekdayName kChineseWeekdays[] = {
    {"周一", 1}, {"周二", 2}, {"周三", 3}, {"周四", 4}, {"周五", 5}, {"周六", 6}, {"周日", 0}, {"周天", 0},
};
constexpr WeekdayName kEnglishWeekdays[] = {
    {"monday", 1}, {"tuesday", 2}, {"wednesday", 3}, {"thursday", 4}, {"friday", 5}, {"saturday", 6}, {"sunday", 0},
};
// The weekday characters that may follow 周.
constexpr WeekdayName kWeekdayChars[] = {
    {"一", 1}, {"二", 2}, {"三", 3}, {"四", 4}, {"五", 5}, {"六", 6}, {"日", 0}, {"天", 0},
};

// The named weekday from today on: d days ahead (0-6), a week later when a
// next-week marker is present, and a week later when the day is today.
date::local_days weekday_ahead(date::local_days today, unsigned target, bool next_marker) {
    auto d = (date::weekday{target} - date::weekday{today}).count();
    if (next_marker) return today + date::days{d + 7};
    return today + date::days{d == 0 ? 7 : d};
}

// "下周三": that weekday in the calendar week after this one (weeks start
// on Monday), or none when no weekday directly follows a 下周.
std::optional<date::local_days> next_week_weekday(std::string_view lowered, date::local_days today) {
    constexpr std::string_view kNextWeek = "下周";
    for (std::size_t at = lowered.find(kNextWeek); at != std::string_view::npos; at = lowered.find(kNextWeek, at + 1)) {
        std::string_view rest = lowered.substr(at + kNextWeek.size());
        for (const auto& w : kWeekdayChars) {
            if (rest.substr(0, std::string_view(w.word).size()) != w.word) continue;
            auto monday = today - (date::weekday{today} - date::Monday);
            auto offset = (date::weekday{w.weekday} - date::Monday).count();  // Monday 0 .. Sunday 6
            return monday + date::days{7 + offset};
        }
    }
    return std::nullopt;
}

// Whether the weekday word at `at` comes directly after one of the
// next-week markers (blanks between them allowed): "下个周三", "next friday".
// A 下 or a "next" elsewhere in the sentence ("楼下", "next to the station")
// leaves the weekday alone.
bool next_marker_before(std::string_view lowered, std::size_t at, std::initializer_list<std::string_view> markers) {
    std::string_view before = lowered.substr(0, at);
    while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.remove_suffix(1);
    for (auto m : markers)
        if (before.size() >= m.size() && before.substr(before.size() - m.size()) == m) {
            // "next" as a word of its own, not the end of another ("annext").
            std::string_view rest = before.substr(0, before.size() - m.size());
            unsigned char last = rest.empty() ? ' ' : static_cast<unsigned char>(rest.back());
            if (m == "next" && (std::isalnum(last) || last == '_')) continue;
            return true;
        }
    return false;
}

// What a date rule gives: nothing (the rule does not apply), or a day with
// its default hour, or no day at all (the rule applies to an unreadable date).
struct DateRule {
    bool applies = false;
    std::optional<date::local_days> day;
    int default_hour = kMorning;

    static DateRule none() { return {}; }
    static DateRule unreadable() { return {true, std::nullopt, kMorning}; }
    static DateRule on(date::local_days d, int hour) { return {true, d, hour}; }
};

// "15号" or "3月15号".
DateRule day_of_month(std::string_view t, date::local_days today) {
    static const Regex re(R"((?:(\d{1,2})月)?(\d{1,2})号)");
    auto m = re.search(t);
    if (!m) return DateRule::none();
    auto n = ascii_number(m->group(t, 2));
    if (!n) return DateRule::unreadable();
    const unsigned day = static_cast<unsigned>(*n);
    date::year_month_day now{today};
    if (m->has(1)) {
        // A month and a day: this year, or next year once the date has passed.
        auto month = ascii_number(m->group(t, 1));
        if (!month || *month < 1 || *month > 12) return DateRule::unreadable();
        for (int add = 0; add <= 1; ++add) {
            date::year_month_day ymd{now.year() + date::years{add}, date::month{static_cast<unsigned>(*month)},
                                     date::day{day}};
            if (ymd.ok() && date::local_days{ymd} >= today) return DateRule::on(date::local_days{ymd}, kMorning);
        }
        return DateRule::unreadable();
    }
    // A day alone: this month, or the month 30 days on once the day has come.
    date::local_days base = unsigned(now.day()) >= day ? today + date::days{30} : today;
    date::year_month_day b{base};
    date::year_month_day moved{b.year(), b.month(), date::day{day}};
    if (day >= 1 && moved.ok()) return DateRule::on(date::local_days{moved}, kMorning);
    return DateRule::on(base, kMorning);
}

// The first date rule that applies.
DateRule pick_date(std::string_view t, std::string_view lowered, date::local_days today, int current_hour) {
    auto any = [&](std::initializer_list<std::string_view> words) {
        for (auto w : words)
            if (contains(lowered, w)) return true;
        return false;
    };
    if (any({"今天", "today"})) return DateRule::on(today, current_hour);
    if (any({"明天", "tomorrow"})) return DateRule::on(today + date::days{1}, current_hour);
    if (any({"后天"})) return DateRule::on(today + date::days{2}, current_hour);
    if (auto day = next_week_weekday(lowered, today)) return DateRule::on(*day, kMorning);
    if (any({"下周", "next week"})) return DateRule::on(today + date::days{7}, kMorning);
    if (any({"上周", "last week"})) return DateRule::on(today - date::days{7}, kMorning);
    if (any({"下个月", "next month"})) return DateRule::on(today + date::days{30}, kMorning);
    if (any({"上个月", "last month"})) return DateRule::on(today - date::days{30}, kMorning);
    for (const auto& w : kChineseWeekdays)
        if (auto at = lowered.find(w.word); at != std::string_view::npos)
            return DateRule::on(
                weekday_ahead(today, w.weekday, next_marker_before(lowered, at, {"下", "下个", "下个星期", "下礼拜"})),
                kMorning);
    for (const auto& w : kEnglishWeekdays)
        if (auto at = lowered.find(w.word); at != std::string_view::npos)
            return DateRule::on(weekday_ahead(today, w.weekday, next_marker_before(lowered, at, {"next"})), kMorning);
    return day_of_month(t, today);
}

std::string zone_name_from_tz(std::string_view tz) {
    if (!tz.empty() && tz.front() == ':') tz.remove_prefix(1);
    // "/usr/share/zoneinfo/Europe/Berlin" names the zone after "zoneinfo/".
    constexpr std::string_view kDir = "zoneinfo/";
    if (auto at = tz.rfind(kDir); at != std::string_view::npos) tz.remove_prefix(at + kDir.size());
    return std::string(tz);
}

const date::time_zone* find_zone(const std::string& name) {
    if (name.empty()) return nullptr;
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

const date::time_zone* local_zone() {
    // The zone database and /etc/localtime are read once per $TZ value.
    static std::mutex mu;
    static bool known = false;
    static std::string last_tz;
    static const date::time_zone* zone = nullptr;
    const char* env = std::getenv("TZ");
    std::string tz = env != nullptr ? env : "";
    std::lock_guard lk(mu);
    if (known && tz == last_tz) return zone;
    const date::time_zone* found = find_zone(zone_name_from_tz(tz));
    if (found == nullptr) {
        try {
            found = date::current_zone();
        } catch (const std::exception&) {
            found = nullptr;  // no zone known: UTC
        }
    }
    known = true;
    last_tz = tz;
    zone = found;
    return zone;
}

std::optional<ClockTime> parse_time(std::string_view text) {
    std::string t = text::bounded(text);
    auto m = detail::find_clock(t);
    if (!m) return std::nullopt;
    return m->time;
}

namespace detail {

std::optional<ClockMatch> find_clock(std::string_view t) {
    ClockMatch m;
    for (auto step : {colon_clock, ampm_clock, dian_clock}) {
        switch (step(t, m)) {
            case Step::found:
                return m;
            case Step::stop:
                return std::nullopt;
            case Step::next:
                break;
        }
    }
    return std::nullopt;
}

std::optional<Instant> due_of(std::string_view t, std::string_view lowered, const std::optional<ClockMatch>& clock,
                              timeutil::TimePoint now, const date::time_zone* zone) {
    auto now_s = std::chrono::floor<std::chrono::seconds>(now);
    date::local_seconds local = zone != nullptr ? zone->to_local(now_s) : date::local_seconds{now_s.time_since_epoch()};
    auto today = std::chrono::floor<date::days>(local);
    int current_hour = static_cast<int>(std::chrono::floor<std::chrono::hours>(local - today).count());

    DateRule rule = pick_date(t, lowered, today, current_hour);
    if (!rule.day) return std::nullopt;
    int hour = clock ? clock->time.hour : rule.default_hour;
    int minute = clock ? clock->time.minute : 0;
    date::local_seconds when = *rule.day + std::chrono::hours{hour} + std::chrono::minutes{minute};
    if (zone == nullptr) return Instant{when.time_since_epoch()};
    auto info = zone->get_info(when);
    // A time skipped or repeated by a daylight-saving change names no one instant.
    if (info.result != date::local_info::unique) return std::nullopt;
    return Instant{when.time_since_epoch() - info.first.offset};
}

}  // namespace detail

}  // namespace quick
