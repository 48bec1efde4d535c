// A number is a quantity unless the words around it make it a time: the
// number before a place's word, a count of points, a score, a fraction and
// the hours of a frequency or of a range of days give no day and no hour.
#include "quick/table.hpp"

namespace {

using namespace quicktest;

TEST(QuickNumbers, AreQuantitiesUnlessTheirWordsMakeThemATime) {
    // clang-format off
    check_lines({
        // the number of a place whose word begins with a verb's character
        {kThuMorning, "在4号检票口集合", "", nullptr, nullptr},
        {kThuMorning, "去8号报告厅签到", "", nullptr, nullptr},
        {kThuMorning, "明天去2号体育馆打羽毛球", "2028-03-10 09:00", nullptr, nullptr},
        {kSunNight, "6号收银台旁边等我", "", nullptr, nullptr},
        // near-misses: a day of the month before a verb or an event
        {kThuMorning, "20号交房租", "2028-03-20 09:00", nullptr, nullptr},
        {kThuMorning, "15号出差去成都", "2028-03-15 09:00", nullptr, nullptr},
        {kThuMorning, "18号去医院复查", "2028-03-18 09:00", nullptr, nullptr},
        {kThuMorning, "25号领奖金", "2028-03-25 09:00", nullptr, nullptr},
        {kThuMorning, "16号爸爸生日", "2028-03-16 09:00", nullptr, nullptr},
        {kThuMorning, "去3号领奖台拍照", "", nullptr, nullptr},
        // points of a talk, not an hour
        {kThuMorning, "下周一分享6点感受", "2028-03-13 09:00", nullptr, nullptr},
        {kThuMorning, "周二前交4点改进方案", "2028-03-14 09:00", nullptr, nullptr},
        {kThuMorning, "明天3点交稿", "2028-03-10 03:00", nullptr, nullptr},
        // a score and a fraction
        {kThuMorning, "口碑评分9.1晚上一起去看", "", nullptr, nullptr},
        {kYearEnd, "这次满意度3/4，周五复盘", "2028-01-07 09:00", nullptr, nullptr},
        {kThuMorning, "3/15去看牙", "2028-03-15 09:00", nullptr, nullptr},
        // the hours of a frequency, and of a range of days
        {kThuMorning, "每天早晚9点量血压", "", nullptr, nullptr},
        {kSunNight, "周一到周五每天早上7点跑步", "", nullptr, nullptr},
        {kThuMorning, "周一到周三在杭州开会", "2028-03-13 09:00", nullptr, nullptr},
    });
    // clang-format on
}

// An English number before the things it counts (a plural, people) is a
// count, after "at" or a day word alike; an hour stays where the words after
// it are a clock's (the line's end, am or pm, a day, "sharp", "with").
TEST(QuickNumbers, EnglishCountsAreNoHours) {
    // clang-format off
    check_lines({
        {kThuMorning, "price check at 3 shops tomorrow", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "Friday 4 interviews back to back", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "sunday 2 kids to the dentist", "2028-03-12 09:00", nullptr, nullptr},
        {kThuMorning, "wednesday 3 calls with suppliers", "2028-03-15 09:00", nullptr, nullptr},
        {kThuMorning, "tmr 5 people for lunch", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "flyers at 4 locations on Monday", "2028-03-13 09:00", nullptr, nullptr},
        {kSunNight, "tomorrow 6 boxes to the post office", "2028-03-13 23:00", nullptr, nullptr},
        // the hour stays where the words make one
        {kThuMorning, "party for 6 at 8 on Saturday", "2028-03-11 20:00", nullptr, nullptr},
        {kThuMorning, "top 3 at 11am friday", "2028-03-10 11:00", nullptr, nullptr},
        {kThuMorning, "Room 12 at 3 tomorrow", "2028-03-10 15:00", nullptr, nullptr},
        {kThuMorning, "age 7 party saturday at 4", "2028-03-11 16:00", nullptr, nullptr},
        {kThuMorning, "call the plumber tomorrow at 10 sharp", "2028-03-10 10:00", nullptr, nullptr},
        {kThuMorning, "tennis tomorrow at 5 with Anna", "2028-03-10 17:00", nullptr, nullptr},
        {kThuMorning, "saturday at 4 kids party", "2028-03-11 16:00", nullptr, nullptr},
        {kThuMorning, "saturday at 3 kids' soccer", "2028-03-11 15:00", nullptr, nullptr},
        {kThuMorning, "friday at 8 girls night", "2028-03-10 20:00", nullptr, nullptr},
        {kThuMorning, "5k run saturday", "2028-03-11 09:00", nullptr, nullptr},
        {kThuMorning, "book 3 tables at 7", "", nullptr, nullptr},
    });
    // clang-format on
}

// One of a thing ("at 1 store") and things behind a word of what kind ("at 3
// different stores") are counts too; an hour stays before what happens
// then ("at 1 lunch", "at 3 call", "tmr 12 lunch").
TEST(QuickNumbers, EnglishCountsOfOneThingAndOfAKind) {
    // clang-format off
    check_lines({
        {kThuMorning, "return the shoes tomorrow at 1 store", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "saturday 1 ticket for the game", "2028-03-11 09:00", nullptr, nullptr},
        {kSunNight, "tomorrow at 1 more shop for paint", "2028-03-13 23:00", nullptr, nullptr},
        {kThuMorning, "compare prices at 3 different stores friday", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "monday 2 other banks for the loan", "2028-03-13 09:00", nullptr, nullptr},
        {kThuMorning, "tomorrow at 2 new places to eat", "2028-03-10 09:00", nullptr, nullptr},
        // the hour stays
        {kThuMorning, "friday at 1 lunch with the team", "2028-03-10 13:00", nullptr, nullptr},
        {kThuMorning, "tomorrow at 3 call the landlord", "2028-03-10 15:00", nullptr, nullptr},
        {kThuMorning, "at 3 call clients about renewals", "2028-03-09 15:00", nullptr, nullptr},
        {kSunNight, "tmr 12 lunch at the canteen", "2028-03-13 12:00", nullptr, nullptr},
        {kThuMorning, "saturday at 2 new york time", "2028-03-11 14:00", nullptr, nullptr},
        {kThuMorning, "friday at 3 more or less", "2028-03-10 15:00", nullptr, nullptr},
    });
    // clang-format on
}

// One place after "at 1" is a count like one thing ("at 1 restaurant");
// one thing before a word of what happens is that doing ("at 1 table
// tennis", "at 1 store run"), and the number its hour.  A Chinese measure
// after an English hour makes it a quantity ("at 3 楼").
TEST(QuickNumbers, OnePlaceIsACountAndAThingsDoingKeepsTheHour) {
    // clang-format off
    check_lines({
        {kThuMorning, "try friday at 1 restaurant on the list", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "saturday at 1 cafe then the park", "2028-03-11 09:00", nullptr, nullptr},
        {kSunNight, "tomorrow at 1 bank for the forms", "2028-03-13 23:00", nullptr, nullptr},
        {kThuMorning, "saturday at 1 table tennis with Jo", "2028-03-11 13:00", nullptr, nullptr},
        {kThuMorning, "tomorrow at 1 store run for milk", "2028-03-10 13:00", nullptr, nullptr},
        {kThuMorning, "friday at 1 car wash", "2028-03-10 13:00", nullptr, nullptr},
        {kThuMorning, "@ 1 shop talk with the owners friday", "2028-03-10 13:00", nullptr, nullptr},
        // one thing before a word of no doing stays a count
        {kThuMorning, "tomorrow at 1 table for four", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "friday at 1 car park near the station", "2028-03-10 09:00", nullptr, nullptr},
        // a Chinese measure after an English hour: a floor, people
        {kThuMorning, "明天 at 3 楼开会", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "周五 @ 4 人聚餐", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "明天at 3 开会", "2028-03-10 15:00", nullptr, nullptr},
    });
    // clang-format on
}

}  // namespace
