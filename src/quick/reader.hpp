// The reader of time phrases (quick/grammar.hpp), its rules kept by family
// in their own files: quick/grammar.cpp the order of the rules and what
// must be accounted for, quick/numbers.cpp counts, quantities, labels,
// frequencies and spans of time, quick/days.cpp dates, quick/clocks.cpp
// clocks and parts of the day, quick/past.cpp what a clause says of the past.
// Internal to src/quick*.cpp; pure, any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <date/date.h>

#include "quick/grammar.hpp"
#include "quick/lexicon.hpp"
#include "quick/tokens.hpp"

namespace quick::detail {

using lexicon::Entry;
using lexicon::Unit;
using lexicon::W;
using namespace lexicon;  // the word lists

// Whether the rest of a line begins after a clause's end: punctuation,
// white space, a closing particle or nothing.
bool clause_break(std::string_view rest);
// Whether a token ends a clause (，。；, a full stop before a space).
bool ends_clause(std::string_view s, const Tok& t);

class Reader : public Phrases {
public:
    Reader(std::string_view s, const std::vector<Tok>& toks, const Context& ctx, const Names& names,
           const Clauses& clauses)
        : s_(s), toks_(toks), ctx_(ctx), names_(names), clauses_(clauses) {
        end_.t = T::space;  // past the last token: like the end of a phrase
        end_.b = end_.e = s.size();
        end_.w = W::none;
    }

    void read();

private:
    Spans periods;
    std::size_t start_ = 0;         // where the rule being tried begins
    bool start_in_name_ = false;    // the rule begins on a name of the book (a contact called 周一)
    std::size_t date_start_ = 0;    // where the phrase of the date begins
    std::size_t date_end_ = 0;      // and ends
    bool date_replaced_ = false;    // by the date after a change of plan
    bool period_replaced_ = false;  // by the period after a change of plan
    // A festival said as its days off (元旦放假): its token and its month and day (month * 100 + day).
    std::optional<std::pair<std::size_t, int>> holiday_;
    // How many days from a festival on a day of the month after its days off may name (国庆 1号 to 7号).
    static constexpr int kDaysOfAHoliday = 7;

    static bool within(const Spans& spans, std::size_t b, std::size_t e);

    // Whether the token at i can belong to a time, so that it must be accounted for.
    bool time_like(std::size_t i) const;

    // Every time word must be inside a phrase read or classed as no time.
    void account();
    // Whether the number at i is the first of two that a time was read from
    // (3、4点, 3或4点, 2 or 3pm): the line leaves the hour open.
    bool other_of_a_time(std::size_t i) const;

    struct Step {
        std::size_t next = 0;
        bool time = false;
    };

    const Tok& at(std::size_t i) const { return i < toks_.size() ? toks_[i] : end_; }
    std::size_t skip_space(std::size_t i) const;
    bool is(std::size_t i, W w) const { return at(i).w == w && (at(i).t == T::word || at(i).t == T::latin); }
    // A number of at most `digits` digits, or a Chinese numeral we read.
    std::optional<int> number(std::size_t i, int digits = 2) const;
    bool numberish(std::size_t i) const { return at(i).t == T::digits || at(i).t == T::numeral; }
    std::string_view text_before(std::size_t i) const { return s_.substr(0, at(i).b); }
    std::string_view text_after(std::size_t i) const { return s_.substr(at(i).e); }
    // The token before i, white space skipped; none at the start.
    const Tok* before(std::size_t i) const;

    // Whether the text between two date phrases joins them as a range (周一至周三, Mon to Wed).
    bool joined_as_range(std::size_t b, std::size_t e) const;

    void set_date(date::local_days day, int hour, Period implied = Period::none, bool today_word = false,
                  bool this_span = false);

    // Whether the clause at `at` begins with another person (他下周回国): news told with the past, no plan.
    bool tells_of_others(std::size_t at) const;

    // The rules, tried in this order at each token, each with why it stands where it does.
    Step rule(std::size_t i);

    // ---- numbers (quick/numbers.cpp); quantities: "利率3.5", "完成度2/5", "比分3:1", "版本2.3": a number after the
    // word of its quantity is that quantity, with its fraction, score or percent sign.
    Step quantity(std::size_t i);
    const Tok* before_tok(std::size_t i) const { return before(i); }

    // ---- spans: "2小时15分钟后", "一个半小时后", "3天前", "in 2 hours", "3 days ago"

    struct Amount {
        long minutes = 0, days = 0, months = 0;
        bool any = false, bad = false, day_unit = false;
        Unit last = u_minute;
        void add(int count, bool half, Unit unit) {
            any = true;
            last = unit;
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

    Step spend(std::size_t next, const Amount& amount, bool past);

    Step span_zh(std::size_t i);

    // One "2 hours", "an hour", "half an hour" at i; the token after it, or i.
    std::size_t english_amount(std::size_t i, Amount& amount) const;

    Step span_en(std::size_t i);

    // ---- days (quick/days.cpp)

    Step relative_day(std::size_t i);

    // This week's weekend: today when it is one; the last one for a line that tells of the past.
    void weekend(int weeks);

    // A day of this week or month (这周三, 本月底): today keeps the hour of now, as 今天 does.
    void this_date(date::local_days day);
    void week_date(int weeks, date::local_days day);

    // "下周三", "下下周", "上个月3号", "下个月初", "这周末", "本月底".
    Step week_or_month(std::size_t i);

    void weekday_date(int target);

    // A weekday written as a number after 周 (周3, 下周 五): Monday 0 .. Sunday 6.
    std::optional<int> weekday_number(std::size_t k) const;

    // "每周一次", "一周两次", "两周一次", "每天", "每周一": a frequency, no one time.
    // "every Monday 9am", "each Friday", "every 2 weeks", "every day at 8": a frequency with its own clock.
    Step english_frequency(std::size_t i);

    Step frequency(std::size_t i);

    // "元旦", "圣诞节": festivals on a day of the calendar; this year's while
    // ahead (or today), else next year's; the last one for a line of the past.
    Step festival(std::size_t i);

    // "周三", "星期天", "周末", "月底".
    Step weekday_alone(std::size_t i);

    // "end of the month", "by end of next month"; the end of a week or a day is not read.
    Step end_of(std::size_t i);

    // "next Friday", "last week", "this weekend", "this morning", "on Mon.", "Friday".
    Step english_date(std::size_t i);
    static bool is_tok(const Tok& t, W w) { return t.w == w && (t.t == T::word || t.t == T::latin); }

    // "3rd", "20th": the token after the number at k when it is an ordinal's ending, else k + 1.
    std::size_t ordinal_end(std::size_t k) const;

    // "Apr 3", "April 3rd", "3 April", "3rd of April", "the 20th", "on the 20th".
    Step english_day(std::size_t i);

    // A day of the month alone: this month while it is still ahead, else the next month that has it;
    // the last one for a line that tells of the past.
    void day_alone(int n);

    // A month and a day: this year, or next year once the date has passed; the last one that has
    // passed for a line that tells of the past.
    void month_day(int month, int n, bool last, std::optional<int> year);

    // A year written digit by digit in Chinese numerals (二〇二八), or none.
    std::optional<int> numeral_year(std::size_t i) const;

    // Whether the number at i is a label by what comes before it: 第2号, A3号, #3号, 会议室3号.
    bool labelled_before(std::size_t i) const;

    // Whether the 号 or 日 at k labels the noun after it ("5号电池", "8号门"):
    // a day of the month is followed by a time or period word, 前/后, a
    // verb of meeting or doing, punctuation or the end.
    bool labels_a_noun(std::size_t k) const;

    // "20-25号", "20到25日" at i: the first day (0 when the two are no range of days of a month) and the
    // token after 号; none when i begins no such range.
    std::optional<std::pair<int, std::size_t>> day_range(std::size_t i) const;

    // "12月20号", "2027年1月3日", "3月底", "2026-12-20", "20号"; a number that labels a room,
    // a line or a gate ("8号包间", "5号线", "A3号口") is read as that and gives no day.
    Step numeric_date(std::size_t i);

    // ---- clocks (quick/clocks.cpp)

    bool after_day_word(std::size_t i) const;

    std::optional<Atom> atom(std::size_t i) const;

    // The token of a clock's two digits of minutes after a colon at j, the
    // colon perhaps between white space ("10 : 45"); 0 when there is none.
    std::size_t minutes_after_colon(std::size_t j) const;

    // Whether the four digits at j are hours and minutes: right after a day,
    // weekday or period word, a time that can be, and no count after them.
    bool hhmm(std::size_t j) const;

    // Whether what follows an hour written without 点 leaves it an hour: not a
    // number, a unit, a count or a label ("上午9开会", not "上午3个会").
    bool hour_alone(std::size_t k) const;

    // "一刻" or "5分" at k: the minutes and the token after them.
    std::optional<std::pair<int, std::size_t>> quarter_or_minutes(std::size_t k) const;

    // Whether a number right after "8点" is its minutes ("8点20"), not a count of something.
    bool bare_minute_ok(std::size_t k) const;

    // Whether a day or period word comes before the token at h across white
    // space and commas (后天上午，十点，去医院: a voice engine's commas).
    bool after_time_words(std::size_t h) const;

    // Whether "N点" at the hour token h (with the atom read) is a count, not a clock.
    bool counts(std::size_t first, std::size_t h, const Atom& a) const;

    // "下午3点半", "15:30", "3:30pm", "上午9-10点", "下午2点半到4点", "9:30–11:00", "2-3pm".
    Step clock(std::size_t i);

    // "half past 3", "quarter past 10", "quarter to 5", "20 past 3 pm".
    Step past_or_to(std::size_t i);

    // "at 10", "at 7:30", "7 o'clock", "noon", "at midnight".
    Step english_clock(std::size_t i);

    static constexpr int kNoHour = -2;
    // The half of the day of an English hour said without am or pm (its
    // number at k): 1 to 6 is the afternoon where its clause names no part
    // of the day, before noon where it names the morning or the small
    // hours, else as that part of the day reads it (-1); 7 to 11 by the
    // words of the line (dinner, tonight; breakfast, morning), 10 and 11
    // else as written; 7 to 9 without such a word give no hour (kNoHour).
    // -1: as written.
    int english_half(int hour, std::size_t k) const;
    // The first part of the day the clause of the token k names ("tomorrow
    // morning", "in the afternoon", tonight, 上午, 凌晨, 明早), none when it
    // names none.
    Period part_of_day_named(std::size_t k) const;

    // Whether the word at k names things the number before it counts: a
    // plural or people ("at 3 shops", "tmr 5 people"), a thing one counts
    // after 1 ("at 1 store"), also behind a word or two of what kind ("at 3
    // different stores"); not an event of the evening or the morning ("tmr 8
    // drinks").  After "at", one thing before a word of what happens is
    // that doing ("at 1 table tennis"), no count.
    bool english_counted(std::size_t k, int number, bool after_at) const;

    // 晚 right after a weekday or a day (周三晚聚餐) is its evening, unless it says late (周三晚到, 晚点).
    bool evening_of_a_day(std::size_t i) const;

    // A period word alone is a time phrase only with a date or a clock to go with it (read()).
    Step period_alone(std::size_t i);

    static Period english_part_of_day(std::string_view w, bool at_word);

    // Whether the clause of the rule being tried tells of the past.
    bool past() const { return clauses_.past_at(start_); }

    std::string_view s_;
    const std::vector<Tok>& toks_;
    Context ctx_;
    const Names& names_;
    const Clauses& clauses_;
    Tok end_;
};

}  // namespace quick::detail
