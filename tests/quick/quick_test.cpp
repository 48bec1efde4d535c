#include "quick/quick.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "util/json.hpp"

namespace {

using namespace std::chrono;

struct Local {
    int y;
    unsigned mo, d;
    int h, mi;
};

const date::time_zone* zone(const char* name) { return date::locate_zone(name); }

timeutil::TimePoint at(const char* zone_name, Local l) {
    auto local = date::local_days{date::year{l.y} / date::month{l.mo} / date::day{l.d}} + hours{l.h} + minutes{l.mi};
    return time_point_cast<milliseconds>(zone(zone_name)->to_sys(local, date::choose::earliest));
}

std::string due_text(const quick::QuickItem& item) {
    nlohmann::ordered_json j = item;
    return j["due"].is_null() ? "null" : j["due"].get<std::string>();
}

constexpr const char* kShanghai = "Asia/Shanghai";
constexpr const char* kBerlin = "Europe/Berlin";
// Wednesday 12 March 2025, 14:37 in Shanghai (06:37 UTC).
constexpr Local kWed{2025, 3, 12, 14, 37};
constexpr Local kMon{2025, 3, 10, 14, 37};
constexpr Local kSat{2025, 3, 15, 14, 37};

struct Case {
    const char* zone;
    Local now;
    const char* text;
    const char* kind;
    float kind_score;
    const char* due;  // UTC, or "null"
    float confidence;
};

TEST(QuickParse, SentencesTable) {
    const Case cases[] = {
        // today / tomorrow / the day after, with the current hour when no clock is given
        {kShanghai, kWed, "今天开会", "event", 0.9f, "2025-03-12T06:00:00Z", 0.67f},
        {kShanghai, kWed, "明天开会", "event", 0.9f, "2025-03-13T06:00:00Z", 0.67f},
        {kShanghai, kWed, "后天 standup", "event", 0.9f, "2025-03-14T06:00:00Z", 0.67f},
        {kShanghai, kWed, "TODAY", "action", 0.6f, "2025-03-12T06:00:00Z", 0.58f},
        {kShanghai, kWed, "Meeting tomorrow", "action", 0.6f, "2025-03-13T06:00:00Z", 0.58f},
        {kShanghai, kWed, "今天明天", "action", 0.6f, "null", 0.18f},
        // clocks in every form
        {kShanghai, kWed, "明天下午3点半", "action", 0.6f, "2025-03-13T07:30:00Z", 0.58f},
        {kShanghai, kWed, "明天3点15分", "action", 0.6f, "2025-03-12T19:15:00Z", 0.58f},
        {kShanghai, kWed, "明天3点一刻", "action", 0.6f, "2025-03-12T19:15:00Z", 0.58f},
        {kShanghai, kWed, "明天上午10点三刻", "action", 0.6f, "2025-03-13T02:45:00Z", 0.58f},
        {kShanghai, kWed, "明天晚上8点", "action", 0.6f, "2025-03-13T12:00:00Z", 0.58f},
        {kShanghai, kWed, "明天中午1点", "action", 0.6f, "2025-03-13T05:00:00Z", 0.58f},
        {kShanghai, kWed, "明天中午11点", "action", 0.6f, "2025-03-13T03:00:00Z", 0.58f},
        {kShanghai, kWed, "明天中午12点", "action", 0.6f, "2025-03-13T04:00:00Z", 0.58f},
        // midnight at the end of that evening, not noon
        {kShanghai, kWed, "明天晚上12点", "action", 0.6f, "2025-03-13T16:00:00Z", 0.58f},
        {kShanghai, kWed, "明天凌晨12点", "action", 0.6f, "2025-03-12T16:00:00Z", 0.58f},
        // a 24-hour clock and the hour zero are read, not dropped for the current hour
        {kShanghai, kWed, "明天13点", "action", 0.6f, "2025-03-13T05:00:00Z", 0.58f},
        // a plan never gets an hour of today already past
        {kShanghai, kWed, "今天0:30", "action", 0.6f, "null", 0.18f},
        {kShanghai, kWed, "明天 09:05", "action", 0.6f, "2025-03-13T01:05:00Z", 0.58f},
        {kShanghai, kWed, "tomorrow 3:30pm", "action", 0.6f, "2025-03-13T07:30:00Z", 0.58f},
        {kShanghai, kWed, "tomorrow 3:30 PM", "action", 0.6f, "2025-03-13T07:30:00Z", 0.58f},
        {kShanghai, kWed, "tomorrow 11:45am", "action", 0.6f, "2025-03-13T03:45:00Z", 0.58f},
        {kShanghai, kWed, "tomorrow 3pm", "action", 0.6f, "2025-03-13T07:00:00Z", 0.58f},
        {kShanghai, kWed, "tomorrow 12am", "action", 0.6f, "2025-03-12T16:00:00Z", 0.58f},
        {kShanghai, kWed, "tomorrow 12pm", "action", 0.6f, "2025-03-13T04:00:00Z", 0.58f},
        // the clock text holds no kind word ("11:15" is not "1:1")
        {kShanghai, kWed, "明天11:15", "action", 0.6f, "2025-03-13T03:15:00Z", 0.58f},
        {kShanghai, kWed, "明天 1:1 with Ann", "event", 0.9f, "2025-03-13T06:00:00Z", 0.67f},
        // no date word: no due instant, even with a clock
        {kShanghai, kWed, "3点开会", "event", 0.9f, "null", 0.27f},
        {kShanghai, kWed, "开会 meeting", "event", 0.9f, "null", 0.27f},
        {kShanghai, kWed, "", "action", 0.6f, "null", 0.18f},
        // next / last week and month
        {kShanghai, kWed, "下周", "action", 0.6f, "2025-03-19T01:00:00Z", 0.58f},
        {kShanghai, kWed, "next week sync", "event", 0.9f, "2025-03-19T01:00:00Z", 0.67f},
        {kShanghai, kWed, "上周吃饭", "interaction", 0.85f, "2025-03-05T01:00:00Z", 0.655f},
        {kShanghai, kWed, "下个月", "action", 0.6f, "2025-04-11T01:00:00Z", 0.58f},
        {kShanghai, kWed, "last month", "action", 0.6f, "2025-02-10T01:00:00Z", 0.58f},
        // weekdays: a bare weekday is the next one to come, today's a week on
        {kShanghai, kMon, "周三", "action", 0.6f, "2025-03-12T01:00:00Z", 0.58f},
        {kShanghai, kWed, "周三", "action", 0.6f, "2025-03-19T01:00:00Z", 0.58f},
        {kShanghai, kMon, "周三3点", "action", 0.6f, "2025-03-11T19:00:00Z", 0.58f},
        {kShanghai, kMon, "周三下午3点", "action", 0.6f, "2025-03-12T07:00:00Z", 0.58f},
        {kShanghai, kWed, "周三下午3点", "action", 0.6f, "2025-03-19T07:00:00Z", 0.58f},
        {kShanghai, kMon, "周日", "action", 0.6f, "2025-03-16T01:00:00Z", 0.58f},
        // 下周 right before a weekday: that day of next calendar week
        {kShanghai, kSat, "下周三开会", "event", 0.9f, "2025-03-19T01:00:00Z", 0.67f},
        {kShanghai, kMon, "下周三开会", "event", 0.9f, "2025-03-19T01:00:00Z", 0.67f},
        {kShanghai, kWed, "下周一", "action", 0.6f, "2025-03-17T01:00:00Z", 0.58f},
        {kShanghai, kSat, "下周天", "action", 0.6f, "2025-03-23T01:00:00Z", 0.58f},
        {kShanghai, kMon, "friday", "action", 0.6f, "2025-03-14T01:00:00Z", 0.58f},
        {kShanghai, kMon, "next Friday", "action", 0.6f, "2025-03-21T01:00:00Z", 0.58f},
        {kShanghai, kMon, "Friday 3pm", "action", 0.6f, "2025-03-14T07:00:00Z", 0.58f},
        // a 下 or a "next" elsewhere in the sentence is no next-week marker
        {kShanghai, kMon, "周三去楼下取快递", "action", 0.6f, "2025-03-12T01:00:00Z", 0.58f},
        {kShanghai, kMon, "周三下班后聚餐", "action", 0.6f, "2025-03-12T10:00:00Z", 0.58f},
        {kShanghai, kMon, "meet at the shop next to the station on friday", "event", 0.9f, "2025-03-14T01:00:00Z",
         0.67f},
        {kShanghai, kMon, "下个周三", "action", 0.6f, "2025-03-19T01:00:00Z", 0.58f},
        {kShanghai, kMon, "next  friday", "action", 0.6f, "2025-03-21T01:00:00Z", 0.58f},
        // day of the month, with and without the month
        {kShanghai, {2025, 3, 10, 14, 37}, "15号", "action", 0.6f, "2025-03-15T01:00:00Z", 0.58f},
        {kShanghai, {2025, 3, 15, 14, 37}, "15号", "action", 0.6f, "2025-04-15T01:00:00Z", 0.58f},
        // the next month in the calendar, and the next one that has the day
        {kShanghai, {2025, 1, 31, 14, 37}, "5号", "action", 0.6f, "2025-02-05T01:00:00Z", 0.58f},
        {kShanghai, {2025, 4, 10, 14, 37}, "31号", "action", 0.6f, "2025-05-31T01:00:00Z", 0.58f},
        {kShanghai, {2025, 4, 10, 14, 37}, "0号", "action", 0.6f, "null", 0.18f},
        {kShanghai, {2025, 4, 20, 14, 37}, "3月15号", "action", 0.6f, "2026-03-15T01:00:00Z", 0.58f},
        {kShanghai, {2025, 3, 10, 14, 37}, "3月15号下午2点", "action", 0.6f, "2025-03-15T06:00:00Z", 0.58f},
        // the day named is today: the hour of now, as for 今天, never a morning already past
        {kShanghai, {2025, 3, 15, 14, 37}, "3月15号", "action", 0.6f, "2025-03-15T06:00:00Z", 0.58f},
        {kShanghai, {2025, 3, 10, 14, 37}, "13月15号", "action", 0.6f, "null", 0.18f},
        {kShanghai, {2025, 3, 10, 14, 37}, "2月30号", "action", 0.6f, "null", 0.18f},
        {kShanghai, {2025, 3, 10, 14, 37}, "１５号", "action", 0.6f, "2025-03-15T01:00:00Z", 0.58f},
        // full-width digits are folded to ASCII ones before reading
        {kShanghai, kWed, "明天１０:３０", "action", 0.6f, "2025-03-13T02:30:00Z", 0.58f},
        // daylight saving in Berlin: 30 March 2025 02:00-03:00 does not exist,
        // 26 October 2025 02:00-03:00 happens twice
        {kBerlin, {2025, 3, 29, 10, 0}, "明天2点半", "action", 0.6f, "null", 0.18f},
        {kBerlin, {2025, 3, 29, 10, 0}, "明天1点半", "action", 0.6f, "2025-03-30T00:30:00Z", 0.58f},
        {kBerlin, {2025, 3, 29, 10, 0}, "明天3点", "action", 0.6f, "2025-03-30T01:00:00Z", 0.58f},
        {kBerlin, {2025, 3, 29, 2, 15}, "明天", "action", 0.6f, "null", 0.18f},
        {kBerlin, {2025, 10, 25, 10, 0}, "明天2点半", "action", 0.6f, "null", 0.18f},
        {kBerlin, {2025, 10, 25, 10, 0}, "明天1点", "action", 0.6f, "2025-10-25T23:00:00Z", 0.58f},
        {kBerlin, {2025, 10, 25, 10, 0}, "明天3点", "action", 0.6f, "2025-10-26T02:00:00Z", 0.58f},
        {kBerlin, {2025, 3, 28, 10, 0}, "后天 9:00", "action", 0.6f, "2025-03-30T07:00:00Z", 0.58f},
    };
    for (const auto& c : cases) {
        auto item = quick::parse(c.text, {}, at(c.zone, c.now), zone(c.zone));
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        EXPECT_STREQ(quick::kind_name(item.kind), c.kind);
        EXPECT_FLOAT_EQ(item.kind_score, c.kind_score);
        EXPECT_EQ(due_text(item), c.due);
        EXPECT_FALSE(item.contact_id.has_value());
        EXPECT_EQ(item.contact_match_score, 0.0f);
        EXPECT_FLOAT_EQ(item.confidence, c.confidence);
    }
}

TEST(QuickParse, ParseTimeForms) {
    struct T {
        const char* text;
        std::optional<quick::ClockTime> want;
    } cases[] = {
        {"15:30", quick::ClockTime{15, 30}},     {"0:30", quick::ClockTime{0, 30}},
        {"0:30am", quick::ClockTime{0, 30}},     {"12:05am", quick::ClockTime{0, 5}},
        {"3:30pm", quick::ClockTime{15, 30}},    {"25:10 3pm", quick::ClockTime{15, 0}},
        {"7 AM", quick::ClockTime{7, 0}},        {"下午3点", quick::ClockTime{15, 0}},
        {"3点半", quick::ClockTime{3, 30}},      {"晚上 9点 20分", quick::ClockTime{21, 20}},
        {"早12点", quick::ClockTime{0, 0}},      {"中午5点", quick::ClockTime{17, 0}},
        {"中午10点", quick::ClockTime{10, 0}},   {"13点", quick::ClockTime{13, 0}},
        {"１０:３０", quick::ClockTime{10, 30}}, {"no clock here", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(quick::parse_time(c.text), c.want) << c.text;
}

TEST(QuickParse, KindRules) {
    auto now = at(kShanghai, kWed);
    auto z = zone(kShanghai);
    auto kind = [&](const char* text) { return quick::kind_name(quick::parse(text, {}, now, z).kind); };
    // A note word ties with an event word: note wins.
    EXPECT_STREQ(kind("开会 想法"), "note");
    // One action word and one interaction word without a date: action.
    EXPECT_STREQ(kind("记得 call"), "action");
    // Interaction words with a future due instant propose an event.
    auto future = quick::parse("明天吃饭", {}, now, z);
    EXPECT_EQ(future.kind, quick::Kind::event);
    EXPECT_FLOAT_EQ(future.kind_score, 0.85f);
    // The same words with an event word stay an event with 0.9.
    EXPECT_FLOAT_EQ(quick::parse("明天吃饭开会", {}, now, z).kind_score, 0.9f);
}

quick::Candidate person(std::string id, std::string nickname, std::optional<std::string> name = std::nullopt,
                        std::optional<std::string> phone = std::nullopt) {
    return {std::move(id), std::move(nickname), std::move(name), std::move(phone)};
}

TEST(QuickParse, ExactNicknameGivesFullScoreAndConfidence) {
    auto item = quick::parse("明天和老王吃饭", {person("c1", "老王")}, at(kShanghai, kWed), zone(kShanghai));
    EXPECT_EQ(item.kind, quick::Kind::event);
    EXPECT_FLOAT_EQ(item.kind_score, 0.85f);
    EXPECT_EQ(item.contact_id, "c1");
    EXPECT_EQ(item.contact_match_score, 1.0f);
    nlohmann::ordered_json j = item;
    EXPECT_EQ(
        jsonutil::dump(j),
        R"({"kind":"event","kind_score":0.85,"due":"2025-03-13T06:00:00Z","contact_id":"c1",)"
        R"("contact_match_score":1.0,"summary":"明天和老王吃饭","raw":"明天和老王吃饭","confidence":0.95500004})");
}

TEST(QuickParse, EmptyTextJson) {
    nlohmann::ordered_json j = quick::parse("", {}, at(kShanghai, kWed), zone(kShanghai));
    EXPECT_EQ(jsonutil::dump(j),
              R"({"kind":"action","kind_score":0.6,"due":null,"contact_id":null,"contact_match_score":0.0,)"
              R"("summary":"","raw":"","confidence":0.18})");
}

TEST(QuickParse, ContactChoice) {
    auto now = at(kShanghai, kWed);
    auto z = zone(kShanghai);
    // Two exact names: the later candidate wins.
    auto two = quick::parse("老王和小李开会", {person("a", "老王"), person("b", "小李")}, now, z);
    EXPECT_EQ(two.contact_id, "b");
    EXPECT_EQ(two.contact_match_score, 1.0f);
    // An exact name beats a phone's last digits, whatever the order; the digits
    // after a phone word name the phone's contact when no name is in the line.
    const std::vector<quick::Candidate> named_and_phone = {person("a", "老王"),
                                                           person("b", "Zed", std::nullopt, "138-0000-1234")};
    auto phone = quick::parse("老王 电话1234", named_and_phone, now, z);
    EXPECT_EQ(phone.contact_id, "a");
    EXPECT_EQ(phone.contact_match_score, 1.0f);
    auto by_phone = quick::parse("回电话 1234", named_and_phone, now, z);
    EXPECT_EQ(by_phone.contact_id, "b");
    EXPECT_FLOAT_EQ(by_phone.contact_match_score, 0.95f);
    // The suffix is four characters, not four bytes.
    auto wide = quick::parse("打给 分机二三四五", {person("a", "Zed", std::nullopt, "总机分机二三四五")}, now, z);
    EXPECT_EQ(wide.contact_id, "a");
    EXPECT_FLOAT_EQ(wide.contact_match_score, 0.95f);
    auto short_phone = quick::parse("123", {person("a", "Zed", std::nullopt, "123")}, now, z);
    EXPECT_FALSE(short_phone.contact_id.has_value());
    // The name is tried before the nickname; an exact one ends the search.
    auto by_name = quick::parse("和张三吃饭", {person("a", "三哥", "张三")}, now, z);
    EXPECT_EQ(by_name.contact_id, "a");
    EXPECT_EQ(by_name.contact_match_score, 1.0f);
    // Only approximate matches: the better one wins, whatever the order.
    std::vector<quick::Candidate> fuzzy = {person("long", "robert"), person("short", "rb")};
    EXPECT_EQ(quick::parse("meet ro bert", fuzzy, now, z).contact_id, "long");
    std::reverse(fuzzy.begin(), fuzzy.end());
    EXPECT_EQ(quick::parse("meet ro bert", fuzzy, now, z).contact_id, "long");
    auto weak = quick::parse("王先生建议在国贸见", {person("long", "王建国")}, now, z);
    EXPECT_EQ(weak.contact_id, "long");
    EXPECT_GT(weak.contact_match_score, 0.0f);
    EXPECT_LT(weak.contact_match_score, 1.0f);
    // A short Latin nickname is found only as a word of its own.
    EXPECT_FALSE(quick::parse("meet ro bert", {person("short", "rb")}, now, z).contact_id.has_value());
    // No candidates, no contact; empty names are skipped.
    EXPECT_FALSE(quick::parse("老王", {person("a", "")}, now, z).contact_id.has_value());
}

// What keeps a large address book from naming the wrong person: a Latin
// name inside a longer word is no exact name, the longest exact name wins,
// and four digits that count something are no phone.
TEST(QuickParse, ExactNamesAndPhonesInALargeBook) {
    auto now = at(kShanghai, kWed);
    auto z = zone(kShanghai);
    const std::vector<quick::Candidate> book = {
        person("w", "老王"),
        person("wang", "王"),
        person("p1203", "Zed", std::nullopt, "139-0000-1203"),
        person("p2026", "Yan", std::nullopt, "13900002026"),
        person("tom", "tom"),
    };
    struct Want {
        const char* text;
        const char* contact;  // "" for none
        float score;
    } cases[] = {
        {"和老王 tomorrow 见", "w", 1.0f},  // not tom: "tom" only begins "tomorrow"
        {"call tom tomorrow", "tom", 1.0f}, {"和王吃饭", "wang", 1.0f},
        {"和老王吃饭", "w", 1.0f},  // 王 is in 老王 too: the longer name wins
        {"会议室1203号", "", 0.0f},         {"2026年计划", "", 0.0f},
        {"给1203打电话", "p1203", 0.95f},   {"回 13900001203", "p1203", 0.95f},
        {"订单 91203", "", 0.0f},
    };
    for (const auto& c : cases) {
        auto item = quick::parse(c.text, book, now, z);
        EXPECT_EQ(item.contact_id.value_or(""), c.contact) << c.text;
        if (*c.contact != '\0') {
            EXPECT_FLOAT_EQ(item.contact_match_score, c.score) << c.text;
        }
    }
}

TEST(QuickScore, Orderings) {
    using quick::approximate_score;
    EXPECT_FALSE(approximate_score("hello", "hx").has_value());
    EXPECT_FALSE(approximate_score("ab", "abc").has_value());
    EXPECT_FALSE(approximate_score("ba", "ab").has_value());
    // Adjacent beats spread out.
    EXPECT_GT(*approximate_score("xx bob xx", "bob"), *approximate_score("xx bxoxb xx", "bob"));
    // A word start beats the middle of a word.
    EXPECT_GT(*approximate_score("see bob", "bob"), *approximate_score("seebob", "bob"));
    // More matched characters score higher.
    EXPECT_GT(*approximate_score("call robert", "robert"), *approximate_score("call robert", "rob"));
    // A short gap costs less than a long one.
    EXPECT_GT(*approximate_score("a-b", "ab"), *approximate_score("a---b", "ab"));
    // The best placement counts, not the first one.
    EXPECT_EQ(*approximate_score("bxoxxxb bob", "bob"), *approximate_score("bob", "bob"));
    // Smart case: a lower-case name ignores case, a capitalised one does not.
    EXPECT_TRUE(approximate_score("meet BOB", "bob").has_value());
    EXPECT_FALSE(approximate_score("meet bob", "Bob").has_value());
    EXPECT_TRUE(approximate_score("meet Bob", "Bob").has_value());
}

TEST(QuickParse, Summary) {
    auto now = at(kShanghai, kWed);
    auto z = zone(kShanghai);
    auto summary = [&](const std::string& t) { return quick::parse(t, {}, now, z).summary; };
    EXPECT_EQ(summary("明天开会。"), "明天开会");
    EXPECT_EQ(summary("明天开会。 "), "明天开会。");
    EXPECT_EQ(summary("\u3000 note..．。"), "note");
    EXPECT_EQ(summary("\t a b \n"), "a b");
    EXPECT_EQ(summary("x\xC2\xA0"), "x");
}

TEST(QuickParse, LongAndMalformedText) {
    auto now = at(kShanghai, kWed);
    auto z = zone(kShanghai);
    // Date words beyond the first 4 KiB are not read; raw and summary keep all.
    std::string late = std::string(4096, 'a') + "明天";
    auto item = quick::parse(late, {}, now, z);
    EXPECT_FALSE(item.due.has_value());
    EXPECT_EQ(item.raw, late);
    EXPECT_EQ(item.summary, late);
    // The cut never splits a character: 4090 + 6 bytes fit exactly, 4091 do not.
    EXPECT_TRUE(quick::parse(std::string(4090, 'a') + "明天", {}, now, z).due.has_value());
    EXPECT_FALSE(quick::parse(std::string(4091, 'a') + "明天", {}, now, z).due.has_value());
    // Invalid bytes are stepped over.
    auto bad = quick::parse("明天\xff\xc0开会\xe6", {}, now, z);
    EXPECT_EQ(due_text(bad), "2025-03-13T06:00:00Z");
    EXPECT_EQ(bad.kind, quick::Kind::event);
    EXPECT_EQ(bad.raw, "明天\xff\xc0开会\xe6");
    nlohmann::ordered_json j = bad;
    EXPECT_NO_THROW(jsonutil::dump(j));
}

TEST(QuickZone, TzVariableFirst) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "Asia/Tokyo", 1);
    ASSERT_NE(quick::local_zone(), nullptr);
    EXPECT_EQ(quick::local_zone()->name(), "Asia/Tokyo");
    setenv("TZ", ":/usr/share/zoneinfo/Europe/Berlin", 1);
    EXPECT_EQ(quick::local_zone()->name(), "Europe/Berlin");
    unsetenv("TZ");
    const date::time_zone* machine = quick::local_zone();
    setenv("TZ", "No/Such_Zone", 1);
    EXPECT_EQ(quick::local_zone(), machine);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}

TEST(QuickZone, NullZoneIsUtc) {
    auto now = at("UTC", {2025, 3, 12, 14, 37});
    EXPECT_EQ(due_text(quick::parse("明天", {}, now, nullptr)), "2025-03-13T14:00:00Z");
}

}  // namespace
