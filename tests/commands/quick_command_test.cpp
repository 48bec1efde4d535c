#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "quick/candidates.hpp"
#include "quick/index.hpp"
#include "quick/quick.hpp"
#include "storage/db.hpp"
#include "support/command_call.hpp"
#include "support/schema_snapshot.hpp"
#include "util/platform.hpp"
#include "util/tasks.hpp"

namespace {

class QuickCommand : public ::testing::Test {
protected:
    // The program's own schema, in a temporary file.
    void SetUp() override {
        auto opened = file_.open();
        ASSERT_TRUE(opened.ok()) << opened.error().to_text();
        app_.database = opened.value();
        app_.pool = std::make_shared<tasks::Pool>(2);
    }

    void add(const std::string& id, const std::string& user, const std::string& nickname, const std::string& created,
             db::Value name = nullptr, db::Value phone = nullptr, db::Value deleted = nullptr) {
        auto l = app_.db().lock();
        auto r = l.conn().execute(
            "INSERT INTO Contact (id, user_id, nickname, name, phone, created_at, updated_at, deleted_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7)",
            {id, user, nickname, name, phone, created, deleted});
        ASSERT_TRUE(r.ok()) << r.error().to_text();
    }

    dispatch::Outcome call(const std::string& args_json) {
        dispatch::Outcome out = testsupport::call_command(app_, "quick_parse", nlohmann::json::parse(args_json));
        app_.tasks().wait_commands();
        return out;
    }

    // The contact the proposal for `text` names, or the empty text.
    std::string named(const std::string& text, const std::string& user = "u1") {
        nlohmann::json j{{"user_id", user}, {"text", text}};
        auto v = call(j.dump()).value["contact_id"];
        return v.is_null() ? std::string() : v.get<std::string>();
    }

    static std::string args(const std::string& text, const std::string& names) {
        nlohmann::json j{{"user_id", "u1"}, {"text", text}, {"contact_names", nlohmann::json::parse(names)}};
        return j.dump();
    }

    testsupport::TempDbFile file_;
    platform::App app_;
};

TEST_F(QuickCommand, NamesTheUsersContact) {
    add("c-old", "u1", "老王", "2025-01-01T00:00:00.000Z");
    add("c-new", "u1", "小李", "2025-02-01T00:00:00.000Z");
    auto out = call(args("明天和老王吃饭。", R"(["老王","小李"])"));
    ASSERT_TRUE(out.ok) << out.error;
    const auto& v = out.value;
    EXPECT_EQ(v["kind"], "event");
    EXPECT_EQ(v["contact_id"], "c-old");
    EXPECT_EQ(v["contact_match_score"], 1.0);
    EXPECT_TRUE(v["due"].is_string());
    EXPECT_EQ(v["summary"], "明天和老王吃饭");
    EXPECT_EQ(v["raw"], "明天和老王吃饭。");
    std::string keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys += it.key() + ",";
    EXPECT_EQ(keys, "kind,kind_score,due,contact_id,contact_match_score,summary,raw,confidence,");

    // Both named: the one created earlier comes later in the candidates and wins.
    EXPECT_EQ(call(args("老王和小李", R"(["x"])")).value["contact_id"], "c-old");
}

TEST_F(QuickCommand, CandidatesAreTheUsersLiveRecentContacts) {
    add("gone", "u1", "张三", "2025-01-01T00:00:00.000Z", nullptr, nullptr, "2025-03-01T00:00:00.000Z");
    add("other", "u2", "老赵", "2025-01-01T00:00:00.000Z");
    add("byphone", "u1", "Zed", "2025-01-02T00:00:00.000Z", "Zed Q", "138 0000 5678");
    EXPECT_TRUE(call(args("张三", R"(["x"])")).value["contact_id"].is_null());
    EXPECT_TRUE(call(args("老赵", R"(["x"])")).value["contact_id"].is_null());
    auto phone = call(args("call 5678", R"(["x"])")).value;
    EXPECT_EQ(phone["contact_id"], "byphone");
    EXPECT_EQ(phone["contact_match_score"].dump(), "0.95");
    // No contact names from the page: no candidates at all.
    EXPECT_TRUE(call(args("call 5678", "[]")).value["contact_id"].is_null());

    // Every contact is a candidate, not only the 50 most recently created.
    {
        auto l = app_.db().lock();
        ASSERT_TRUE(l.conn().exec("BEGIN").ok());
        for (int i = 0; i < 50; ++i) {
            char id[16], created[40];
            std::snprintf(id, sizeof id, "n%02d", i);
            std::snprintf(created, sizeof created, "2025-06-01T00:00:%02d.000Z", i);
            ASSERT_TRUE(l.conn()
                            .execute("INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) "
                                     "VALUES (?1, 'u1', ?2, ?3, ?3)",
                                     {id, std::string("name") + id, created})
                            .ok());
        }
        ASSERT_TRUE(l.conn().exec("COMMIT").ok());
    }
    EXPECT_EQ(call(args("call 5678", R"(["x"])")).value["contact_id"], "byphone");
    EXPECT_EQ(call(args("namen00", R"(["x"])")).value["contact_id"], "n00");
}

// The whole address book: a contact among thousands, the oldest of them,
// is named; the page leaves "contact_names" out.
TEST_F(QuickCommand, MatchesAcrossTheWholeAddressBook) {
    add("pj", "u1", "彭静", "2020-01-01T00:00:00.000Z");
    {
        auto l = app_.db().lock();
        ASSERT_TRUE(l.conn().exec("BEGIN").ok());
        for (int i = 0; i < 2000; ++i) {
            std::string id = "c" + std::to_string(i);
            ASSERT_TRUE(l.conn()
                            .execute("INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) "
                                     "VALUES (?1, 'u1', ?2, '2025-06-01T00:00:00.000Z', '2025-06-01T00:00:00.000Z')",
                                     {id, "联系人" + std::to_string(i)})
                            .ok());
        }
        ASSERT_TRUE(l.conn().exec("COMMIT").ok());
    }
    nlohmann::json no_names{{"user_id", "u1"}, {"text", "明天下午3点和彭静开会"}};
    auto out = call(no_names.dump());
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value["contact_id"], "pj");
    EXPECT_EQ(out.value["contact_match_score"], 1.0);
    // The longest exact name wins over a shorter one inside it.
    add("peng", "u1", "彭", "2019-01-01T00:00:00.000Z");
    EXPECT_EQ(call(no_names.dump()).value["contact_id"], "pj");
}

// The kept address book follows every change of the contacts: a write
// through the program's connection, a deletion, and a write by another
// connection to the same file (the sync thread's).
TEST_F(QuickCommand, AddressBookFollowsContactChanges) {
    add("a", "u1", "老王", "2025-01-01T00:00:00.000Z");
    EXPECT_EQ(named("和老王吃饭"), "a");
    EXPECT_EQ(named("和小赵吃饭"), "");
    add("b", "u1", "小赵", "2025-02-01T00:00:00.000Z");
    EXPECT_EQ(named("和小赵吃饭"), "b");
    {
        auto l = app_.db().lock();
        ASSERT_TRUE(l.conn().execute("UPDATE Contact SET nickname = '赵总' WHERE id = 'b'").ok());
    }
    EXPECT_EQ(named("和小赵吃饭"), "");
    EXPECT_EQ(named("和赵总吃饭"), "b");
    {
        auto l = app_.db().lock();
        ASSERT_TRUE(l.conn().execute("UPDATE Contact SET deleted_at = '2025-03-01T00:00:00.000Z' WHERE id = 'a'").ok());
    }
    EXPECT_EQ(named("和老王吃饭"), "");
    auto other = db::Connection::open_file(file_.path());
    ASSERT_TRUE(other.ok()) << other.error().to_text();
    ASSERT_TRUE(other
                    ->execute("INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) "
                              "VALUES ('c', 'u1', '彭静', '2025-04-01T00:00:00.000Z', '2025-04-01T00:00:00.000Z')")
                    .ok());
    EXPECT_EQ(named("和彭静吃饭"), "c");
    // Another user's book is not this one's.
    add("d", "u2", "李四", "2025-01-01T00:00:00.000Z");
    nlohmann::json u2{{"user_id", "u2"}, {"text", "和李四吃饭"}};
    EXPECT_EQ(call(u2.dump()).value["contact_id"], "d");
    EXPECT_EQ(named("和李四吃饭"), "");
}

// More contact writes than the connection's write log keeps: the log
// cannot tell them, so the book is read again, and follows them all.
TEST_F(QuickCommand, AddressBookFollowsMoreChangesThanTheWriteLogKeeps) {
    add("a", "u1", "老王", "2025-01-01T00:00:00.000Z");
    EXPECT_EQ(named("和老王吃饭"), "a");
    {
        auto l = app_.db().lock();
        ASSERT_TRUE(l.conn().execute("UPDATE Contact SET nickname = '王总' WHERE id = 'a'").ok());
        ASSERT_TRUE(l.conn()
                        .execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                                 "INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) "
                                 "SELECT 'f' || i, 'u2', 'f' || i, '2025-01-01T00:00:00.000Z', "
                                 "'2025-01-01T00:00:00.000Z' FROM n",
                                 {static_cast<int64_t>(db::Connection::kWriteLogRows)})
                        .ok());
        EXPECT_LE(l.conn().write_log_rows(), db::Connection::kWriteLogRows);
    }
    add("b", "u1", "小赵", "2025-02-01T00:00:00.000Z");
    struct Case {
        const char* text;
        const char* contact;
    } cases[] = {{"和老王吃饭", ""}, {"和王总吃饭", "a"}, {"和小赵吃饭", "b"}};
    for (const auto& k : cases) EXPECT_EQ(named(k.text), k.contact) << k.text;
}

// The book read at start on a connection of its own serves the first
// proposal, with the rows written before and after its reading.
TEST_F(QuickCommand, BookReadAtStartFollowsLaterChanges) {
    add("a", "u1", "老王", "2025-01-01T00:00:00.000Z");
    add("x", "u2", "李四", "2025-01-01T00:00:00.000Z");
    std::function<void()> work;
    {
        auto l = app_.db().lock();
        work = quick::prepare_address_book(l.conn(), file_.path());
    }
    ASSERT_TRUE(work);
    add("b", "u1", "小赵", "2025-02-01T00:00:00.000Z");  // after the mark, before the reading
    work();
    add("c", "u1", "彭静", "2025-03-01T00:00:00.000Z");
    {
        auto l = app_.db().lock();
        ASSERT_TRUE(l.conn().execute("UPDATE Contact SET nickname = '赵总' WHERE id = 'b'").ok());
        ASSERT_TRUE(l.conn().execute("DELETE FROM Contact WHERE id = 'a'").ok());
    }
    struct Case {
        const char* user;
        const char* text;
        const char* contact;
    } cases[] = {
        {"u1", "和彭静吃饭", "c"}, {"u1", "和赵总吃饭", "b"}, {"u1", "和小赵吃饭", ""},
        {"u1", "和老王吃饭", ""},  {"u1", "和李四吃饭", ""},  {"u2", "和李四吃饭", "x"},
    };
    for (const auto& k : cases) EXPECT_EQ(named(k.text, k.user), k.contact) << k.user << " " << k.text;
}

// A large book read at start is read in two halves of the table at once:
// the user with the most contacts over both (not the busiest of either
// half), each contact named whichever half holds it, none deleted or of
// another user.
TEST_F(QuickCommand, LargeBookReadAtStartInTwoHalvesIsTheWholeBook) {
    {
        auto l = app_.db().lock();
        ASSERT_TRUE(l.conn().execute("BEGIN").ok());
        const auto filler = [&](const std::string& user, int from, int to) {
            for (int i = from; i < to; ++i) {
                auto r = l.conn().execute(
                    "INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
                    {"f" + std::to_string(i), user, "filler" + std::to_string(i), "2024-01-01T00:00:00.000Z"});
                ASSERT_TRUE(r.ok()) << r.error().to_text();
            }
        };
        ASSERT_TRUE(l.conn()
                        .execute("INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) "
                                 "VALUES ('a', 'u1', '老王', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z')")
                        .ok());
        // u1 fills the lower half and a little of the upper one, u2 most of the upper one.
        filler("u1", 0, 3000);
        filler("u2", 3000, 5500);
        ASSERT_TRUE(l.conn().execute("COMMIT").ok());
    }
    add("c", "u1", "彭静", "2025-03-01T00:00:00.000Z");
    add("x", "u2", "李四", "2025-01-01T00:00:00.000Z");
    add("d", "u1", "张伟", "2025-01-01T00:00:00.000Z", nullptr, nullptr, "2025-04-01T00:00:00.000Z");
    add("e", "u1", "小赵", "2025-01-01T00:00:00.000Z", nullptr, "13900001234");
    std::function<void()> work;
    {
        auto l = app_.db().lock();
        work = quick::prepare_address_book(l.conn(), file_.path());
    }
    ASSERT_TRUE(work);
    work();
    struct Case {
        const char* user;
        const char* text;
        const char* contact;
    } cases[] = {
        {"u1", "和老王吃饭", "a"}, {"u1", "和彭静吃饭", "c"}, {"u1", "和小赵吃饭", "e"},
        {"u1", "和李四吃饭", ""},  {"u1", "和张伟吃饭", ""},  {"u2", "和李四吃饭", "x"},
    };
    for (const auto& k : cases) EXPECT_EQ(named(k.text, k.user), k.contact) << k.user << " " << k.text;
}

// A proposal that waits for the book read at start (its line holds U+FFFD,
// which only the whole book can match) waits without holding the Database
// lock: another command goes on meanwhile, and the contact it writes is
// named by the next proposal.
TEST_F(QuickCommand, ProposalWaitingForTheBookReadAtStartLeavesTheLockFree) {
    add("a", "u1", "老王", "2025-01-01T00:00:00.000Z");
    std::function<void()> work;
    {
        auto l = app_.db().lock();
        work = quick::prepare_address_book(l.conn(), file_.path());
    }
    ASSERT_TRUE(work);
    auto waiting = std::async(std::launch::async, [&] { return named("和老王吃饭\xEF\xBF\xBD"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the proposal is waiting by then
    auto other = std::async(std::launch::async, [&] { add("b", "u1", "小赵", "2025-02-01T00:00:00.000Z"); });
    const bool went_on = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    work();
    other.get();
    EXPECT_TRUE(went_on) << "another command waited for the book read at start";
    EXPECT_EQ(waiting.get(), "a");
    EXPECT_EQ(named("和小赵吃饭"), "b");
}

// The page's commands are answered one after another on one thread.  A
// proposal that waits for the book read at start (as above) leaves that
// line: the command the page sends after it is answered first, and the
// proposal when the book is ready.
TEST_F(QuickCommand, ProposalWaitingForTheBookReadAtStartDoesNotHoldUpTheNextCommand) {
    add("a", "u1", "老王", "2025-01-01T00:00:00.000Z");
    std::function<void()> work;
    {
        auto l = app_.db().lock();
        work = quick::prepare_address_book(l.conn(), file_.path());
    }
    ASSERT_TRUE(work);
    // The book is read once the next command is answered; were that command
    // held up behind the proposal, it is read after a while all the same,
    // so that the test ends.
    std::promise<void> next_answered;
    std::thread reader([&, next = next_answered.get_future()] {
        next.wait_for(std::chrono::seconds(5));
        work();
    });
    std::mutex mu;
    std::vector<std::string> answers;
    const auto answered = [&](const std::string& what) {
        std::lock_guard lk(mu);
        answers.push_back(what);
    };
    EXPECT_TRUE(dispatch::dispatch(
        app_, "quick_parse", nlohmann::json{{"user_id", "u1"}, {"text", "和老王吃饭\xEF\xBF\xBD"}},
        [&](const dispatch::Outcome& o) {
            answered(o.ok && o.value["contact_id"] == "a" ? "proposal naming a" : "proposal " + o.error);
        }));
    EXPECT_TRUE(dispatch::dispatch(app_, "list_tags", nlohmann::json{{"user_id", "u1"}},
                                   [&](const dispatch::Outcome& o) { answered(o.ok ? "tags" : "tags " + o.error); }));
    next_answered.set_value();
    reader.join();
    app_.tasks().wait_commands();
    EXPECT_EQ(answers, (std::vector<std::string>{"tags", "proposal naming a"}));
}

// A line asked while the book read at start is still being read is not held
// up by it: the few contacts the line could name are read for it alone, and
// the proposal names the same contact the whole book would.  A line holding
// U+FFFD, which a contact's ill-formed name could match, still waits.
TEST_F(QuickCommand, ProposalAskedWhileTheBookIsReadAtStartDoesNotWaitForIt) {
    add("a", "u1", "老王", "2025-01-01T00:00:00.000Z");
    add("b", "u1", "Bill", "2025-01-02T00:00:00.000Z", nullptr, "13900005678");
    std::function<void()> work;
    {
        auto l = app_.db().lock();
        work = quick::prepare_address_book(l.conn(), file_.path());
    }
    ASSERT_TRUE(work);
    auto early = std::async(std::launch::async, [&] {
        return std::vector<std::string>{named("明天和老王吃饭"), named("call bill at 3pm"), named("给5678打个电话")};
    });
    // Were the proposal waiting for the book, it would still be waiting then.
    const bool answered = early.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    auto waiting = std::async(std::launch::async, [&] { return named("和老王吃饭\xEF\xBF\xBD"); });
    const bool waited = waiting.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
    work();
    EXPECT_TRUE(answered) << "the proposal waited for the book read at start";
    EXPECT_EQ(early.get(), (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_TRUE(waited) << "a line that could name an ill-formed name did not wait for the whole book";
    EXPECT_EQ(waiting.get(), "a");
}

// The book read for one line proposes exactly what the whole book does:
// random books and lines over an alphabet of letters that fold alike
// (K, k and the Kelvin sign; I, i and İ; Σ, σ and ς), Chinese names,
// digits that make phone tails, ill-formed bytes; deleted contacts and
// another user's among them.
TEST_F(QuickCommand, BookReadForOneLineProposesWhatTheWholeBookDoes) {
    const std::vector<std::string> alphabet{
        "a",        "b",        "B",  "k",  "K",  "\xE2\x84\xAA", "i", "I", "\xC4\xB0", "\xCE\xA3", "\xCF\x83",
        "\xCF\x82", "\xC3\x9F", "王", "李", "小", "老",           "1", "2", "3",        " ",        "\xFF"};
    std::mt19937 rng(73);  // fixed: the same book and lines on every run
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto word = [&](int lo, int hi) {
        std::string s;
        for (int n = pick(lo, hi); n > 0; --n) s += alphabet[pick(0, static_cast<int>(alphabet.size()) - 1)];
        return s;
    };
    const auto digits = [&](int n) {
        std::string s;
        for (; n > 0; --n) s += static_cast<char>('1' + pick(0, 2));
        return s;
    };
    {
        auto l = app_.db().lock();
        ASSERT_TRUE(l.conn().execute("BEGIN").ok());
        for (int i = 0; i < 3000; ++i) {
            std::optional<std::string> name, phone, deleted;
            if (pick(0, 1)) name = word(1, 4);
            switch (pick(0, 4)) {
                case 0:
                    phone = "139" + digits(pick(4, 5));
                    break;
                case 1:
                    phone = std::string("12\0", 3) + digits(4);
                    break;
                case 2:
                    phone = word(2, 6);
                    break;
                default:
                    break;
            }
            if (pick(0, 9) == 0) deleted = "2025-06-01T00:00:00.000Z";
            auto r = l.conn().execute(
                "INSERT INTO Contact (id, user_id, nickname, name, phone, created_at, updated_at, deleted_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7)",
                {"c" + std::to_string(i), pick(0, 5) ? "u1" : "u2", word(1, 4), name, phone,
                 "2025-0" + std::to_string(pick(1, 9)) + "-01T00:00:00.000Z", deleted});
            ASSERT_TRUE(r.ok()) << r.error().to_text();
        }
        ASSERT_TRUE(l.conn().execute("COMMIT").ok());
    }
    const auto now = timeutil::now();
    int named_some = 0;
    for (int line = 0; line < 300; ++line) {
        static const char* const before[] = {"", "和", "电话", "call "};
        static const char* const after[] = {"", "吃饭", "打电话"};
        const std::string text =
            before[line % 4] + word(1, 8) + (line % 5 < 2 ? digits(4) : std::string()) + after[line % 3];
        auto l = app_.db().lock();
        const auto whole = quick::address_book(l.conn(), "u1");
        const auto few = quick::book_for_line(l.conn(), "u1", text);
        const bool ill_formed = text.find('\xFF') != std::string::npos;
        ASSERT_EQ(few == nullptr, ill_formed) << "text [" << text << "]";
        if (!few) continue;
        const auto expected = quick::parse_with(text, *whole, now, nullptr);
        const auto got = quick::parse_with(text, *few, now, nullptr);
        ASSERT_EQ(got.contact_id, expected.contact_id) << "text [" << text << "]";
        ASSERT_EQ(got.contact_match_score, expected.contact_match_score) << "text [" << text << "]";
        if (expected.contact_id) ++named_some;
    }
    EXPECT_GT(named_some, 30);
}

// The book read for one line holds, for their phones, exactly the contacts
// whose phone's last four bytes (the whole phone when shorter) occur in the
// line, the contacts a read of every contact row finds: a table of phones
// and lines (phones shorter than their tail, an empty one, tails that cut
// a Chinese character, hold no digit or hold a NUL) and random ones; never
// a deleted contact or another user's.  Every nickname begins with a
// character no line holds, so no contact is read for its name.
TEST_F(QuickCommand, BookReadForOneLineHoldsTheContactsWhosePhoneTailsTheLineHolds) {
    std::vector<std::optional<std::string>> phones{"13912345678",
                                                   "5678",
                                                   "678",
                                                   "8",
                                                   "",
                                                   "139-1234-5678",
                                                   "电话王五",
                                                   "王五",
                                                   std::string("12\0003456", 7),
                                                   std::string("9\0", 2),
                                                   "abcd",
                                                   "x\xFF",
                                                   " 56",
                                                   "ß5",
                                                   std::nullopt};
    std::vector<std::string> lines{"给5678打个电话", "call 678", "王五来了", "a",  "",  "8",
                                   "abcd 五",        "12",       "3456",     "ß5", "9", std::string("9\0", 2),
                                   " 56?",           "王"};
    const std::vector<std::string> alphabet{
        "1", "2", "3", "a", "b", "王", "五", "\xC3\x9F", "\xE2\x84\xAA", " ", "-", std::string(1, '\0'), "\xFF"};
    std::mt19937 rng(69);  // fixed: the same phones and lines on every run
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto word = [&](int lo, int hi, int letters) {
        std::string s;
        for (int n = pick(lo, hi); n > 0; --n) s += alphabet[pick(0, letters - 1)];
        return s;
    };
    const int all_letters = static_cast<int>(alphabet.size());
    for (int i = 0; i < 1500; ++i) phones.push_back(word(1, 7, all_letters));
    // No line holds an ill-formed byte: such a line is left to the whole book.
    for (int i = 0; i < 200; ++i) lines.push_back(word(0, 9, all_letters - 1));
    {
        auto l = app_.db().lock();
        ASSERT_TRUE(l.conn().execute("BEGIN").ok());
        // Each phone on a live contact of the user, a deleted one and another user's.
        for (std::size_t i = 0; i < phones.size(); ++i) {
            const std::string n = std::to_string(i);
            const auto put = [&](const std::string& id, const char* user, db::Value deleted) {
                auto r = l.conn().execute(
                    "INSERT INTO Contact (id, user_id, nickname, phone, created_at, updated_at, deleted_at) "
                    "VALUES (?1, ?2, ?3, ?4, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z', ?5)",
                    {id, user, "☆" + n, phones[i], deleted});
                ASSERT_TRUE(r.ok()) << r.error().to_text();
            };
            put("p" + n, "u1", nullptr);
            put("d" + n, "u1", "2025-06-01T00:00:00.000Z");
            put("o" + n, "u2", nullptr);
        }
        ASSERT_TRUE(l.conn().execute("COMMIT").ok());
    }
    std::size_t found = 0;
    std::set<std::string> short_found;
    for (const std::string& line : lines) {
        auto l = app_.db().lock();
        std::vector<std::string> scanned;
        {
            auto st = l.conn().prepare(
                "SELECT id, length(CAST(phone AS BLOB)) FROM Contact NOT INDEXED "
                "WHERE user_id = 'u1' AND deleted_at IS NULL AND phone IS NOT NULL "
                "AND instr(CAST(?1 AS BLOB), substr(CAST(phone AS BLOB), -4)) > 0");
            ASSERT_TRUE(st.ok() && st->bind(1, line).ok());
            for (;;) {
                auto more = st->step();
                ASSERT_TRUE(more.ok());
                if (!*more) break;
                scanned.push_back(*st->text_at(0));
                if (*st->integer_at(1) < 4) short_found.insert(scanned.back());
            }
        }
        const auto few = quick::book_for_line(l.conn(), "u1", line);
        ASSERT_NE(few, nullptr) << "line [" << line << "]";
        EXPECT_EQ(few->size(), scanned.size()) << "line [" << line << "]";
        for (const std::string& id : scanned) EXPECT_TRUE(few->holds(id)) << id << " line [" << line << "]";
        found += scanned.size();
    }
    EXPECT_GT(found, 500u);
    // Phones shorter than a tail: "678", "8", "9\0" and " 56" at least.
    EXPECT_GE(short_found.size(), 4u);
}

// A file from before the index of phone tails gets it at start, and the
// book read for one line finds the phones there: without it the line is
// left to the whole book rather than read every contact for each of its
// runs of bytes.
TEST_F(QuickCommand, AFileWithoutThePhoneTailIndexGetsItAtStart) {
    add("a", "u1", "老王", "2025-01-01T00:00:00.000Z", nullptr, "13900005678");
    const auto indexed = [](db::Connection& conn) {
        return *conn.query_int(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'perf_contact_user_phone_tail'");
    };
    {
        auto l = app_.db().lock();
        ASSERT_EQ(indexed(l.conn()), 1);
        ASSERT_TRUE(l.conn().exec("DROP INDEX perf_contact_user_phone_tail").ok());
        EXPECT_EQ(quick::book_for_line(l.conn(), "u1", "给5678打个电话"), nullptr);
    }
    app_.database.reset();
    auto reopened = file_.open();
    ASSERT_TRUE(reopened.ok()) << reopened.error().to_text();
    app_.database = reopened.value();
    {
        auto l = app_.db().lock();
        EXPECT_EQ(indexed(l.conn()), 1);
        const auto few = quick::book_for_line(l.conn(), "u1", "给5678打个电话");
        ASSERT_NE(few, nullptr);
        EXPECT_TRUE(few->holds("a"));
    }
    EXPECT_EQ(named("给5678打个电话"), "a");
}

TEST_F(QuickCommand, UnreadableContactsLeaveAProposalWithoutContact) {
    // No Contact table at all: the proposal still comes.
    app_.database = db::Database::open_memory().value();
    auto out = call(args("明天开会", R"(["x"])"));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value["kind"], "event");
    EXPECT_TRUE(out.value["contact_id"].is_null());
}

TEST_F(QuickCommand, ArgumentFailures) {
    auto bad_names = call(R"({"user_id":"u1","text":"x","contact_names":"老王"})");
    EXPECT_FALSE(bad_names.ok);
    EXPECT_TRUE(bad_names.error.starts_with("invalid args `contact_names` for command `quick_parse`"))
        << bad_names.error;
    auto bad_text = call(R"({"user_id":"u1","text":5,"contact_names":[]})");
    EXPECT_EQ(bad_text.error,
              "invalid args `text` for command `quick_parse`: invalid type: integer `5`, expected a string");
}

}  // namespace
