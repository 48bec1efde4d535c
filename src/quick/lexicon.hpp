// The words of quick entry, as data: the lexicon the time grammar reads,
// the lists of what is positively not a time or not a person, and the words
// of each kind of item.  Internal to src/quick*.cpp.
//
// How a line's time is read, and where these lists come in:
//  1. Tokens (quick/tokens.cpp): the line is cut into numbers, Latin words,
//     punctuation, and the longest lexicon word at each place.
//  2. Grammar and the past (quick/reader.hpp: the order of the rules in
//     quick/grammar.cpp, each family in its file: numbers.cpp, days.cpp,
//     clocks.cpp, past.cpp; names.cpp finds the book's names): phrases are read from the
//     tokens, each rule whole: a span from now, a date, a clock with an
//     optional end, a period of the day.  Every token that can belong to a
//     time (a number before 点/号/日/月 or a colon or after a period word, a
//     day or weekday word, a festival, a month name, 差 before a quarter)
//     must then be accounted for: inside a phrase that was read, classed as
//     no time by one of the lists below (a count or a label before its
//     noun, a quantity after its word, a frequency), or inside a name found
//     in the book.  One token left over, or two days in one clause, means
//     the line has no time at all: never a time taken from the part that
//     was read.  Each clause says from its markers whether it tells of the
//     past.
//  3. The instant (quick/time.cpp): the date, clock and period read make
//     the due instant in the user's zone.
// To teach the parser a new label noun, count noun, quantity word, past
// marker or ordinary word, add it to its list here; the rules need no change.
//
// Threading: immutable data; the tables are built once, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

namespace quick::lexicon {

// ---- the lexicon ----------------------------------------------------------

enum class Period : std::uint8_t { none, small_hours, morning, noon, afternoon, dusk, evening };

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
    year_rel,     // 今年 0, 明年 1, 后年 2, 去年 -1
    festival,     // 元旦, 圣诞节; value: month * 100 + day, extra 1 for a day of the lunar calendar
    cha,          // 差: "差一刻3点", "3点差5分"
    guo,          // 过: "3点过一刻"
    every,        // 每, 每个, 每隔: a frequency
    times,        // 次, 回, 趟, 遍
    block,        // words that are read as themselves so that no shorter word is taken from them (马上, 点评)
    unread,       // time words the grammar does not read (明后天: one of two days), so a line with one has no time
    // English words
    e_day_rel,       // today, tmr; value and extra as day_rel
    e_weekday,       // monday
    e_weekday_abbr,  // mon, tues
    e_month_name,    // april, apr; value 1-12, extra 1 for an abbreviation (and "may")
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
    e_the,
    e_of,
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
    e_to,       // to, until, till
    e_past,     // "half past 3"
    e_quarter,  // "quarter to 5"
    e_end,      // "end of the month"; value 1 for eod and eow, which the grammar does not read
    e_from,     // "3 weeks from now"
    e_now,
    e_every,    // every, each
    e_between,  // "between 2 and 4pm"
    change,     // 调到, 改到, 推迟到: what follows replaces the time before it
};

enum Unit : int { u_minute, u_hour, u_day, u_week, u_month, u_year };

struct Entry {
    std::string_view text;
    W word;
    int value = 0;
    int extra = 0;
};

using Table = std::unordered_map<std::string_view, const Entry*>;
// Chinese words (with every weekday name: 周三, 星期天, 礼拜日) and English
// words in lower case.
const Table& chinese_words();
const Table& english_words();
// The longest Chinese word of the lexicon, in characters.
inline constexpr std::size_t kLongestChineseWord = 4;

using Words = std::span<const std::string_view>;

// Whether s begins (ends) with one of the words.
bool starts_with_any(std::string_view s, Words words);
bool ends_with_any(std::string_view s, Words words);
bool is_one_of(std::string_view s, Words words);

// ---- not a time -----------------------------------------------------------

// Words before "N点" that make it a count ("整理3点意见", "有两点想法").
extern const Words count_verbs;
// Nouns after "N点" that make it a count of points or items ("3点风险").
extern const Words count_nouns;
// What follows "8点" when the number after it counts something ("8点20人"), not minutes.
extern const Words quantity_after_clock;
// Nouns after "N号" that make it a label ("5号线", "8号门").
extern const Words label_after;
// Words before "N号" that make it a label ("会议室3号").
extern const Words label_before;
// What may follow the 号 or 日 of a day of the month: a time or period
// word, 前/后, a verb of meeting or doing, a person's little word.
// Anything else makes "N号" the label of the noun after it ("5号电池").
extern const Words day_followers;
// Followers of one character that may also begin a noun after the number
// (出 of 出站口, 取 of 取件柜): there a place's word at the third character
// makes the number its label.
extern const Words verbs_that_begin_nouns;

// Words right before a number that make it a quantity of their own, never
// a date or a clock: a rate, a score, a share, a version, a temperature
// ("利率3.5", "完成度2/5", "比分3:1", "版本2.3").
extern const Words quantity_before;
// Words between "N点" and a count noun that keep it a count ("3点修改意见").
extern const Words count_modifiers;
// A day word followed by one of these and the clause's end is a courtesy
// about that day, not the day of the plan ("今天辛苦了，明天上午10点继续").
extern const Words day_courtesies;

// Words after 快 that make it no "soon" (快递, 快乐).
extern const Words not_soon_after_kuai;
// Characters before 要 that make it no "about to" (重要, 需要).
extern const Words not_will_before_yao;
// Particles that close a clause (吧, 啊).
extern const Words closing_particles;
// What after 晚 makes it "late", not an evening (晚到, 晚点).
extern const Words late_after_wan;
// What after 一点 makes it "a little" (一点点, 一点儿).
extern const Words a_little_after_dian;
// What after an hour written without 点 makes it no hour (上午3个, 上午9度).
extern const Words not_an_hour_after;
// What between two days joins them as a range (周一至周三, Mon to Wed).
extern const Words range_words;
// What after a festival makes it the days of its holiday (国庆假期, 元旦放假前).
extern const Words holiday_days;
// What after a holiday of several days (国庆, 五一) makes it the days around it (国庆节前).
extern const Words around_a_holiday;
// English words that put an hour said without am or pm in the evening
// ("dinner at 7") or the morning ("breakfast at 8").
extern const Words evening_words;
extern const Words morning_words;
// English endings of an ordinal number (3rd, 20th).
extern const Words ordinal_endings;
// English suffixes of an about-time ("4ish").
extern const Words about_suffixes;
// English words for people, which a number before them counts ("5 people").
extern const Words english_people;
// English words ending in "s" that are no plural ("at 5 pls", "at 7 was moved").
extern const Words english_not_plurals;
// English things one counts, said after 1 ("at 1 store", "1 ticket").
extern const Words english_things_counted;
// English words of what happens that make such a thing before them a doing ("table tennis", "store run").
extern const Words english_doings_of_a_thing;
// English words that a number after them labels or ranks ("room 7", "season 3").
extern const Words english_labels;
// English words of what kind or how many between a number and the things it
// counts ("at 3 different stores", "at 1 more shop").
extern const Words english_count_modifiers;

// ---- the past ---------------------------------------------------------------

// Arranging words before 了 tell of a plan (约了, 定了).
extern const Words planned_before_le;
// 已经 and 已: done already, unless about a plan.
extern const Words already_words;
// What after 刚 makes it no "just now" (刚好, 刚强).
extern const Words not_just_after_gang;
// Words before 了 that make no past (为了, 除了, 算了, 忘了, 对了).
extern const Words no_past_before_le;
// A clause that holds one of these before its closing 了 tells of what is
// about to happen (要开会了, 快到了, 别迟到了).
extern const Words coming_before_le;
// Words that end in 了 and are courtesies, not news (辛苦了, 麻烦了).
extern const Words courtesies;
// Verbs before 过 that tell of something done (见过, 聊过).
extern const Words done_before_guo;
// What 已经 may be about without the line telling of the past
// (已经约好, 已经通知大家周三开会).
extern const Words already_about_a_plan;
// Characters that begin a name ending in 刚 (志刚, 小刚): no "just now".
extern const Words name_before_gang;
// Words after a finished step that go on to the next one (下了班去健身,
// 开完会给我回电话, 吃过午饭再说): the line tells of a plan in steps.
extern const Words sequel_words;
// Words that begin a clause about other people (他, 她们, 对方).
extern const Words others;
// English past forms.
extern const Words past_words;
// Words in -ed that are no past form.
extern const Words not_past_ed;
// Words before an -ed form that make it the clause's verb ("we signed",
// "just finished").
extern const Words subjects;
// Words before 已, 刚 and 过 whose character is no past marker (过户, 通过).
extern const Words not_past_guo;
// What follows 刚 when it tells of a thing, not of the past: "刚签的合同".
extern const Words just_of_a_thing;
// 被 tells of what was done to someone ("被客户电话吵醒") unless a word of
// these is before it (会被, 别被) or it begins one of the words after (被子).
extern const Words not_past_before_bei;
extern const Words bei_words;

// ---- kinds ------------------------------------------------------------------

// Words of each kind of item, counted anywhere in the line.
extern const Words event_words;
extern const Words action_words;
extern const Words interaction_words;
extern const Words note_words;
// A talk that has taken place (打了电话, 聊过, "met").
extern const Words talks_had;
// A call (打电话, 回个电话), and the words before it that ask for one (要, 记得).
extern const Words calls;
extern const Words asking_before_a_call;
// What after four digits makes them a phone's (给5678打个电话).
extern const Words calls_after_a_phone;

// ---- names ------------------------------------------------------------------

// Everyday words that are also names: a name only where a person stands
// (和春天吃饭, not 春天来了).
extern const Words everyday_names;
// English nicknames that are ordinary words ("bill", "may"): a name only
// written with a capital or where a person stands ("with bill").
extern const Words ordinary_english_names;
// Little words before a person (和, 跟, 给, with).
extern const Words person_before;
// Little words after a person (吃, 聊, 的).
extern const Words person_after;
// English words after an ordinary-word nickname that make it a person ("Dean said").
extern const Words english_person_after;
// Words before a name that make it part of a longer word (很高兴).
extern const Words word_before_name;
// Ordinary words that hold a name of the book (早高峰, 黄金周): a name inside
// one of them names no one.
extern const Words words_holding_names;
// Words that, right after a capitalised ordinary name at a sentence's
// start, make it the word it also is ("May I", "Will you").
extern const Words modal_followers;
// Words after a name that make it part of a place's name (白云机场), also
// a few characters on (文华东方酒店).
extern const Words place_after_name;
// Words of going or being somewhere, which end a place's name before them (和文华去酒店).
extern const Words ways;
// Words right before four digits that name a phone (电话5678).
extern const Words phone_words;
// Words right before four digits that name some other number (尾号, 卡号).
extern const Words other_number_words;

}  // namespace quick::lexicon
