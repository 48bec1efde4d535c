// Numbers that are no time: quantities, counts, labels and frequencies, and
// spans of time from now (quick/reader.hpp).
#include "quick/reader.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <unicode/uchar.h>

#include "util/utf8.hpp"

namespace quick::detail {

// Reads a number that is one of two alternatives, as in "3或4点" or "3 or 4": true only when token i
// is numeric, the next non-space token is 、, 或者, 或 or the two-letter Latin word "or", and the
// number after it lies inside one of the phrases spans. 或者 is stepped over as two tokens, the
// others as one.
bool Reader::other_of_a_time(std::size_t i) const {
    if (!numberish(i)) return false;
    std::size_t k = skip_space(i + 1);
    const std::string_view after = text_after(i).substr(at(k).b - at(i).e);
    std::size_t m;
    if (after.starts_with("、") || after.starts_with("或者"))
        m = skip_space(k + (after.starts_with("或者") ? 2 : 1));
    else if (after.starts_with("或") || (at(k).t == T::latin && after.starts_with("or") && at(k).e - at(k).b == 2))
        m = skip_space(k + 1);
    else
        return false;
    return numberish(m) && within(phrases, at(m).b, at(m).e);
}

// Consumes a number that a quantity word right before it marks, so that it is not read as a time.
// Only the last 24 bytes of the trimmed, lowercased text before the number are compared with
// quantity_before. On success it returns the index just past the quantity, with false.
Reader::Step Reader::quantity(std::size_t i) {
    const T t = at(i).t;
    if (t != T::digits && t != T::decimal && t != T::numeral) return {i, false};
    std::string before(utf8::trim(text_before(i)));
    if (before.size() > 24) before.erase(0, before.size() - 24);
    for (char& c : before) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!ends_with_any(before, quantity_before)) return {i, false};
    // a Latin word must end right there ("rate 3.5", not "separate 3.5")
    if (const Tok* prev = before_tok(i); prev && prev->t == T::latin) {
        std::string w(s_.substr(prev->b, prev->e - prev->b));
        for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!is_one_of(w, quantity_before)) return {i, false};
    }
    // Extends over numbers joined by ':', '-' or '/' that touch the separator, then one trailing
    // '%'. For "rate 3.5-4%", 3.5, '-' and 4 give j = i+3, and '%' gives i+4.
    std::size_t j = i + 1;
    for (;;) {
        const Tok& sep = at(j);
        const std::string_view c = s_.substr(sep.b, sep.e - sep.b);
        const bool joins = sep.t == T::colon || sep.t == T::dash || (sep.t == T::punct && c == "/");
        if (joins && (at(j + 1).t == T::digits || at(j + 1).t == T::decimal) && at(j + 1).b == sep.e) {
            j += 2;
            continue;
        }
        if (sep.t == T::punct && c == "%") ++j;
        break;
    }
    return {j, false};
}

// Turns a summed amount into either an offset from now or a date. kMax is 9999 days in minutes
// (14,398,560). An amount over the limits marks the line unreadable but still consumes its tokens.
// When a date or an offset was already read, the first one stays and this one is only consumed.
Reader::Step Reader::spend(std::size_t next, const Amount& amount, bool past) {
    constexpr long kMax = 9999L * 24 * 60;
    if (amount.bad || amount.minutes > kMax || amount.days > 9999 || amount.months > 1200) {
        unreadable = true;
        return {next, true};
    }
    const int sign = past ? -1 : 1;
    if (date || from_now) return {next, true};
    // With any minutes, the whole amount becomes one offset, a month counting as 30 days. For
    // example, 1 month and 2 hours gives 43,200 + 120 = 43,320 minutes.
    if (amount.minutes != 0) {
        from_now = std::chrono::minutes{sign * (amount.minutes + amount.days * 24 * 60 + amount.months * 30 * 24 * 60)};
        return {next, true};
    }
    // Days are added before months. For example, with today Jan 30 and an amount of 1 day and 1
    // month, Jan 31 moves to the last day of February.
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

// Reads a Chinese span such as 三天后, 一个半小时前, 一刻钟后 or 一天两小时后. It adds each count and unit into one
// Amount, and it succeeds only when 后 or 前 follows, which sends the sum to spend as a future or
// past amount.
Reader::Step Reader::span_zh(std::size_t i) {
    // 一点五小时: the number after 点 is a decimal's, not a count of its own.
    if (i >= 2 && is(i - 1, W::dian) && numberish(i - 2)) return {i, false};
    Amount amount;
    std::size_t j = i;
    for (;;) {
        std::size_t k = j;
        int count = 0;
        bool half = false;
        // A 刻 token followed by 钟 adds its own token value as minutes and needs no unit word.
        if (is(k, W::quarter) && at(k + 1).t == T::other && s_.substr(at(k + 1).b).starts_with("钟")) {
            // 一刻钟, 三刻钟
            amount.add(at(k).value, false, u_minute);
            j = skip_space(k + 2);
            if (!numberish(j) && !is(j, W::half)) break;
            continue;
        }
        if (is(k, W::half)) {
            half = true;
            ++k;
        } else if (numberish(k)) {
            // A number that number() cannot read with the limit 4 ends the whole reading, even
            // when earlier parts were summed.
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
        // Any other word ends the sum. It fails when nothing was summed yet; otherwise j still
        // points past the last unit read, where 后 or 前 is looked for.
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
        // The loop goes on only when a number or 半 follows, so 一天两小时后 sums a day and two hours.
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

// Adds one English count and unit to the amount and returns the index past the unit. When nothing
// is read, it returns i unchanged, which is how callers tell failure. For example, "half a day"
// adds (0, half, day), and "3 weeks" adds (3, not half, week). Digit counts are taken only up to 4
// digits.
std::size_t Reader::english_amount(std::size_t i, Amount& amount) const {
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

// Handles "in …" (future) or "… ago" and "… from now/<relative day>". After "in", it keeps reading
// amounts, optionally joined by "and", until one fails. "an hour and a half" adds a half of the
// last unit read and ends the span after "half".
Reader::Step Reader::span_en(std::size_t i) {
    Amount amount;
    if (is(i, W::e_in)) {
        std::size_t k = english_amount(skip_space(i + 1), amount);
        if (!amount.any) return {i, false};
        for (;;) {
            std::size_t m = skip_space(k);
            if (is(m, W::e_and)) {
                m = skip_space(m + 1);
                // "an hour and a half"
                if (is(m, W::e_a) && is(skip_space(m + 1), W::e_half)) {
                    amount.add(0, true, amount.last);
                    k = skip_space(m + 1) + 1;
                    break;
                }
            }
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
    // "3 weeks from now", "2 days from tomorrow"
    if (is(m, W::e_from)) {
        const std::size_t n = skip_space(m + 1);
        if (is(n, W::e_now)) return spend(n + 1, amount, false);
        if (is(n, W::e_day_rel) && at(n).value >= 0 && at(n).extra == 0 && amount.minutes == 0) {
            amount.days += at(n).value;
            amount.day_unit = true;
            return spend(n + 1, amount, false);
        }
    }
    return {i, false};
}

// Measures an English recurrence, such as "every 2 weeks on Friday at 3pm". It returns the index
// past it with false, or i itself when the line does not start with "every" plus a unit. After the
// unit it may take a weekday (with or without "on"), then a period word, then noon, midnight or a
// clock atom. A bare atom is taken only after "at".
Reader::Step Reader::english_frequency(std::size_t i) {
    if (!is(i, W::e_every)) return {i, false};
    std::size_t k = skip_space(i + 1);
    if (at(k).t == T::digits || is(k, W::e_numword) || is(k, W::e_a)) k = skip_space(k + 1);
    if (!(is(k, W::e_weekday) || is(k, W::e_weekday_abbr) || is(k, W::e_day) || is(k, W::e_week) || is(k, W::e_month) ||
          is(k, W::e_period) || is(k, W::e_unit) || is(k, W::e_weekend)))
        return {i, false};
    std::size_t end = k + 1;
    // "every 2 weeks on Friday"
    if (std::size_t m = skip_space(end); is(m, W::e_on) || is(m, W::e_weekday) || is(m, W::e_weekday_abbr)) {
        const std::size_t d = is(m, W::e_on) ? skip_space(m + 1) : m;
        if (is(d, W::e_weekday) || is(d, W::e_weekday_abbr)) end = d + 1;
    }
    if (std::size_t m = skip_space(end); is(m, W::e_period)) end = m + 1;
    std::size_t m = skip_space(end);
    const bool at_word = is(m, W::e_at);
    if (at_word) m = skip_space(m + 1);
    if (is(m, W::e_noon) || is(m, W::e_midnight))
        end = m + 1;
    else if (auto a = atom(m); a && (!a->bare || at_word))
        end = a->next;
    return {end, false};
}

// Measures a recurrence, trying English first. In Chinese, 每 starts it; a plain number starts it
// only when a count with 次 follows the unit, as in 一周三次. Otherwise no recurrence is read.
Reader::Step Reader::frequency(std::size_t i) {
    if (Step step = english_frequency(i); step.next > i) return step;
    std::size_t k = i;
    const bool every = is(i, W::every);
    if (every) {
        k = skip_space(i + 1);
        if (numberish(k)) k = skip_space(k + 1);
        if (is(k, W::ge)) ++k;
    } else if (!numberish(i)) {
        return {i, false};
    } else {
        k = i + 1;
        if (is(k, W::ge)) ++k;
    }
    auto unit = [&](std::size_t u) {
        return is(u, W::week) || is(u, W::weekday) || is(u, W::tian) || is(u, W::ri) || is(u, W::month) ||
               is(u, W::month_unit) || is(u, W::year) || is(u, W::hour_unit) || is(u, W::weekend) ||
               (every && (is(u, W::period) || is(u, W::day_rel)));
    };
    if (!unit(k)) return {i, false};
    std::size_t end = k + 1;
    std::size_t m = skip_space(end);
    if (numberish(m) && is(skip_space(m + 1), W::times)) end = skip_space(m + 1) + 1;
    // 一周一次: the numeral of 周一 is the count
    else if (is(k, W::weekday) && is(m, W::times))
        end = m + 1;
    else if (!every)
        return {i, false};
    if (every && is(end, W::weekday)) ++end;  // 每周 一
    if (every) {
        // The day and the clock of a frequency are its own: 每个月15号, 每周三下午3点, 每天早上,
        // 每天早晚8点.
        std::size_t d = skip_space(end);
        // A day number marked by 号 or 日, as in 每个月15号, belongs to the frequency.
        if (numberish(d) && (is(d + 1, W::day_mark) || is(d + 1, W::ri))) end = d + 2;
        // Period words such as 早上 are stepped over until a clock atom that is not bare ends the
        // frequency. A dash or range word after that atom also takes the atom after it, as in
        // 晚上8点到9点.
        for (std::size_t c = skip_space(end);; c = skip_space(c + 1)) {
            if (auto a = atom(c); a && !a->bare) {
                end = a->next;
                // 每天晚上8点到9点
                if (std::size_t r = skip_space(end); at(r).t == T::dash || is(r, W::range))
                    if (auto b = atom(skip_space(r + 1)); b && !b->bare) end = b->next;
                break;
            }
            if (!is(c, W::period)) break;
            end = c + 1;
        }
        // 周一到周五每天: the days of the range are the frequency's, no one day
        if (date && second_date != std::string_view::npos && clauses_.of(start_) == clauses_.of(date_start_))
            unreadable = true;
    }
    return {end, false};
}

// True when number i is a label, not a time. That holds when an ordinal precedes it, when a Latin
// word or '#' touches it with no space ("A3", "#3"), or when the text before ends with a
// label_before word.
bool Reader::labelled_before(std::size_t i) const {
    const Tok* prev = before(i);
    if (prev && is_tok(*prev, W::ordinal)) return true;
    if (i > 0 && toks_[i - 1].e == at(i).b) {
        if (toks_[i - 1].t == T::latin) return true;
        if (toks_[i - 1].t == T::punct && s_[toks_[i - 1].b] == '#') return true;
    }
    std::string_view b = text_before(i);
    return ends_with_any(b, label_before);
}

// Decides whether the text after token k begins a noun that the number labels. A leading
// label_after word gives true. Empty text, a numeral, ASCII, white space or punctuation gives
// false. A character that begins no day_follower gives true. After a one-character verb from
// verbs_that_begin_nouns, the next two characters must be non-ASCII word characters, and the third
// must begin a label_after word. In 3号体育馆, for example, 体 and 育 are walked and 馆 is checked.
bool Reader::labels_a_noun(std::size_t k) const {
    const std::string_view after = text_after(k);
    if (starts_with_any(after, label_after)) return true;
    if (after.empty()) return false;
    const utf8::Char c = utf8::decode(after, 0);
    if (is_numeral(c.cp)) return false;
    if (c.cp < 0x80 || utf8::is_white_space(c.cp) || u_ispunct(static_cast<UChar32>(c.cp))) return false;
    if (!starts_with_any(after, day_followers)) return true;
    // A verb of one character may begin the noun itself (3号体育馆, 2号出站口,
    // 5号取件柜): the place's word then ends its third character.
    if (std::any_of(day_followers.begin(), day_followers.end(),
                    [&](std::string_view w) { return w.size() > c.len && after.starts_with(w); }))
        return false;
    if (!starts_with_any(after, verbs_that_begin_nouns)) return false;
    std::string_view rest = after;
    for (int n = 0; n < 2; ++n) {
        const utf8::Char d = utf8::decode(rest, 0);
        rest.remove_prefix(d.len);
        if (rest.empty() || starts_with_any(rest, ways) || starts_with_any(rest, person_before)) return false;
        const utf8::Char e = utf8::decode(rest, 0);
        if (e.cp < 0x80 || u_ispunct(static_cast<UChar32>(e.cp)) || utf8::is_white_space(e.cp)) return false;
    }
    return starts_with_any(rest, label_after);
}

// Reads a day range "N-M号" or "N到M日" (日 only after digits). It returns the first day and the index
// past the mark. The first day is 0 when the range is not strictly rising within 1..31, so the
// caller can still skip it. For example, 3-5号 gives {3, i+4}, and 5-3号 gives {0, i+4}.
std::optional<std::pair<int, std::size_t>> Reader::day_range(std::size_t i) const {
    if (!numberish(i) || !(at(i + 1).t == T::dash || is(i + 1, W::range)) || !numberish(i + 2)) return std::nullopt;
    if (!is(i + 3, W::day_mark) && !(is(i + 3, W::ri) && at(i + 2).t == T::digits)) return std::nullopt;
    auto first = number(i), last = number(i + 2);
    const bool ok = first && last && *first >= 1 && *first < *last && *last <= 31;
    return std::pair{ok ? *first : 0, i + 4};
}

}  // namespace quick::detail
