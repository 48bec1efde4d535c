// The order of the grammar's rules and what a line must account for (quick/reader.hpp).
#include "quick/reader.hpp"

#include <algorithm>
#include <string>

#include "util/utf8.hpp"

namespace quick::detail {

void Reader::read() {
    for (std::size_t i = 0; i < toks_.size();) {
        start_ = toks_[i].b;
        // A word inside a longer name of the book is the name's (王国庆, 周一鸣), and
        // so is a word that runs across a name's edge (小周日常: 小周, not 周日).
        if (names_.holds(toks_[i].b, toks_[i].e) || names_.straddles(toks_[i].b, toks_[i].e)) {
            ++i;
            continue;
        }
        // 调到, 改到, 推迟到: the time after it replaces the one before.
        if (is(i, W::change) && changed_at == std::string_view::npos) changed_at = toks_[i].b;
        start_in_name_ = names_.covers(toks_[i].b, toks_[i].e);
        // 和周天明晚吃饭: a contact's name that is also a weekday, right before
        // another day word, is the person (no weekday is followed by 明晚)
        if (start_in_name_ && (is(i, W::weekday) || is(i, W::weekend)) && i + 1 < toks_.size() &&
            (is(i + 1, W::day_rel) || is(i + 1, W::weekday))) {
            ++i;
            continue;
        }
        const bool had_date = date.has_value();
        Step step = rule(i);
        if (!had_date && date) {
            date_start_ = toks_[i].b;
            date_end_ = toks_[std::max(step.next, i + 1) - 1].e;
        }
        if (step.next > i) {
            if (step.time)
                phrases.emplace_back(toks_[i].b, toks_[step.next - 1].e);
            else
                classed.emplace_back(toks_[i].b, toks_[step.next - 1].e);
            i = step.next;
        } else {
            ++i;
        }
    }
    if (date || from_now || !clocks.empty()) phrases.insert(phrases.end(), periods.begin(), periods.end());
    account();
}

bool Reader::within(const Spans& spans, std::size_t b, std::size_t e) {
    return std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return s.first <= b && e <= s.second; });
}

bool Reader::time_like(std::size_t i) const {
    const Tok& t = at(i);
    if (t.t == T::word) {
        switch (t.w) {
            case W::day_rel:
            case W::weekday:
            case W::weekend:
            case W::festival:
            case W::year_rel:
            case W::unread:
                return true;
            case W::cha: {
                // 差一刻, 差5分 beside a clock
                std::size_t k = skip_space(i + 1);
                return is(k, W::quarter) || (numberish(k) && is(skip_space(k + 1), W::fen));
            }
            default:
                return false;
        }
    }
    if (t.t == T::latin) {
        switch (t.w) {
            case W::e_day_rel:
            case W::e_weekday:
            case W::unread:  // Thanksgiving, Easter
                return true;
            case W::e_end:
                return t.value != 0;  // eod, eow
            case W::e_month_name: {
                if (t.extra == 0) return true;
                const Tok* prev = before(i);
                return at(skip_space(i + 1)).t == T::digits || (prev && prev->t == T::digits);
            }
            default:
                return false;
        }
    }
    if (t.t == T::decimal) {
        // "4.3" before a period word or a clock reads as a date or not at all
        if (t.ndigits > 2 || t.extra > 2) return false;
        // 下午3.30: a clock, read as one or not at all
        if (const Tok* prev = before(i); prev && is_tok(*prev, W::period) && t.extra == 2) return true;
        if (i > 0 && toks_[i - 1].e == t.b && toks_[i - 1].t == T::latin) return false;  // "v4.3"
        std::size_t k = skip_space(i + 1);
        // "版本2.3明天上线": before a day word a decimal is a number; "3.15前" is a date
        return is(k, W::period) || is(k, W::before) || (numberish(k) && is(skip_space(k + 1), W::dian));
    }
    if (t.t != T::digits && t.t != T::numeral) return false;
    if (hhmm(i)) return true;  // 周四1430
    if (t.t == T::digits && t.ndigits > 2) return false;
    // 上午9开会: an hour after a period word
    if (const Tok* p = before(i);
        p && is_tok(*p, W::period) && p->extra == 0 && t.value >= 0 && t.value <= 24 && hour_alone(i + 1))
        return true;
    std::size_t k = skip_space(i + 1);
    if (is(k, W::dian) || is(k, W::day_mark) || is(k, W::month) || is(k, W::e_ampm) || is(k, W::e_oclock)) return true;
    if (is(k, W::ri) && t.t == T::digits) return true;
    // "12-1", "9-10": two hours or a month and a day, where no unit or noun follows
    if (t.t == T::digits && at(i + 1).t == T::dash && at(i + 1).b == t.e && at(i + 2).t == T::digits &&
        at(i + 2).ndigits <= 2 && at(i + 2).b == at(i + 1).e && t.value <= 24 && at(i + 2).value <= 31) {
        const std::size_t k = skip_space(i + 3);
        const Tok& after = at(k);
        const bool time_word_or_end = k >= toks_.size() || after.t == T::punct ||
                                      (after.t == T::latin && after.w != W::none && after.w != W::e_ampm);
        if (time_word_or_end) return before(i) == nullptr || before(i)->t != T::digits;
    }
    // "4ish": about an hour, not one we read
    if (t.t == T::digits && at(i + 1).t == T::latin && at(i + 1).b == t.e &&
        is_one_of(s_.substr(at(i + 1).b, at(i + 1).e - at(i + 1).b), about_suffixes))
        return true;
    // 15:30 (not the 1:1 of a one-to-one)
    if (t.t == T::digits && minutes_after_colon(i + 1) != 0) return true;
    if (t.t == T::digits && at(i + 1).t == T::punct && s_.substr(at(i + 1).b, 1) == "/" && at(i + 2).t == T::digits &&
        at(i + 2).ndigits <= 2)
        return true;
    // 周三四, 周四、五: a second weekday, one of two (周三四点 is Wednesday at four, read as such)
    if (i > 0 && t.t == T::numeral && t.e - t.b == 3 && t.value >= 1 && t.value <= 7 &&
        !starts_with_any(text_after(i), label_after)) {
        std::size_t w = i - 1;
        const std::string_view sep = s_.substr(toks_[w].b, toks_[w].e - toks_[w].b);
        if (w > 0 && (sep == "、" || sep == "或")) --w;
        if (is_tok(toks_[w], W::weekday) && toks_[w].e == toks_[w + 1].b) return true;
    }
    // 第一周, 第3天: a week or a day counted from some start the line does not give
    if ((t.t == T::numeral || t.t == T::digits) && before(i) != nullptr && is_tok(*before(i), W::ordinal) &&
        (is(k, W::week) || is(k, W::tian) || is(k, W::month_unit)))
        return true;
    // 下周3, 周3: a weekday written as a number
    const Tok* prev = before(i);
    return prev != nullptr && is_tok(*prev, W::week) && t.value >= 1 && t.value <= 7;
}

void Reader::account() {
    for (std::size_t i = 0; i < toks_.size(); ++i) {
        const Tok& t = toks_[i];
        if (!time_like(i) && !other_of_a_time(i)) continue;
        if (names_.straddles(t.b, t.e)) continue;  // the name's (老周四个人)
        if (within(phrases, t.b, t.e) || within(classed, t.b, t.e) || within(periods, t.b, t.e)) continue;
        leftovers.emplace_back(t.b, t.e);
    }
}

std::size_t Reader::skip_space(std::size_t i) const {
    while (i < toks_.size() && toks_[i].t == T::space) ++i;
    return i;
}

std::optional<int> Reader::number(std::size_t i, int digits) const {
    const Tok& t = at(i);
    if (t.t == T::digits && t.ndigits <= digits) return t.value;
    if (t.t == T::numeral && t.value >= 0) return t.value;
    return std::nullopt;
}

const Tok* Reader::before(std::size_t i) const {
    while (i > 0) {
        --i;
        if (toks_[i].t != T::space) return &toks_[i];
    }
    return nullptr;
}

Reader::Step Reader::rule(std::size_t i) {
    using Rule = Step (Reader::*)(std::size_t);
    static constexpr Rule kRules[] = {
        // A number after the word of its quantity (利率3.5, 比分3:1) is that before any date or clock reads it.
        &Reader::quantity,
        // A frequency (每周三下午3点, every Monday) holds days and clocks that are no one time.
        &Reader::frequency,
        // A span from now (2小时后, 3天前) before dates and clocks, which would read its numbers and units.
        &Reader::span_zh,
        // "in 2 hours", "3 days ago", "3 weeks from now", for the same reason.
        &Reader::span_en,
        // A day counted from today (明天, the day after tomorrow): one word, or an English phrase.
        &Reader::relative_day,
        // A marker with its week or month (下周三, 下个月初) before the weekday alone takes its 周三.
        &Reader::week_or_month,
        // A weekday, the weekend or a part of the month alone (周三, 周末, 月底).
        &Reader::weekday_alone,
        // A festival on a day of the calendar (元旦), unless it stands for the days around it.
        &Reader::festival,
        // English dates (next Friday, end of the month) before English days read "next" or "end" wrongly.
        &Reader::english_date,
        // English days of the month (Apr 3, 3rd of April, the 20th) before clocks read their numbers.
        &Reader::english_day,
        // Numeric dates (12月20号, 2026-12-20, 4/3, 4.3下午) before clocks read their numbers as hours.
        &Reader::numeric_date,
        // Clocks with an optional end (下午3点半, 15:30, 9-10点, 2-3pm), after every date.
        &Reader::clock,
        // English clocks (at 10, noon, half past 3) after the clock rule has read "3pm" and "7:30".
        &Reader::english_clock,
        // A period word alone last: a clock or a date before it has taken the periods that are its own.
        &Reader::period_alone,
    };
    for (Rule r : kRules) {
        Step step = (this->*r)(i);
        if (step.next > i) return step;
    }
    return {i, false};
}

Phrases read_phrases(std::string_view s, const std::vector<Tok>& toks, const Context& ctx, const Names& names,
                     const Clauses& clauses) {
    Reader reader(s, toks, ctx, names, clauses);
    reader.read();
    return static_cast<Phrases&&>(reader);
}

}  // namespace quick::detail
