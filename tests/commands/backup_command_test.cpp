// "save_backup_file": the save dialog (scripted here) and the private,
// atomic write of the chosen path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <mutex>

#include "app/dispatch.hpp"
#include "business/backup.hpp"
#include "business/keep_in_touch.hpp"
#include "storage/db.hpp"
#include "util/platform.hpp"
#include "util/tasks.hpp"
#include "util/uuid.hpp"

namespace fs = std::filesystem;
using jsonutil::OJson;

namespace {

struct RecordedEvents : platform::EventSink {
    std::mutex mu;
    std::vector<std::pair<std::string, OJson>> seen;
    void emit(const std::string& name, const OJson& payload) override {
        std::lock_guard lk(mu);
        seen.emplace_back(name, payload);
    }
};

struct ScriptedSaveDialog : platform::FileDialogs {
    Result<std::optional<std::string>> answer = std::optional<std::string>();
    std::vector<platform::DialogFilter> filters;
    std::string default_name;
    std::string title;
    int calls = 0;

    Result<std::optional<std::string>> open_file(const std::vector<platform::DialogFilter>&) override {
        ADD_FAILURE() << "the backup export never opens a file";
        return std::optional<std::string>();
    }
    Result<std::optional<std::string>> save_file(const std::vector<platform::DialogFilter>& f, const std::string& name,
                                                 const std::string& dialog_title) override {
        ++calls;
        filters = f;
        default_name = name;
        title = dialog_title;
        return answer;
    }
};

class BackupCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tandrel-backup-" + uuid::v4());
        fs::create_directories(dir_);
        auto opened = db::Database::open_at((dir_ / "dev.db").string());
        ASSERT_TRUE(opened.ok()) << opened.error().to_text();
        app_.database = *opened;
        app_.pool = std::make_shared<tasks::Pool>(2);
        dialogs_ = std::make_shared<ScriptedSaveDialog>();
        app_.dialogs = dialogs_;
        events_ = std::make_shared<RecordedEvents>();
        app_.events = events_;
    }
    void TearDown() override {
        app_.pool->wait_commands();
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    dispatch::Outcome call(const std::string& name, const OJson& args) {
        auto done = std::make_shared<std::promise<dispatch::Outcome>>();
        auto answer = done->get_future();
        bool found = dispatch::dispatch(app_, name, nlohmann::json::parse(args.dump()),
                                        [done](const dispatch::Outcome& o) { done->set_value(o); });
        EXPECT_TRUE(found) << name;
        if (!found) return dispatch::Outcome::failure("<not found>");
        return answer.get();
    }
    // The answer as the page receives it: the bridge's text, parsed.
    OJson ok(const std::string& name, const OJson& args) {
        auto out = call(name, args);
        EXPECT_TRUE(out.ok) << name << ": " << out.error;
        return OJson::parse(jsonutil::dump(out.value));
    }
    dispatch::Outcome save(const std::string& name, const std::string& content) {
        return call("save_backup_file", OJson{{"default_name", name}, {"content", content}});
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    platform::App app_;
    std::shared_ptr<ScriptedSaveDialog> dialogs_;
    std::shared_ptr<RecordedEvents> events_;
};

TEST_F(BackupCommand, CancelAnswersNullAndWritesNothing) {
    EXPECT_EQ(dispatch::find("save_backup_file")->runs, dispatch::Runs::task);
    auto out = save("tandrel-export-2026-12-13.json", "{}");
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.value.is_null());
    EXPECT_EQ(dialogs_->calls, 1);
    EXPECT_EQ(dialogs_->default_name, "tandrel-export-2026-12-13.json");
    EXPECT_EQ(dialogs_->title, "导出备份");
    ASSERT_EQ(dialogs_->filters.size(), 1u);
    EXPECT_EQ(dialogs_->filters[0].name, "JSON");
    EXPECT_EQ(dialogs_->filters[0].extensions, std::vector<std::string>{"json"});
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().extension() == ".json") left.push_back(e.path());
    EXPECT_TRUE(left.empty());
}

TEST_F(BackupCommand, WritesExactTextPrivatelyAndReplacesOldFileWhole) {
    const fs::path target = dir_ / "备份.json";
    { std::ofstream(target, std::ios::binary) << std::string(10000, 'x'); }
    ::chmod(target.c_str(), 0644);
    dialogs_->answer = std::optional<std::string>(target.string());
    const std::string text = "{\n  \"exportedAt\": \"2026-12-13T20:00:00.000Z\",\n  \"nickname\": \"小王\"\n}";
    auto out = save("tandrel-export-2026-12-13.json", text);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, target.string());
    EXPECT_EQ(slurp(target), text);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

TEST_F(BackupCommand, FailuresAreReportedAndLeaveNoFile) {
    // A "folder" that is a plain file cannot be written into, even by root.
    const fs::path blocker = dir_ / "blocker";
    { std::ofstream(blocker) << "x"; }
    std::vector<fs::path> targets{blocker / "b.json"};
    if (::geteuid() != 0) {
        const fs::path locked = dir_ / "locked";
        fs::create_directories(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        targets.push_back(locked / "b.json");
    }
    for (const auto& target : targets) {
        dialogs_->answer = std::optional<std::string>(target.string());
        auto out = save("b.json", "{}");
        ASSERT_FALSE(out.ok) << target;
        EXPECT_EQ(out.error.rfind("写入失败: ", 0), 0u) << out.error;
        EXPECT_GT(out.error.size(), std::string("写入失败: ").size());
        EXPECT_FALSE(fs::exists(target));
    }
    if (fs::exists(dir_ / "locked")) fs::permissions(dir_ / "locked", fs::perms::owner_all);
    EXPECT_EQ(slurp(blocker), "x");

    dialogs_->answer = Error::message("dialog cancelled: channel closed");
    auto out = save("b.json", "{}");
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.error, "dialog cancelled: channel closed");
}

TEST_F(BackupCommand, RejectsMissingArguments) {
    auto done = std::make_shared<std::promise<dispatch::Outcome>>();
    auto answer = done->get_future();
    dispatch::dispatch(app_, "save_backup_file", nlohmann::json::parse(R"({"default_name":"a.json"})"),
                       [done](const dispatch::Outcome& o) { done->set_value(o); });
    auto out = answer.get();
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.error.find("content"), std::string::npos) << out.error;
    EXPECT_EQ(dialogs_->calls, 0);
}

}  // namespace

namespace {

const char* const kUser = "local-default";

// A user's data as it grows in use: more contacts than one page of the
// contact list (many changed in the same millisecond), tags, texts with
// quotes, line breaks, control characters, emoji and a broken byte,
// archived, deleted and dismissed rows, the backend's own keep-in-touch
// rows, settings whose keys look like numbers, and another user's rows.
void make_people(std::function<OJson(const std::string&, const OJson&)> ok, db::Database& database) {
    std::vector<std::string> tags;
    for (const char* name : {"老友", "客户", "引号\"标签"})
        tags.push_back(ok("create_tag", {{"input", {{"user_id", kUser}, {"name", name}}}})["id"]);
    const char* importance[] = {"low", "medium", "high"};
    std::vector<std::string> contacts;
    for (int i = 0; i < 230; ++i) {
        std::string nick = "联系人" + std::to_string(i);
        if (i % 7 == 0) nick += "\"引号\"\n第二行\t\x01\\";
        if (i % 11 == 0) nick += " 😀 </script>";
        OJson in{{"user_id", kUser}, {"nickname", nick}, {"importance", importance[i % 3]}};
        if (i % 3 == 0) in["tag_ids"] = OJson::array({tags[i % 3]});
        if (i % 5 == 0) in["keep_in_touch_cadence_days"] = 7 + i;
        if (i % 4 == 0) in["company"] = "公司 " + std::to_string(i % 9);
        contacts.push_back(ok("create_contact", {{"input", in}})["id"]);
    }
    ok("create_contact", {{"input", {{"user_id", "someone-else"}, {"nickname", "别人的联系人"}}}});
    std::vector<std::string> events;
    for (int i = 0; i < 6; ++i)
        events.push_back(ok("create_event", {{"input",
                                              {{"user_id", kUser},
                                               {"title", "会面 " + std::to_string(i)},
                                               {"type", "meeting"},
                                               {"start_at", "2027-0" + std::to_string(1 + i) + "-01T02:00:00.000Z"},
                                               {"reminder_lead_minutes", i % 2 ? OJson(30) : OJson(nullptr)},
                                               {"contact_id", contacts[i]}}}})["id"]);
    for (int i = 0; i < 40; ++i)
        ok("create_interaction", {{"input",
                                   {{"user_id", kUser},
                                    {"contact_id", contacts[i % 13]},
                                    {"occurred_at", "2026-0" + std::to_string(1 + i % 9) + "-02T03:04:05.000Z"},
                                    {"summary", "聊了 " + std::to_string(i)},
                                    {"channel", i % 2 ? OJson("call") : OJson(nullptr)}}}});
    for (int i = 0; i < 5; ++i)
        ok("create_action", {{"input",
                              {{"user_id", kUser},
                               {"title", "跟进 " + std::to_string(i)},
                               {"priority", i % 3},
                               {"contact_id", contacts[i]}}}});
    std::vector<std::string> reminders;
    for (int i = 0; i < 4; ++i)
        reminders.push_back(ok("create_reminder", {{"input",
                                                    {{"user_id", kUser},
                                                     {"contact_id", contacts[i]},
                                                     {"trigger_at", "2027-02-0" + std::to_string(1 + i) + "T00:00:00Z"},
                                                     {"kind", i % 2 ? "cadence" : "time"}}}})["id"]);
    ok("dismiss_reminder", {{"id", reminders[0]}});
    ok("delete_event", {{"id", events[5]}});
    for (const char* key : {"b", "10", "2", "a", "01", "__proto__"})
        ok("upsert_setting", {{"user_id", kUser}, {"key", key}, {"value", std::string("值 ") + key}});
    auto locked = database.lock();
    auto& c = locked.conn();
    ASSERT_TRUE(business::keep_in_touch::schedule_all(c).ok());
    ASSERT_TRUE(c.execute("UPDATE Event SET archived_at = '2026-01-01T00:00:00.000Z' WHERE id = ?1", {events[0]}).ok());
    ASSERT_TRUE(c.exec("UPDATE Action SET archived_at = '2026-01-02T00:00:00.000Z' WHERE title = '跟进 1'").ok());
    ASSERT_TRUE(c.execute("UPDATE Contact SET company = CAST(X'E585AC' || X'C3' AS TEXT) WHERE id = ?1",
                          {contacts[8]}).ok());
}

// The file the settings page used to make from the same data: every list
// asked for over the bridge as the page asked (contacts page by page through
// the cursor, each once), then JSON.stringify(payload, null, 2), whose
// layout is the one of an ordered JSON object indented by two.
std::string page_made_file(std::function<OJson(const std::string&, const OJson&)> ok, const std::string& at) {
    OJson contacts = OJson::array();
    std::set<std::string> seen;
    OJson cursor = nullptr;
    for (;;) {
        OJson page = ok("list_contacts", {{"p",
                                           {{"user_id", kUser},
                                            {"sort_by", "updated_at"},
                                            {"limit", 200},
                                            {"cursor", cursor}}}});
        size_t added = 0;
        for (auto& c : page[0])
            if (seen.insert(c["id"].get<std::string>()).second) {
                contacts.push_back(c);
                ++added;
            }
        if (!page[1].get<bool>() || added == 0 || page[0].empty()) break;
        const auto& last = page[0].back();
        cursor = last["updated_at"].get<std::string>() + "," + last["id"].get<std::string>();
    }
    OJson lists{{"contacts", contacts},
                {"tags", ok("list_tags", {{"user_id", kUser}})},
                {"events", ok("list_events", {{"user_id", kUser}, {"limit", 1000000}, {"archived", "all"}})},
                {"interactions", ok("list_interactions", {{"user_id", kUser}, {"limit", 1000000}})},
                {"actions", ok("list_actions", {{"user_id", kUser}, {"limit", 1000000}, {"archived", "all"}})},
                {"reminders", ok("list_reminders", {{"user_id", kUser}, {"limit", 1000000}})}};
    std::map<std::string, std::string> values;
    for (auto& row : ok("list_settings", {{"user_id", kUser}})) values[row["key"]] = row["value"];
    OJson payload;
    payload["exportedAt"] = at;
    payload["counts"] = OJson::object();
    for (auto& [k, v] : lists.items()) payload["counts"][k] = v.size();
    // A page object keeps keys that are array indices first, in numeric
    // order, then the others as they were set (the list's key order).
    payload["settings"] = OJson::object();
    for (const char* key : {"2", "10", "01", "__proto__", "a", "b"}) payload["settings"][key] = values.at(key);
    EXPECT_EQ(values.size(), 6u);
    for (auto& [k, v] : lists.items()) payload[k] = v;
    return payload.dump(2, ' ', false, OJson::error_handler_t::replace);
}

TEST_F(BackupCommand, ExportEqualsThePageMadeFileOfTheSameData) {
    auto ok_fn = [this](const std::string& n, const OJson& a) { return ok(n, a); };
    make_people(ok_fn, *app_.database);
    const std::string at = "2026-12-14T09:30:00.123Z";
    const std::string expected = page_made_file(ok_fn, at);
    ASSERT_NE(expected.find("\"联系人229\""), std::string::npos);
    ASSERT_EQ(OJson::parse(expected)["counts"]["contacts"], 230);

    std::string written;
    size_t pieces = 0;
    {
        auto locked = app_.database->lock();
        auto r = business::backup::write_export(locked.conn(), kUser, at, [&](std::string_view piece) {
            written.append(piece);
            ++pieces;
            return success();
        });
        ASSERT_TRUE(r.ok()) << r.error().to_text();
    }
    EXPECT_EQ(written, expected);
    EXPECT_GE(pieces, 1u);

    // The command: the dialog first, then the same text, privately.
    const fs::path target = dir_ / "导出.json";
    dialogs_->answer = std::optional<std::string>(target.string());
    auto out = call("export_backup", {{"user_id", kUser}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, target.string());
    EXPECT_EQ(dialogs_->title, "导出备份");
    ASSERT_EQ(dialogs_->default_name.size(), std::string("tandrel-export-2026-12-14.json").size());
    EXPECT_EQ(dialogs_->default_name.rfind("tandrel-export-", 0), 0u);
    std::string file = slurp(target);
    auto stamp = OJson::parse(file)["exportedAt"].get<std::string>();
    EXPECT_EQ(dialogs_->default_name, "tandrel-export-" + stamp.substr(0, 10) + ".json");
    EXPECT_EQ(file.replace(file.find(stamp), stamp.size(), at), expected);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BackupCommand, ExportOfNothingAndItsFailures) {
    std::string written;
    {
        auto locked = app_.database->lock();
        ASSERT_TRUE(business::backup::write_export(locked.conn(), "nobody", "2026-01-01T00:00:00.000Z",
                                                   [&](std::string_view p) {
                                                       written.append(p);
                                                       return success();
                                                   })
                        .ok());
    }
    EXPECT_EQ(written,
              "{\n  \"exportedAt\": \"2026-01-01T00:00:00.000Z\",\n  \"counts\": {\n    \"contacts\": 0,\n    "
              "\"tags\": 0,\n    \"events\": 0,\n    \"interactions\": 0,\n    \"actions\": 0,\n    \"reminders\": "
              "0\n  },\n  \"settings\": {},\n  \"contacts\": [],\n  \"tags\": [],\n  \"events\": [],\n  "
              "\"interactions\": [],\n  \"actions\": [],\n  \"reminders\": []\n}");

    // Cancelled: nothing asked of the database, nothing written.
    auto out = call("export_backup", {{"user_id", kUser}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.value.is_null());
    // A place that cannot be written: the page's text, no file, no leftover.
    const fs::path blocker = dir_ / "blocker";
    { std::ofstream(blocker) << "x"; }
    dialogs_->answer = std::optional<std::string>((blocker / "b.json").string());
    out = call("export_backup", {{"user_id", kUser}});
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.error.rfind("写入失败: ", 0), 0u) << out.error;
    app_.dialogs = nullptr;
    out = call("export_backup", {{"user_id", kUser}});
    EXPECT_EQ(out.error, "dialog cancelled: channel closed");
}

}  // namespace
