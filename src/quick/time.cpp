// Date words, clock times, spans and ranges of a quick entry, and its due
// instant.
//
// The line is first cut into tokens: runs of white space, whole numbers
// (every digit of a run of digits, every numeral of a run of Chinese
// numerals), Latin words, punctuation, and the words of the lexicon below
// (date words, period words, units, counters), always the longest one that
// begins at a place.  Full-width letters, digits and signs are folded to
// their ASCII forms first (１５：３０ reads as 15:30).  A small grammar then
// reads phrases of those tokens, each rule from one token on: a span from
// now (2小时15分钟后, in an hour), a date (明天, 下下周三, 下个月初, 12月20号,
// next Friday), a clock with an optional end (下午2点半到4点, 9:30-11:00,
// 3pm), a period of the day (晚上).  What a rule reads it reads whole; a
// number that belongs to a count or a label (整理3点意见, 8号包间, 5号线) is
// read as that, never as a clock or a day; and a date or a clock phrase
// whose parts say something impossible (下下下周, 上午15点, 2月30号) makes the
// line's time unreadable rather than leaving a time taken from a part of it.
//
// The due instant combines the first date, the first clock and the period
// of the day.  A clock without a date is today's when it says which half of
// the day it means; for a plan, a time of day already past is the next
// one.  A line that says it tells of the past (了, 已经, "met") takes the
// last such weekday or date instead of the next one.  The local time is
// turned into UTC in the given zone; a local time that falls into a
// daylight-saving gap or overlap gives no due instant rather than a guess.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include <date/date.h>
#include <date/tz.h>
#include <unicode/uchar.h>

#include "quick/detail.hpp"
#include "quick/quick.hpp"
#include "quick/text.hpp"
#include "util/utf8.hpp"

namespace quick {

namespace {

// ---- periods of the day --------------------------------------------------

enum class Period : std::uint8_t { none, small_hours, morning, noon, afternoon, evening };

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

// ---- the lexicon ----------------------------------------------------------

// What a word of the lexicon is to the grammar.
enum class W : std::uint8_t {
    none,
    day_rel,      // 今天, 明儿, 大后天; value: days from today, extra: the period it implies
    week,         // 周, 星期, 礼拜
    weekday,      // 周三, 星期天; value: Monday 0 .. Sunday 6
    weekend,      // 周末
    marker,       // 下, 上个, 这, 下下个; value: weeks or months from this one
    month,        // 月
    month_unit,   // 个月
    month_part,   // 初, 中, 底, 末; value: 1, 15, or 31 for the month's last day
    day_mark,     // 号
    ri,           // 日: a day of the month or a unit of days
    tian,         // 天
    hour_unit,    // 小时, 钟头
    minute_unit,  // 分钟
    fen,          // 分
    dian,         // 点, 时, 点钟
    ge,           // 个
    half,         // 半
    quarter,      // 一刻 15, 三刻 45
    zheng,        // 整
    after,        // 后, 以后, 之后
    before,       // 前, 以前, 之前
    period,       // 上午, 晚上; value: Period, extra 1 for the one-character 早 and 晚
    range,        // 到, 至
    ordinal,      // 第
    year,         // 年
    block,        // words that are read as themselves so that no shorter word is taken from them (马上, 点评)
    // English words
    e_day_rel,       // today, tmr; value and extra as day_rel
    e_weekday,       // monday
    e_weekday_abbr,  // mon, tues
    e_marker,        // next 1, last -1, this 0, coming 2
    e_week,          // week, wk
    e_month,         // month
    e_weekend,       // weekend
    e_in,
    e_ago,
    e_at,
    e_on,
    e_by,
    e_and,
    e_a,        // a, an
    e_half,     // half
    e_numword,  // one .. twelve
    e_unit,     // value: Unit
    e_ampm,     // value 0 am, 1 pm
    e_oclock,
    e_noon,
    e_midnight,
    e_period,  // morning, afternoon, evening, night
    e_day,     // day
    e_after,
    e_before,
    e_to,  // to, until, till
};

enum Unit : int { u_minute, u_hour, u_day, u_week, u_month, u_year };

struct Entry {
    std::string_view text;
    W word;
    int value = 0;
    int extra = 0;
};

constexpr int P(Period p) { return static_cast<int>(p); }

// clang-format off
constexpr Entry kChinese[] = {
    {"今天", W::day_rel, 0}, {"今日", W::day_rel, 0}, {"今儿", W::day_rel, 0}, {"今儿个", W::day_rel, 0},
    {"明天", W::day_rel, 1}, {"明日", W::day_rel, 1}, {"明儿", W::day_rel, 1}, {"明儿个", W::day_rel, 1},
    {"后天", W::day_rel, 2}, {"後天", W::day_rel, 2}, {"后儿", W::day_rel, 2}, {"後兒", W::day_rel, 2},
    {"后儿个", W::day_rel, 2}, {"大后天", W::day_rel, 3}, {"大後天", W::day_rel, 3},
    {"昨天", W::day_rel, -1}, {"昨日", W::day_rel, -1}, {"昨儿", W::day_rel, -1}, {"昨儿个", W::day_rel, -1},
    {"前天", W::day_rel, -2}, {"前儿", W::day_rel, -2}, {"前儿个", W::day_rel, -2}, {"大前天", W::day_rel, -3},
    {"今晚", W::day_rel, 0, P(Period::evening)}, {"今夜", W::day_rel, 0, P(Period::evening)},
    {"明晚", W::day_rel, 1, P(Period::evening)}, {"昨晚", W::day_rel, -1, P(Period::evening)},
    {"昨夜", W::day_rel, -1, P(Period::evening)}, {"今早", W::day_rel, 0, P(Period::morning)},
    {"明早", W::day_rel, 1, P(Period::morning)}, {"今晨", W::day_rel, 0, P(Period::morning)},
    {"明晨", W::day_rel, 1, P(Period::morning)},
    {"周", W::week}, {"週", W::week}, {"星期", W::week}, {"礼拜", W::week}, {"禮拜", W::week},
    {"周末", W::weekend}, {"週末", W::weekend}, {"星期末", W::weekend},
    {"下", W::marker, 1}, {"下个", W::marker, 1}, {"下個", W::marker, 1},
    {"下下", W::marker, 2}, {"下下个", W::marker, 2}, {"下下個", W::marker, 2},
    {"上", W::marker, -1}, {"上个", W::marker, -1}, {"上個", W::marker, -1},
    {"上上", W::marker, -2}, {"上上个", W::marker, -2}, {"上上個", W::marker, -2},
    {"这", W::marker, 0}, {"這", W::marker, 0}, {"这个", W::marker, 0}, {"這個", W::marker, 0},
    {"本", W::marker, 0},
    {"月", W::month}, {"个月", W::month_unit}, {"個月", W::month_unit},
    {"初", W::month_part, 1}, {"中", W::month_part, 15}, {"中旬", W::month_part, 15},
    {"底", W::month_part, 31}, {"末", W::month_part, 31},
    {"号", W::day_mark}, {"號", W::day_mark}, {"日", W::ri}, {"天", W::tian},
    {"小时", W::hour_unit}, {"小時", W::hour_unit}, {"钟头", W::hour_unit}, {"鐘頭", W::hour_unit},
    {"分钟", W::minute_unit}, {"分鐘", W::minute_unit}, {"分", W::fen},
    {"点", W::dian}, {"點", W::dian}, {"时", W::dian}, {"時", W::dian}, {"点钟", W::dian}, {"點鐘", W::dian},
    {"个", W::ge}, {"個", W::ge}, {"半", W::half}, {"一刻", W::quarter, 15}, {"三刻", W::quarter, 45},
    {"整", W::zheng},
    {"后", W::after}, {"後", W::after}, {"以后", W::after}, {"以後", W::after}, {"之后", W::after},
    {"之後", W::after}, {"过后", W::after},
    {"前", W::before}, {"以前", W::before}, {"之前", W::before},
    {"凌晨", W::period, P(Period::small_hours)}, {"半夜", W::period, P(Period::small_hours)},
    {"清晨", W::period, P(Period::morning)}, {"早上", W::period, P(Period::morning)},
    {"早晨", W::period, P(Period::morning)}, {"上午", W::period, P(Period::morning)},
    {"中午", W::period, P(Period::noon)}, {"下午", W::period, P(Period::afternoon)},
    {"午后", W::period, P(Period::afternoon)}, {"傍晚", W::period, P(Period::afternoon)},
    {"晚上", W::period, P(Period::evening)}, {"夜里", W::period, P(Period::evening)},
    {"夜间", W::period, P(Period::evening)}, {"晚间", W::period, P(Period::evening)},
    {"深夜", W::period, P(Period::evening)},
    {"早", W::period, P(Period::morning), 1}, {"晚", W::period, P(Period::evening), 1},
    {"到", W::range}, {"至", W::range},
    {"第", W::ordinal}, {"年", W::year},
    // Read as themselves, so that no date or clock is taken from inside them.
    // (None begins with 点: "3点开会" reads 点 as the clock's.)
    {"马上", W::block}, {"馬上", W::block}, {"时间", W::block}, {"时候", W::block}, {"时刻", W::block}, {"分享", W::block}, {"分析", W::block},
    {"分别", W::block}, {"分开", W::block}, {"分配", W::block}, {"分工", W::block}, {"分类", W::block},
    {"分组", W::block}, {"前台", W::block}, {"前面", W::block}, {"后面", W::block}, {"后来", W::block},
    {"上班", W::block}, {"下班", W::block}, {"上下", W::block}, {"中间", W::block}, {"中心", W::block},
    {"月饼", W::block}, {"日记", W::block}, {"日报", W::block}, {"天气", W::block}, {"本来", W::block},
    {"本人", W::block}, {"这样", W::block}, {"这些", W::block}, {"下载", W::block}, {"上传", W::block},
    {"早点", W::block}, {"晚点", W::block}, {"周边", W::block}, {"周围", W::block}, {"周到", W::block},
    {"周年", W::block}, {"周期", W::block}, {"周岁", W::block}, {"周全", W::block}, {"周转", W::block},
};

constexpr Entry kEnglish[] = {
    {"today", W::e_day_rel, 0}, {"tonight", W::e_day_rel, 0, P(Period::evening)},
    {"tomorrow", W::e_day_rel, 1}, {"tmr", W::e_day_rel, 1}, {"tmrw", W::e_day_rel, 1},
    {"tmw", W::e_day_rel, 1}, {"tmrow", W::e_day_rel, 1}, {"tomorow", W::e_day_rel, 1},
    {"tommorow", W::e_day_rel, 1}, {"tommorrow", W::e_day_rel, 1}, {"yesterday", W::e_day_rel, -1},
    {"monday", W::e_weekday, 0}, {"tuesday", W::e_weekday, 1}, {"wednesday", W::e_weekday, 2},
    {"thursday", W::e_weekday, 3}, {"friday", W::e_weekday, 4}, {"saturday", W::e_weekday, 5},
    {"sunday", W::e_weekday, 6},
    {"mon", W::e_weekday_abbr, 0}, {"tue", W::e_weekday_abbr, 1}, {"tues", W::e_weekday_abbr, 1},
    {"wed", W::e_weekday_abbr, 2}, {"weds", W::e_weekday_abbr, 2}, {"thu", W::e_weekday_abbr, 3},
    {"thur", W::e_weekday_abbr, 3}, {"thurs", W::e_weekday_abbr, 3}, {"fri", W::e_weekday_abbr, 4},
    {"sat", W::e_weekday_abbr, 5}, {"sun", W::e_weekday_abbr, 6},
    {"next", W::e_marker, 1}, {"last", W::e_marker, -1}, {"this", W::e_marker, 0}, {"coming", W::e_marker, 2},
    {"week", W::e_week}, {"wk", W::e_week}, {"month", W::e_month}, {"weekend", W::e_weekend},
    {"in", W::e_in}, {"ago", W::e_ago}, {"at", W::e_at}, {"on", W::e_on}, {"by", W::e_by}, {"and", W::e_and},
    {"a", W::e_a}, {"an", W::e_a}, {"half", W::e_half},
    {"one", W::e_numword, 1}, {"two", W::e_numword, 2}, {"three", W::e_numword, 3}, {"four", W::e_numword, 4},
    {"five", W::e_numword, 5}, {"six", W::e_numword, 6}, {"seven", W::e_numword, 7}, {"eight", W::e_numword, 8},
    {"nine", W::e_numword, 9}, {"ten", W::e_numword, 10}, {"eleven", W::e_numword, 11},
    {"twelve", W::e_numword, 12},
    {"min", W::e_unit, u_minute}, {"mins", W::e_unit, u_minute}, {"minute", W::e_unit, u_minute},
    {"minutes", W::e_unit, u_minute}, {"h", W::e_unit, u_hour}, {"hr", W::e_unit, u_hour},
    {"hrs", W::e_unit, u_hour}, {"hour", W::e_unit, u_hour}, {"hours", W::e_unit, u_hour},
    {"days", W::e_unit, u_day}, {"weeks", W::e_unit, u_week}, {"wks", W::e_unit, u_week},
    {"months", W::e_unit, u_month}, {"year", W::e_unit, u_year}, {"years", W::e_unit, u_year},
    {"am", W::e_ampm, 0}, {"pm", W::e_ampm, 1}, {"oclock", W::e_oclock},
    {"noon", W::e_noon}, {"midnight", W::e_midnight},
    {"morning", W::e_period, P(Period::morning)}, {"afternoon", W::e_period, P(Period::afternoon)},
    {"evening", W::e_period, P(Period::evening)}, {"night", W::e_period, P(Period::evening)},
    {"day", W::e_day}, {"after", W::e_after}, {"before", W::e_before},
    {"to", W::e_to}, {"until", W::e_to}, {"till", W::e_to}, {"til", W::e_to},
};
// clang-format on

template <std::size_t N>
std::unordered_map<std::string_view, const Entry*> table_of(const Entry (&entries)[N]) {
    std::unordered_map<std::string_view, const Entry*> out;
    for (const Entry& e : entries) out.emplace(e.text, &e);
    return out;
}

const std::unordered_map<std::string_view, const Entry*>& chinese_words() {
    static const auto table = [] {
        auto out = table_of(kChinese);
        // 周三, 星期天, 礼拜日: a weekday is one word, so that 周三三点 is Wednesday at three.
        static const std::vector<Entry> weekdays = [] {
            static std::vector<std::string> texts;
            std::vector<Entry> list;
            constexpr std::string_view kWeeks[] = {"周", "週", "星期", "礼拜", "禮拜"};
            constexpr std::string_view kDays[] = {"一", "二", "三", "四", "五", "六", "日", "天"};
            for (auto w : kWeeks)
                for (int d = 0; d < 8; ++d) texts.push_back(std::string(w) + std::string(kDays[d]));
            std::size_t k = 0;
            for (std::size_t w = 0; w < std::size(kWeeks); ++w)
                for (int d = 0; d < 8; ++d) list.push_back({texts[k++], W::weekday, d < 6 ? d : 6});
            return list;
        }();
        for (const Entry& e : weekdays) out.emplace(e.text, &e);
        return out;
    }();
    return table;
}
const std::unordered_map<std::string_view, const Entry*>& english_words() {
    static const auto table = table_of(kEnglish);
    return table;
}
constexpr std::size_t kLongestChineseWord = 3;  // characters

// ---- tokens ---------------------------------------------------------------

enum class T : std::uint8_t { other, space, punct, colon, dash, digits, decimal, numeral, latin, word };

struct Tok {
    T t = T::other;
    W w = W::none;
    int value = 0;         // digits and numerals: the number, -1 when too long to be one we read
    int extra = 0;         // a word's second value
    int ndigits = 0;       // digits: how many
    bool capital = false;  // Latin: begins with an upper-case letter
    bool dotted = false;   // Latin: a full stop right after it ("Mon.")
    int minutes = -1;      // decimal: its two digits after the point, as in 7.30pm
    std::size_t b = 0, e = 0;
};

bool is_numeral(char32_t c) {
    switch (c) {
        case U'零':
        case U'〇':
        case U'一':
        case U'二':
        case U'两':
        case U'兩':
        case U'三':
        case U'四':
        case U'五':
        case U'六':
        case U'七':
        case U'八':
        case U'九':
        case U'十':
        case U'百':
        case U'千':
        case U'万':
            return true;
        default:
            return false;
    }
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::vector<Tok> tokens_of(std::string_view s) {
    std::vector<Tok> out;
    const auto& zh = chinese_words();
    const auto& en = english_words();
    std::size_t i = 0;
    while (i < s.size()) {
        Tok tok;
        tok.b = i;
        const utf8::Char c = utf8::decode(s, i);
        std::size_t j = i + c.len;
        if (utf8::is_white_space(c.cp)) {
            tok.t = T::space;
            while (j < s.size()) {
                auto d = utf8::decode(s, j);
                if (!utf8::is_white_space(d.cp)) break;
                j += d.len;
            }
        } else if (ascii_digit(s[i])) {
            tok.t = T::digits;
            while (j < s.size() && ascii_digit(s[j])) ++j;
            tok.ndigits = static_cast<int>(j - i);
            tok.value = text::ascii_number(s.substr(i, j - i)).value_or(-1);
            if (j + 1 < s.size() && s[j] == '.' && ascii_digit(s[j + 1])) {
                // 3.5, 7.30: one number, never two ("3.5小时后" is not five hours).
                std::size_t f = j + 1;
                while (f < s.size() && ascii_digit(s[f])) ++f;
                tok.t = T::decimal;
                tok.extra = static_cast<int>(f - j - 1);  // digits after the point
                tok.minutes = f - j - 1 == 2 ? text::ascii_number(s.substr(j + 1, 2)).value_or(-1) : -1;
                j = f;
            }
        } else if (ascii_letter(s[i])) {
            while (j < s.size() && ascii_letter(s[j])) ++j;
            std::string lower(s.substr(i, j - i));
            for (char& ch : lower) ch = static_cast<char>(ch | 0x20);
            if (lower == "o" && s.substr(j).starts_with("'clock")) {
                lower = "oclock";
                j += 6;
            } else if ((lower == "a" || lower == "p") && j + 1 < s.size() && s[j] == '.' &&
                       (s[j + 1] == 'm' || s[j + 1] == 'M') && (j + 2 >= s.size() || !ascii_letter(s[j + 2]))) {
                lower += 'm';  // a.m., p.m.
                j += 2;
                if (j < s.size() && s[j] == '.') ++j;
            }
            tok.t = T::latin;
            tok.capital = s[i] >= 'A' && s[i] <= 'Z';
            tok.dotted = j < s.size() && s[j] == '.';
            if (auto it = en.find(lower); it != en.end()) {
                tok.w = it->second->word;
                tok.value = it->second->value;
                tok.extra = it->second->extra;
            }
        } else if (c.cp == ':') {
            tok.t = T::colon;
        } else if (c.cp == '-' || c.cp == '~' || c.cp == U'–' || c.cp == U'—' || c.cp == U'―' || c.cp == U'〜' ||
                   c.cp == U'−') {
            tok.t = T::dash;
        } else if (c.cp < 0x80) {
            tok.t = T::punct;
        } else {
            // The longest word of the lexicon that begins here.
            std::array<std::size_t, kLongestChineseWord + 1> ends{};
            std::size_t k = 0, at = i;
            while (k < kLongestChineseWord && at < s.size()) {
                at += utf8::decode(s, at).len;
                ends[++k] = at;
            }
            const Entry* found = nullptr;
            for (; k > 0 && found == nullptr; --k) {
                if (auto it = zh.find(s.substr(i, ends[k] - i)); it != zh.end()) {
                    found = it->second;
                    j = ends[k];
                }
            }
            if (found != nullptr) {
                tok.t = T::word;
                tok.w = found->word;
                tok.value = found->value;
                tok.extra = found->extra;
            } else if (is_numeral(c.cp)) {
                tok.t = T::numeral;
                while (j < s.size()) {
                    auto d = utf8::decode(s, j);
                    if (!is_numeral(d.cp)) break;
                    j += d.len;
                }
                tok.value = text::number(s.substr(i, j - i)).value_or(-1);
            } else if (u_ispunct(static_cast<UChar32>(c.cp))) {
                tok.t = T::punct;
            }
        }
        tok.e = j;
        out.push_back(tok);
        i = j;
    }
    return out;
}

// ---- calendar helpers -----------------------------------------------------

constexpr int kMorning = 9;

// Monday 0 .. Sunday 6.
int monday_based(date::weekday w) { return static_cast<int>((w - date::Monday).count()); }

date::local_days week_start(date::local_days day) { return day - date::days{monday_based(date::weekday{day})}; }

// The next such weekday from tomorrow on: a week on when it is today.
date::local_days weekday_ahead(date::local_days today, int target) {
    int d = (target - monday_based(date::weekday{today}) + 7) % 7;
    return today + date::days{d == 0 ? 7 : d};
}

// The last such weekday, today included.
date::local_days weekday_back(date::local_days today, int target) {
    int d = (monday_based(date::weekday{today}) - target + 7) % 7;
    return today - date::days{d};
}

// Day n of a month (31: its last day when `last` is set), or none when that month has no such day.
std::optional<date::local_days> day_in(date::year_month ym, int n, bool last = false) {
    if (last) return date::local_days{date::year_month_day_last{ym.year(), date::month_day_last{ym.month()}}};
    if (n < 1 || n > 31) return std::nullopt;
    date::year_month_day ymd{ym.year(), ym.month(), date::day{static_cast<unsigned>(n)}};
    if (!ymd.ok()) return std::nullopt;
    return date::local_days{ymd};
}

date::year_month month_of(date::local_days day) {
    date::year_month_day ymd{day};
    return {ymd.year(), ymd.month()};
}

int day_of_month(date::local_days day) { return static_cast<int>(unsigned(date::year_month_day{day}.day())); }

// ---- what a line says of the past ------------------------------------------

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](auto w) { return s.starts_with(w); });
}
bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](auto w) { return s.ends_with(w); });
}

// Whether the line tells of something done: 了 or 过 after a verb, 已经,
// 刚, or an English past form ("met", "had", "called").  Arranging words
// (约了, 定了, 已经约好) tell of a plan, not of the past.
bool says_past(std::string_view s, const std::vector<Tok>& toks) {
    static constexpr std::string_view kPlanned[] = {"约", "定", "订", "排", "好", "预"};
    auto planned_before = [&](std::size_t at) {
        std::string_view before = s.substr(0, at);
        return std::any_of(std::begin(kPlanned), std::end(kPlanned), [&](auto w) { return before.ends_with(w); });
    };
    for (std::size_t at = s.find("了"); at != std::string_view::npos; at = s.find("了", at + 1)) {
        std::string_view before = s.substr(0, at), after = s.substr(at + 3);
        if (ends_with_any(before, {"为", "除", "算", "不", "极", "罢", "得", "忘"}) || after.starts_with("解"))
            continue;
        if (planned_before(at)) continue;
        return true;
    }
    for (std::size_t at = s.find("过"); at != std::string_view::npos; at = s.find("过", at + 1)) {
        std::string_view before = s.substr(0, at);
        if (ends_with_any(before, {"见", "聊", "吃", "喝", "去", "打", "通", "谈", "碰", "来", "看", "问", "说", "访",
                                   "开", "联系", "面"}))
            return true;
    }
    for (std::string_view w : {"已经", "已"}) {
        for (std::size_t at = s.find(w); at != std::string_view::npos; at = s.find(w, at + 1)) {
            std::string_view after = s.substr(at + w.size());
            if (w == "已" && after.starts_with("经")) continue;
            if (!starts_with_any(after, {"约", "定", "订", "安排", "预约", "说好", "买"})) return true;
        }
    }
    for (std::size_t at = s.find("刚"); at != std::string_view::npos; at = s.find("刚", at + 1)) {
        std::string_view after = s.substr(at + 3);
        if (!starts_with_any(after, {"好", "要", "需"})) return true;
    }
    static constexpr std::string_view kPastWords[] = {"had",   "met",    "was",    "were", "did",    "went",   "saw",
                                                      "spoke", "talked", "called", "ran",  "caught", "visited"};
    static constexpr std::string_view kNotPast[] = {
        "scheduled",  "rescheduled", "planned",  "booked",   "reserved",  "supposed", "expected", "required", "needed",
        "invited",    "confirmed",   "proposed", "arranged", "postponed", "delayed",  "moved",    "based",    "related",
        "interested", "tired",       "bored",    "married",  "speed",     "proceed",  "exceed",   "succeed",  "indeed",
        "breed",      "embed",       "limited",  "detailed", "advanced",  "hundred",  "sacred",   "wicked",   "need",
        "feed",       "seed",        "shed",     "bleed",    "freed",     "agreed"};
    for (const Tok& t : toks) {
        if (t.t != T::latin) continue;
        std::string w(s.substr(t.b, t.e - t.b));
        for (char& c : w) c = static_cast<char>(c | 0x20);
        if (std::find(std::begin(kPastWords), std::end(kPastWords), w) != std::end(kPastWords)) return true;
        if (w.size() >= 5 && w.ends_with("ed") &&
            std::find(std::begin(kNotPast), std::end(kNotPast), w) == std::end(kNotPast))
            return true;
    }
    return false;
}

// ---- the grammar ----------------------------------------------------------

struct Context {
    date::local_days today;
    int hour = 0;
    bool past = false;
};

struct DateHit {
    date::local_days day;
    int default_hour = kMorning;
    Period implied = Period::none;
    bool today_word = false;  // 今天, today: the small hours may mean the coming night
};

// One written time of day: "下午3点半", "15:30", "3pm", or a bare number
// that only a range makes a time of ("9-10点").
struct Atom {
    int hour = -1;  // as written; -1 when the numeral is not one we read
    int minute = 0;
    Period period = Period::none;  // its own period word
    int meridiem = -1;             // 0 am, 1 pm
    bool colon = false, dian = false, bare = false, lead_zero = false, has_minutes = false;
    bool minute_bad = false;
    std::size_t next = 0;
};

// A time of day as the hour of its day (24-28 for the small hours that end
// an evening) and whether it says which half of the day it means.
struct Resolved {
    int hour = 0;
    int minute = 0;
    bool half_known = false;
};

int with_meridiem(int hour, int pm) {
    if (pm == 1 && hour < 12) return hour + 12;
    if (pm == 0 && hour == 12) return 0;
    return hour;
}

std::optional<Resolved> resolve(const Atom& a, Period inherited) {
    if (a.hour < 0 || a.minute_bad || a.minute > 59) return std::nullopt;
    if (a.meridiem >= 0) {
        if (a.hour > 12 || (a.hour == 0 && a.meridiem == 1)) return std::nullopt;
        return Resolved{with_meridiem(a.hour, a.meridiem), a.minute, true};
    }
    Period p = a.period;
    if (a.colon && a.hour > 12) p = Period::none;  // "下午15:00" says it twice
    if (p == Period::none && a.hour <= 12) p = inherited;
    if (p != Period::none) {
        auto h = in_period(a.hour, p);
        if (!h) return std::nullopt;
        return Resolved{*h, a.minute, true};
    }
    if (a.hour > 24 || (a.hour == 24 && a.minute > 0)) return std::nullopt;
    return Resolved{a.hour, a.minute, a.hour == 0 || a.hour > 12 || a.lead_zero};
}

struct ClockPhrase {
    Atom start;
    std::optional<Atom> end;
    std::size_t b = 0, e = 0;
};

// Counts and labels: what a number before 点 or 号 is when it is no time.
constexpr std::string_view kCountVerbs[] = {"有",   "整理", "提",   "列",   "总结", "讲",   "写",  "补充", "归纳",
                                            "记下", "涨",   "跌",   "扣",   "加",   "减",   "多",  "少",   "共",
                                            "这",   "那",   "以下", "如下", "以上", "涨了", "跌了"};
constexpr std::string_view kCountNouns[] = {
    "意见", "建议", "想法", "看法", "要求", "原因", "内容", "问题", "注意", "体会", "感想", "好处",
    "理由", "要点", "共识", "结论", "改进", "不足", "需求", "反馈", "事项", "心得", "疑问", "顾虑",
    "原则", "区别", "不同", "收获", "经验", "教训", "启发", "措施", "方面", "优势", "缺点", "优点",
    "特点", "观点", "说明", "思考", "计划", "变化", "步骤", "目标", "任务", "东西", "事情", "分"};
constexpr std::string_view kLabelAfter[] = {
    "楼",   "樓", "线", "線", "门", "門", "口",   "位", "厅", "廳",   "室",   "房",   "桌",   "床",
    "车",   "車", "机", "機", "院", "码", "碼",   "店", "包", "间",   "間",   "台",   "馆",   "館",
    "窗",   "站", "柜", "櫃", "厂", "廠", "仓",   "倉", "座", "排",   "箱",   "牌",   "栋",   "棟",
    "区",   "區", "场", "場", "厢", "舱", "艙",   "闸", "坑", "提案", "方案", "文件", "会议", "单元",
    "选手", "航", "病", "诊", "展", "档", "窗口", "货", "球", "队",   "隊",   "字",   "楼"};
constexpr std::string_view kLabelBefore[] = {"房间", "会议室", "包间", "登机口", "站台", "车厢",
                                             "座位", "工位",   "门牌", "单元",   "编号", "单号",
                                             "订单", "航站楼", "地铁", "公交",   "号码", "楼"};

class Reader {
public:
    Reader(std::string_view s, const std::vector<Tok>& toks, const Context& ctx) : s_(s), toks_(toks), ctx_(ctx) {
        end_.t = T::space;  // past the last token: like the end of a phrase
        end_.b = end_.e = s.size();
        end_.w = W::none;
    }

    void read() {
        for (std::size_t i = 0; i < toks_.size();) {
            Step step = rule(i);
            if (step.next > i) {
                if (step.time) phrases.emplace_back(toks_[i].b, toks_[step.next - 1].e);
                i = step.next;
            } else {
                ++i;
            }
        }
        if (date || from_now || !clocks.empty()) phrases.insert(phrases.end(), periods.begin(), periods.end());
    }

    std::optional<DateHit> date;
    std::optional<std::chrono::minutes> from_now;
    bool unreadable = false;
    std::vector<ClockPhrase> clocks;
    Period period = Period::none;
    std::vector<std::pair<std::size_t, std::size_t>> phrases;

private:
    std::vector<std::pair<std::size_t, std::size_t>> periods;
    struct Step {
        std::size_t next = 0;
        bool time = false;
    };

    const Tok& at(std::size_t i) const { return i < toks_.size() ? toks_[i] : end_; }
    std::size_t skip_space(std::size_t i) const {
        while (i < toks_.size() && toks_[i].t == T::space) ++i;
        return i;
    }
    bool is(std::size_t i, W w) const { return at(i).w == w && (at(i).t == T::word || at(i).t == T::latin); }
    // A number of at most `digits` digits, or a Chinese numeral we read.
    std::optional<int> number(std::size_t i, int digits = 2) const {
        const Tok& t = at(i);
        if (t.t == T::digits && t.ndigits <= digits) return t.value;
        if (t.t == T::numeral && t.value >= 0) return t.value;
        return std::nullopt;
    }
    bool numberish(std::size_t i) const { return at(i).t == T::digits || at(i).t == T::numeral; }
    std::string_view text_before(std::size_t i) const { return s_.substr(0, at(i).b); }
    std::string_view text_after(std::size_t i) const { return s_.substr(at(i).e); }
    // The token before i, white space skipped; none at the start.
    const Tok* before(std::size_t i) const {
        while (i > 0) {
            --i;
            if (toks_[i].t != T::space) return &toks_[i];
        }
        return nullptr;
    }

    void set_date(date::local_days day, int hour, Period implied = Period::none, bool today_word = false) {
        if (!date && !from_now) date = DateHit{day, hour, implied, today_word};
    }

    Step rule(std::size_t i) {
        for (auto r : {&Reader::span_zh, &Reader::span_en, &Reader::relative_day, &Reader::week_or_month,
                       &Reader::weekday_alone, &Reader::english_date, &Reader::numeric_date, &Reader::clock,
                       &Reader::english_clock, &Reader::period_alone}) {
            Step step = (this->*r)(i);
            if (step.next > i) return step;
        }
        return {i, false};
    }

    // ---- spans: "2小时15分钟后", "一个半小时后", "3天前", "in 2 hours", "3 days ago"

    struct Amount {
        long minutes = 0, days = 0, months = 0;
        bool any = false, bad = false, day_unit = false;
        void add(int count, bool half, Unit unit) {
            any = true;
            switch (unit) {
                case u_minute:
                    if (half) bad = true;
                    minutes += count;
                    break;
                case u_hour:
                    minutes += 60L * count + (half ? 30 : 0);
                    break;
                case u_day:
                    day_unit = true;
                    days += count;
                    if (half) minutes += 12 * 60;
                    break;
                case u_week:
                    days += 7L * count;
                    if (half) bad = true;
                    break;
                case u_month:
                    months += count;
                    if (half) days += 15;
                    break;
                case u_year:
                    months += 12L * count;
                    if (half) months += 6;
                    break;
            }
        }
    };

    Step spend(std::size_t next, const Amount& amount, bool past) {
        constexpr long kMax = 9999L * 24 * 60;
        if (amount.bad || amount.minutes > kMax || amount.days > 9999 || amount.months > 1200) {
            unreadable = true;
            return {next, true};
        }
        const int sign = past ? -1 : 1;
        if (date || from_now) return {next, true};
        if (amount.minutes != 0) {
            from_now =
                std::chrono::minutes{sign * (amount.minutes + amount.days * 24 * 60 + amount.months * 30 * 24 * 60)};
            return {next, true};
        }
        date::local_days day = ctx_.today + date::days{sign * amount.days};
        if (amount.months != 0) {
            // Calendar months; the 31st of a month without one is that month's last day.
            date::year_month_day ymd{day};
            auto ym = date::year_month{ymd.year(), ymd.month()} + date::months{sign * amount.months};
            auto last = date::year_month_day_last{ym.year(), date::month_day_last{ym.month()}}.day();
            day = date::local_days{date::year_month_day{ym.year(), ym.month(), ymd.day() > last ? last : ymd.day()}};
        }
        // Days from today keep the hour of now; weeks, months and years begin in the morning.
        set_date(day, amount.day_unit ? ctx_.hour : kMorning);
        return {next, true};
    }

    Step span_zh(std::size_t i) {
        // 一点五小时: the number after 点 is a decimal's, not a count of its own.
        if (i >= 2 && is(i - 1, W::dian) && numberish(i - 2)) return {i, false};
        Amount amount;
        std::size_t j = i;
        for (;;) {
            std::size_t k = j;
            int count = 0;
            bool half = false;
            if (is(k, W::half)) {
                half = true;
                ++k;
            } else if (numberish(k)) {
                auto n = number(k, 4);
                if (!n) return {i, false};
                count = *n;
                ++k;
            } else {
                break;
            }
            k = skip_space(k);
            if (is(k, W::ge)) ++k;
            if (!half && is(k, W::half)) {  // 一个半小时
                half = true;
                ++k;
            }
            Unit unit;
            switch (at(k).t == T::word ? at(k).w : W::none) {
                case W::hour_unit:
                    unit = u_hour;
                    break;
                case W::minute_unit:
                case W::fen:
                    unit = u_minute;
                    break;
                case W::tian:
                case W::ri:
                    unit = u_day;
                    break;
                case W::week:
                    unit = u_week;
                    break;
                case W::month_unit:
                    unit = u_month;
                    break;
                case W::year:
                    unit = u_year;
                    break;
                default:
                    if (!amount.any) return {i, false};
                    goto done;
            }
            ++k;
            if (!half && is(k, W::half)) {  // 一天半
                half = true;
                ++k;
            }
            amount.add(count, half, unit);
            j = k;
            if (!numberish(skip_space(j)) && !is(skip_space(j), W::half)) break;
            j = skip_space(j);
        }
    done:
        if (!amount.any) return {i, false};
        j = skip_space(j);
        if (is(j, W::after)) return spend(j + 1, amount, false);
        if (is(j, W::before)) return spend(j + 1, amount, true);
        return {i, false};  // a length of time ("开会2小时") is no time
    }

    // One "2 hours", "an hour", "half an hour" at i; the token after it, or i.
    std::size_t english_amount(std::size_t i, Amount& amount) const {
        int count = 0;
        bool half = false;
        std::size_t k = i;
        if (at(k).t == T::digits && at(k).ndigits <= 4) {
            count = at(k).value;
            ++k;
        } else if (is(k, W::e_a) || is(k, W::e_numword)) {
            count = is(k, W::e_a) ? 1 : at(k).value;
            ++k;
        } else if (is(k, W::e_half)) {
            half = true;
            k = skip_space(k + 1);
            if (!is(k, W::e_a)) return i;
            ++k;
        } else {
            return i;
        }
        k = skip_space(k);
        Unit unit;
        if (is(k, W::e_unit))
            unit = static_cast<Unit>(at(k).value);
        else if (is(k, W::e_week))
            unit = u_week;
        else if (is(k, W::e_month))
            unit = u_month;
        else if (is(k, W::e_day))
            unit = u_day;
        else
            return i;
        amount.add(count, half, unit);
        return k + 1;
    }

    Step span_en(std::size_t i) {
        Amount amount;
        if (is(i, W::e_in)) {
            std::size_t k = english_amount(skip_space(i + 1), amount);
            if (!amount.any) return {i, false};
            for (;;) {
                std::size_t m = skip_space(k);
                if (is(m, W::e_and)) m = skip_space(m + 1);
                std::size_t more = english_amount(m, amount);
                if (more == m) break;
                k = more;
            }
            return spend(k, amount, false);
        }
        std::size_t k = english_amount(i, amount);
        if (!amount.any) return {i, false};
        std::size_t m = skip_space(k);
        if (is(m, W::e_ago)) return spend(m + 1, amount, true);
        return {i, false};
    }

    // ---- dates

    Step relative_day(std::size_t i) {
        if (is(i, W::day_rel) || is(i, W::e_day_rel)) {
            const Tok& t = at(i);
            set_date(ctx_.today + date::days{t.value}, ctx_.hour, static_cast<Period>(t.extra),
                     t.value == 0 && t.extra == 0);
            return {i + 1, true};
        }
        // "the day after tomorrow", "day before yesterday"
        if (is(i, W::e_day)) {
            std::size_t k = skip_space(i + 1);
            const bool after = is(k, W::e_after);
            if (!after && !is(k, W::e_before)) return {i, false};
            std::size_t m = skip_space(k + 1);
            if (!is(m, W::e_day_rel) || at(m).value != (after ? 1 : -1)) return {i, false};
            set_date(ctx_.today + date::days{after ? 2 : -2}, ctx_.hour);
            return {m + 1, true};
        }
        return {i, false};
    }

    // This week's weekend: today when it is one; the last one for a line that tells of the past.
    void weekend(int weeks) {
        const auto monday = week_start(ctx_.today);
        if (weeks != 0) {
            set_date(monday + date::days{7 * weeks + 5}, kMorning);
            return;
        }
        const int dow = monday_based(date::weekday{ctx_.today});
        if (dow >= 5)
            set_date(ctx_.today, ctx_.hour);
        else if (ctx_.past)
            set_date(monday - date::days{2}, kMorning);
        else
            set_date(monday + date::days{5}, kMorning);
    }

    // "下周三", "下下周", "上个月3号", "下个月初", "这周末", "本月底".
    Step week_or_month(std::size_t i) {
        if (!is(i, W::marker)) return {i, false};
        std::size_t j = i + 1;
        auto names_a_time = [&](std::size_t k) {
            return is(k, W::week) || is(k, W::weekday) || is(k, W::weekend) || is(k, W::month) || is(k, W::month_unit);
        };
        if (is(j, W::marker)) {
            // 下下下周: more than a phrase we read.
            if (names_a_time(j + 1)) {
                unreadable = true;
                return {j + 2, true};
            }
            return {i, false};
        }
        const int v = at(i).value;
        const auto monday = week_start(ctx_.today);
        if (is(j, W::weekday)) {
            set_date(monday + date::days{7 * v + at(j).value}, kMorning);
            return {j + 1, true};
        }
        if (is(j, W::weekend)) {
            weekend(v);
            return {j + 1, true};
        }
        if (is(j, W::week)) {
            if (v != 0) set_date(ctx_.today + date::days{7 * v}, kMorning);
            return {j + 1, true};
        }
        if (is(j, W::month) || is(j, W::month_unit)) {
            const auto ym = month_of(ctx_.today) + date::months{v};
            std::size_t k = j + 1;
            if (numberish(k) && (is(k + 1, W::day_mark) || is(k + 1, W::ri))) {
                auto n = number(k);
                auto d = n ? day_in(ym, *n) : std::nullopt;
                if (!d)
                    unreadable = true;
                else
                    set_date(*d, kMorning);
                return {k + 2, true};
            }
            if (is(k, W::month_part)) {
                set_date(*day_in(ym, at(k).value, at(k).value == 31), kMorning);
                return {k + 1, true};
            }
            if (v != 0) set_date(ctx_.today + date::days{30 * v}, kMorning);
            return {j + 1, true};
        }
        return {i, false};
    }

    void weekday_date(int target) {
        set_date(ctx_.past ? weekday_back(ctx_.today, target) : weekday_ahead(ctx_.today, target), kMorning);
    }

    // "周三", "星期天", "周末", "月底".
    Step weekday_alone(std::size_t i) {
        if (is(i, W::weekday)) {
            weekday_date(at(i).value);
            return {i + 1, true};
        }
        if (is(i, W::weekend)) {
            weekend(0);
            return {i + 1, true};
        }
        if (is(i, W::month) && is(i + 1, W::month_part)) {
            // 月初, 月中, 月底: the next such day, today included.
            const int part = at(i + 1).value;
            auto ym = month_of(ctx_.today);
            for (int k = 0; k < 2; ++k, ym += date::months{1}) {
                auto d = day_in(ym, part, part == 31);
                if (d && *d >= ctx_.today) {
                    set_date(*d, *d == ctx_.today ? ctx_.hour : kMorning);
                    break;
                }
            }
            return {i + 2, true};
        }
        return {i, false};
    }

    // "next Friday", "last week", "this weekend", "this morning", "on Mon.", "Friday".
    Step english_date(std::size_t i) {
        if (is(i, W::e_marker)) {
            const int v = at(i).value;
            std::size_t k = skip_space(i + 1);
            const auto monday = week_start(ctx_.today);
            if (is(k, W::e_weekday) || is(k, W::e_weekday_abbr)) {
                const int target = at(k).value;
                if (v == 1)
                    set_date(monday + date::days{7 + target}, kMorning);
                else if (v == -1) {
                    auto d = weekday_back(ctx_.today, target);
                    set_date(d == ctx_.today ? d - date::days{7} : d, kMorning);
                } else if (v == 2)
                    set_date(weekday_ahead(ctx_.today, target), kMorning);
                else
                    set_date(monday + date::days{target}, kMorning);
                return {k + 1, true};
            }
            if (is(k, W::e_week)) {
                if (v == 1 || v == -1) set_date(ctx_.today + date::days{7 * v}, kMorning);
                return {k + 1, true};
            }
            if (is(k, W::e_month)) {
                if (v == 1 || v == -1) set_date(ctx_.today + date::days{30 * v}, kMorning);
                return {k + 1, true};
            }
            if (is(k, W::e_weekend)) {
                weekend(v == 2 ? 0 : v);
                return {k + 1, true};
            }
            if (v == 0 && is(k, W::e_period)) {
                set_date(ctx_.today, ctx_.hour, static_cast<Period>(at(k).value));
                return {k + 1, true};
            }
            return {i, false};
        }
        if (is(i, W::e_weekday)) {
            weekday_date(at(i).value);
            return {i + 1, true};
        }
        if (is(i, W::e_weekday_abbr)) {
            // "sat", "sun", "wed" are words and names too ("Sun Li"): an
            // abbreviation counts with a full stop ("Mon."), after "on" or
            // "by", or right before a time ("Fri 4pm").
            const Tok* prev = before(i);
            const bool marked = prev && (is_tok(*prev, W::e_on) || is_tok(*prev, W::e_by));
            if (at(i).dotted || marked || at(skip_space(i + 1)).t == T::digits) {
                weekday_date(at(i).value);
                return {i + 1, true};
            }
        }
        return {i, false};
    }
    static bool is_tok(const Tok& t, W w) { return t.w == w && (t.t == T::word || t.t == T::latin); }

    // A day of the month alone: this month while it is still ahead, else the next month that has it;
    // the last one for a line that tells of the past.
    void day_alone(int n) {
        auto ym = month_of(ctx_.today);
        const int today = day_of_month(ctx_.today);
        if (ctx_.past) {
            if (n > today) ym -= date::months{1};
            for (int k = 0; k < 12; ++k, ym -= date::months{1})
                if (auto d = day_in(ym, n)) return set_date(*d, kMorning);
        } else {
            if (today >= n) ym += date::months{1};
            for (int k = 0; k < 12; ++k, ym += date::months{1})
                if (auto d = day_in(ym, n)) return set_date(*d, kMorning);
        }
        unreadable = true;
    }

    // A month and a day: this year, or next year once the date has passed; the last one that has
    // passed for a line that tells of the past.
    void month_day(int month, int n, bool last, std::optional<int> year) {
        if (month < 1 || month > 12) {
            unreadable = true;
            return;
        }
        const date::year this_year = date::year_month_day{ctx_.today}.year();
        if (year) {
            auto d = day_in({date::year{*year}, date::month{static_cast<unsigned>(month)}}, n, last);
            if (!d)
                unreadable = true;
            else
                set_date(*d, kMorning);
            return;
        }
        for (int add = 0; add <= 4; ++add) {
            const date::year y = this_year + date::years{ctx_.past ? -add : add};
            auto d = day_in({y, date::month{static_cast<unsigned>(month)}}, n, last);
            if (d && (ctx_.past ? *d <= ctx_.today : *d >= ctx_.today)) return set_date(*d, kMorning);
        }
        unreadable = true;
    }

    // Whether the number at i is a label by what comes before it: 第2号, A3号, #3号, 会议室3号.
    bool labelled_before(std::size_t i) const {
        const Tok* prev = before(i);
        if (prev && is_tok(*prev, W::ordinal)) return true;
        if (i > 0 && toks_[i - 1].e == at(i).b) {
            if (toks_[i - 1].t == T::latin) return true;
            if (toks_[i - 1].t == T::punct && s_[toks_[i - 1].b] == '#') return true;
        }
        std::string_view b = text_before(i);
        return std::any_of(std::begin(kLabelBefore), std::end(kLabelBefore), [&](auto w) { return b.ends_with(w); });
    }

    // "12月20号", "2027年1月3日", "3月底", "2026-12-20", "20号"; a number that labels a room,
    // a line or a gate ("8号包间", "5号线", "A3号口") is read as that and gives no day.
    Step numeric_date(std::size_t i) {
        if (!numberish(i)) return {i, false};
        std::size_t j = i;
        std::optional<int> year;
        if (at(i).t == T::digits && at(i).ndigits == 4) {
            // 2026-12-20, 2026/12/20
            auto sep = [&](std::size_t k) {
                return at(k).t == T::dash || (at(k).t == T::punct && s_.substr(at(k).b, 1) == "/");
            };
            if (sep(i + 1) && at(i + 2).t == T::digits && at(i + 2).ndigits <= 2 && sep(i + 3) &&
                at(i + 4).t == T::digits && at(i + 4).ndigits <= 2 && at(i + 5).t != T::digits) {
                month_day(at(i + 2).value, at(i + 4).value, false, at(i).value);
                return {i + 5, true};
            }
            if (!is(i + 1, W::year)) return {i, false};
            year = at(i).value;
            j = skip_space(i + 2);
            if (!numberish(j)) return {i + 2, false};
        }
        if (numberish(j) && is(skip_space(j + 1), W::month)) {
            std::size_t k = skip_space(j + 1);
            auto month = number(j);
            std::size_t d = skip_space(k + 1);
            if (numberish(d) && (is(d + 1, W::day_mark) || is(d + 1, W::ri))) {
                auto n = number(d);
                if (!month || !n)
                    unreadable = true;
                else
                    month_day(*month, *n, false, year);
                return {d + 2, true};
            }
            if (is(d, W::month_part) && month) {
                month_day(*month, at(d).value, at(d).value == 31, year);
                return {d + 1, true};
            }
            return {k + 1, false};  // a month alone ("3月后") is no date
        }
        if (year) return {j, false};
        // A day alone.
        const bool hao = is(i + 1, W::day_mark);
        const bool ri = is(i + 1, W::ri) && at(i).t == T::digits;
        if (!hao && !ri) return {i, false};
        const bool label_after = std::any_of(std::begin(kLabelAfter), std::end(kLabelAfter),
                                             [&](auto w) { return text_after(i + 1).starts_with(w); });
        if (label_after || labelled_before(i) || (at(i).t == T::digits && at(i).ndigits > 2)) return {i + 2, false};
        auto n = number(i);
        if (!n || *n < 1 || *n > 31) {
            unreadable = true;
            return {i + 2, true};
        }
        day_alone(*n);
        return {i + 2, true};
    }

    // ---- clocks

    bool after_day_word(std::size_t i) const {
        const Tok* prev = before(i);
        if (!prev) return false;
        return is_tok(*prev, W::day_rel) || is_tok(*prev, W::weekday) || is_tok(*prev, W::weekend) ||
               is_tok(*prev, W::day_mark) || is_tok(*prev, W::ri) || is_tok(*prev, W::tian);
    }

    std::optional<Atom> atom(std::size_t i) const {
        Atom a;
        std::size_t j = i;
        if (is(j, W::period)) {
            a.period = static_cast<Period>(at(j).value);
            j = skip_space(j + 1);
        }
        const Tok& h = at(j);
        if (h.t == T::decimal) {
            // "7.30pm": a time only with am or pm after it.
            std::size_t k = skip_space(j + 1);
            if (h.ndigits > 2 || h.minutes < 0 || !is(k, W::e_ampm)) return std::nullopt;
            a.hour = h.value;
            a.minute = h.minutes;
            a.has_minutes = true;
            a.meridiem = at(k).value;
            a.next = k + 1;
            return a;
        }
        if (h.t == T::digits) {
            if (h.ndigits > 2) return std::nullopt;
            a.hour = h.value;
            a.lead_zero = h.ndigits == 2 && s_[h.b] == '0';
        } else if (h.t == T::numeral) {
            a.hour = h.value;  // -1: a numeral we do not read (一百二十)
        } else {
            return std::nullopt;
        }
        ++j;
        if (h.t == T::digits && at(j).t == T::colon && at(j + 1).t == T::digits && at(j + 1).ndigits == 2) {
            a.colon = true;
            a.minute = at(j + 1).value;
            a.has_minutes = true;
            j += 2;
            if (at(j).t == T::colon && at(j + 1).t == T::digits && at(j + 1).ndigits == 2) j += 2;  // seconds
        } else if (is(skip_space(j), W::dian)) {
            a.dian = true;
            j = skip_space(j) + 1;
            std::size_t k = skip_space(j);
            if (is(k, W::half)) {
                a.minute = 30;
                a.has_minutes = true;
                j = k + 1;
            } else if (is(k, W::quarter)) {
                a.minute = at(k).value;
                a.has_minutes = true;
                j = k + 1;
            } else if (is(k, W::zheng)) {
                a.has_minutes = true;
                j = k + 1;
            } else if (numberish(k) && !(at(k).t == T::digits && at(k).ndigits > 2)) {
                auto m = number(k);
                std::size_t f = skip_space(k + 1);
                if (is(f, W::fen)) {
                    if (!m) a.minute_bad = true;
                    a.minute = m.value_or(0);
                    a.has_minutes = true;
                    j = f + 1;
                } else if (bare_minute_ok(k + 1)) {
                    if (!m) a.minute_bad = true;
                    a.minute = m.value_or(0);
                    a.has_minutes = true;
                    j = k + 1;
                }
            }
        }
        if (!a.dian) {
            std::size_t k = skip_space(j);
            if (is(k, W::e_ampm)) {
                a.meridiem = at(k).value;
                j = k + 1;
            }
        }
        a.bare = !a.colon && !a.dian && a.meridiem < 0;
        a.next = j;
        return a;
    }

    // Whether a number right after "8点" is its minutes ("8点20"), not a count of something.
    bool bare_minute_ok(std::size_t k) const {
        const Tok& t = at(k);
        if (t.t == T::digits || t.t == T::numeral) return false;
        if (t.t == T::word) switch (t.w) {
                case W::minute_unit:
                case W::hour_unit:
                case W::ge:
                case W::tian:
                case W::week:
                case W::year:
                case W::month:
                case W::month_unit:
                case W::day_mark:
                case W::ri:
                case W::dian:
                    return false;
                default:
                    return true;
            }
        std::string_view after = s_.substr(t.b);
        return !starts_with_any(after, {"人", "楼", "層", "层", "元", "块", "岁", "次", "位", "名", "%", "米", "公里"});
    }

    // Whether "N点" at the hour token h (with the atom read) is a count, not a clock.
    bool counts(std::size_t first, std::size_t h, const Atom& a) const {
        if (a.period != Period::none && at(first).extra == 0) return false;
        const Tok* prev = before(h);
        if (prev && is_tok(*prev, W::ordinal)) return true;
        if (a.period == Period::none && std::any_of(std::begin(kCountVerbs), std::end(kCountVerbs),
                                                    [&](auto w) { return text_before(h).ends_with(w); }))
            return true;
        if (!a.has_minutes) {
            // the token after 点
            std::string_view after = s_.substr(a.next < toks_.size() ? at(a.next).b : s_.size());
            if (std::any_of(std::begin(kCountNouns), std::end(kCountNouns),
                            [&](auto w) { return after.starts_with(w); }))
                return true;
            if (at(h).t == T::numeral) {
                // 一点 is also "a little" (早一点, 快一点); 两点 with nothing of a clock
                // around it is two of something ("有两点想法").
                if (at(h).value == 1 && (a.period == Period::none || at(first).extra == 1)) return true;
                const std::size_t dian = skip_space(h + 1);
                const bool zhong = at(dian).e - at(dian).b > 3;  // 点钟
                if (a.period == Period::none && !zhong && !after_day_word(h)) return true;
            }
        }
        return false;
    }

    // "下午3点半", "15:30", "3:30pm", "上午9-10点", "下午2点半到4点", "9:30–11:00", "2-3pm".
    Step clock(std::size_t i) {
        auto a = atom(i);
        if (!a) return {i, false};
        const std::size_t h = is(i, W::period) ? skip_space(i + 1) : i;
        if (a->dian && counts(i, h, *a)) return {a->next, false};
        // a one-character period word (早, 晚) binds only to a clock of 点
        if (is(i, W::period) && at(i).extra == 1 && !a->dian) return {i, false};
        ClockPhrase phrase;
        phrase.start = *a;
        std::size_t next = a->next;
        // A range: "到", "至", "-", "~", "to", "until".
        std::size_t k = skip_space(a->next);
        if (at(k).t == T::dash || is(k, W::range) || is(k, W::e_to)) {
            auto b = atom(skip_space(k + 1));
            if (b && !b->bare && (!a->bare || b->dian || b->colon || b->meridiem >= 0)) {
                phrase.end = *b;
                next = b->next;
                if (a->bare && b->meridiem >= 0) {
                    // "2-3pm", "11-1pm": the start takes the end's half of the day unless it would come after the end.
                    phrase.start.meridiem = b->meridiem;
                    auto s = resolve(phrase.start, Period::none), e = resolve(*b, Period::none);
                    if (s && e && s->hour > e->hour) phrase.start.meridiem = 1 - b->meridiem;
                }
                if (a->bare && b->dian) phrase.start.dian = true;
                if (a->bare && b->colon) phrase.start.colon = true;
                if (phrase.start.period == Period::none) phrase.start.period = b->period;
                if (b->period == Period::none) phrase.end->period = phrase.start.period;
                phrase.start.bare = false;
            }
        }
        if (phrase.start.bare) return {i, false};
        phrase.b = at(i).b;
        phrase.e = at(next - 1).e;
        clocks.push_back(phrase);
        return {next, true};
    }

    // "at 10", "at 7:30", "7 o'clock", "noon", "at midnight".
    Step english_clock(std::size_t i) {
        std::size_t k = i;
        const bool at_word = is(i, W::e_at);
        if (at_word) k = skip_space(i + 1);
        if (is(k, W::e_noon) || is(k, W::e_midnight)) {
            ClockPhrase phrase;
            phrase.start.hour = is(k, W::e_noon) ? 12 : 24;
            phrase.start.colon = true;  // a time of its own, the half of the day known
            phrase.start.lead_zero = true;
            phrase.b = at(i).b;
            phrase.e = at(k).e;
            clocks.push_back(phrase);
            return {k + 1, true};
        }
        if (at(k).t != T::digits || at(k).ndigits > 2) return {i, false};
        if (at_word) {
            // The clock rule reads "at 7:30" and "at 3pm" from the number on.
            auto a = atom(k);
            if (!a) return {i, false};
            if (!a->bare) {
                Step inner = clock(k);
                return inner.next > k ? Step{inner.next, true} : Step{i, false};
            }
        }
        // "at 10", "7 o'clock": a bare hour, not a count or a share ("at 10%", "at 3rd").
        const Tok& after = at(k + 1);
        if (after.b == at(k).e && (after.t == T::latin || after.t == T::digits || after.t == T::colon ||
                                   (after.t == T::punct && s_.substr(after.b, 1) == "%")))
            return {i, false};
        std::size_t o = skip_space(k + 1);
        const bool oclock = is(o, W::e_oclock);
        if (!at_word && !oclock) return {i, false};
        ClockPhrase phrase;
        phrase.start.hour = at(k).value;
        phrase.start.lead_zero = at(k).ndigits == 2 && s_[at(k).b] == '0';
        std::size_t next = oclock ? o + 1 : k + 1;
        phrase.b = at(i).b;
        phrase.e = at(next - 1).e;
        clocks.push_back(phrase);
        return {next, true};
    }

    // A period word alone is a time phrase only with a date or a clock to go with it (read()).
    Step period_alone(std::size_t i) {
        if ((is(i, W::period) && at(i).extra == 0) || is(i, W::e_period)) {
            if (period == Period::none) period = static_cast<Period>(at(i).value);
            periods.emplace_back(at(i).b, at(i).e);
            return {i + 1, false};
        }
        return {i, false};
    }

    std::string_view s_;
    const std::vector<Tok>& toks_;
    Context ctx_;
    Tok end_;
};

// Full-width letters, digits and signs (U+FF01-U+FF5E) and the ideographic
// space fold to their ASCII forms, the width folding of Unicode's
// compatibility mappings for those characters.  `origin[k]` is the byte of
// `s` the folded byte k came from (one more entry for the end).
std::string fold_width(std::string_view s, std::vector<std::size_t>& origin) {
    std::string out;
    out.reserve(s.size());
    origin.clear();
    origin.reserve(s.size() + 1);
    for (std::size_t i = 0; i < s.size();) {
        const utf8::Char c = utf8::decode(s, i);
        const std::size_t before = out.size();
        if (c.valid && c.cp >= 0xFF01 && c.cp <= 0xFF5E)
            out += static_cast<char>(c.cp - 0xFEE0);
        else if (c.valid && c.cp == 0x3000)
            out += ' ';
        else
            out.append(s.substr(i, c.len));
        origin.insert(origin.end(), out.size() - before, i);
        i += c.len;
    }
    origin.push_back(s.size());
    return out;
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

std::optional<Instant> to_instant(date::local_seconds when, const date::time_zone* zone) {
    if (zone == nullptr) return Instant{when.time_since_epoch()};
    auto info = zone->get_info(when);
    // A time skipped or repeated by a daylight-saving change names no one instant.
    if (info.result != date::local_info::unique) return std::nullopt;
    return Instant{when.time_since_epoch() - info.first.offset};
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

namespace detail {

bool is_common_word(std::string_view word) {
    if (chinese_words().contains(word)) return true;
    std::string lower(word);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    if (english_words().contains(lower)) return true;
    static constexpr std::string_view kEveryday[] = {
        "春天", "夏天", "秋天", "冬天", "小时", "时间", "老师", "医生", "老板", "经理", "同学", "朋友", "宝贝",
        "阳光", "天空", "大海", "星星", "月亮", "太阳", "早安", "晚安", "小雨", "小雪", "晨晨", "开心", "快乐"};
    return std::find(std::begin(kEveryday), std::end(kEveryday), word) != std::end(kEveryday);
}

TimeReading read_time(std::string_view text, timeutil::TimePoint now, const date::time_zone* zone) {
    TimeReading out;
    std::vector<std::size_t> origin;
    const std::string s = fold_width(text, origin);
    const std::vector<Tok> toks = tokens_of(s);

    const auto now_s = std::chrono::floor<std::chrono::seconds>(now);
    const date::local_seconds local =
        zone != nullptr ? zone->to_local(now_s) : date::local_seconds{now_s.time_since_epoch()};
    Context ctx;
    ctx.today = std::chrono::floor<date::days>(local);
    ctx.hour = static_cast<int>(std::chrono::floor<std::chrono::hours>(local - ctx.today).count());
    ctx.past = says_past(s, toks);
    out.past = ctx.past;

    Reader reader(s, toks, ctx);
    reader.read();
    auto original = [&](std::pair<std::size_t, std::size_t> span) {
        return std::pair{origin[span.first], origin[span.second]};
    };
    for (const auto& p : reader.phrases) out.phrases.push_back(original(p));
    for (const auto& c : reader.clocks) out.clocks.push_back(original({c.b, c.e}));

    // The first clock that reads, for parse_time.
    for (const auto& c : reader.clocks) {
        if (auto r = resolve(c.start, reader.period)) {
            out.clock = ClockTime{r->hour % 24, r->minute};
            break;
        }
    }

    if (reader.unreadable) return out;
    if (reader.from_now) {
        out.due = std::chrono::floor<std::chrono::minutes>(now_s) + *reader.from_now;
        return out;
    }
    const auto& date = reader.date;
    const Period line = reader.period != Period::none ? reader.period : date ? date->implied : Period::none;
    const ClockPhrase* clock = reader.clocks.empty() ? nullptr : &reader.clocks.front();
    std::optional<Resolved> start, end;
    if (clock) {
        start = resolve(clock->start, line);
        if (!start) return out;  // a clock we cannot read gives no time, not the date's default hour
        if (clock->end) {
            Period inherited = clock->start.period != Period::none ? clock->start.period : line;
            end = resolve(*clock->end, inherited);
        }
    }
    date::local_seconds when;
    date::local_days day;
    if (date) {
        day = date->day;
        if (start) {
            // 今晚凌晨2点 is the night after this evening; 今天凌晨 typed in the evening is the coming night.
            const bool small = clock->start.period == Period::small_hours;
            if (small && (date->implied == Period::evening || (date->today_word && ctx.hour >= 18 && !ctx.past)))
                day += date::days{1};
            when = day + std::chrono::hours{start->hour} + std::chrono::minutes{start->minute};
        } else {
            int hour = line != Period::none ? default_hour(line) : date->default_hour;
            when = day + std::chrono::hours{hour};
        }
    } else {
        // A clock alone is today's when it says which half of the day it means;
        // for a plan, once that time has passed, the next day's.
        if (!start || !start->half_known) return out;
        day = ctx.today;
        when = day + std::chrono::hours{start->hour} + std::chrono::minutes{start->minute};
        if (!ctx.past && when < std::chrono::floor<std::chrono::minutes>(local)) {
            day += date::days{1};
            when += date::days{1};
        }
    }
    out.due = to_instant(when, zone);
    if (out.due && end && start) {
        date::local_seconds until = day + std::chrono::hours{end->hour} + std::chrono::minutes{end->minute};
        if (date && clock->start.period == Period::small_hours && until < when) until += date::days{1};
        while (until <= when) until += date::days{1};
        if (until - when <= date::days{1}) out.end = to_instant(until, zone);
    }
    return out;
}

}  // namespace detail

std::optional<ClockTime> parse_time(std::string_view text) {
    const std::string t = text::bounded(text);
    return detail::read_time(t, timeutil::TimePoint{}, nullptr).clock;
}

}  // namespace quick
