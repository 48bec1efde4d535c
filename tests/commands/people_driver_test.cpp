// The people side through the headless driver: start-up jobs and a due
// reminder announced as a notification and a page event.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "business/notification.hpp"
#include "support/temp_home.hpp"

namespace {

using testsupport::run_driver;
using testsupport::TempHome;

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Advancing by pos + 1 rather than by what.size() also counts overlapping matches: "aa" occurs
    // twice in "aaa".
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

TEST(PeopleDriver, DueReminderIsAnnouncedOnceAndStartUpSweeps) {
    TempHome home;
    std::string out = run_driver(
        home.path(),
        "create_contact {\"input\":{\"user_id\":\"local-default\",\"nickname\":\"Lin\",\"importance\":\"high\"}}\n");
    auto id_at = out.find("\"id\":\"");
    ASSERT_NE(id_at, std::string::npos) << out;
    // The offset 6 skips the six characters of "id":" and the next 36 characters are taken as the
    // new contact's id.
    std::string contact = out.substr(id_at + 6, 36);

    out = run_driver(home.path(), "create_reminder {\"input\":{\"user_id\":\"local-default\",\"contact_id\":\"" +
                                      contact + "\",\"trigger_at\":\"2020-01-01T00:00:00+08:00\"}}\n@sleep 500\n");
    EXPECT_EQ(occurrences(out, "{\"notification\":{\"title\":\"Lin\",\"body\":\"定时提醒 · " +
                                   business::notification::when_text("2020-01-01T00:00:00+08:00") + "\"}}"),
              1u)
        << out;
    EXPECT_EQ(occurrences(out, "{\"event\":\"tandrel:reminder-fired\""), 1u) << out;

    // The next start finds nothing pending: nothing is announced again.
    out = run_driver(home.path(), "@sleep 300\nlist_reminders {\"user_id\":\"local-default\"}\n");
    EXPECT_EQ(occurrences(out, "notification"), 0u) << out;
    // The reminder is stored as dispatched, which is why this start announces nothing.
    EXPECT_NE(out.find("\"dispatched\":true"), std::string::npos) << out;

    std::ifstream log(home.data_dir() / "boot.log");
    std::stringstream text;
    text << log.rdbuf();
    // Each of the three driver runs sweeps once at start, so the line appears exactly three times.
    EXPECT_EQ(occurrences(text.str(), "] [archive] sweep: nothing to archive\n"), 3u) << text.str();
}

}  // namespace
