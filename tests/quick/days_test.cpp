// Days: the week after next in English, a correction that names the day it
// means, festivals of the lunar calendar that give no time even with a
// clock, and the eves English names.
#include "quick/table.hpp"

namespace {

using namespace quicktest;

TEST(QuickDays, CorrectionsFestivalsAndTheWeekAfterNext) {
    // clang-format off
    check_lines({
        {kThuMorning, "dentist the Tuesday after next", "2028-03-21 09:00", nullptr, nullptr},
        {kSunNight, "dentist the Tuesday after next", "2028-03-21 09:00", nullptr, nullptr},
        {kThuMorning, "dentist next Tuesday", "2028-03-14 09:00", nullptr, nullptr},
        {kThuMorning, "例会改到后天，不是明天", "2028-03-11 09:00", nullptr, nullptr},
        {kThuMorning, "年三十下午三点贴春联", "", nullptr, nullptr},
        {kThuMorning, "大年三十回老家", "", nullptr, nullptr},
        {kThuMorning, "除夕下午四点吃年夜饭", "", nullptr, nullptr},
        {kYearEnd, "New Year's Eve dinner at 7", "2027-12-31 19:00", nullptr, nullptr},
        {kThuMorning, "Christmas Eve party at 8pm", "2028-12-24 20:00", nullptr, nullptr},
    });
    // clang-format on
}

}  // namespace
