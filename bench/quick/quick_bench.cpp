// Quick-entry parse times: a typical line alone, with a page of 50
// candidate contacts, and the longest text that matching looks at.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <date/tz.h>

#include "quick/quick.hpp"

namespace {

// The zone is looked up once, before the timed loop, so only the parse itself is measured.
const date::time_zone* shanghai() { return date::locate_zone("Asia/Shanghai"); }

// Each nickname is one family character and one given character, 3 bytes apiece in UTF-8. Contact
// i takes family i % 10 and given i / 5 % 10, so i = 7 gives 赵芳. The 50 nicknames are all
// distinct. The phone is "1380000" followed by 1000 + i, for example 13800001007.
std::vector<quick::Candidate> fifty_contacts() {
    const char* family = "王李张刘陈杨黄赵吴周";
    const char* given = "伟芳娜敏静丽强磊军洋";
    std::vector<quick::Candidate> out;
    for (int i = 0; i < 50; ++i) {
        std::string nick = std::string(family + 3 * (i % 10), 3) + std::string(given + 3 * (i / 5 % 10), 3);
        out.push_back(
            {"c" + std::to_string(i), nick, "Person " + std::to_string(i), "1380000" + std::to_string(1000 + i)});
    }
    return out;
}

void BM_ParseTypicalLine(benchmark::State& state) {
    auto zone = shanghai();
    auto now = timeutil::now();
    // The empty candidate list times the date and time parsing with no contact to match.
    for (auto _ : state) benchmark::DoNotOptimize(quick::parse("明天下午3点和张三喝咖啡", {}, now, zone));
}
BENCHMARK(BM_ParseTypicalLine)->Unit(benchmark::kMicrosecond);

void BM_ParseTypicalLineFiftyContacts(benchmark::State& state) {
    auto zone = shanghai();
    auto now = timeutil::now();
    auto contacts = fifty_contacts();
    // 张伟 is family 2, given 0, so the line names contact c2.
    for (auto _ : state) benchmark::DoNotOptimize(quick::parse("明天下午3点和张伟喝咖啡", contacts, now, zone));
}
BENCHMARK(BM_ParseTypicalLineFiftyContacts)->Unit(benchmark::kMicrosecond);

void BM_ParseEnglishLine(benchmark::State& state) {
    auto zone = shanghai();
    auto now = timeutil::now();
    auto contacts = fifty_contacts();
    for (auto _ : state)
        benchmark::DoNotOptimize(quick::parse("Coffee with Person 7 next friday 3:30pm", contacts, now, zone));
}
BENCHMARK(BM_ParseEnglishLine)->Unit(benchmark::kMicrosecond);

void BM_ParseLongestText(benchmark::State& state) {
    auto zone = shanghai();
    auto now = timeutil::now();
    auto contacts = fifty_contacts();
    std::string text;
    while (text.size() < 4096) text += "下周三下午和老王开会 meeting 1:1 ";
    for (auto _ : state) benchmark::DoNotOptimize(quick::parse(text, contacts, now, zone));
}
BENCHMARK(BM_ParseLongestText)->Unit(benchmark::kMicrosecond);

}  // namespace
