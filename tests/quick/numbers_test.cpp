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

}  // namespace
