// Date words, clock times and the due instant of a quick entry.
//
// Every phrase read here is read whole: a number is never taken from the
// middle of a longer one ("123点" is no 23:00), a clock is never read from a
// phrase that says something else ("早一点" is "a little earlier", not
// 01:00), and a date that does not exist gives no due instant rather than a
// neighbouring one.  A phrase that cannot be read leaves its part unset: no
// clock means the date's default hour, no date means no due instant.
//
// The date comes from the first rule that applies (a span from now, today,
// tomorrow, the days around them, a number of days, weeks or months, a
// weekday of this, the next or the last week, next/last week or month, a
// weekday, a day of the month), each with a default hour; a period of the
// day (下午, 晚上, tonight) moves that hour, and a clock time replaces it.
// A clock without a date word is today's when it says which half of the
// day it means.  The result is the local date and time in the given zone,
// turned into UTC; a local time that falls into a daylight-saving gap or
// overlap gives no due instant rather than a guess.
#include <algorithm>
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

using text::Regex;

namespace {

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// A number in digits or in Chinese numerals, never part of a longer one.
// Chinese numerals up to 99, longest form first; a numeral right after
// another is part of a longer number unless the one before ends a weekday
// (周三三点 is Wednesday at three).
#define QUICK_CN                                                                                                                             \
    "(?:[二三四五六七八九]十[一二三四五六七八九]|[二三四五六七八九]十|十[一二三四五六七八九]|[零〇][" \
    "一二三四五六七八九]|"                                                                                                          \
    "[零〇一二两三四五六七八九十])"
#define QUICK_NOT_AFTER_CN "(?<!(?<![周週期拜])[零〇一二两三四五六七八九十百千万])"
#define QUICK_NUM "(?:(?<![0-9])[0-9]{1,2}(?![0-9])|" QUICK_NOT_AFTER_CN QUICK_CN ")"
#define QUICK_COUNT "(?:(?<![0-9])[0-9]{1,4}(?![0-9])|" QUICK_NOT_AFTER_CN QUICK_CN ")"

// ---- periods of the day --------------------------------------------------

enum class Period { none, small_hours, morning, noon, afternoon, evening };

Period period_of(std::string_view word) {
    if (word.empty()) return Period::none;
    if (word == "凌晨") return Period::small_hours;
    if (word == "中午") return Period::noon;
    if (word == "下午" || word == "傍晚") return Period::afternoon;
    if (word == "晚上" || word == "夜里" || word == "夜间" || word == "今晚" || word == "明晚" || word == "昨晚" ||
        word == "晚")
        return Period::evening;
    return Period::morning;  // 早, 清晨, 早上, 早晨, 上午, 今早, 明早
}

// The hour a period word makes of a written hour: 0-23, or 24-28 for the
// small hours that end an evening ("晚上12点" is midnight, "今晚1点" the
// night's 01:00); none when the two contradict each other ("上午15点").
std::optional<int> in_period(int hour, Period period) {
    switch (period) {
        case Period::none:
            if (hour <= 23) return hour;
            if (hour == 24) return 24;
            return std::nullopt;
        case Period::small_hours:
            if (hour == 12) return 0;
            if (hour <= 6) return hour;
            return std::nullopt;
        case Period::morning:
            if (hour == 12) return 0;
            if (hour <= 11) return hour;
            return std::nullopt;
        case Period::noon:
            // Noon with 1 to 5 o'clock is early afternoon; 10, 11 and 12 stay.
            if (hour >= 1 && hour <= 5) return hour + 12;
            if (hour >= 10 && hour <= 15) return hour;
            return std::nullopt;
        case Period::afternoon:
            if (hour >= 1 && hour <= 11) return hour + 12;
            if (hour >= 12 && hour <= 23) return hour;
            return std::nullopt;
        case Period::evening:
            if (hour >= 5 && hour <= 11) return hour + 12;
            if (hour == 12 || hour == 0) return 24;
            if (hour >= 1 && hour <= 4) return 24 + hour;
            if (hour >= 13 && hour <= 24) return hour;
            return std::nullopt;
    }
    return std::nullopt;
}

// The hour a period word alone stands for (明天下午, tonight).
int default_hour(Period period) {
    switch (period) {
        case Period::small_hours:
            return 5;
        case Period::morning:
            return 9;
        case Period::noon:
            return 12;
        case Period::afternoon:
            return 14;
        case Period::evening:
            return 20;
        case Period::none:
            break;
    }
    return 9;
}

const Regex& chinese_period_word() {
    static const Regex re("(凌晨|清晨|早上|早晨|上午|中午|下午|傍晚|晚上|夜里|夜间|今晚|明晚|昨晚|今早|明早)");
    return re;
}
const Regex& english_period_word() {
    static const Regex re(R"((?i)(?<![a-z])(?:(morning)|(afternoon)|(evening|tonight|(?<!mid)night))(?![a-z]))");
    return re;
}

// The period the text names anywhere, Chinese first.
Period period_in(std::string_view t) {
    if (auto m = chinese_period_word().search(t)) {
        auto w = m->group(t, 1);
        // 早上 and 上午 read as one morning; 清晨 and 早晨 too.
        return period_of(w == "清晨" || w == "早晨" || w == "今早" || w == "明早" ? "早上" : w);
    }
    if (auto m = english_period_word().search(t)) {
        if (m->has(1)) return Period::morning;
        if (m->has(2)) return Period::afternoon;
        return Period::evening;
    }
    return Period::none;
}

// ---- clock time ----------------------------------------------------------

using detail::ClockMatch;

ClockMatch clock_at(const Regex::Match& m, int hour, int minute, bool half_known) {
    ClockMatch out;
    out.time = {hour % 24, minute};
    out.day_carry = hour / 24;
    out.half_known = half_known;
    out.begin = m.groups[0].first;
    out.end = m.groups[0].second;
    return out;
}

int with_meridiem(int hour, std::string_view suffix) {
    bool pm = !suffix.empty() && (suffix[0] == 'p' || suffix[0] == 'P');
    if (pm && hour < 12) return hour + 12;
    if (!pm && hour == 12) return 0;
    return hour;
}

// "15:30", "下午3:30", "3:30pm", "09:05".
std::optional<ClockMatch> colon_clock(std::string_view t) {
    static const Regex re(
        "(凌晨|清晨|早上|早晨|上午|中午|下午|傍晚|晚上|夜里|今晚|明晚|昨晚|今早|明早|早|晚)?\\s?"
        "(?<![0-9:])([0-9]{1,2})[:：]([0-9]{2})(?![0-9])(?::[0-9]{2}(?![0-9]))?"
        "(?:\\s*((?i:a\\.?m\\.?|p\\.?m\\.?))(?![a-zA-Z]))?");
    auto m = re.search(t);
    if (!m) return std::nullopt;
    auto h = text::ascii_number(m->group(t, 2));
    auto mi = text::ascii_number(m->group(t, 3));
    if (!h || !mi || *mi > 59) return std::nullopt;
    if (m->has(4)) {
        if (*h > 12) return std::nullopt;
        int hour = with_meridiem(*h, m->group(t, 4));
        if (hour == 12 && *h == 0) return std::nullopt;  // "0:30pm"
        return clock_at(*m, hour, *mi, true);
    }
    Period period = period_of(m->group(t, 1));
    if (period == Period::none && *h <= 12) period = period_in(t);
    if (*h > 12 && period != Period::none) period = Period::none;  // "下午15:00" says it twice
    auto hour = in_period(*h, period);
    if (!hour || *h > 23) return std::nullopt;
    // "09:05" with its leading zero is a morning time.
    bool half_known = period != Period::none || *h == 0 || *h > 12 || m->group(t, 2).starts_with('0');
    return clock_at(*m, *hour, *mi, half_known);
}

// "3pm", "11:45 am", "7 a.m.".
std::optional<ClockMatch> ampm_clock(std::string_view t) {
    static const Regex re("(?<![0-9:.])([0-9]{1,2})(?:[:.]([0-9]{2}))?\\s*((?i:a\\.?m\\.?|p\\.?m\\.?))(?![a-zA-Z])");
    auto m = re.search(t);
    if (!m) return std::nullopt;
    auto h = text::ascii_number(m->group(t, 1));
    int minute = m->has(2) ? text::ascii_number(m->group(t, 2)).value_or(60) : 0;
    if (!h || *h < 1 || *h > 12 || minute > 59) return std::nullopt;
    return clock_at(*m, with_meridiem(*h, m->group(t, 3)), minute, true);
}

// Whether the text right before `at` ends a day: 天, 日, 号, or a weekday (周三).
bool after_day_word(std::string_view t, std::size_t at) {
    std::string_view before = t.substr(0, at);
    while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.remove_suffix(1);
    for (std::string_view end : {"天", "日", "号", "號"})
        if (before.ends_with(end)) return true;
    static const Regex weekday("(?:周|週|星期|礼拜|禮拜)[一二三四五六日天]$");
    return weekday.search(before).has_value();
}

// "下午3点半", "十点", "两点一刻", "8点20", "晚上 9点 20分", "十点零五分".
std::optional<ClockMatch> dian_clock(std::string_view t) {
    static const Regex re(
        "(凌晨|清晨|早上|早晨|上午|中午|下午|傍晚|晚上|夜里|夜间|今晚|明晚|昨晚|今早|明早|早|晚)?\\s?"
        "(" QUICK_NUM
        ")\\s*[点點时時](?:钟|鐘)?"
        "(?:\\s*(半)|\\s*(一刻)|\\s*(三刻)|\\s*(" QUICK_NUM
        ")\\s*分(?!钟)|"
        "\\s*(" QUICK_NUM ")(?![0-9零〇一二两三四五六七八九十分号號日月个個人楼层天周年元块岁次]))?");
    auto m = re.search(t);
    if (!m) return std::nullopt;
    auto h = text::number(m->group(t, 2));
    if (!h) return std::nullopt;
    std::string_view period_word = m->group(t, 1);
    const bool has_minutes = m->has(3) || m->has(4) || m->has(5) || m->has(6) || m->has(7);
    // 一点 is also "a little" (早一点, 快一点): only a period word or a minute makes it one o'clock.
    if (m->group(t, 2) == "一" && !has_minutes && (period_word.empty() || period_word == "早" || period_word == "晚"))
        return std::nullopt;
    // A Chinese-numeral hour with nothing else of a clock (两点, 十点) is one
    // only right after the day it falls on (明天十点, 周五两点) or with 钟:
    // "有两点想法" holds two ideas, not 02:00.
    if (period_word.empty() && !has_minutes && !contains(m->group(t, 0), "钟") && !contains(m->group(t, 0), "鐘") &&
        !text::ascii_number(m->group(t, 2)) && !after_day_word(t, m->groups[2].first))
        return std::nullopt;
    int minute = 0;
    if (m->has(3))
        minute = 30;
    else if (m->has(4))
        minute = 15;
    else if (m->has(5))
        minute = 45;
    else if (m->has(6) || m->has(7)) {
        auto mi = text::number(m->group(t, m->has(6) ? 6 : 7));
        if (!mi || *mi > 59) return std::nullopt;
        minute = *mi;
    }
    Period period = period_of(period_word);
    auto hour = in_period(*h, period);
    if (!hour) return std::nullopt;
    bool half_known = period != Period::none || *h == 0 || *h > 12;
    return clock_at(*m, *hour, minute, half_known);
}

// "at 10", "at 10 o'clock", "7 o'clock"; the half of the day comes from a
// period word elsewhere in the text ("tonight at 8").
std::optional<ClockMatch> at_clock(std::string_view t) {
    static const Regex re(
        R"((?i)(?:(?<![a-z])at\s+([0-9]{1,2})(?![0-9:%a-z])(?:\s*o'?clock)?|(?<![0-9])([0-9]{1,2})\s*o'?clock))");
    auto m = re.search(t);
    if (!m) return std::nullopt;
    auto h = text::ascii_number(m->group(t, m->has(1) ? 1 : 2));
    if (!h) return std::nullopt;
    Period period = *h <= 12 ? period_in(t) : Period::none;
    auto hour = in_period(*h, period);
    if (!hour) return std::nullopt;
    return clock_at(*m, *hour, 0, period != Period::none || *h == 0 || *h > 12);
}

// "noon", "midnight" (the one that ends the day).
std::optional<ClockMatch> named_clock(std::string_view t) {
    static const Regex re(R"((?i)(?<![a-z])(noon|midnight)(?![a-z]))");
    auto m = re.search(t);
    if (!m) return std::nullopt;
    bool noon = m->group(t, 1).size() == 4;
    return clock_at(*m, noon ? 12 : 24, 0, true);
}

// ---- date ----------------------------------------------------------------

constexpr int kMorning = 9;

// What a date rule gives: nothing (the rule does not apply), or a day with
// its default hour, or no day at all (the rule applies to a date that does
// not exist), or an instant of its own (两小时后).
struct DateRule {
    bool applies = false;
    std::optional<date::local_days> day;
    int default_hour = kMorning;
    std::optional<std::chrono::minutes> from_now;

    static DateRule none() { return {}; }
    static DateRule unreadable() { return {true, std::nullopt, kMorning, std::nullopt}; }
    static DateRule on(date::local_days d, int hour) { return {true, d, hour, std::nullopt}; }
    static DateRule after(std::chrono::minutes span) { return {true, std::nullopt, kMorning, span}; }
};

// Monday 0 .. Sunday 6.
int monday_based(date::weekday w) { return static_cast<int>((w - date::Monday).count()); }

date::local_days week_start(date::local_days today) { return today - date::days{monday_based(date::weekday{today})}; }

std::optional<int> weekday_of_char(std::string_view c) {
    constexpr std::string_view kChars[] = {"一", "二", "三", "四", "五", "六"};
    for (int i = 0; i < 6; ++i)
        if (c == kChars[i]) return i;
    if (c == "日" || c == "天") return 6;
    return std::nullopt;
}

std::optional<int> english_weekday(std::string_view name) {
    constexpr std::string_view kNames[] = {"monday", "tuesday",  "wednesday", "thursday",
                                           "friday", "saturday", "sunday"};
    for (int i = 0; i < 7; ++i)
        if (name.size() == kNames[i].size() &&
            std::equal(name.begin(), name.end(), kNames[i].begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return i;
    return std::nullopt;
}

// The next such weekday from tomorrow on: a week on when it is today.
date::local_days weekday_ahead(date::local_days today, int target) {
    int d = (target - monday_based(date::weekday{today}) + 7) % 7;
    return today + date::days{d == 0 ? 7 : d};
}

// The last such weekday before today.
date::local_days weekday_before(date::local_days today, int target) {
    int d = (monday_based(date::weekday{today}) - target + 7) % 7;
    return today - date::days{d == 0 ? 7 : d};
}

// A count of units from now or before now: "3天后", "两个小时后", "半小时后",
// "in 2 hours", "3 days ago".
DateRule span_from_now(std::string_view t, date::local_days today, int current_hour) {
    static const Regex chinese(
        "(" QUICK_COUNT
        "|半)\\s*(?:个|個)?\\s*(半)?\\s*(小时|小時|钟头|鐘頭|分钟|分鐘|天|日|周|星期|礼拜|禮拜|月)"
        "\\s*(?:以|之)?(后|後|前)");
    static const Regex english(
        R"((?i)(?<![a-z])(?:in\s+([0-9]{1,4}|an?|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|half\s+an?)\s+(minutes?|mins?|hours?|hrs?|days?|weeks?|months?)|([0-9]{1,4}|an?|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve)\s+(minutes?|mins?|hours?|hrs?|days?|weeks?|months?)\s+ago)(?![a-z]))");
    constexpr int kMaxCount = 9999;
    enum Unit { minute, hour, day, week, month };
    int count = 0;
    bool half = false, half_extra = false, past = false;
    Unit unit = day;
    auto unit_of = [](std::string_view u) {
        if (u.starts_with("分") || u.starts_with("min")) return minute;
        if (u.starts_with("小") || u.starts_with("钟") || u.starts_with("鐘") || u.starts_with("h")) return hour;
        if (u == "天" || u == "日" || u.starts_with("day")) return day;
        if (u == "月" || u.starts_with("month")) return month;
        return week;
    };
    if (auto m = chinese.search(t)) {
        std::string_view n = m->group(t, 1);
        std::string_view u = m->group(t, 3);
        unit = unit_of(u);
        if (unit == month && !contains(m->group(t, 0), "个") && !contains(m->group(t, 0), "個"))
            return DateRule::none();  // "3月后" is not three months
        if (n == "半") {
            half = true;
        } else {
            auto v = text::number(n);
            if (!v) return DateRule::none();
            count = *v;
        }
        half_extra = m->has(2);
        past = m->group(t, 4) == "前";
    } else if (auto e = english.search(t)) {
        bool ago = !e->has(1);
        std::string_view n = e->group(t, ago ? 3 : 1);
        unit = unit_of(text::to_lower(e->group(t, ago ? 4 : 2)));
        std::string lowered_n = text::to_lower(n);
        constexpr std::string_view kWords[] = {"one",   "two",   "three", "four", "five",   "six",
                                               "seven", "eight", "nine",  "ten",  "eleven", "twelve"};
        if (lowered_n.starts_with("half")) {
            half = true;
        } else if (lowered_n == "a" || lowered_n == "an") {
            count = 1;
        } else if (auto v = text::ascii_number(n)) {
            count = *v;
        } else {
            for (int i = 0; i < 12; ++i)
                if (lowered_n == kWords[i]) count = i + 1;
        }
        past = ago;
    } else {
        return DateRule::none();
    }
    if (count > kMaxCount) return DateRule::none();
    int sign = past ? -1 : 1;
    switch (unit) {
        case minute:
            if (half || half_extra) return DateRule::none();
            return DateRule::after(std::chrono::minutes{sign * count});
        case hour:
            return DateRule::after(std::chrono::minutes{sign * (count * 60 + (half || half_extra ? 30 : 0))});
        case day:
            if (half || half_extra) return DateRule::none();
            return DateRule::on(today + date::days{sign * count}, current_hour);
        case week:
            if (half || half_extra) return DateRule::none();
            return DateRule::on(today + date::days{sign * 7 * count}, kMorning);
        case month: {
            if (half || half_extra) return DateRule::none();
            // Calendar months; the 31st of a month without one is that month's last day.
            date::year_month_day ymd{today};
            auto ym = date::year_month{ymd.year(), ymd.month()} + date::months{sign * count};
            auto last = date::year_month_day_last{ym.year(), date::month_day_last{ym.month()}}.day();
            auto day = ymd.day() > last ? last : ymd.day();
            return DateRule::on(date::local_days{date::year_month_day{ym.year(), ym.month(), day}}, kMorning);
        }
    }
    return DateRule::none();
}

// A weekday of a named week: "下周三", "下个星期五", "上礼拜二", "这周五", "本周一",
// "next monday", "last friday", "this friday".
DateRule weekday_of_week(std::string_view t, date::local_days today) {
    static const Regex chinese(
        "(?<![早晚马])(下个|下個|下|上个|上個|上|本|这个|這個|这|這)\\s*(?:周|週|星期|礼拜|禮拜)([一二三四五六日天])");
    static const Regex english(
        R"((?i)(?<![a-z])(next|last|this|coming)\s+(monday|tuesday|wednesday|thursday|friday|saturday|sunday)(?![a-z]))");
    if (auto m = chinese.search(t)) {
        std::string_view marker = m->group(t, 1);
        int target = *weekday_of_char(m->group(t, 2));
        auto monday = week_start(today);
        if (marker.starts_with("下")) return DateRule::on(monday + date::days{7 + target}, kMorning);
        if (marker.starts_with("上")) return DateRule::on(monday - date::days{7 - target}, kMorning);
        return DateRule::on(monday + date::days{target}, kMorning);
    }
    if (auto m = english.search(t)) {
        std::string marker = text::to_lower(m->group(t, 1));
        int target = *english_weekday(m->group(t, 2));
        auto monday = week_start(today);
        if (marker == "next") return DateRule::on(monday + date::days{7 + target}, kMorning);
        if (marker == "last") return DateRule::on(weekday_before(today, target), kMorning);
        if (marker == "coming") return DateRule::on(weekday_ahead(today, target), kMorning);
        return DateRule::on(monday + date::days{target}, kMorning);
    }
    return DateRule::none();
}

// A weekday alone: "周三", "星期五", "礼拜天", "on friday".
DateRule bare_weekday(std::string_view t, date::local_days today) {
    static const Regex chinese("(?:周|週|星期|礼拜|禮拜)([一二三四五六日天])");
    static const Regex english(R"((?i)(?<![a-z])(monday|tuesday|wednesday|thursday|friday|saturday|sunday))");
    if (auto m = chinese.search(t))
        return DateRule::on(weekday_ahead(today, *weekday_of_char(m->group(t, 1))), kMorning);
    if (auto m = english.search(t))
        return DateRule::on(weekday_ahead(today, *english_weekday(m->group(t, 1))), kMorning);
    return DateRule::none();
}

// Day N of a month, or none when that month has no such day.
std::optional<date::local_days> day_in(date::year_month ym, int n) {
    date::year_month_day ymd{ym.year(), ym.month(), date::day{static_cast<unsigned>(n)}};
    if (n < 1 || !ymd.ok()) return std::nullopt;
    return date::local_days{ymd};
}

// "下个月5号", "这个月20号".
DateRule day_of_named_month(std::string_view t, date::local_days today) {
    static const Regex re("(?<![早晚马])(下个|下個|本|这个|這個)月\\s*(" QUICK_NUM ")\\s*[号號日]");
    auto m = re.search(t);
    if (!m) return DateRule::none();
    auto n = text::number(m->group(t, 2));
    date::year_month_day now{today};
    date::year_month ym{now.year(), now.month()};
    if (m->group(t, 1).starts_with("下")) ym += date::months{1};
    auto day = n ? day_in(ym, *n) : std::nullopt;
    return day ? DateRule::on(*day, kMorning) : DateRule::unreadable();
}

// "12月20号", "3月15日", "十二月二十号"; "15号", "20日".
DateRule day_of_month(std::string_view t, date::local_days today) {
    // A 号 that numbers a building, a line or a room is no day.
    static const Regex with_month("(" QUICK_NUM ")\\s*月\\s*(" QUICK_NUM ")\\s*[号號日]");
    static const Regex day_alone(
        "(?<![0-9月])(?:([0-9]{1,2})\\s*[号號日]|(?<![零〇一二两三四五六七八九十百千万第])(" QUICK_CN
        ")\\s*[号號])(?![楼樓线線门門口位厅廳室房桌床车車机機院码碼店])");
    date::year_month_day now{today};
    if (auto m = with_month.search(t)) {
        // A month and a day: this year, or next year once the date has passed.
        auto month = text::number(m->group(t, 1));
        auto n = text::number(m->group(t, 2));
        if (!month || !n || *month < 1 || *month > 12) return DateRule::unreadable();
        for (int add = 0; add <= 1; ++add) {
            auto d =
                day_in(date::year_month{now.year() + date::years{add}, date::month{static_cast<unsigned>(*month)}}, *n);
            if (d && *d >= today) return DateRule::on(*d, kMorning);
        }
        return DateRule::unreadable();
    }
    auto m = day_alone.search(t);
    if (!m) return DateRule::none();
    auto n = text::number(m->group(t, m->has(1) ? 1 : 2));
    if (!n || *n < 1 || *n > 31) return DateRule::unreadable();
    // A day alone: this month while it is still ahead, else the next month
    // that has such a day.
    date::year_month ym{now.year(), now.month()};
    if (unsigned(now.day()) >= static_cast<unsigned>(*n)) ym += date::months{1};
    for (int k = 0; k < 12; ++k, ym += date::months{1})
        if (auto d = day_in(ym, *n)) return DateRule::on(*d, kMorning);
    return DateRule::unreadable();
}

// The first date rule that applies.
DateRule pick_date(std::string_view t, std::string_view lowered, date::local_days today, int current_hour) {
    auto any = [&](std::initializer_list<std::string_view> words) {
        for (auto w : words)
            if (contains(lowered, w)) return true;
        return false;
    };
    static const Regex last_week("(?<![早晚马])上(?:个|個)?(?:周|週|星期|礼拜|禮拜)|(?i:(?<![a-z])last week)");
    static const Regex last_month("(?<![早晚马])上(?:个|個)月|(?i:(?<![a-z])last month)");
    if (auto span = span_from_now(t, today, current_hour); span.applies) return span;
    if (any({"今天", "今日", "今晚", "今早", "today", "tonight", "this morning", "this afternoon", "this evening"}))
        return DateRule::on(today, current_hour);
    if (any({"day after tomorrow"})) return DateRule::on(today + date::days{2}, current_hour);
    if (any({"明天", "明日", "明早", "明晚", "tomorrow"})) return DateRule::on(today + date::days{1}, current_hour);
    if (any({"大后天", "大後天"})) return DateRule::on(today + date::days{3}, current_hour);
    if (any({"后天", "後天"})) return DateRule::on(today + date::days{2}, current_hour);
    if (any({"大前天"})) return DateRule::on(today - date::days{3}, current_hour);
    if (any({"前天", "day before yesterday"})) return DateRule::on(today - date::days{2}, current_hour);
    if (any({"昨天", "昨日", "昨晚", "yesterday"})) return DateRule::on(today - date::days{1}, current_hour);
    if (auto w = weekday_of_week(t, today); w.applies) return w;
    if (any({"下周", "下週", "下星期", "下个星期", "下礼拜", "下个礼拜", "next week"}))
        return DateRule::on(today + date::days{7}, kMorning);
    if (last_week.search(t)) return DateRule::on(today - date::days{7}, kMorning);
    if (auto d = day_of_named_month(t, today); d.applies) return d;
    if (any({"下个月", "下個月", "next month"})) return DateRule::on(today + date::days{30}, kMorning);
    if (last_month.search(t)) return DateRule::on(today - date::days{30}, kMorning);
    if (auto w = bare_weekday(t, today); w.applies) return w;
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

#undef QUICK_COUNT
#undef QUICK_NUM
#undef QUICK_NOT_AFTER_CN
#undef QUICK_CN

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
    for (auto step : {colon_clock, ampm_clock, dian_clock, at_clock, named_clock})
        if (auto m = step(t)) return m;
    return std::nullopt;
}

std::optional<Instant> due_of(std::string_view t, std::string_view lowered, const std::optional<ClockMatch>& clock,
                              timeutil::TimePoint now, const date::time_zone* zone) {
    auto now_s = std::chrono::floor<std::chrono::seconds>(now);
    date::local_seconds local = zone != nullptr ? zone->to_local(now_s) : date::local_seconds{now_s.time_since_epoch()};
    auto today = std::chrono::floor<date::days>(local);
    int current_hour = static_cast<int>(std::chrono::floor<std::chrono::hours>(local - today).count());

    DateRule rule = pick_date(t, lowered, today, current_hour);
    if (rule.from_now) return std::chrono::floor<std::chrono::minutes>(now_s) + *rule.from_now;
    if (!rule.applies) {
        // A clock alone is today's when it says which half of the day it means.
        if (!clock || !clock->half_known) return std::nullopt;
        rule = DateRule::on(today, current_hour);
    }
    if (!rule.day) return std::nullopt;
    date::local_seconds when;
    if (clock) {
        when = *rule.day + date::days{clock->day_carry} + std::chrono::hours{clock->time.hour} +
               std::chrono::minutes{clock->time.minute};
    } else {
        Period period = period_in(t);
        int hour = period == Period::none ? rule.default_hour : default_hour(period);
        when = *rule.day + std::chrono::hours{hour};
    }
    if (zone == nullptr) return Instant{when.time_since_epoch()};
    auto info = zone->get_info(when);
    // A time skipped or repeated by a daylight-saving change names no one instant.
    if (info.result != date::local_info::unique) return std::nullopt;
    return Instant{when.time_since_epoch() - info.first.offset};
}

}  // namespace detail

}  // namespace quick
