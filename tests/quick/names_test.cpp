// A name only where the line speaks of a person: contacts named like
// ordinary words (多多, 时光, Grant, Mark), names inside longer words or
// well-known names (建国门, 八达岭长城), and service numbers that are no
// phone's tail (10086).
#include "quick/table.hpp"

namespace {

using namespace quicktest;

TEST(QuickNames, OnlyWhereTheLineSpeaksOfAPerson) {
    const auto book = book_of({{"多多", ""},
                               {"天天", ""},
                               {"时光", ""},
                               {"建国", ""},
                               {"长城", ""},
                               {"老李", "13900010086"},
                               {"Grant", ""},
                               {"Dean", ""},
                               {"Mark", ""},
                               {"Bill", ""},
                               {"Max", ""},
                               {"Will", ""}});
    // clang-format off
    check_lines({
        {kThuMorning, "拼多多的快递明天到", "2028-03-10 09:00", nullptr, ""},
        {kThuMorning, "和多多去公园", "", nullptr, "多多"},
        {kThuMorning, "天天加班好累", "", nullptr, ""},
        {kThuMorning, "明天带天天去打针", "2028-03-10 09:00", nullptr, "天天"},
        {kThuMorning, "珍惜在一起的时光", "", nullptr, ""},
        {kThuMorning, "时光明天请吃饭", "2028-03-10 09:00", nullptr, "时光"},
        {kThuMorning, "建国门地铁站见", "", nullptr, ""},
        {kThuMorning, "周六去八达岭长城", "2028-03-11 09:00", nullptr, ""},
        {kThuMorning, "明天打10086查话费", "2028-03-10 09:00", nullptr, ""},
        {kThuMorning, "给0086打个电话", "", nullptr, "老李"},
        {kThuMorning, "renew the grant application by Friday", "2028-03-10 09:00", nullptr, ""},
        {kThuMorning, "Mark the invoice as paid", "", nullptr, ""},
        {kThuMorning, "Bill due Friday", "2028-03-10 09:00", nullptr, ""},
        {kThuMorning, "lunch with Max on Friday", "2028-03-10 09:00", nullptr, "Max"},
        {kThuMorning, "Dean said the room is booked", "", nullptr, "Dean"},
        {kThuMorning, "周五把文件发给 Will", "2028-03-10 09:00", nullptr, "Will"},
        {kThuMorning, "约了Grant下周二见", "2028-03-14 09:00", nullptr, "Grant"},
    }, book);
    // clang-format on
}

// A contact named like a weekday (周日, 周天) right before another day word
// is the person; a phone's tail said as one (手机尾号, 电话尾号) names its
// owner, the tail of a card or an order does not.
TEST(QuickNames, WeekdayNamesBeforeADayAndPhoneTailsSaidAsSuch) {
    const auto book = book_of({{"周日", ""}, {"周天", ""}, {"小吴", "13766668830"}});
    // clang-format off
    check_lines({
        {kThuMorning, "跟周日明天下午去钓鱼", "2028-03-10 14:00", nullptr, "周日"},
        {kSunNight, "周天后天来家里", "2028-03-14 23:00", nullptr, "周天"},
        {kThuMorning, "约周天周六打球", "2028-03-11 09:00", nullptr, "周天"},
        {kThuMorning, "电话尾号8830的快递员明天再送", "2028-03-10 09:00", nullptr, "小吴"},
        {kThuMorning, "手机号尾号8830的那位来电", "", nullptr, "小吴"},
        // near-misses: a weekday before a clock or an event stays the day; other numbers' tails
        {kThuMorning, "周日下午去看展", "2028-03-12 14:00", nullptr, ""},
        {kThuMorning, "周六和周天都值班", "2028-03-11 09:00", nullptr, nullptr},
        {kThuMorning, "银行卡尾号8830扣了年费", "", nullptr, ""},
        {kThuMorning, "订单尾号8830明天发货", "2028-03-10 09:00", nullptr, ""},
    }, book);
    // clang-format on
}

}  // namespace
