// Quick entry measured on real lines: the corpus in tests/data/quick-corpus
// (its README says the columns and the time notation) read as one table.
// Each line is parsed at its row's clock against an address book of 5,000
// contacts: the named contacts of the corpus in their order of creation
// and generated fillers between them, none of which any line can name.
// Every row lists the kinds, times and contacts a user accepts; the test
// prints how many rows miss in each way and which, and fails on a time no
// alternative accepts and on a contact no alternative names.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include "quick/index.hpp"
#include "quick/quick.hpp"
#include "quick/shanghai.hpp"
#include "util/utf8.hpp"

namespace {

using namespace std::chrono;

const std::string kDir = std::string(TANDREL_TEST_DATA_DIR) + "/quick-corpus/";

// The corpus folder under the test data directory named by the build; the trailing slash lets file
// names be appended directly.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
    std::vector<std::string> out;
    for (std::size_t at = 0;;) {
        const std::size_t next = s.find(sep, at);
        // Every piece is kept, empty ones too: "a\t\tb" gives {"a", "", "b"} and an empty string
        // gives one empty piece. Every caller passes a non-empty separator, which the loop needs
        // in order to advance. With " / ", "x / y" finds the separator at 1, keeps "x", resumes at
        // 4 and ends with "y".
        out.emplace_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) return out;
        at = next + sep.size();
    }
}

// The rows of a tab-separated file of the corpus, comments left out.
std::vector<std::vector<std::string>> rows_of(const std::string& file) {
    std::ifstream in(kDir + file, std::ios::binary);
    // A file that cannot be opened is reported but is not fatal here. It reads as no rows, and
    // run() stops on that.
    EXPECT_TRUE(in.good()) << file;
    std::vector<std::vector<std::string>> out;
    for (std::string line; std::getline(in, line);) {
        // Only a '#' in the first column marks a comment; a '#' inside the text column is kept.
        if (line.empty() || line.starts_with("#")) continue;
        out.push_back(split(line, "\t"));
    }
    return out;
}

// ---- the address book -------------------------------------------------------

// The characters of every line of a file, folded as the README compares
// them (letters without case, full-width forms as ASCII), and the digits
// of each line read as one run.
struct Lines {
    // The folded text of each row's second column, in row order; digit_runs uses the same index.
    std::vector<std::u32string> folded;
    // All digits of a line joined, so "138-1234 5678" gives "13812345678" and a phone tail split
    // by separators still matches.
    std::vector<std::string> digit_runs;
    // Every character of every folded line. It lets a word be rejected at once when one of its
    // characters occurs nowhere.
    std::unordered_set<char32_t> chars;
};

std::u32string fold(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const utf8::Char c = utf8::decode(s, i);
        char32_t cp = c.cp;
        // Full-width forms U+FF01 to U+FF5E move down by 0xFEE0 onto ASCII 0x21 to 0x7E before
        // case folding, so a full-width 'Ａ' (U+FF21) becomes 'A' and then 'a'. Only ASCII letters
        // change case; other characters pass through.
        if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
        if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
        out += cp;
        i += c.len;
    }
    return out;
}

Lines lines_of(const std::vector<std::vector<std::string>>& rows) {
    Lines out;
    for (const auto& row : rows) {
        // Column 1 is the line's text; at() throws on a row with fewer than two fields.
        out.folded.push_back(fold(row.at(1)));
        std::string digits;
        for (char32_t c : out.folded.back()) {
            if (c >= '0' && c <= '9') digits += static_cast<char>(c);
            out.chars.insert(c);
        }
        out.digit_runs.push_back(digits);
    }
    return out;
}

// Whether the characters of `word` occur in some line in their order, others between them.
bool in_some_line(const Lines& lines, std::string_view word) {
    // An empty word never matches. A word with a character found in no line is rejected before any
    // line is scanned. Otherwise each line is matched greedily in order: "张三" is found in "张罗三件事"
    // because 张 and 三 occur in that order with 罗 between.
    const std::u32string w = fold(word);
    if (w.empty()) return false;
    if (std::any_of(w.begin(), w.end(), [&](char32_t c) { return !lines.chars.contains(c); })) return false;
    return std::any_of(lines.folded.begin(), lines.folded.end(), [&](const std::u32string& line) {
        std::size_t k = 0;
        for (char32_t c : line)
            if (k < w.size() && c == w[k]) ++k;
        return k == w.size();
    });
}

bool phone_tail_in_some_line(const Lines& lines, const std::string& phone) {
    // The last four characters of the phone; filler phones have eleven digits. A line matches if
    // its folded text contains them, so full-width digits count, or if its joined digits do, so
    // "56-78" matches a tail of "5678".
    const std::string tail = phone.substr(phone.size() - 4);
    const std::u32string folded_tail = fold(tail);
    for (std::size_t k = 0; k < lines.folded.size(); ++k)
        if (lines.folded[k].find(folded_tail) != std::u32string::npos ||
            lines.digit_runs[k].find(tail) != std::string::npos)
            return true;
    return false;
}

// A filler no line can name (the README's rules), from a fixed seed.
class Fillers {
public:
    // `taken`: the nicknames of the named contacts, which no filler repeats.
    Fillers(const Lines& lines, const std::vector<quick::Candidate>& taken) : lines_(lines) {
        // Seeding used_ with the named nicknames keeps every filler's nickname distinct from
        // theirs.
        for (const auto& c : taken) used_.insert(c.nickname);
    }

    quick::Candidate next() {
        // Draws until one fits. Ids count accepted fillers only, so the first is "filler-1"
        // however many draws were rejected before it.
        for (;;) {
            quick::Candidate c = draw();
            if (fits(c)) {
                c.id = "filler-" + std::to_string(++count_);
                return c;
            }
        }
    }

private:
    // Reduces a raw mt19937 value modulo n; n is always a positive constant or array length here.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    template <std::size_t N>
    std::string any(const char* const (&words)[N]) {
        // N is the array's length, so the index stays in bounds.
        return words[below(N)];
    }

    quick::Candidate draw() {
        static const char* const kSurnames[] = {
            "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡", "郭", "何",
            "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹", "彭", "曾", "萧", "田",
            "董", "袁", "潘", "于", "蒋", "蔡", "余", "杜", "叶", "程", "苏", "魏", "吕", "丁", "任", "沈", "姚",
            "卢", "姜", "崔", "钟", "谭", "陆", "汪", "范", "金", "石", "廖", "贾", "夏", "韦", "付", "方", "白",
            "邹", "孟", "熊", "秦", "邱", "江", "尹", "薛", "闫", "段", "雷", "侯", "龙", "史", "陶", "黎", "贺"};
        static const char* const kGiven[] = {
            "伟", "芳", "娜", "秀", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛", "超",
            "霞", "平", "刚", "桂", "英", "华", "鹏", "辉", "玲", "婷", "宇", "浩", "凯", "健", "俊", "帆", "欣",
            "琳", "瑶", "怡", "晨", "博", "文", "斌", "彬", "鑫", "颖", "倩", "雪", "琪", "璐", "昊", "睿", "泽",
            "涵", "萱", "轩", "梓", "嘉", "铭", "哲", "彤", "楠", "蕾", "薇", "妍", "蓉", "翠", "莹", "淑", "翔",
            "旭", "峥", "岚", "弘", "毅", "骏", "瀚", "翊", "湘", "澜", "沁", "钰", "珂", "瑾", "璇", "骁", "晟"};
        static const char* const kEnglish[] = {
            "Oliver", "Harry",  "George", "Noah",   "Jack",    "Charlie", "Jacob", "Thomas", "Oscar",  "William",
            "James",  "Henry",  "Lucas",  "Ethan",  "Daniel",  "Olivia",  "Emma",  "Ava",    "Sophia", "Isabella",
            "Mia",    "Amelia", "Harper", "Evelyn", "Abigail", "Emily",   "Ella",  "Chloe",  "Zoe",    "Hannah",
            "Ruby",   "Sophie", "Grace",  "Lily",   "Megan",   "Rachel",  "Laura", "Peter",  "Simon",  "Victor"};
        static const char* const kFamilies[] = {"Smith",  "Jones",  "Brown",  "Taylor", "Wilson", "Evans",
                                                "Walker", "Wright", "Clarke", "Hughes", "Turner", "Parker",
                                                "Morris", "Cooper", "Bailey", "Murphy", "Foster", "Harris"};
        static const char* const kLowercase[] = {"lulu", "dodo", "xixi", "nana", "bobo", "coco",
                                                 "mimi", "yoyo", "tutu", "lala", "qiqi", "doudou"};
        quick::Candidate c;
        // Below 7 (7 in 100) gives an English contact, 7 to 11 a Chinese contact known by a title
        // form, and the rest a plain two- or three-character Chinese nickname with no separate
        // name.
        const std::uint32_t kind = below(100);
        if (kind < 7) {
            // One English draw in five is a lowercase nickname with no name. The others use the
            // first name as the nickname and "First Family" as the name.
            if (below(5) == 0) {
                c.nickname = any(kLowercase);
            } else {
                const std::string first = any(kEnglish);
                c.nickname = first;
                c.name = first + " " + any(kFamilies);
            }
        } else if (kind < 12) {
            const std::string surname = any(kSurnames);
            // A surname and one or two given characters, e.g. 王 + 芳 + 敏.
            const std::string full = surname + any(kGiven) + (below(2) ? any(kGiven) : "");
            const std::uint32_t form = below(3);
            // Forms 0, 1 and 2 give 老王, 王总 or 王师傅 for surname 王. The nickname holds only the
            // surname, so the full name is kept in name.
            c.nickname = form == 0 ? "老" + surname : form == 1 ? surname + "总" : surname + "师傅";
            c.name = full;
        } else {
            c.nickname = any(kSurnames) + any(kGiven) + (below(2) ? any(kGiven) : "");
        }
        // Seven draws in ten get a phone: a three-digit prefix and eight random digits, eleven
        // digits in all.
        if (below(10) < 7) {
            static const char* const kPrefixes[] = {"138", "139", "136", "137", "150", "151", "158", "159",
                                                    "186", "187", "188", "135", "177", "182", "183", "199"};
            std::string phone = any(kPrefixes);
            for (int k = 0; k < 8; ++k) phone += static_cast<char>('0' + below(10));
            c.phone = phone;
        }
        return c;
    }

    bool fits(const quick::Candidate& c) {
        // The nickname is recorded even when a later check rejects the draw, so a rejected
        // nickname is never offered again.
        if (!used_.insert(c.nickname).second) return false;
        // The nickname, the whole name and each space-separated part of the name are all tested.
        // "Emma Smith" is rejected if any line holds "Emma", "Smith" or the full name, in order
        // with other characters between.
        std::vector<std::string> words{c.nickname};
        if (c.name) {
            words.push_back(*c.name);
            for (const auto& w : split(*c.name, " ")) words.push_back(w);
        }
        // A three-character Chinese name: its given name too.
        if (!c.name && utf8::count(c.nickname) == 3 && static_cast<unsigned char>(c.nickname[0]) >= 0x80)
            words.push_back(c.nickname.substr(3));
        for (const auto& w : words)
            if (in_some_line(lines_, w)) return false;
        // A phone, when present, must also have its last four digits in no line.
        return !(c.phone && phone_tail_in_some_line(lines_, *c.phone));
    }

    // Refers to the caller's Lines, which must outlive this object.
    const Lines& lines_;
    // Fixed seed: with the same corpus and the same named contacts, every run draws the same
    // fillers in the same order.
    std::mt19937 rng_{20261214};
    // Nicknames of the named contacts and of every draw tried, accepted or not.
    std::set<std::string> used_;
    int count_ = 0;
};

// The book of a lines file: its named contacts in their order of creation
// with fillers among them, newest first (the order the rules see).
// `oldest_first` named contacts come before every filler; `newest_last`
// makes the last named contact the newest of all.
std::vector<quick::Candidate> corpus_book_of(const std::string& book_file, const Lines& lines, int fillers,
                                             std::size_t oldest_first, bool newest_last) {
    std::vector<quick::Candidate> named;
    for (const auto& row : rows_of(book_file)) {
        quick::Candidate c;
        // The first column serves as both id and nickname. An empty or absent second or third
        // column leaves name or phone unset.
        c.id = row.at(0);
        c.nickname = row.at(0);
        if (row.size() > 1 && !row[1].empty()) c.name = row[1];
        if (row.size() > 2 && !row[2].empty()) c.phone = row[2];
        named.push_back(std::move(c));
    }
    // Built after the named list is read, so no filler reuses a named nickname.
    Fillers make(lines, named);
    std::vector<quick::Candidate> created;  // oldest first
    std::size_t k = 0;
    // The first oldest_first named contacts are created before any filler.
    for (; k < oldest_first && k < named.size(); ++k) created.push_back(named[k]);
    // With newest_last, the final named contact is held back from the spread and appended after
    // every filler. This needs at least one named contact.
    const std::size_t last = newest_last ? named.size() - 1 : named.size();
    const std::size_t spread = last - k;  // named contacts among the fillers
    // The spread named contacts split the fillers into spread + 1 near-equal shares. Named contact
    // k goes in before filler f once f*(spread+1) >= (k-oldest_first+1)*fillers. With 4 fillers,
    // spread 1 and oldest_first 0, the order is F F N F F.
    for (int f = 0; f < fillers; ++f) {
        // the next named contact after each equal share of the fillers
        while (k < last && static_cast<std::size_t>(f) * (spread + 1) >= (k - oldest_first + 1) * fillers)
            created.push_back(named[k++]);
        created.push_back(make.next());
    }
    while (k < named.size()) created.push_back(named[k++]);
    // Creation order was built oldest first; reversing puts the newest contact at index 0.
    std::reverse(created.begin(), created.end());
    return created;
}

// ---- the expected reading -----------------------------------------------------

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// "2026-12-15 Tue" at the start of s: the day (the weekday checked).
date::local_days day_of(std::string_view s) {
    int y = 0;
    unsigned m = 0, d = 0;
    char wd[4] = {};
    // Reads year, month, day and a three-letter weekday from the first 14 characters. A wrong
    // count or weekday fails the test, but the parsed day is still returned. c_encoding counts
    // Sunday as 0, matching kWeekdays, so "2026-12-15 Tue" passes.
    EXPECT_EQ(std::sscanf(std::string(s.substr(0, 14)).c_str(), "%d-%u-%u %3s", &y, &m, &d, wd), 4) << s;
    const date::local_days day{date::year{y} / date::month{m} / date::day{d}};
    EXPECT_STREQ(kWeekdays[date::weekday{day}.c_encoding()], wd) << s;
    return day;
}

minutes minutes_of(std::string_view hhmm) {
    // Fixed positions: "09:30" gives 9 hours + 30 minutes = 570 minutes.
    return hours{std::stoi(std::string(hhmm.substr(0, 2)))} + minutes{std::stoi(std::string(hhmm.substr(3, 2)))};
}

// Whether a local due time (none: no time) is one the alternative accepts.
bool accepts(std::string alt, const std::optional<date::local_seconds>& due, date::local_seconds clock) {
    while (!alt.empty() && alt.back() == ' ') alt.pop_back();
    while (!alt.empty() && alt.front() == ' ') alt.erase(0, 1);
    // "none" accepts exactly the lines that got no due time; every other alternative needs one.
    if (alt == "none") return !due;
    if (!due) return false;
    // Compared at minute precision, seconds dropped.
    const auto at = floor<minutes>(*due);
    // "now+N" is N minutes after the row's clock, with one minute either way: at a 09:00:40 clock,
    // "now+90" accepts 10:29 to 10:31.
    if (alt.starts_with("now+")) {
        const minutes n{std::stoi(alt.substr(4))};
        const auto want = floor<minutes>(clock) + n;
        return at >= want - minutes{1} && at <= want + minutes{1};
    }
    // The en dash is three bytes in UTF-8, which the offsets below add through dash.size().
    const std::string dash = "\u2013";
    const date::local_days day = day_of(alt);
    // rest starts after the 14-character day, e.g. " 15:00" or " (any hour)".
    const std::string rest = alt.substr(14);
    if (rest == " (any hour)") return floor<date::days>(at) == day;
    // A range across days, " HH:MM – YYYY-MM-DD Www HH:MM". The end's date is read by day_of and
    // its clock sits 15 characters in, so " 23:00 – 2026-12-16 Wed 01:00" accepts 23:00 to 01:00
    // inclusive.
    if (const auto range = rest.find(" " + dash + " "); range != std::string::npos) {
        const auto from = day + minutes_of(rest.substr(1, 5));
        const std::string until = rest.substr(range + dash.size() + 2);
        const auto to = day_of(until) + minutes_of(until.substr(15, 5));
        return at >= from && at <= to;
    }
    const auto from = day + minutes_of(rest.substr(1, 5));
    // A range within the day, " HH:MM–HH:MM" with no spaces: the dash follows the first clock at
    // offset 6.
    if (rest.size() > 6 && rest.substr(6, dash.size()) == dash) {
        const auto to = day + minutes_of(rest.substr(6 + dash.size(), 5));
        return at >= from && at <= to;
    }
    // Otherwise the alternative must be exactly one clock, " HH:MM", and the due time must equal
    // it.
    EXPECT_EQ(rest.size(), 6u) << alt;
    return at == from;
}

// "2026-12-14T21:05:00+08:00" as an instant.
timeutil::TimePoint clock_of(const std::string& iso) {
    int y = 0, oh = 0, om = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sign = '+';
    // Date, time, an offset sign and the offset's hours and minutes; all nine fields must be read.
    EXPECT_EQ(std::sscanf(iso.c_str(), "%d-%u-%uT%u:%u:%u%c%d:%d", &y, &mo, &d, &h, &mi, &s, &sign, &oh, &om), 9)
        << iso;
    const auto local =
        date::local_days{date::year{y} / date::month{mo} / date::day{d}} + hours{h} + minutes{mi} + seconds{s};
    // Subtracting the offset gives UTC: "2026-12-14T21:05:00+08:00" becomes 13:05 UTC, and a '-'
    // sign adds instead.
    const minutes offset = (sign == '-' ? -1 : 1) * (hours{oh} + minutes{om});
    return time_point_cast<milliseconds>(sys_seconds{local.time_since_epoch() - offset});
}

// ---- the table --------------------------------------------------------------

enum Miss { wrong_time, missed_time, wrong_kind, stranger, missed_contact, kMisses };
// Indexed by Miss, so the order must match the enum.
const char* const kMissNames[] = {"wrong time", "missed time", "wrong kind", "stranger", "missed contact"};

// Summed over every run: rows seen, rows with no miss, counts per miss, and one printed
// description per failing row.
struct Tally {
    int rows = 0, passed = 0;
    int misses[kMisses] = {};
    std::vector<std::string> failing;
};

void run(const std::string& lines_file, const std::string& book_file, int fillers, std::size_t oldest_first,
         bool newest_last, Tally& tally) {
    const auto rows = rows_of(lines_file);
    // This and the ASSERTs below return from run only, not from the test. The row-count check at
    // the end then shows a run that stopped early.
    ASSERT_FALSE(rows.empty()) << lines_file;
    const Lines lines = lines_of(rows);
    const auto contacts = corpus_book_of(book_file, lines, fillers, oldest_first, newest_last);
    // The fillers passed in must bring the named contacts up to 5,000.
    ASSERT_EQ(contacts.size(), 5000u);
    const quick::ContactIndex index(contacts);
    // The people column names contacts by nickname, so ids returned by the parser are mapped back
    // to nicknames.
    std::map<std::string, std::string> nickname_of;
    for (const auto& c : contacts) nickname_of[c.id] = c.nickname;

    for (const auto& row : rows) {
        // Columns: id, text, clock, kinds, times and people.
        ASSERT_EQ(row.size(), 6u) << row.at(0);
        const std::string& id = row[0];
        const std::string& text = row[1];
        const timeutil::TimePoint now = clock_of(row[2]);
        const auto item = quick::parse_with(text, index, now, quicktest::shanghai());

        std::optional<date::local_seconds> due;
        // The due time and the clock are both taken as Shanghai local times, the notation of the
        // times column. The clock keeps whole seconds for "now+" alternatives.
        if (item.due) due = quicktest::shanghai()->to_local(*item.due);
        const date::local_seconds clock = quicktest::shanghai()->to_local(floor<seconds>(now));
        const auto kinds = split(row[3], "/");
        // Time alternatives contain spaces, so they are split on " / "; kinds and people are split
        // on a bare "/".
        const auto times = split(row[4], " / ");
        const auto people = split(row[5], "/");

        bool miss[kMisses] = {};
        const bool time_ok = std::any_of(times.begin(), times.end(), [&](auto& t) { return accepts(t, due, clock); });
        // A due time that no alternative accepts is a wrong time. No due time, when "none" is not
        // offered, is a missed time.
        if (!time_ok) miss[due ? wrong_time : missed_time] = true;
        if (std::find(kinds.begin(), kinds.end(), quick::kind_name(item.kind)) == kinds.end()) miss[wrong_kind] = true;
        // "nobody" stands for no contact, so a row listing it accepts a line with none. A returned
        // contact that is not listed is a stranger; no contact where one was wanted is a missed
        // contact.
        const std::string person = item.contact_id ? nickname_of.at(*item.contact_id) : "nobody";
        if (std::find(people.begin(), people.end(), person) == people.end())
            miss[item.contact_id ? stranger : missed_contact] = true;

        ++tally.rows;
        if (std::none_of(std::begin(miss), std::end(miss), [](bool b) { return b; })) {
            ++tally.passed;
            continue;
        }
        std::ostringstream what;
        what << id << " @" << row[2].substr(0, 16) << "  " << text.substr(0, 120) << "\n     got "
             << quick::kind_name(item.kind) << ", " << (due ? date::format("%Y-%m-%d %H:%M", *due) : "no time") << ", "
             << person << "; wants " << row[3] << ", " << row[4] << ", " << row[5] << "\n     miss:";
        for (int m = 0; m < kMisses; ++m) {
            if (!miss[m]) continue;
            ++tally.misses[m];
            what << " " << kMissNames[m];
        }
        tally.failing.push_back(what.str());
        // Only wrong times and strangers fail the test; the other misses are counted and printed.
        if (miss[wrong_time] || miss[stranger]) ADD_FAILURE() << what.str();
    }
}

TEST(QuickCorpus, EveryLineGivesNoTimeOrContactItDoesNotMean) {
    Tally tally;
    // The filler counts make each book total 5,000, which run asserts. Book a keeps its first
    // named contact oldest and its last newest, book b puts 19 named contacts before every filler,
    // and book c spreads them all.
    run("lines-a.tsv", "book-a.tsv", 4971, 1, true, tally);
    run("lines-b.tsv", "book-b.tsv", 4953, 19, false, tally);
    run("lines-c.tsv", "book-c.tsv", 4933, 0, false, tally);
    std::cout << "quick corpus: " << tally.passed << " of " << tally.rows << " rows read as accepted\n";
    for (int m = 0; m < kMisses; ++m) std::cout << "  " << kMissNames[m] << ": " << tally.misses[m] << "\n";
    for (const auto& f : tally.failing) std::cout << "  " << f << "\n";
    // 1,891 rows in all; a run that stopped on an assertion leaves this short.
    EXPECT_EQ(tally.rows, 163 + 792 + 936);
}

}  // namespace
