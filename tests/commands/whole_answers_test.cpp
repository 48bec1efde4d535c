// The answers the pages show as totals and selections ("what is due", "whom
// to contact", the board's and the lists' counts) over generated data
// arranged so that the first page of a plain capped list holds none of the
// answers: each answer must equal a plain count over every generated row,
// worked out here from the generated values themselves.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "business/keep_in_touch.hpp"
#include "business/work_fixture.hpp"
#include "util/time.hpp"

namespace {

using timeutil::TimePoint;

// Seconds per hour and per day, so that `plus` offsets read as counts of hours or days.
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;

// Dereferences the parse result without a check, so only literal times known to parse may be
// passed.
TimePoint at(const char* text) { return *timeutil::parse_rfc3339(text); }
// A negative number of seconds moves the instant back, which is how past due, completed and
// contact times are made.
TimePoint plus(TimePoint t, int64_t seconds) { return t + std::chrono::seconds(seconds); }

// Lowers byte by byte so the oracle can match searches without regard to case; the unsigned char
// cast keeps `tolower` defined for bytes above 127.
std::string lower(const std::string& s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A fixed clock and a fixed seed make every run generate the same rows, so the counts each test
// expects are repeatable.
class WholeAnswersTest : public worktest::WorkDb {
protected:
    // Reference instant. Day start is 12 hours before it, and the window end is 60 hours after it.
    const TimePoint now_ = at("2026-06-15T12:00:00.000Z");
    const TimePoint day_start_ = at("2026-06-15T00:00:00.000Z");
    const TimePoint window_end_ = at("2026-06-18T00:00:00.000Z");
    std::mt19937 rnd_{20260615};

    // Returns 0 to n-1 by taking the generator's output modulo n, so n must be positive.
    int pick(int n) { return static_cast<int>(rnd_() % static_cast<unsigned>(n)); }
    // An instant as text, sometimes in a zone east of UTC, so that the
    // order of the texts is not the order of the instants.
    std::string stamp(TimePoint t) { return timeutil::format_rfc3339(t, pick(4) == 0 ? 8 * 60 : 0); }
    // Used for values passed to commands, while `stamp` is used for stored times that the commands
    // must compare as instants.
    std::string text_of(TimePoint t) { return timeutil::format_utc(t); }

    // Each `begin` is paired with a `commit` before any command reads the generated rows.
    void begin() { exec("BEGIN"); }
    void commit() { exec("COMMIT"); }
};

// One generated action, as the oracle sees it.
struct GenAction {
    // `nickname` holds the linked contact's name, or stays empty when the action has no contact;
    // the oracle searches it together with the title.
    std::string id, title, status, nickname;
    int64_t priority = 0;
    std::optional<TimePoint> due, completed;
    bool current = true;  // live, not archived, the user's own
};

// Files a status into a board group: "cancelled" goes to done, "waiting" stays waiting, and any
// unlisted status such as "someday" goes to inbox.
std::string group_of(const std::string& status) {
    if (status == "done" || status == "cancelled" || status == "dropped") return "done";
    if (status == "open" || status == "waiting") return status;
    return "inbox";
}

// 700 actions are mixed over statuses, priorities, due times, owners and archive state. The due
// list, the board figures and group paging are then each compared with counts taken over the
// generated values.
TEST_F(WholeAnswersTest, DueActionsAndBoardFiguresCountEveryRow) {
    // The contact whose id is set on every eleventh action, so searching for "ann" also finds
    // actions whose title lacks it.
    contact("c-ann", std::string("Ann Lee"));
    std::vector<GenAction> all;
    const char* statuses[] = {"inbox", "open", "waiting", "done", "cancelled", "someday"};
    // A second user whose actions must be left out of every figure.
    exec("INSERT INTO User (id, email, created_at, updated_at) VALUES ('someone-else', 'x@y', 'x', 'x')");
    begin();
    for (int i = 0; i < 700; ++i) {
        GenAction a;
        // Ids run a1000 to a1699; every id has the same length, so string order is numeric order
        // and works as a final tie-break.
        a.id = "a" + std::to_string(1000 + i);
        // Every seventh title starts "Call Ann", the text matched by the "ann" and "CALL"
        // searches.
        a.title = (i % 7 == 0 ? "Call Ann " : "task ") + std::to_string(i);
        a.status = statuses[pick(6)];
        // The priority is 0 to 3, which matches the four slots of `by_priority`.
        a.priority = pick(4);
        // The first 260 have no due time: a plain list puts them first.
        if (i >= 260) a.due = plus(now_, (static_cast<int64_t>(pick(40 * 24)) - 20 * 24) * kHour + pick(3600));
        // Due times, set above, fall within 20 days either side of `now_`. Only some "done" rows
        // get a completion time, 0 to 47 hours back. Those 0 to 12 hours back are on or after
        // `day_start_` and count as done today.
        if (a.status == "done" && pick(2) == 0) a.completed = plus(now_, -static_cast<int64_t>(pick(48)) * kHour);
        // Kind 0 archives the row, 1 deletes it and 2 gives it to the other user; kinds 3 to 19,
        // about 85%, stay current.
        const int kind = pick(20);
        std::optional<std::string> archived, deleted;
        std::string user = worktest::kUser;
        if (kind == 0) archived = text_of(now_);
        if (kind == 1) deleted = text_of(now_);
        if (kind == 2) user = "someone-else";
        a.current = kind > 2;
        // The contact is linked only to the user's own rows; multiples of 77 get both the "Call
        // Ann" title and the contact.
        if (i % 11 == 0 && user == worktest::kUser) a.nickname = "Ann Lee";
        // Stored times go through `stamp`, so some are written with a +8:00 offset and text order
        // cannot stand in for time order.
        exec(
            "INSERT INTO Action (id, user_id, title, status, priority, due_at, completed_at, contact_id, archived_at, "
            "deleted_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'x', 'x')",
            {a.id, user, a.title, a.status, a.priority, a.due ? db::Value(stamp(*a.due)) : db::Value(nullptr),
             a.completed ? db::Value(stamp(*a.completed)) : db::Value(nullptr),
             a.nickname.empty() ? db::Value(nullptr) : db::Value("c-ann"), archived, deleted});
        all.push_back(a);
    }
    commit();

    // The oracle: due = in the board's inbox or open group (an unknown
    // status such as "someday" is inbox there) with a due time before the
    // window's end, so Today and the board count the same actions.
    std::vector<GenAction> due;
    // Due means current, in the inbox or open group, and with a due time strictly before the
    // window end. Waiting and done rows never count, however late.
    for (const auto& a : all) {
        const std::string g = group_of(a.status);
        if (a.current && (g == "inbox" || g == "open") && a.due && *a.due < window_end_) due.push_back(a);
    }
    // The order due_actions must return: higher priority first, then the earlier due instant, then
    // the id so that no two rows tie.
    std::sort(due.begin(), due.end(), [](const GenAction& x, const GenAction& y) {
        if (x.priority != y.priority) return x.priority > y.priority;
        if (*x.due != *y.due) return *x.due < *y.due;
        return x.id < y.id;
    });
    // Overdue is strictly before now; a row due exactly at `now_` is due but not overdue.
    const auto overdue = std::count_if(due.begin(), due.end(), [&](const GenAction& a) { return *a.due < now_; });
    // Guards against a seed that yields too few due rows for the page check and the five-item
    // check to mean anything.
    ASSERT_GT(due.size(), 50u);

    // The plain first 200 of the old load hold none of them.
    std::set<std::string> first_page;
    // A capped list of 200 rows with no group or order; the assertion below proves no due row is
    // on it.
    for (auto& a : ok("list_actions", R"({"user_id":"local-default","archived":"false","limit":200})"))
        first_page.insert(a["id"].get<std::string>());
    for (const auto& a : due) ASSERT_EQ(first_page.count(a.id), 0u) << a.id;

    // JSON fragment with a leading comma and no closing brace, spliced into both due_actions
    // calls.
    const std::string window = R"(,"before":")" + text_of(window_end_) + R"(","now":")" + text_of(now_) + "\"";
    auto answer = ok("due_actions", R"({"user_id":"local-default")" + window + "}");
    // `total` counts every due row although `items` holds only five, so the command must count
    // past its page.
    EXPECT_EQ(answer["total"], static_cast<int64_t>(due.size()));
    EXPECT_EQ(answer["overdue"], overdue);
    ASSERT_EQ(answer["items"].size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(answer["items"][i]["id"], due[i].id) << i;
    // A limit of -1 asks for every item; their number must equal the oracle's.
    EXPECT_EQ(ok("due_actions", R"({"user_id":"local-default","limit":-1)" + window + "}")["items"].size(), due.size());

    // Board figures, unfiltered and filtered, against the oracle.
    struct Filter {
        // An empty optional means no priority filter, and an empty search matches everything.
        std::optional<int64_t> priority;
        std::string search;
    } filters[] = {{std::nullopt, ""}, {2, ""}, {std::nullopt, "ann"}, {0, "CALL"}};
    for (const auto& f : filters) {
        // Keyed by board group: first is the count, second the overdue count. A group with no rows
        // reads as zero through `operator[]` below.
        std::map<std::string, std::pair<int64_t, int64_t>> groups;  // count, overdue
        int64_t all_overdue = 0, done_today = 0, everything = 0;
        int64_t by_priority[4] = {0, 0, 0, 0};
        for (const auto& a : all) {
            if (!a.current) continue;
            // `all` and the per-priority figures are counted before the priority and search
            // filters, so they stay the same across all four filters.
            ++everything;
            ++by_priority[a.priority];
            if (f.priority && a.priority != *f.priority) continue;
            // Title and nickname are joined by a space and lowered, so "CALL" matches "Call Ann 7"
            // and "ann" matches a row linked to Ann Lee.
            if (lower(a.title + " " + a.nickname).find(lower(f.search)) == std::string::npos) continue;
            const std::string g = group_of(a.status);
            // A row without a due time is never late.
            const bool late = a.due && *a.due < now_;
            ++groups[g].first;
            // Late rows count as overdue in inbox, open and waiting, but never in done.
            if (late && g != "done") ++groups[g].second;
            // The board-wide overdue figure takes only inbox and open. A late waiting row raises
            // its group's overdue count but not this one.
            if (late && (g == "inbox" || g == "open")) ++all_overdue;
            if (g == "done" && a.completed && *a.completed >= day_start_) ++done_today;
        }
        // Left without its closing brace so the filters can be appended before "}".
        std::string args =
            R"({"user_id":"local-default","now":")" + text_of(now_) + R"(","day_start":")" + text_of(day_start_) + "\"";
        if (f.priority) args += R"(,"priority":)" + std::to_string(*f.priority);
        if (!f.search.empty()) args += R"(,"search":")" + f.search + "\"";
        auto c = ok("action_board_counts", args + "}");
        // An absent group is created with zero counts, so the command must report 0 for a group
        // with no matching rows.
        for (const char* g : {"inbox", "open", "waiting", "done"}) {
            EXPECT_EQ(c["groups"][g]["count"], groups[g].first) << args << " " << g;
            EXPECT_EQ(c["groups"][g]["overdue"], groups[g].second) << args << " " << g;
        }
        EXPECT_EQ(c["overdue"], all_overdue) << args;
        EXPECT_EQ(c["done_today"], done_today) << args;
        EXPECT_EQ(c["all"], everything) << args;
        for (int p = 0; p < 4; ++p) EXPECT_EQ(c["priorities"][std::to_string(p)], by_priority[p]) << args;

        // Paging a group in the board's order reaches every one of its rows once.
        for (const char* g : {"inbox", "done"}) {
            std::vector<std::string> seen;
            // Stops on a short page. A group whose size is a multiple of 50 costs one extra, empty
            // request.
            for (int offset = 0;; offset += 50) {
                auto page = ok("list_actions",
                               args.substr(0, args.find(",\"now\"")) + R"(,"group":")" + g +
                                   R"(","order":"board","limit":50,"offset":)" + std::to_string(offset) +
                                   (f.priority ? R"(,"priority":)" + std::to_string(*f.priority) : std::string()) +
                                   (f.search.empty() ? "" : R"(,"search":")" + f.search + "\"") + "}");
                for (auto& a : page) seen.push_back(a["id"].get<std::string>());
                if (page.size() < 50) break;
            }
            // With the count matching the oracle and no id repeated, the pages together hold as
            // many distinct rows as the group has.
            EXPECT_EQ(static_cast<int64_t>(seen.size()), groups[g].first) << args << " " << g;
            EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size()) << args << " " << g;
        }
    }
}

// Checks the in-group board order and that an unknown group or a bad `now` is rejected.
TEST_F(WholeAnswersTest, BoardOrderAndGroupErrors) {
    // Inside a group: higher priority first, then the earlier due time, a
    // due time before none.
    exec(
        "INSERT INTO Action (id, user_id, title, status, priority, due_at, created_at, updated_at) VALUES "
        "('n2', 'local-default', 'none-2', 'open', 2, NULL, 'x', 'x'), "
        "('l2', 'local-default', 'late-2', 'open', 2, '2026-06-20T00:00:00.000Z', 'x', 'x'), "
        "('e2', 'local-default', 'early-2', 'open', 2, '2026-06-10T00:00:00.000Z', 'x', 'x'), "
        "('n3', 'local-default', 'none-3', 'open', 3, NULL, 'x', 'x'), "
        "('w0', 'local-default', 'wait-0', 'waiting', 0, NULL, 'x', 'x')");
    std::string titles;
    for (auto& a : ok("list_actions", R"({"user_id":"local-default","group":"open","order":"board"})"))
        titles += a["title"].get<std::string>() + " ";
    // Priority 3 leads; among the priority 2 rows, the due dates (06-10 before 06-20) come ahead
    // of the row with none. The waiting row is filtered out by the group.
    EXPECT_EQ(titles, "none-3 early-2 late-2 none-2 ");
    // The exact error text for a group name that is not one of the board's groups.
    EXPECT_EQ(err("list_actions", R"({"user_id":"local-default","group":"later"})"),
              "Invalid parameter name: unknown action group: later");
    // Only checks that an unparseable `now` fails; the message is not pinned.
    EXPECT_FALSE(err("due_actions", R"({"user_id":"local-default","now":"x"})").empty());
}

// 500 contacts get varied importance, cadence, last contact and deletion. Suggestions must match
// an oracle that applies the cadence rule to every contact.
TEST_F(WholeAnswersTest, KeepInTouchSuggestionsComeFromEveryContact) {
    struct Gen {
        std::string id;
        TimePoint due;
        // True whenever a cadence was stored, including the 400-day one.
        bool override_cadence = false;
    };
    std::vector<Gen> want;
    // Contacts due strictly before eight days from now are suggested.
    const TimePoint before = plus(now_, 8 * kDay);
    begin();
    for (int i = 0; i < 500; ++i) {
        const std::string id = "k" + std::to_string(1000 + i);
        std::string importance = "low";
        std::optional<int64_t> cadence;
        TimePoint last;
        // Contacted at most 19 hours ago with a 30- or 90-day interval, these are due at least 29
        // days out, past `before`.
        if (i < 250) {
            // The 250 most recently contacted: none of them is due.
            last = plus(now_, -static_cast<int64_t>(pick(20)) * kHour);
            importance = pick(2) ? "high" : "medium";
        } else {
            // Last contact 10 to 209 days ago, plus up to an hour so due times rarely tie.
            last = plus(now_, -(10 + static_cast<int64_t>(pick(200))) * kDay - pick(3600));
            const int kind = pick(5);
            if (kind == 0) importance = "high";
            if (kind == 1) importance = "medium";
            // A cadence of 7 to 66 days on low importance, so the cadence alone decides.
            if (kind == 2) cadence = 7 + pick(60);
            if (kind == 3) importance = "low";  // no cadence: never suggested
            // A 400-day cadence on a contact last seen at most about 210 days ago is never due in
            // the window, though "high" alone would make it due.
            if (kind == 4) {
                importance = "high";
                cadence = 400;  // an override wins over the importance
            }
        }
        // Contacts 5, 102, 199, 296, 393 and 490 are deleted and never expected.
        const bool deleted = i % 97 == 5;
        exec(
            "INSERT INTO Contact (id, user_id, nickname, importance, keep_in_touch_cadence_days, last_interaction_at, "
            "created_at, updated_at, deleted_at) VALUES (?1, 'local-default', ?1, ?2, ?3, ?4, 'x', 'x', ?5)",
            {id, importance, cadence, stamp(last), deleted ? db::Value("x") : db::Value(nullptr)});
        // Oracle rule: a cadence of at least 1 wins, else high is 30 days and medium 90, and 0
        // means never. For example, high importance last seen 40 days ago is due 10 days ago and
        // is expected.
        int64_t days = cadence && *cadence >= 1 ? *cadence
                       : importance == "high"   ? 30
                       : importance == "medium" ? 90
                                                : 0;
        const TimePoint due = plus(last, days * kDay);
        if (days > 0 && !deleted && due < before) want.push_back({id, due, cadence.has_value()});
    }
    commit();
    // Runs after the commit so it sees every contact. Only its success is checked here.
    auto scheduled = business::keep_in_touch::schedule_all(conn());
    ASSERT_TRUE(scheduled.ok());
    // The expected suggestion order: earliest due first, then by id.
    std::sort(want.begin(), want.end(),
              [](const Gen& a, const Gen& b) { return a.due != b.due ? a.due < b.due : a.id < b.id; });
    ASSERT_GT(want.size(), 50u);

    std::set<std::string> first_page;
    // The rows are at index 0 of the reply. Sorted by last interaction, this page holds recent
    // contacts, and the next assertion proves none is expected.
    auto old = ok("list_contacts", R"({"p":{"user_id":"local-default","sort_by":"last_interaction_at","limit":200}})");
    for (auto& c : old[0]) first_page.insert(c["id"].get<std::string>());
    for (const auto& g : want) ASSERT_EQ(first_page.count(g.id), 0u) << g.id;

    // Default reply: five items but a total over every due contact.
    auto answer = ok("keep_in_touch_due", R"({"user_id":"local-default","before":")" + text_of(before) + R"("})");
    EXPECT_EQ(answer["total"], static_cast<int64_t>(want.size()));
    ASSERT_EQ(answer["items"].size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(answer["items"][i]["id"], want[i].id) << i;
    auto every =
        ok("keep_in_touch_due", R"({"user_id":"local-default","limit":-1,"before":")" + text_of(before) + R"("})");
    ASSERT_EQ(every["items"].size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(every["items"][i]["id"], want[i].id) << i;

    // A contact changed to low importance without a cadence of its own
    // stops being suggested.
    auto first = std::find_if(want.begin(), want.end(), [](const Gen& g) { return !g.override_cadence; });
    ASSERT_NE(first, want.end());
    // Sends only the id and the new importance.
    ok("update_contact", R"({"input":{"id":")" + first->id + R"(","importance":"low"}})");
    auto after =
        ok("keep_in_touch_due", R"({"user_id":"local-default","limit":-1,"before":")" + text_of(before) + R"("})");
    EXPECT_EQ(after["total"], static_cast<int64_t>(want.size()) - 1);
    for (auto& c : after["items"]) EXPECT_NE(c["id"], first->id);
}

// 450 tagged contacts are checked against the facet counts under five filter combinations,
// including a removed tag link and a deleted contact.
TEST_F(WholeAnswersTest, ContactListCountsAreTotals) {
    const char* levels[] = {"high", "medium", "low"};
    exec("INSERT INTO Tag (id, user_id, name) VALUES ('t1', 'local-default', 'one'), ('t2', 'local-default', 'two')");
    struct Gen {
        std::string level, name;
        bool t1 = false, t2 = false;
    };
    std::vector<Gen> all;
    begin();
    for (int i = 0; i < 450; ++i) {
        // About one name in three starts "Zhang", the rest "Li". Lowered, "li" occurs in no
        // "Zhang" name, so the two searches split the set.
        Gen g{levels[pick(3)], (pick(3) == 0 ? "Zhang " : "Li ") + std::to_string(i)};
        // The 200 most recently contacted hold no high-importance contact.
        if (i < 200 && g.level == "high") g.level = "low";
        // About a third carry t1 and a quarter t2, independently, so some carry both and many
        // carry neither.
        g.t1 = pick(3) == 0;
        g.t2 = pick(4) == 0;
        const std::string id = "p" + std::to_string(1000 + i);
        exec(
            "INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, created_at, updated_at) "
            "VALUES (?1, 'local-default', ?2, ?3, ?4, 'x', 'x')",
            {id, g.name, g.level, timeutil::format_utc(plus(now_, -static_cast<int64_t>(i) * kHour))});
        if (g.t1) exec("INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', ?1, 't1')", {id});
        if (g.t2) exec("INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', ?1, 't2')", {id});
        all.push_back(g);
    }
    commit();
    // The "Zhang gone" contact is not in `all`, so every expected count, including the "zhang"
    // search, requires the command to leave it out.
    contact("gone", std::string("Zhang gone"), worktest::kUser, false, true);
    // A tag taken off a contact: the contact has no tag, and the tag does not count it.
    for (size_t i = 0; i < all.size(); ++i) {
        // Only the first contact with neither tag gets the deleted t1 link. The oracle still
        // treats it as untagged and outside t1's count.
        if (all[i].t1 || all[i].t2) continue;
        exec("INSERT INTO ContactTag (user_id, contact_id, tag_id, deleted_at) VALUES ('local-default', ?1, 't1', 'x')",
             {"p" + std::to_string(1000 + i)});
        break;
    }

    // A null field means that filter is not sent.
    struct Filter {
        const char* search;
        const char* importance;
        const char* tag;
    } filters[] = {{nullptr, nullptr, nullptr},
                   {"zhang", nullptr, nullptr},
                   {nullptr, "high", "t1"},
                   {"Li", "low", nullptr},
                   {nullptr, nullptr, "t2"}};
    for (const auto& f : filters) {
        // Each facet ignores its own filter. Under "high" with "t1", the importance counts cover
        // every t1 contact of any level, and the tag counts cover every high contact of any tag.
        auto passes = [&](const Gen& g, bool use_importance, bool use_tag) {
            if (f.search && lower(g.name).find(lower(f.search)) == std::string::npos) return false;
            if (use_importance && f.importance && g.level != f.importance) return false;
            if (use_tag && f.tag && !(std::string(f.tag) == "t1" ? g.t1 : g.t2)) return false;
            return true;
        };
        int64_t total = 0, importance_all = 0, tags_all = 0, untagged = 0, t1 = 0, t2 = 0;
        std::map<std::string, int64_t> level;
        for (const auto& g : all) {
            // A true result adds 1 to the total and a false result adds 0.
            total += passes(g, true, true);
            if (passes(g, false, true)) {
                ++importance_all;
                ++level[g.level];
            }
            if (passes(g, true, false)) {
                ++tags_all;
                // A contact counts as untagged only when it has neither live tag; a deleted link
                // does not count as a tag.
                untagged += !g.t1 && !g.t2;
                t1 += g.t1;
                t2 += g.t2;
            }
        }
        std::string p = R"({"user_id":"local-default")";
        if (f.search) p += R"(,"search":")" + std::string(f.search) + "\"";
        if (f.importance) p += R"(,"importance":")" + std::string(f.importance) + "\"";
        if (f.tag) p += R"(,"tag_id":")" + std::string(f.tag) + "\"";
        // The parameters are wrapped in a "p" object, hence the two closing braces.
        auto c = ok("contact_list_counts", R"({"p":)" + p + "}}");
        EXPECT_EQ(c["total"], total) << p;
        EXPECT_EQ(c["importance"]["all"], importance_all) << p;
        for (const char* l : levels) EXPECT_EQ(c["importance"][l], level[l]) << p << " " << l;
        EXPECT_EQ(c["tags"]["all"], tags_all) << p;
        EXPECT_EQ(c["tags"]["untagged"], untagged) << p;
        std::map<std::string, int64_t> tag_counts;
        // A tag missing from the reply reads as 0 in the map.
        for (auto& t : c["tags"]["counts"]) tag_counts[t["tag_id"].get<std::string>()] = t["count"].get<int64_t>();
        EXPECT_EQ(tag_counts["t1"], t1) << p;
        EXPECT_EQ(tag_counts["t2"], t2) << p;
    }
    // The old first page of 20 saw no high-importance contact at all.
    auto first = ok("list_contacts", R"({"p":{"user_id":"local-default","sort_by":"last_interaction_at"}})");
    // The first 200 contacts by recency hold no high contact, so this default page must show none.
    for (auto& c : first[0]) EXPECT_NE(c["importance"], "high");
}

// Checks project counts past a capped load, paging of 620 archived events against the archive
// figure, and a notes search that follows a cursor.
TEST_F(WholeAnswersTest, ProjectArchiveAndNoteTotals) {
    // A project with more linked actions and events than a capped load holds.
    exec(
        "INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at) VALUES "
        "('pr', 'local-default', 'big', 'general', '进行中', 'x', 'x')");
    // Keyed by board group, with "later" filed as inbox. Archived actions are left out.
    std::map<std::string, int64_t> by_status;
    int64_t events = 0, coming = 0;
    // Events starting at or after one day before now count as coming.
    const TimePoint coming_after = plus(now_, -kDay);
    begin();
    const char* statuses[] = {"inbox", "open", "waiting", "done", "later"};
    for (int i = 0; i < 260; ++i) {
        const std::string status = statuses[pick(5)];
        // Every thirteenth action, 20 of the 260, is archived.
        const bool archived = i % 13 == 0;
        exec(
            "INSERT INTO Action (id, user_id, title, status, project_id, archived_at, created_at, updated_at) "
            "VALUES (?1, 'local-default', 't', ?2, 'pr', ?3, 'x', 'x')",
            {"pa" + std::to_string(i), status, archived ? db::Value("2026-01-01") : db::Value(nullptr)});
        // An unknown status counts in the inbox, as the board files it.
        if (!archived) ++by_status[status == "later" ? "inbox" : status];
        // Start times fall within 100 hours either side of now, so some are before `coming_after`
        // and some after.
        const TimePoint start = plus(now_, (static_cast<int64_t>(pick(200)) - 100) * kHour);
        exec(
            "INSERT INTO Event (id, user_id, title, event_type, start_at, project_id, created_at, updated_at) "
            "VALUES (?1, 'local-default', 'e', '会议', ?2, 'pr', 'x', 'x')",
            {"pe" + std::to_string(i), stamp(start)});
        ++events;
        // No project event is archived, so all 260 count in the events total.
        coming += start >= coming_after;
    }
    commit();
    auto c = ok("project_counts",
                R"({"user_id":"local-default","project_id":"pr","coming_after":")" + text_of(coming_after) + R"("})");
    int64_t live = 0;
    // The live total is the sum over every group, so it equals the count of non-archived actions.
    for (auto& [s, n] : by_status) live += n;
    EXPECT_EQ(c["actions"]["total"], live);
    for (const char* s : {"inbox", "open", "waiting", "done"}) EXPECT_EQ(c["actions"][s], by_status[s]) << s;
    EXPECT_EQ(c["events"]["total"], events);
    EXPECT_EQ(c["events"]["coming"], coming);

    // The archive's lists agree with its figures: newest first, paged.
    begin();
    // All share one start time; archived times step back an hour per index, so ar1000 is the
    // newest and newest-first order is id order.
    for (int i = 0; i < 620; ++i)
        exec(
            "INSERT INTO Event (id, user_id, title, event_type, start_at, archived_at, created_at, updated_at) VALUES "
            "(?1, 'local-default', ?1, '会议', '2025-01-01T00:00:00.000Z', ?2, 'x', 'x')",
            {"ar" + std::to_string(1000 + i), stamp(plus(now_, -static_cast<int64_t>(i) * kHour - 60))});
    commit();
    auto summary = ok("archive_summary", R"({"user_id":"local-default"})");
    std::vector<std::string> listed;
    // Pages by 500 with no limit given, so 620 rows come as 500 then 120.
    for (int offset = 0;; offset += 500) {
        auto page = ok("list_archived",
                       R"({"user_id":"local-default","entity":"event","offset":)" + std::to_string(offset) + "}");
        for (auto& r : page) listed.push_back(r["id"].get<std::string>());
        if (page.size() < 500) break;
    }
    EXPECT_EQ(static_cast<int64_t>(listed.size()), summary["event_count"].get<int64_t>());
    // Exactly 620: no event is archived elsewhere in this test, since the project events above
    // carry no archive time.
    ASSERT_EQ(listed.size(), 620u);
    for (int i = 0; i < 620; ++i) EXPECT_EQ(listed[i], "ar" + std::to_string(1000 + i)) << i;
    // The exact error text for an entity the archive does not list.
    EXPECT_EQ(err("list_archived", R"({"user_id":"local-default","entity":"note"})"),
              "Invalid parameter name: unknown archive entity: note");

    // The notes filter finds every matching note, beyond the first page.
    begin();
    int64_t matching = 0;
    for (int i = 0; i < 120; ++i) {
        // i = 4, 13, …, 112 match, 13 notes in all. Odd ones carry "PLAN" in the title and even
        // ones "plan" in the body, so the search must cover both fields and ignore case.
        const bool match = i % 9 == 4;
        matching += match;
        exec(
            "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?1, 'local-default', ?2, ?3, "
            "'x', ?4)",
            {"n" + std::to_string(1000 + i), match && i % 2 ? "Quarterly PLAN" : "note",
             match && !(i % 2) ? "the plan for 2026" : "nothing here",
             timeutil::format_utc(plus(now_, -static_cast<int64_t>(i) * kHour))});
    }
    commit();
    int64_t found = 0;
    // The cursor joins the last note's updated time and id; index 1 of the reply says whether more
    // pages follow.
    std::optional<std::string> cursor;
    // Caps the loop at ten pages in case the more-pages flag never clears.
    for (int guard = 0; guard < 10; ++guard) {
        std::string args = R"({"input":{"user_id":"local-default","query":"plan")";
        if (cursor) args += R"(,"cursor":")" + *cursor + "\"";
        auto page = ok("list_notes", args + "}}");
        for (auto& n : page[0]) {
            ++found;
            cursor = n["updated_at"].get<std::string>() + "," + n["id"].get<std::string>();
        }
        if (!page[1].get<bool>()) break;
    }
    EXPECT_EQ(found, matching);
    // With an empty query, the first page holds 30 of the 120 notes.
    EXPECT_EQ(ok("list_notes", R"({"input":{"user_id":"local-default","query":""}})")[0].size(), 30u);
}

}  // namespace
