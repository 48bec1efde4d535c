// Clocks and parts of the day, Chinese and English (quick/reader.hpp).
#include "quick/reader.hpp"

#include <algorithm>
#include <string>

#include "quick/text.hpp"
#include "util/utf8.hpp"

namespace quick::detail {

namespace {

// ---- periods of the day --------------------------------------------------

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
        case Period::dusk:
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

int with_meridiem(int hour, int pm) {
    if (pm == 1 && hour < 12) return hour + 12;
    if (pm == 0 && hour == 12) return 0;
    return hour;
}

}  // namespace

int period_end(Period period) {
    switch (period) {
        case Period::small_hours:
            return 6;
        case Period::morning:
            return 12;
        case Period::noon:
            return 14;
        case Period::afternoon:
            return 18;
        case Period::dusk:
            return 20;
        case Period::evening:
        case Period::none:
            break;
    }
    return 24;
}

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
        case Period::dusk:
            return 18;
        case Period::evening:
            return 20;
        case Period::none:
            break;
    }
    return 9;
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

// ---- clocks

bool Reader::after_day_word(std::size_t i) const {
    const Tok* prev = before(i);
    if (!prev) return false;
    return is_tok(*prev, W::day_rel) || is_tok(*prev, W::weekday) || is_tok(*prev, W::weekend) ||
           is_tok(*prev, W::day_mark) || is_tok(*prev, W::ri) || is_tok(*prev, W::tian);
}

std::optional<Atom> Reader::atom(std::size_t i) const {
    Atom a;
    std::size_t j = i;
    if (is(j, W::period)) {
        a.period = static_cast<Period>(at(j).value);
        j = skip_space(j + 1);
    }
    // 差一刻3点, 差5分3点: minutes before the hour
    int short_of = 0;
    if (is(j, W::cha)) {
        auto amount = quarter_or_minutes(skip_space(j + 1));
        if (!amount) return std::nullopt;
        short_of = amount->first;
        j = skip_space(amount->second);
    }
    a.hour_tok = j;
    const Tok& h = at(j);
    if (h.t == T::decimal) {
        if (short_of != 0) return std::nullopt;
        // "7.30pm", 下午3.30: a time only with am or pm after it or a period word before it.
        std::size_t k = skip_space(j + 1);
        const bool ampm = is(k, W::e_ampm);
        if (h.ndigits > 2 || h.minutes < 0 || (!ampm && a.period == Period::none)) return std::nullopt;
        a.hour = h.value;
        a.minute = h.minutes;
        a.has_minutes = true;
        a.dian = !ampm;  // written as a clock: 下午3.30 is 3:30 in the afternoon
        if (ampm) a.meridiem = at(k).value;
        a.next = ampm ? k + 1 : j + 1;
        return a;
    }
    if (h.t == T::digits && h.ndigits == 4 && short_of == 0 && hhmm(j)) {
        // 周四1430见: hours and minutes run together right after a day or period word
        a.hour = h.value / 100;
        a.minute = h.value % 100;
        a.colon = a.has_minutes = true;
        a.lead_zero = s_[h.b] == '0';
        a.bare = false;
        a.next = j + 1;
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
    if (std::size_t m = minutes_after_colon(j); h.t == T::digits && m != 0) {
        // 10:45, and 10 : 45 as a voice engine writes it
        a.colon = true;
        a.minute = at(m).value;
        a.has_minutes = true;
        j = m + 1;
        if (at(j).t == T::colon && at(j + 1).t == T::digits && at(j + 1).ndigits == 2) j += 2;  // seconds
    } else if (is(skip_space(j), W::dian)) {
        a.dian = true;
        j = skip_space(j) + 1;
        std::size_t k = skip_space(j);
        if ((is(k, W::cha) || is(k, W::guo)) && short_of == 0) {
            // 3点差一刻, 3点过5分
            if (auto amount = quarter_or_minutes(skip_space(k + 1))) {
                if (is(k, W::cha))
                    short_of = amount->first;
                else
                    a.minute = amount->first;
                a.has_minutes = !is(k, W::cha);
                j = amount->second;
            }
        } else if (is(k, W::half)) {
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
    if (short_of != 0) {
        // only of a whole hour written with 点
        if (!a.dian || a.has_minutes || short_of < 1 || short_of > 59) return std::nullopt;
        a.hour = a.hour <= 0 ? -1 : a.hour - 1;
        a.minute = 60 - short_of;
        a.has_minutes = true;
    }
    a.bare = !a.colon && !a.dian && a.meridiem < 0;
    a.next = j;
    return a;
}

std::size_t Reader::minutes_after_colon(std::size_t j) const {
    const std::size_t c = skip_space(j);
    if (at(c).t != T::colon) return 0;
    const std::size_t m = skip_space(c + 1);
    if (at(m).t != T::digits || at(m).ndigits != 2) return 0;
    return m;
}

bool Reader::hhmm(std::size_t j) const {
    const Tok& t = at(j);
    if (t.t != T::digits || t.ndigits != 4 || t.value / 100 > 23 || t.value % 100 > 59) return false;
    const Tok* prev = before(j);
    if (prev == nullptr || !(is_tok(*prev, W::weekday) || is_tok(*prev, W::day_rel) || is_tok(*prev, W::period)))
        return false;
    return hour_alone(j + 1);
}

bool Reader::hour_alone(std::size_t k) const {
    const Tok& t = at(k);
    if (t.t == T::digits || t.t == T::numeral || t.t == T::decimal || t.t == T::colon || t.t == T::dash) return false;
    if (t.t == T::latin) return false;
    // 3、4点, 3或4点: one of two hours, left open
    if (t.t == T::punct && !ends_clause(s_, t)) return false;
    if (t.t == T::word && t.w != W::none && t.w != W::block)
        return t.w == W::period || t.w == W::after || t.w == W::before;
    const std::string_view after = s_.substr(std::min(t.b, s_.size()));
    return !starts_with_any(after, quantity_after_clock) && !starts_with_any(after, label_after) &&
           !starts_with_any(after, count_nouns) && !starts_with_any(after, not_an_hour_after);
}

std::optional<std::pair<int, std::size_t>> Reader::quarter_or_minutes(std::size_t k) const {
    if (is(k, W::quarter)) return std::pair{at(k).value, k + 1};
    if (!numberish(k)) return std::nullopt;
    auto m = number(k);
    std::size_t f = skip_space(k + 1);
    if (!m) return std::nullopt;
    if (is(f, W::fen) || is(f, W::minute_unit)) return std::pair{*m, f + 1};
    // "5分开会": 分 read with the word after it (分开); the minutes end the phrase all the same
    if (at(f).t == T::word && s_.substr(at(f).b).starts_with("分")) return std::pair{*m, f};
    return std::nullopt;
}

bool Reader::bare_minute_ok(std::size_t k) const {
    const Tok& t = at(k);
    if (t.t == T::digits || t.t == T::numeral) return false;
    // "9点 30": apart from its hour, a number is minutes only where the phrase ends
    if (k >= 2 && at(k - 2).t == T::space && t.t != T::space && t.t != T::punct && t.b < s_.size()) return false;
    if (t.t == T::word) switch (t.w) {
            case W::weekday:
            case W::weekend:
            case W::day_rel:
            case W::festival:
            case W::every:
            case W::times:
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
    return !starts_with_any(after, quantity_after_clock);
}

bool Reader::after_time_words(std::size_t h) const {
    while (h > 0) {
        --h;
        const Tok& t = toks_[h];
        if (t.t == T::space || (t.t == T::punct && ends_clause(s_, t))) continue;
        return is_tok(t, W::period) || is_tok(t, W::day_rel) || is_tok(t, W::weekday) || is_tok(t, W::weekend) ||
               is_tok(t, W::day_mark) || is_tok(t, W::ri);
    }
    return false;
}

bool Reader::counts(std::size_t first, std::size_t h, const Atom& a) const {
    if (a.period != Period::none && at(first).extra == 0) return false;
    const Tok* prev = before(h);
    if (prev && is_tok(*prev, W::ordinal)) return true;
    // 两点半的会挪到三点: the hour a plan moves to
    if (prev && is_tok(*prev, W::change)) return false;
    if (a.period == Period::none && ends_with_any(text_before(h), count_verbs)) return true;
    if (!a.has_minutes) {
        // the token after 点
        std::string_view after = s_.substr(a.next < toks_.size() ? at(a.next).b : s_.size());
        if (starts_with_any(after, count_nouns)) return true;
        // 3点修改意见, 5点改进建议
        for (std::string_view m : count_modifiers)
            if (after.starts_with(m) && starts_with_any(after.substr(m.size()), count_nouns)) return true;
        if (at(h).t == T::numeral) {
            // 一点 is also "a little" (早一点, 快一点); 两点 with nothing of a clock
            // around it is two of something ("有两点想法").
            // 今晚一点 is one o'clock: right after a day word it is a clock.
            const Tok* day = before(h);
            const bool after_day = day != nullptr && (is_tok(*day, W::day_rel) || is_tok(*day, W::e_day_rel)) &&
                                   !starts_with_any(after, a_little_after_dian);  // 一点点, 一点儿
            if (at(h).value == 1 && !after_day && (a.period == Period::none || at(first).extra == 1)) return true;
            const std::size_t dian = skip_space(h + 1);
            const bool zhong = at(dian).e - at(dian).b > 3;  // 点钟
            if (a.period == Period::none && !zhong && !after_day_word(h) && !after_time_words(h)) return true;
        }
    }
    return false;
}

Reader::Step Reader::clock(std::size_t i) {
    auto a = atom(i);
    if (!a) return {i, false};
    const std::size_t h = a->hour_tok;
    if (a->dian && counts(i, h, *a)) return {a->next, false};
    // a one-character period word (早, 晚) binds only to a clock of 点
    if (is(i, W::period) && at(i).extra == 1 && !a->dian) return {i, false};
    ClockPhrase phrase;
    phrase.start = *a;
    std::size_t next = a->next;
    // A range: "到", "至", "-", "~", "to", "until".
    std::size_t k = skip_space(a->next);
    const Tok* prev = before(i);
    const bool between = prev != nullptr && is_tok(*prev, W::e_between) && is(k, W::e_and);
    if (at(k).t == T::dash || is(k, W::range) || is(k, W::e_to) || between) {
        auto b = atom(skip_space(k + 1));
        if (b && !b->bare && (!a->bare || b->dian || b->colon || b->meridiem >= 0)) {
            phrase.end = *b;
            next = b->next;
            if (a->meridiem < 0 && a->period == Period::none && a->hour <= 12 && b->meridiem >= 0) {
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
    // 后天上午9开会, 周六中午12吃饭: an hour right after a period word, without 点
    if (phrase.start.bare && !phrase.end && a->period != Period::none && at(i).extra == 0 &&
        a->hour_tok == skip_space(i + 1) && at(a->hour_tok).t == T::digits && hour_alone(a->next)) {
        phrase.start.dian = true;
        phrase.start.bare = false;
    }
    if (phrase.start.bare) return {i, false};
    phrase.b = at(i).b;
    phrase.e = at(next - 1).e;
    clocks.push_back(phrase);
    return {next, true};
}

Reader::Step Reader::past_or_to(std::size_t i) {
    int minutes = -1;
    if (is(i, W::e_half))
        minutes = 30;
    else if (is(i, W::e_quarter))
        minutes = 15;
    else if (at(i).t == T::digits && at(i).ndigits <= 2 && at(i).value < 60)
        minutes = at(i).value;
    if (minutes < 0) return {i, false};
    const std::size_t p = skip_space(i + 1);
    const bool to = is(p, W::e_to) && is(i, W::e_quarter);
    if (!to && !is(p, W::e_past)) return {i, false};
    const std::size_t h = skip_space(p + 1);
    if (at(h).t != T::digits || at(h).ndigits > 2) return {i, false};
    ClockPhrase phrase;
    phrase.start.hour = to ? (at(h).value <= 1 ? -1 : at(h).value - 1) : at(h).value;
    phrase.start.minute = to ? 45 : minutes;
    phrase.start.dian = phrase.start.has_minutes = true;
    std::size_t next = h + 1;
    if (std::size_t m = skip_space(h + 1); is(m, W::e_ampm)) {
        phrase.start.meridiem = at(m).value;
        next = m + 1;
    }
    phrase.b = at(i).b;
    phrase.e = at(next - 1).e;
    clocks.push_back(phrase);
    return {next, true};
}

Reader::Step Reader::english_clock(std::size_t i) {
    if (Step step = past_or_to(i); step.next > i) return step;
    std::size_t k = i;
    // "at 7", and "after 6" of a plan that begins then
    const bool at_word = is(i, W::e_at) || (is(i, W::e_after) && at(skip_space(i + 1)).t == T::digits);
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
            const std::size_t read = clocks.size();
            Step inner = clock(k);
            if (inner.next <= k) return {i, false};
            // "dinner at 7:30", "call at 2:30": hours and minutes take the half of the day
            // an hour after "at" would ("at 7:30" alone, "at 09:30" stay as written)
            if (clocks.size() > read) {
                Atom& start = clocks.back().start;
                if (start.colon && start.meridiem < 0 && start.period == Period::none && !start.lead_zero &&
                    !clocks.back().end && start.hour >= 1 && start.hour <= 11)
                    if (const int half = english_half(start.hour, k); half == 0 || half == 1) start.meridiem = half;
            }
            return {inner.next, true};
        }
    }
    // "at 10", "7 o'clock": a bare hour, not a count or a share ("at 10%", "at 3rd").
    // "at 10ish": about that hour, read as the hour ("4ish" without "at" is none we read).
    const Tok& after = at(k + 1);
    const bool ish = at_word && after.b == at(k).e && after.t == T::latin &&
                     is_one_of(s_.substr(after.b, after.e - after.b), about_suffixes);
    // "@3楼": the sign before a number run on into other text is no "at"
    const bool sign = at_word && s_[at(i).b] == '@';
    if (!ish && after.b == at(k).e &&
        (after.t == T::latin || after.t == T::digits || after.t == T::colon ||
         (after.t == T::punct && s_.substr(after.b, 1) == "%") || (sign && after.t != T::punct && after.t != T::space)))
        return {i, false};
    std::size_t o = skip_space(k + 1);
    // "at 3 shops", "tomorrow 2 meetings": a count, no hour
    if (!ish && english_counted(o, at(k).value, at_word)) return {i, false};
    // "明天at 3 楼", "@ 2 人", "at 3 个": a Chinese measure or count after it
    if (const std::string_view then = s_.substr(at(o).b);
        !ish && (at(o).t == T::word || at(o).t == T::other) &&
        (starts_with_any(then, quantity_after_clock) || starts_with_any(then, not_an_hour_after) ||
         starts_with_any(then, count_nouns)))
        return {i, false};
    // The word before the number.
    const Tok* prev = before(k);
    // "tomorrow 7 tonight": an evening's hour, as "at 7 tonight" (not "room 7 tonight", "season 3 tonight")
    const bool tonight = is(o, W::e_day_rel) && at(o).value == 0 &&
                         static_cast<Period>(at(o).extra) == Period::evening && at(k).value >= 5 && at(k).value <= 11 &&
                         !(prev != nullptr && prev->t == T::latin &&
                           is_one_of(text::ascii_lowered(s_.substr(prev->b, prev->e - prev->b)), english_labels));
    const bool oclock = ish || is(o, W::e_oclock);
    // "tmr 7 dinner": an hour right after an English day word, a word after it
    const bool after_day = !at_word && prev != nullptr &&
                           (is_tok(*prev, W::e_day_rel) || is_tok(*prev, W::e_weekday)) && at(k + 1).t == T::space &&
                           at(o).t == T::latin && at(o).w == W::none;
    if (!at_word && !oclock && !after_day && !tonight) return {i, false};
    ClockPhrase phrase;
    phrase.start.hour = at(k).value;
    phrase.start.lead_zero = at(k).ndigits == 2 && s_[at(k).b] == '0';
    std::size_t next = oclock ? o + 1 : k + 1;
    phrase.b = at(i).b;
    phrase.e = at(next - 1).e;
    if (!phrase.start.lead_zero) {
        const int half = english_half(phrase.start.hour, k);
        if (half == kNoHour) return {next, true};  // "Friday at 8": the day alone
        phrase.start.meridiem = half;
    }
    clocks.push_back(phrase);
    return {next, true};
}

Period Reader::part_of_day_named(std::size_t k) const {
    std::size_t b = k, e = k;
    while (b > 0 && !ends_clause(s_, toks_[b - 1])) --b;
    while (e < toks_.size() && !ends_clause(s_, toks_[e])) ++e;
    for (std::size_t i = b; i < e; ++i) {
        const Tok& t = toks_[i];
        if (is_tok(t, W::e_period)) {
            // "good morning": a greeting, no part of the day
            const Tok* prev = before(i);
            if (prev == nullptr || prev->t != T::latin ||
                text::ascii_lowered(s_.substr(prev->b, prev->e - prev->b)) != "good")
                return static_cast<Period>(t.value);
        } else if (is_tok(t, W::period) && t.extra == 0) {
            return static_cast<Period>(t.value);  // 上午, 凌晨 (not 早 alone, which is also "early")
        } else if ((is_tok(t, W::day_rel) || is_tok(t, W::e_day_rel)) && t.extra != 0) {
            return static_cast<Period>(t.extra);  // 明早, tonight
        }
    }
    return Period::none;
}

int Reader::english_half(int hour, std::size_t k) const {
    if (hour >= 1 && hour <= 6) {
        // "at 5 tomorrow morning" is before noon, "tonight at 1" the night's 01:00
        const Period named = part_of_day_named(k);
        return named == Period::none ? 1 : named == Period::morning || named == Period::small_hours ? 0 : -1;
    }
    if (hour < 7 || hour > 11) return -1;
    const std::string line = text::ascii_lowered(s_);
    auto says = [&](Words words) {
        return std::any_of(words.begin(), words.end(),
                           [&](std::string_view w) { return line.find(w) != std::string::npos; });
    };
    if (says(evening_words)) return 1;
    if (says(morning_words)) return 0;
    return hour >= 10 ? -1 : kNoHour;
}

bool Reader::english_counted(std::size_t k, int number, bool after_at) const {
    const auto lowered = [&](const Tok& t) { return text::ascii_lowered(s_.substr(t.b, t.e - t.b)); };
    const auto names_an_event = [](std::string_view w) {
        const auto begins = [&](Words words) {
            return std::any_of(words.begin(), words.end(), [&](std::string_view e) { return w.starts_with(e); });
        };
        return begins(evening_words) || begins(morning_words);
    };
    // "at 3 different stores", "at 1 more shop": the things behind a word or two of what kind
    for (int n = 0;
         n < 2 && at(k).t == T::latin && at(k).w == W::none && is_one_of(lowered(at(k)), english_count_modifiers);
         ++n) {
        const std::size_t next = skip_space(k + 1);
        if (next == k + 1 || at(next).t != T::latin) break;
        k = next;
    }
    const Tok& t = at(k);
    if (t.t != T::latin || t.w != W::none) return false;
    // "at 4 kids' party": whose the thing is, not how many
    const std::string_view rest = s_.substr(t.e);
    if (rest.starts_with("'") || rest.starts_with("\u2019")) return false;
    // "at 8 girls night", "at 4 kids party": the name of an event of the evening
    const std::size_t n = skip_space(k + 1);
    if (at(n).t == T::latin && (at(n).w == W::none || at(n).w == W::e_period) && names_an_event(lowered(at(n))))
        return false;
    const std::string w = lowered(t);
    if (is_one_of(w, english_people)) return true;
    // "at 1 store", "tomorrow 1 ticket", "at 1 restaurant": one of a thing or
    // a place, where an hour would be followed by what happens ("at 1 lunch",
    // "at 1 call the bank").  After "at", the thing's word before a word of
    // what happens names that doing ("at 1 table tennis", "at 1 store run"):
    // "at one store run" is no English, so the number is the hour.
    if (number == 1 && is_one_of(w, english_things_counted))
        return !(after_at && at(n).t == T::latin && at(n).w == W::none &&
                 is_one_of(lowered(at(n)), english_doings_of_a_thing));
    if (w.size() < 3 || w.back() != 's' || is_one_of(w, english_not_plurals)) return false;
    // "class", "bus", "basis": an "s" that is the word's own
    const char before_s = w[w.size() - 2];
    if (before_s == 's' || before_s == 'u' || before_s == 'i') return false;
    return !names_an_event(w);
}

bool Reader::evening_of_a_day(std::size_t i) const {
    if (!is(i, W::period) || at(i).extra != 1 || at(i).value != static_cast<int>(Period::evening) || i == 0)
        return false;
    const Tok& prev = toks_[i - 1];
    if (!is_tok(prev, W::weekday) && !is_tok(prev, W::weekend) && !is_tok(prev, W::day_mark) && !is_tok(prev, W::ri))
        return false;
    return !starts_with_any(text_after(i), late_after_wan);
}

Reader::Step Reader::period_alone(std::size_t i) {
    std::size_t next = i + 1;
    Period said = Period::none;
    if ((is(i, W::period) && at(i).extra == 0) || is(i, W::e_period) || evening_of_a_day(i)) {
        said = static_cast<Period>(at(i).value);
    } else if (is(i, W::e_after) || is(i, W::e_at)) {
        // "after lunch", "after school", "at dawn": the part of the day they mean
        const std::size_t k = skip_space(i + 1);
        if (at(k).t != T::latin) return {i, false};
        const std::string w = text::ascii_lowered(s_.substr(at(k).b, at(k).e - at(k).b));
        said = english_part_of_day(w, is(i, W::e_at));
        if (said == Period::none) return {i, false};
        next = k + 1;
    } else {
        return {i, false};
    }
    if (period == Period::none && second_date == std::string_view::npos)
        period = said;
    else if (!period_replaced_ && changed_at != std::string_view::npos && at(i).b > changed_at) {
        period = said;
        period_replaced_ = true;
    }
    periods.emplace_back(at(i).b, at(next - 1).e);
    return {next, false};
}

Period Reader::english_part_of_day(std::string_view w, bool at_word) {
    if (at_word)
        return w == "dawn" || w == "sunrise"  ? Period::small_hours
               : w == "dusk" || w == "sunset" ? Period::dusk
                                              : Period::none;
    if (w == "lunch") return Period::afternoon;
    if (w == "work" || w == "school" || w == "class") return Period::dusk;
    if (w == "dinner" || w == "supper") return Period::evening;
    if (w == "breakfast") return Period::morning;
    return Period::none;
}

}  // namespace quick::detail
