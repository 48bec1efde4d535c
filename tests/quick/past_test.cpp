// Plans told in steps are plans: a finished step (下了班, 开完会, 吃过午饭,
// 到了) before what comes next, 把…V了, an English -ed form that describes
// a thing; and a first clause of the past does not give its day away.
#include "quick/table.hpp"

namespace {

using namespace quicktest;

TEST(QuickPast, PlansToldInStepsArePlans) {
    // clang-format off
    check_lines({
        {kThuMorning, "下周二之前把合同签了", "2028-03-14 09:00", "action", nullptr},
        {kThuMorning, "周六下了班去理发", "2028-03-11 18:00", "action", nullptr},
        {kThuMorning, "周日吃过午饭去钓鱼", "2028-03-12 14:00", "action", nullptr},
        {kThuMorning, "周五到了给我发消息", "2028-03-10 09:00", "action", nullptr},
        {kThuMorning, "明天开完会去接孩子", "2028-03-10 09:00", "action", nullptr},
        {kThuMorning, "昨天开会说了，周五交方案", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "昨天见了客户，他周五回复", "2028-03-08 09:00", "interaction", nullptr},
        {kThuMorning, "Friday: send updated slides to the team", "2028-03-10 09:00", "action", nullptr},
        {kThuMorning, "file expense claims for completed trips by Monday", "2028-03-13 09:00", "action", nullptr},
        {kThuMorning, "review the PR opened by Lucy on Friday", "2028-03-10 09:00", "action", nullptr},
        // near-misses: told of the past
        {kThuMorning, "周二和老同学吃了饭", "2028-03-07 09:00", "interaction", nullptr},
        {kThuMorning, "周一开完会了", "2028-03-06 09:00", "interaction", nullptr},
        {kThuMorning, "Signed the lease on Tuesday", "2028-03-07 09:00", "interaction", nullptr},
        {kThuMorning, "we finished the deck on Tuesday", "2028-03-07 09:00", "interaction", nullptr},
    });
    // clang-format on
}

}  // namespace
