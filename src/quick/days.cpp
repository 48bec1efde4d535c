// Dates: days counted from today, weeks and months, weekdays, festivals and
// dates in numbers, Chinese and English (quick/reader.hpp).
#include "quick/reader.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "util/utf8.hpp"

namespace quick::detail {

namespace {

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

}  // namespace

bool Reader::joined_as_range(std::size_t b, std::size_t e) const {
    if (e <= b) return false;
    const std::string_view between = s_.substr(b, e - b);
    return std::any_of(range_words.begin(), range_words.end(),
                       [&](std::string_view w) { return between.find(w) != std::string_view::npos; });
}

void Reader::set_date(date::local_days day, int hour, Period implied, bool today_word, bool this_span) {
    const DateHit hit{day, hour, implied, today_word, this_span, past()};
    if (date && !date_replaced_ && changed_at != std::string_view::npos && start_ > changed_at &&
        date_start_ < changed_at) {
        // 例会从周一调到周二: the new day
        date = hit;
        date_replaced_ = true;
        second_date = std::string_view::npos;
        return;
    }
    if (!date && !from_now) {
        date = hit;
    } else if (date && date->past && !hit.past && !date_replaced_ && clauses_.of(start_) > clauses_.of(date_start_) &&
               !tells_of_others(start_)) {
        // 昨天开会说了，周五交方案: a clause of the past does not give its day to the plan after it
        date = hit;
        date_replaced_ = true;
        date_start_ = start_;
    } else if (date && day != date->day && second_date == std::string_view::npos) {
        second_date = start_;  // another day: 明天（周二） is one
        // Two days in one clause, neither a range nor a name (周三周五下午练车): one of
        // two days, no time.
        if (!start_in_name_ && clauses_.of(start_) == clauses_.of(date_start_) && !joined_as_range(date_end_, start_))
            unreadable = true;
    }
}

bool Reader::tells_of_others(std::size_t at) const {
    const std::string_view clause = utf8::trim(s_.substr(clauses_.starts[clauses_.of(at)]));
    return starts_with_any(clause, others);
}

// ---- dates

Reader::Step Reader::relative_day(std::size_t i) {
    if (is(i, W::day_rel) || is(i, W::e_day_rel)) {
        const Tok& t = at(i);
        // "tomorrow at 7 tonight": "tonight" after the clock of another day says
        // the clock's half of the day, not a second day
        const Tok* prev = before(i);
        if (is(i, W::e_day_rel) && t.value == 0 && static_cast<Period>(t.extra) == Period::evening && date &&
            date->day != ctx_.today && prev != nullptr && !clocks.empty() && clocks.back().e == prev->e) {
            if (period == Period::none) period = Period::evening;
            return {i + 1, true};
        }
        // 今天辛苦了，明天上午10点继续: a courtesy about the day, not its plan
        for (std::string_view w : day_courtesies) {
            const std::string_view after = text_after(i);
            if (after.starts_with(w) && clause_break(after.substr(w.size()))) return {i + 1, false};
        }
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

void Reader::weekend(int weeks) {
    const auto monday = week_start(ctx_.today);
    if (weeks != 0) {
        set_date(monday + date::days{7 * weeks + 5}, kMorning);
        return;
    }
    const int dow = monday_based(date::weekday{ctx_.today});
    if (dow >= 5)
        set_date(ctx_.today, ctx_.hour);
    else if (past())
        set_date(monday - date::days{2}, kMorning);
    else
        set_date(monday + date::days{5}, kMorning);
}

void Reader::this_date(date::local_days day) {
    set_date(day, day == ctx_.today ? ctx_.hour : kMorning, Period::none, false, true);
}

void Reader::week_date(int weeks, date::local_days day) {
    if (weeks == 0)
        this_date(day);
    else
        set_date(day, kMorning);
}

Reader::Step Reader::week_or_month(std::size_t i) {
    if (!is(i, W::marker)) return {i, false};
    std::size_t j = i + 1;
    // 下 周五, as a voice engine spaces it
    if (at(j).t == T::space && (is(j + 1, W::weekday) || is(j + 1, W::week) || is(j + 1, W::weekend))) ++j;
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
        week_date(v, monday + date::days{7 * v + at(j).value});
        return {j + 1, true};
    }
    if (is(j, W::weekend)) {
        weekend(v);
        return {j + 1, true};
    }
    if (is(j, W::week)) {
        // 下周3, 下周 五: the weekday after the week, as a digit or apart
        if (auto d = weekday_number(skip_space(j + 1))) {
            week_date(v, monday + date::days{7 * v + *d});
            return {skip_space(j + 1) + 1, true};
        }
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
                week_date(v, *d);
            return {k + 2, true};
        }
        if (is(k, W::month_part)) {
            week_date(v, *day_in(ym, at(k).value, at(k).value == 31));
            return {k + 1, true};
        }
        if (v != 0) set_date(ctx_.today + date::days{30 * v}, kMorning);
        return {j + 1, true};
    }
    return {i, false};
}

void Reader::weekday_date(int target) {
    // 1月5日（周二）: the weekday of the date already read is that day, not another
    if (date && monday_based(date::weekday{date->day}) == target) return;
    set_date(past() ? weekday_back(ctx_.today, target) : weekday_ahead(ctx_.today, target), kMorning);
}

std::optional<int> Reader::weekday_number(std::size_t k) const {
    const Tok& t = at(k);
    if (t.t == T::digits && t.ndigits == 1 && t.value >= 1 && t.value <= 7) return t.value - 1;
    if (t.t == T::numeral && t.e - t.b == 3 && t.value >= 1 && t.value <= 6) return t.value - 1;
    if (is(k, W::ri) || is(k, W::tian)) return 6;
    return std::nullopt;
}

Reader::Step Reader::festival(std::size_t i) {
    // 十一假期, 十一放假: the National Day holiday (十一 alone is a number)
    if (at(i).t == T::numeral && at(i).value == 11 && starts_with_any(text_after(i), holiday_days)) {
        if (!holiday_) holiday_ = std::pair{i, 1001};
        return {i, false};
    }
    if (!is(i, W::festival)) return {i, false};
    const Tok& t = at(i);
    if (t.extra != 0 || t.value == 0) return {i, false};  // the lunar calendar: not read
    // 元旦放假前, 国庆节前, 五一后: the days around a holiday, not one we read
    const std::string_view after = text_after(i);
    if (starts_with_any(after, holiday_days)) {
        // 元旦放假: no day of its own, but the month of the days said after it (1号上午回老家)
        if (!holiday_) holiday_ = std::pair{i, t.value};
        return {i, false};
    }
    if (t.value == 1001 || t.value == 501) {
        if (starts_with_any(after, around_a_holiday)) return {i, false};
    }
    month_day(t.value / 100, t.value % 100, false, std::nullopt);
    return {i + 1, true};
}

Reader::Step Reader::weekday_alone(std::size_t i) {
    if (is(i, W::week) && at(i + 1).t != T::space) {
        if (auto d = weekday_number(i + 1); d && !is(i + 1, W::tian) && !is(i + 1, W::ri)) {
            weekday_date(*d);
            return {i + 2, true};
        }
    }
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

Reader::Step Reader::end_of(std::size_t i) {
    if (!is(i, W::e_end)) return {i, false};
    if (at(i).value == 2) {
        // EOD: the close of the working day the line names (of today without one)
        ClockPhrase phrase;
        phrase.start.hour = 18;
        phrase.start.colon = true;
        phrase.b = at(i).b;
        phrase.e = at(i).e;
        clocks.push_back(phrase);
        return {i + 1, true};
    }
    if (at(i).value != 0) {  // eow
        unreadable = true;
        return {i + 1, true};
    }
    std::size_t k = skip_space(i + 1);
    if (!is(k, W::e_of)) return {i, false};
    k = skip_space(k + 1);
    if (is(k, W::e_the)) k = skip_space(k + 1);
    int v = 0;
    if (is(k, W::e_marker)) {
        v = at(k).value;
        k = skip_space(k + 1);
    }
    if (is(k, W::e_month) && v >= -1 && v <= 1) {
        const auto ym = month_of(ctx_.today) + date::months{v};
        const auto last = *day_in(ym, 31, true);
        set_date(last, last == ctx_.today ? ctx_.hour : kMorning);
        return {k + 1, true};
    }
    if (is(k, W::e_month) || is(k, W::e_week) || is(k, W::e_day) || is(k, W::e_day_rel) || is(k, W::e_weekday) ||
        (is(k, W::e_unit) && at(k).value == u_year)) {
        unreadable = true;
        return {k + 1, true};
    }
    return {i, false};
}

Reader::Step Reader::english_date(std::size_t i) {
    if (Step step = end_of(i); step.next > i) return step;
    // "New Year's Eve", "Christmas Eve"
    if (at(i).t == T::latin && at(i).e - at(i).b == 3) {
        std::string w(s_.substr(at(i).b, 3)), lead(utf8::trim(text_before(i)));
        for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : lead) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (w == "eve" && (lead.ends_with("new year's") || lead.ends_with("new years"))) {
            month_day(12, 31, false, std::nullopt);
            return {i + 1, true};
        }
        if (w == "eve" && lead.ends_with("christmas")) {
            month_day(12, 24, false, std::nullopt);
            return {i + 1, true};
        }
    }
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
                this_date(monday + date::days{target});
            return {k + 1, true};
        }
        if (is(k, W::e_week)) {
            if (v == 1 || v == -1) set_date(ctx_.today + date::days{7 * v}, kMorning);
            return {k + 1, true};
        }
        if (is(k, W::e_month)) {
            // "next month on the 5th": that day of the month
            std::size_t d = skip_space(k + 1);
            if (is(d, W::e_on)) d = skip_space(d + 1);
            if (is(d, W::e_the)) d = skip_space(d + 1);
            if (at(d).t == T::digits && at(d).ndigits <= 2 && ordinal_end(d) == d + 2 && v >= -1 && v <= 1) {
                auto day = day_in(month_of(ctx_.today) + date::months{v}, at(d).value);
                if (!day)
                    unreadable = true;
                else
                    week_date(v, *day);
                return {d + 2, true};
            }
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
        // "the Tuesday after next": that day of the week after next
        if (const std::size_t a = skip_space(i + 1), n = skip_space(a + 1);
            is(a, W::e_after) && is(n, W::e_marker) && at(n).value == 1) {
            set_date(week_start(ctx_.today) + date::days{14 + at(i).value}, kMorning);
            return {n + 1, true};
        }
        weekday_date(at(i).value);
        return {i + 1, true};
    }
    if (is(i, W::e_weekday_abbr)) {
        // "sat", "sun", "wed" are words and names too ("Sun Li"): an
        // abbreviation counts with a full stop ("Mon."), after "on" or
        // "by", or right before a time ("Fri 4pm").
        const Tok* prev = before(i);
        const bool marked = prev && (is_tok(*prev, W::e_on) || is_tok(*prev, W::e_by));
        // or right before a time of day ("Thurs noon", "Fri at 4", "Sat morning")
        const std::size_t n = skip_space(i + 1);
        const bool timed =
            at(n).t == T::digits || is(n, W::e_noon) || is(n, W::e_midnight) || is(n, W::e_period) || is(n, W::e_at);
        if (at(i).dotted || marked || timed) {
            weekday_date(at(i).value);
            return {i + 1, true};
        }
    }
    return {i, false};
}

std::size_t Reader::ordinal_end(std::size_t k) const {
    const Tok& n = at(k + 1);
    if (n.t != T::latin || n.b != at(k).e) return k + 1;
    std::string w(s_.substr(n.b, n.e - n.b));
    for (char& c : w) c = static_cast<char>(c | 0x20);
    return is_one_of(w, ordinal_endings) ? k + 2 : k + 1;
}

Reader::Step Reader::english_day(std::size_t i) {
    if (is(i, W::e_month_name)) {
        std::size_t k = skip_space(i + 1);
        if (at(k).t != T::digits || at(k).ndigits > 2) return {i, false};
        std::size_t end = ordinal_end(k);
        // the number of a Chinese date or clock after it is not the month's day ("April 5月19号");
        // a colon without minutes after it ends the date's clause ("Jan 6: pick up the passport")
        if (at(end).t == T::digits || (at(end).t == T::colon && minutes_after_colon(end) != 0) ||
            at(end).t == T::word || at(end).t == T::other)
            return {i, false};
        month_day(at(i).value, at(k).value, false, std::nullopt);
        return {end, true};
    }
    if (at(i).t == T::digits && at(i).ndigits <= 2) {
        std::size_t end = ordinal_end(i);
        std::size_t m = skip_space(end);
        if (is(m, W::e_of)) m = skip_space(m + 1);
        if (is(m, W::e_month_name)) {
            month_day(at(m).value, at(i).value, false, std::nullopt);
            return {m + 1, true};
        }
        // "the 20th": a day of the month with its ordinal ending after "the" or "on"
        const Tok* prev = before(i);
        if (end == i + 2 && prev && (is_tok(*prev, W::e_the) || is_tok(*prev, W::e_on))) {
            if (at(i).value < 1 || at(i).value > 31) return {i, false};
            day_alone(at(i).value);
            return {end, true};
        }
    }
    return {i, false};
}

void Reader::day_alone(int n) {
    auto ym = month_of(ctx_.today);
    const int today = day_of_month(ctx_.today);
    if (past()) {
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

void Reader::month_day(int month, int n, bool last, std::optional<int> year) {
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
        const date::year y = this_year + date::years{past() ? -add : add};
        auto d = day_in({y, date::month{static_cast<unsigned>(month)}}, n, last);
        if (d && (past() ? *d <= ctx_.today : *d >= ctx_.today)) return set_date(*d, kMorning);
    }
    unreadable = true;
}

std::optional<int> Reader::numeral_year(std::size_t i) const {
    if (at(i).t != T::numeral) return std::nullopt;
    static constexpr std::u32string_view kDigits = U"〇一二三四五六七八九";
    int year = 0, n = 0;
    for (std::size_t k = at(i).b; k < at(i).e; ++n) {
        const utf8::Char c = utf8::decode(s_, k);
        auto d = kDigits.find(c.cp);
        if (c.cp == U'零') d = 0;
        if (d == std::u32string_view::npos) return std::nullopt;
        year = year * 10 + static_cast<int>(d);
        k += c.len;
    }
    if (n != 4) return std::nullopt;
    return year;
}

Reader::Step Reader::numeric_date(std::size_t i) {
    std::optional<int> year;
    std::size_t j = i;
    if (is(i, W::year_rel)) {
        // 明年3月5号: the year's month and day, or nothing read
        j = skip_space(i + 1);
        if (!numberish(j)) {
            const int y = static_cast<int>(date::year_month_day{ctx_.today}.year()) + at(i).value;
            // 明年五一: the festival of that year
            if (is(j, W::festival) && at(j).extra == 0 && at(j).value != 0) {
                month_day(at(j).value / 100, at(j).value % 100, false, y);
                return {j + 1, true};
            }
            // 明年预算: a year alone names no day; 明年春节 is a day we do not read
            if (time_like(j) || is(j, W::month)) return {i, false};
            return {i + 1, false};
        }
        if (!is(skip_space(j + 1), W::month)) return {i, false};
        year = static_cast<int>(date::year_month_day{ctx_.today}.year()) + at(i).value;
    }
    if (at(i).t == T::decimal && time_like(i)) {
        // 4.3下午3点, 12.25晚上: month and day
        const Tok& t = at(i);
        month_day(t.value, t.extra == 2 ? t.minutes : s_[t.e - 1] - '0', false, std::nullopt);
        return {i + 1, true};
    }
    if (!numberish(j)) return {i, false};
    if (at(i).t == T::digits && at(i).ndigits <= 2 && at(i + 1).t == T::punct && s_.substr(at(i + 1).b, 1) == "/" &&
        at(i + 2).t == T::digits && at(i + 2).ndigits <= 2 && at(i + 3).t != T::digits &&
        !(at(i + 3).t == T::punct && s_.substr(at(i + 3).b, 1) == "/")) {
        // 4/3: month and day
        month_day(at(i).value, at(i + 2).value, false, std::nullopt);
        return {i + 3, true};
    }
    if (auto y = numeral_year(i); y && is(i + 1, W::year)) {
        // 二〇二八年五月十日
        year = *y;
        j = skip_space(i + 2);
        if (!numberish(j)) return {i, false};
    } else if (at(i).t == T::digits && at(i).ndigits == 4) {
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
        if (auto range = day_range(d)) {
            // 12月20-25日: from the first day
            if (!month || !range->first)
                unreadable = true;
            else
                month_day(*month, range->first, false, year);
            return {range->second, true};
        }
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
        return {i, false};  // a month alone ("3月后") is a time word left unread
    }
    if (year) return {j, false};
    if (auto range = day_range(i)) {
        // 20-25号, 20到25号: from the first day, unless the days label a noun (3-5号楼)
        if (labels_a_noun(range->second - 1) || labelled_before(i)) {
            classed.emplace_back(at(i).b, at(range->second - 1).e);
            return {range->second, false};
        }
        if (range->first == 0) {
            unreadable = true;
            return {range->second, true};
        }
        day_alone(range->first);
        return {range->second, true};
    }
    // A day alone.
    const bool hao = is(i + 1, W::day_mark);
    const bool ri = is(i + 1, W::ri) && at(i).t == T::digits;
    if (!hao && !ri) return {i, false};
    if (labels_a_noun(i + 1) || labelled_before(i) || (at(i).t == T::digits && at(i).ndigits > 2)) {
        classed.emplace_back(at(i).b, at(i + 1).e);
        return {i + 2, false};
    }
    auto n = number(i);
    if (!n || *n < 1 || *n > 31) {
        unreadable = true;
        return {i + 2, true};
    }
    if (holiday_ && *n >= holiday_->second % 100 && *n < holiday_->second % 100 + kDaysOfAHoliday) {
        // 国庆放假，3号去爬山: a day of the holiday just named, in its month
        month_day(holiday_->second / 100, *n, false, std::nullopt);
        classed.emplace_back(at(holiday_->first).b, at(holiday_->first).e);
        return {i + 2, true};
    }
    day_alone(*n);
    return {i + 2, true};
}

}  // namespace quick::detail
