// Quick-entry parse time per line against a whole address book of 5,000
// and 50,000 contacts through the prepared index, beside a page of 50 as a
// plain list (what the panel sent before).  Each line is timed alone; the
// counters give the median over all lines and runs (median_us), the
// slowest line's median (slowest_line_us) and the slowest single parse
// (max_us).  Building the index is timed on its own: it happens once per
// read of the contacts.  The "quick_parse" command over a database of
// that many contacts is timed as the panel meets it: while the contacts
// stay as they are (the kept index), right after a contact changed (the
// changed row read again and put in the index), and first after a start
// (the book read at start on a worker, timed on its own as
// BM_ReadAtStart, off the main path).  The targets: under 1 ms a line, the
// first parse after a start or a change within 250 ms (the panel's pause).
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <date/tz.h>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "quick/candidates.hpp"
#include "quick/index.hpp"
#include "quick/quick.hpp"
#include "storage/db.hpp"
#include "util/platform.hpp"
#include "util/tasks.hpp"
#include "util/uuid.hpp"

namespace {

const date::time_zone* shanghai() { return date::locate_zone("Asia/Shanghai"); }

// Everyday lines, Chinese and English.
const char* const kLines[] = {
    "明天下午3点和彭静开会",
    "后天上午十点面试",
    "12月20号下午两点见客户",
    "周五晚上七点半聚餐",
    "今晚8点给妈妈打电话",
    "上周三和李四开会",
    "下个月5号交报告",
    "3天后提醒我交报告",
    "两小时后开会",
    "昨天和张三吃饭",
    "meet Alice on Monday at 10",
    "下午两点开会",
    "明天上午九点半和老王碰头",
    "下周一上午十点开会",
    "记一下：周会改到下周三",
    "call Bob tomorrow at 3pm",
    "dinner with Alice on Saturday at 7pm",
    "coffee with Alice yesterday",
    "给5678打个电话",
    "随手记 灵感：做一个周报模板",
    "下下周三下午2点半到4点和老王评审",
    "整理3点意见，明天8号包间吃饭",
    "2小时15分钟后提醒我给5678打电话",
    "明天９：３０－１１：００ standup",
    "tmrw 3pm sync with Bob",
    "周三和李四吃了饭",
    "上午9-10点开会",
    "12月10号见了张三",
    "meeting in 2 hours with the design team",
    "coffee next friday 3:30pm to talk about the budget",
};

// A deterministic address book: Chinese nicknames, some with an English
// name, most with a phone.
std::vector<quick::Candidate> address_book(int n) {
    const std::string family =
        "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟"
        "谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤";
    const std::string given =
        "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉萍红娥玲芬燕彬鹏辉建国庆文斌宇浩凯健俊帆帅旭宁晨欣怡佳琪雪梅"
        "兰凤洁琳莉倩婷颖慧晶月莹瑶露冰心海波涛云峰岩松林森";
    const char* first[] = {"Alice", "Bob", "Carol", "David", "Emma", "Frank", "Grace", "Henry", "Ivy", "Jack"};
    const char* last[] = {"Chen", "Wang", "Li", "Zhang", "Liu", "Smith", "Brown", "Lee", "Wu", "Zhou"};
    auto chars = [](const std::string& s) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < s.size(); i += 3) out.push_back(s.substr(i, 3));
        return out;
    };
    const auto fam = chars(family), giv = chars(given);
    std::mt19937 rng(20000);
    auto pick = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(rng); };
    std::vector<quick::Candidate> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        std::string nick = fam[pick(fam.size())] + giv[pick(giv.size())];
        if (pick(2) == 0) nick += giv[pick(giv.size())];
        std::optional<std::string> name;
        if (pick(5) == 0) name = std::string(first[pick(10)]) + " " + last[pick(10)];
        std::optional<std::string> phone;
        if (pick(4) != 0) phone = "13" + std::to_string(100000000 + pick(899999999));
        out.push_back({"c" + std::to_string(i), std::move(nick), std::move(name), std::move(phone)});
    }
    // The people the lines name are among them, the oldest rows.
    for (const char* nick : {"彭静", "张三", "李四", "老王", "妈妈"})
        out.push_back({nick, nick, std::nullopt, std::nullopt});
    out.push_back({"alice", "Alice", "Alice Chen", std::nullopt});
    out.push_back({"bob", "Bob", "Bob Smith", "13900005678"});
    return out;
}

template <class Parse>
void time_lines(benchmark::State& state, Parse&& parse) {
    constexpr std::size_t kCount = std::size(kLines);
    std::vector<std::vector<double>> per_line(kCount);
    for (auto _ : state) {
        for (std::size_t k = 0; k < kCount; ++k) {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(parse(kLines[k]));
            per_line[k].push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    std::vector<double> all;
    double slowest = 0;
    std::size_t slowest_line = 0;
    for (std::size_t k = 0; k < kCount; ++k) {
        all.insert(all.end(), per_line[k].begin(), per_line[k].end());
        if (double m = median(per_line[k]); m > slowest) {
            slowest = m;
            slowest_line = k;
        }
    }
    state.SetLabel(std::string("slowest: ") + kLines[slowest_line]);
    state.counters["median_us"] = median(all);
    state.counters["slowest_line_us"] = slowest;
    state.counters["max_us"] = *std::max_element(all.begin(), all.end());
    state.SetItemsProcessed(static_cast<int64_t>(all.size()));
}

void BM_LinesFiftyContactsList(benchmark::State& state) {
    auto book = address_book(50 - 7);
    auto now = timeutil::now();
    auto zone = shanghai();
    time_lines(state, [&](const char* line) { return quick::parse(line, book, now, zone); });
}
BENCHMARK(BM_LinesFiftyContactsList)->Unit(benchmark::kMicrosecond);

void BM_LinesFiftyContactsIndex(benchmark::State& state) {
    const quick::ContactIndex index(address_book(50 - 7));
    auto now = timeutil::now();
    auto zone = shanghai();
    time_lines(state, [&](const char* line) { return quick::parse_with(line, index, now, zone); });
}
BENCHMARK(BM_LinesFiftyContactsIndex)->Unit(benchmark::kMicrosecond);

void BM_LinesContactsIndex(benchmark::State& state) {
    const quick::ContactIndex index(address_book(static_cast<int>(state.range(0)) - 7));
    auto now = timeutil::now();
    auto zone = shanghai();
    time_lines(state, [&](const char* line) { return quick::parse_with(line, index, now, zone); });
}
BENCHMARK(BM_LinesContactsIndex)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_BuildIndex(benchmark::State& state) {
    auto book = address_book(static_cast<int>(state.range(0)) - 7);
    for (auto _ : state) benchmark::DoNotOptimize(quick::ContactIndex(book));
}
BENCHMARK(BM_BuildIndex)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A database file with the address book of user "u1".
struct BookFile {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tandrel-bench-" + uuid::v4());
    platform::App app;

    explicit BookFile(int n) {
        std::filesystem::create_directories(dir);
        app.database = db::Database::open_at((dir / "dev.db").string()).value();
        app.pool = std::make_shared<tasks::Pool>(1);  // the proposal runs there
        auto l = app.db().lock();
        (void)l.conn().exec("BEGIN");
        int k = 0;
        for (const auto& c : address_book(n)) {
            char created[40];
            std::snprintf(created, sizeof created, "2025-01-01T00:00:00.%03dZ", k++ % 1000);
            (void)l.conn().execute(
                "INSERT INTO Contact (id, user_id, nickname, name, phone, created_at, updated_at) "
                "VALUES (?1, 'u1', ?2, ?3, ?4, ?5, ?5)",
                {c.id, c.nickname, c.name, c.phone, created});
        }
        (void)l.conn().exec("COMMIT");
    }
    ~BookFile() {
        app.database.reset();
        std::filesystem::remove_all(dir);
    }
    void parse(const char* line) {
        nlohmann::json args{{"user_id", "u1"}, {"text", line}};
        bool ok = false;
        dispatch::dispatch(app, "quick_parse", args, [&](const dispatch::Outcome& o) { ok = o.ok; });
        app.tasks().wait_commands();
        if (!ok) std::abort();
    }
};

void BM_CommandKept(benchmark::State& state) {
    BookFile book(static_cast<int>(state.range(0)) - 7);
    book.parse(kLines[0]);
    std::size_t k = 0;
    for (auto _ : state) book.parse(kLines[k++ % std::size(kLines)]);
}
BENCHMARK(BM_CommandKept)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_CommandFirstAfterAChange(benchmark::State& state) {
    BookFile book(static_cast<int>(state.range(0)) - 7);
    book.parse(kLines[0]);
    std::size_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto l = book.app.db().lock();
            (void)l.conn().execute("UPDATE Contact SET nickname = ?1 WHERE id = 'c0'", {"改名" + std::to_string(k)});
        }
        state.ResumeTiming();
        book.parse(kLines[k++ % std::size(kLines)]);
    }
}
BENCHMARK(BM_CommandFirstAfterAChange)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The work the start-up gives a worker: the book read on its own connection.
std::function<void()> read_at_start(BookFile& book) {
    auto l = book.app.db().lock();
    return quick::prepare_address_book(l.conn(), (book.dir / "dev.db").string());
}

void BM_ReadAtStart(benchmark::State& state) {
    BookFile book(static_cast<int>(state.range(0)) - 7);
    for (auto _ : state) {
        state.PauseTiming();
        auto work = read_at_start(book);
        state.ResumeTiming();
        work();
    }
}
BENCHMARK(BM_ReadAtStart)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The book of one line, read while the book read at start is under way:
// the contacts its names and its phone tails can name, per line.
void BM_BookForLine(benchmark::State& state) {
    BookFile book(static_cast<int>(state.range(0)) - 7);
    time_lines(state, [&](const char* line) {
        auto l = book.app.db().lock();
        return quick::book_for_line(l.conn(), "u1", line);
    });
}
BENCHMARK(BM_BookForLine)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The same for the longest line read (pasted text: digits, letters and
// Chinese), whose every run of bytes may be a phone's tail.
void BM_BookForLongestLine(benchmark::State& state) {
    BookFile book(50000 - 7);
    std::string line;
    std::mt19937 rng(4096);
    const char* const pieces[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "Z", " ", "-", "会", "张"};
    while (line.size() < 4090) line += pieces[rng() % std::size(pieces)];
    for (auto _ : state) {
        auto l = book.app.db().lock();
        benchmark::DoNotOptimize(quick::book_for_line(l.conn(), "u1", line));
    }
}
BENCHMARK(BM_BookForLongestLine)->Unit(benchmark::kMillisecond);

// Each iteration reads the book again untimed (160 ms for 50,000 contacts)
// before the timed parse (well under a millisecond): left to choose, the
// library would run thousands of them to time half a second of parsing,
// half an hour in all.  Twenty first parses are enough for the figure.
constexpr benchmark::IterationCount kFirstParsesAfterStart = 20;

void BM_CommandFirstAfterStart(benchmark::State& state) {
    BookFile book(static_cast<int>(state.range(0)) - 7);
    std::size_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        read_at_start(book)();
        state.ResumeTiming();
        book.parse(kLines[k++ % std::size(kLines)]);
    }
}
BENCHMARK(BM_CommandFirstAfterStart)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(kFirstParsesAfterStart)
    ->Unit(benchmark::kMillisecond);

}  // namespace
