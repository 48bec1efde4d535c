// Everyday quick-entry lines, Chinese and English, read against a small
// address book at a fixed moment: Monday 14 December 2026, 10:00 in
// Shanghai.  Each line gives the kind, the local due time (or none) and the
// contact it should name.  The second half checks that text around a
// phrase never changes what the phrase is read as.
#include <random>
#include <string>
#include <vector>

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include "quick/quick.hpp"

namespace {

using namespace std::chrono;

const date::time_zone* shanghai() { return date::locate_zone("Asia/Shanghai"); }

// Monday 2026-12-14 10:00 local.
timeutil::TimePoint monday_ten() {
    auto local = date::local_days{date::year{2026} / 12 / 14} + hours{10};
    return time_point_cast<milliseconds>(shanghai()->to_sys(local, date::choose::earliest));
}

std::string local_text(const std::optional<quick::Instant>& due) {
    if (!due) return "";
    auto local = shanghai()->to_local(*due);
    return date::format("%Y-%m-%d %H:%M", local);
}

std::vector<quick::Candidate> address_book() {
    return {
        {"zs", "张三", std::nullopt, std::nullopt},     {"ls", "李四", std::nullopt, std::nullopt},
        {"pj", "彭静", std::nullopt, std::nullopt},     {"lw", "老王", "王建国", std::nullopt},
        {"xl", "小李", std::nullopt, std::nullopt},     {"mm", "妈妈", std::nullopt, std::nullopt},
        {"alice", "Alice", "Alice Chen", std::nullopt}, {"bob", "Bob", "Bob Smith", std::nullopt},
        {"lz", "刘总", std::nullopt, std::nullopt},     {"zl", "赵磊", std::nullopt, "13912345678"},
        {"chen", "陈老师", std::nullopt, std::nullopt},
    };
}

struct Line {
    const char* text;
    const char* kind;
    const char* due;  // local "YYYY-MM-DD HH:MM", or "" for none
    const char* contact;
};

// clang-format off
const Line kLines[] = {
    // lines that were once read wrong
    {"后天上午十点面试", "action", "2026-12-16 10:00", ""},
    {"12月20号下午两点见客户", "action", "2026-12-20 14:00", ""},
    {"周五晚上七点半聚餐", "action", "2026-12-18 19:30", ""},
    {"今晚8点给妈妈打电话", "action", "2026-12-14 20:00", "mm"},
    {"上周三和李四开会", "event", "2026-12-09 09:00", "ls"},
    {"下个月5号交报告", "action", "2027-01-05 09:00", ""},
    {"3天后提醒我交报告", "action", "2026-12-17 10:00", ""},
    {"两小时后开会", "event", "2026-12-14 12:00", ""},
    {"昨天和张三吃饭", "interaction", "2026-12-13 10:00", "zs"},
    {"meet Alice on Monday at 10", "event", "2026-12-21 10:00", "alice"},
    {"下午两点开会", "event", "2026-12-14 14:00", ""},
    {"上午十点面试", "action", "2026-12-14 10:00", ""},
    // days and clocks in Chinese
    {"明天下午3点和彭静开会", "event", "2026-12-15 15:00", "pj"},
    {"明天上午九点半和老王碰头", "event", "2026-12-15 09:30", "lw"},
    {"后天中午十二点和小李吃饭", "event", "2026-12-16 12:00", "xl"},
    {"今天下午四点", "action", "2026-12-14 16:00", ""},
    {"明天下午3点", "action", "2026-12-15 15:00", ""},
    {"大后天早上八点出发", "action", "2026-12-17 08:00", ""},
    {"前天和刘总通话", "interaction", "2026-12-12 10:00", "lz"},
    {"大前天见了陈老师", "interaction", "2026-12-11 10:00", "chen"},
    {"明天早上七点叫我起床", "action", "2026-12-15 07:00", ""},
    {"明早8点晨跑", "action", "2026-12-15 08:00", ""},
    {"明晚十点看球赛", "action", "2026-12-15 22:00", ""},
    {"今早九点和王建国开了会", "interaction", "2026-12-14 09:00", "lw"},
    {"今天中午一点和小李吃午饭", "action", "2026-12-14 13:00", "xl"},
    {"明天凌晨两点赶飞机", "action", "2026-12-15 02:00", ""},
    {"明天傍晚六点见面", "event", "2026-12-15 18:00", ""},
    {"明天晚上十一点半给张三打电话", "action", "2026-12-15 23:30", "zs"},
    {"今晚十二点提醒我", "action", "2026-12-15 00:00", ""},
    {"明天下午三点三刻开会", "event", "2026-12-15 15:45", ""},
    {"明天十点零五分开会", "event", "2026-12-15 10:05", ""},
    {"明天8点20分和彭静见面", "event", "2026-12-15 08:20", "pj"},
    {"明天早上8点20出发", "action", "2026-12-15 08:20", ""},
    {"明天十二点半吃午饭", "action", "2026-12-15 12:30", ""},
    {"后天晚上7点半", "action", "2026-12-16 19:30", ""},
    {"明天下午", "action", "2026-12-15 14:00", ""},
    {"明天晚上和老王吃饭", "event", "2026-12-15 20:00", "lw"},
    {"今天开会", "event", "2026-12-14 10:00", ""},
    {"昨晚和妈妈视频", "action", "2026-12-13 20:00", "mm"},
    {"明天别忘了给李四回电话", "action", "2026-12-15 10:00", "ls"},
    {"晚上8点健身", "action", "2026-12-14 20:00", ""},
    {"明天下午3点2号会议室开会", "event", "2026-12-15 15:00", ""},
    // weeks
    {"下周一上午十点开会", "event", "2026-12-21 10:00", ""},
    {"下周三下午两点半评审", "action", "2026-12-23 14:30", ""},
    {"这周五晚上七点聚餐", "action", "2026-12-18 19:00", ""},
    {"本周四交周报", "action", "2026-12-17 09:00", ""},
    {"上周五和张三喝咖啡", "interaction", "2026-12-11 09:00", "zs"},
    {"星期六上午十一点打球", "action", "2026-12-19 11:00", ""},
    {"礼拜天下午三点带孩子去公园", "action", "2026-12-20 15:00", ""},
    {"周日晚上九点给妈妈打电话", "action", "2026-12-20 21:00", "mm"},
    {"下个星期二上午十点一刻开会", "event", "2026-12-22 10:15", ""},
    {"上礼拜四跟李四聊了项目", "interaction", "2026-12-10 09:00", "ls"},
    {"周三14:30和刘总开会", "event", "2026-12-16 14:30", "lz"},
    {"后天 9:00 standup", "event", "2026-12-16 09:00", ""},
    {"周五前把报告发给赵磊", "action", "2026-12-18 09:00", "zl"},
    {"周三下午两点半和赵磊约了见面", "event", "2026-12-16 14:30", "zl"},
    {"下周五上午十点半和陈老师碰头", "event", "2026-12-25 10:30", "chen"},
    {"星期四下午四点一刻", "action", "2026-12-17 16:15", ""},
    {"周三三点", "action", "2026-12-16 03:00", ""},
    // days of a month
    {"12月24号晚上八点平安夜聚餐", "action", "2026-12-24 20:00", ""},
    {"1月3号上午十点复诊", "action", "2027-01-03 10:00", ""},
    {"12月31日下午五点前交年终总结", "action", "2026-12-31 17:00", ""},
    {"20号交房租", "action", "2026-12-20 09:00", ""},
    {"下个月15号还信用卡", "action", "2027-01-15 09:00", ""},
    {"这个月28号发工资", "action", "2026-12-28 09:00", ""},
    {"12月20日10:00面试", "action", "2026-12-20 10:00", ""},
    {"十二月二十五号圣诞节", "action", "2026-12-25 09:00", ""},
    // spans from now
    {"5天后去体检", "action", "2026-12-19 10:00", ""},
    {"两周后复查", "action", "2026-12-28 09:00", ""},
    {"三个月后续签合同", "action", "2027-03-14 09:00", ""},
    {"半小时后打电话给老王", "action", "2026-12-14 10:30", "lw"},
    {"十分钟后提醒我关火", "action", "2026-12-14 10:10", ""},
    {"一个半小时后出发", "action", "2026-12-14 11:30", ""},
    {"3小时后记得吃药", "action", "2026-12-14 13:00", ""},
    {"两天前和李四通话", "interaction", "2026-12-12 10:00", "ls"},
    // no wrong time: what is not a date or a clock stays unread
    {"十点开会", "event", "", ""},
    {"3点开会", "event", "", ""},
    {"早一点到公司", "action", "", ""},
    {"明天早一点来", "action", "2026-12-15 10:00", ""},
    {"快一点完成待办", "action", "", ""},
    {"去3号楼开会", "event", "", ""},
    {"坐1号线去见张三", "action", "", "zs"},
    {"订单123点评", "action", "", ""},
    {"会议室1203号", "action", "", ""},
    {"第三号方案备注", "note", "", ""},
    {"有两点想法记一下", "note", "", ""},
    {"今天有两点想法", "note", "2026-12-14 10:00", ""},
    {"下午茶 with Bob", "action", "", "bob"},
    {"早上周会", "action", "", ""},
    {"晚上周末聚会", "action", "2026-12-19 20:00", ""},
    {"马上周报要交", "action", "", ""},
    {"Buy 3 apples", "action", "", ""},
    {"meet 2 amigos for lunch", "event", "", ""},
    {"订单号 845678 发货", "action", "", ""},
    // English
    {"call Bob tomorrow at 3pm", "event", "2026-12-15 15:00", "bob"},
    {"lunch with Alice tomorrow at noon", "event", "2026-12-15 12:00", "alice"},
    {"dinner tonight with Bob Smith", "event", "2026-12-14 20:00", "bob"},
    {"coffee with Alice yesterday", "interaction", "2026-12-13 10:00", "alice"},
    {"meeting in 2 hours", "event", "2026-12-14 12:00", ""},
    {"follow up in 3 days", "action", "2026-12-17 10:00", ""},
    {"sync next Monday at 10:30", "event", "2026-12-21 10:30", ""},
    {"standup at 9:15 tomorrow", "event", "2026-12-15 09:15", ""},
    {"remind me at 10 tomorrow", "action", "2026-12-15 10:00", ""},
    {"call mom at 8 tonight", "event", "2026-12-14 20:00", ""},
    {"chat with Bob last Friday", "interaction", "2026-12-11 09:00", "bob"},
    {"this Friday 4pm conference", "event", "2026-12-18 16:00", ""},
    {"todo: renew passport next week", "action", "2026-12-21 09:00", ""},
    {"idea: weekend trip", "note", "", ""},
    {"note about the budget", "note", "", ""},
    {"dinner with Alice on Saturday at 7pm", "event", "2026-12-19 19:00", "alice"},
    {"meet Bob in half an hour", "event", "2026-12-14 10:30", "bob"},
    {"task due in 2 weeks", "action", "2026-12-28 09:00", ""},
    {"call Bob 3 days ago", "interaction", "2026-12-11 10:00", "bob"},
    {"Meeting tomorrow", "action", "2026-12-15 10:00", ""},
    {"today 6pm team dinner", "event", "2026-12-14 18:00", ""},
    {"tomorrow morning coffee with Alice", "event", "2026-12-15 09:00", "alice"},
    {"the day after tomorrow at 11am", "action", "2026-12-16 11:00", ""},
    {"next month", "action", "2027-01-13 09:00", ""},
    {"call Zhao at 13912345678", "interaction", "", "zl"},
    {"给5678打个电话", "action", "", "zl"},
    {"in an hour", "action", "2026-12-14 11:00", ""},
    {"at 7:30 tonight", "action", "2026-12-14 19:30", ""},
};
// clang-format on

TEST(QuickSentences, EverydayLines) {
    const auto book = address_book();
    const auto now = monday_ten();
    for (const auto& line : kLines) {
        SCOPED_TRACE(line.text);
        auto item = quick::parse(line.text, book, now, shanghai());
        EXPECT_STREQ(quick::kind_name(item.kind), line.kind);
        EXPECT_EQ(local_text(item.due), line.due);
        EXPECT_EQ(item.contact_id.value_or(""), line.contact);
    }
}

// Text around a phrase, kept apart from it by punctuation, never changes
// its reading: every time comes from what the grammar matched, not from a
// neighbouring character.
TEST(QuickSentences, SurroundingTextNeverChangesAReading) {
    // Characters that form no date, clock or span in any order, and say
    // nothing of the past (了 would: it makes a weekday the last one).
    const std::u32string pool = U"我你他她们去公司见客户买东西书店和跟家里的吧啊好xyzqkv ,;!";
    const std::string separators[] = {"，", "。", " , ", "；", "\n"};
    std::mt19937 rng(20261214);  // fixed: the same texts on every run
    auto filler = [&] {
        std::u32string s;
        for (int n = std::uniform_int_distribution<int>(0, 12)(rng); n > 0; --n)
            s += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
        std::string out;
        for (char32_t c : s) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {  // the pool's other characters are all three bytes long
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    };
    auto separator = [&] { return separators[std::uniform_int_distribution<std::size_t>(0, 4)(rng)]; };
    const auto now = monday_ten();
    for (const auto& line : kLines) {
        const std::string alone = local_text(quick::parse(line.text, {}, now, shanghai()).due);
        for (int round = 0; round < 20; ++round) {
            std::string text = filler() + separator() + line.text + separator() + filler();
            ASSERT_EQ(local_text(quick::parse(text, {}, now, shanghai()).due), alone) << text;
        }
    }
}

// Numbers are read whole: none of these takes a time or a day from a part
// of a longer number or of another word.
TEST(QuickSentences, NoTimeFromPartOfAPhrase) {
    const auto now = monday_ten();
    const char* unread[] = {
        "123点",  "10:305", "2025:30",       "1234号",     "一百二十点", "3 amazing people", "7 pmol", "12345pm",
        "早一点", "多一点", "一点点",        "明天快一点", "5号楼",      "第二号",           "3月后",  "１２３点",
        "25点",   "at 10%", "at 3rd street", "十三号楼",   "Xat 10",
    };
    for (const char* text : unread) {
        auto clock = quick::parse_time(text);
        EXPECT_FALSE(clock.has_value()) << text << " read as " << (clock ? clock->hour : -1) << ":"
                                        << (clock ? clock->minute : -1);
        // With a date word before it, the date's default hour stays.
        std::string dated = std::string("明天 ") + text;
        auto due = local_text(quick::parse(dated, {}, now, shanghai()).due);
        EXPECT_TRUE(due.empty() || due == "2026-12-15 10:00") << dated << " read as " << due;
    }
    // A period and an hour that contradict each other give no clock.
    for (const char* text : {"上午15点", "下午0点", "凌晨9点"})
        EXPECT_FALSE(quick::parse_time(text).has_value()) << text;
}

}  // namespace
