// "save_backup_file": the save dialog (scripted here) and the private,
// atomic write of the chosen path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "commands/dispatch.hpp"
#include "storage/db.hpp"
#include "util/platform.hpp"
#include "util/tasks.hpp"
#include "util/uuid.hpp"

namespace fs = std::filesystem;
using jsonutil::OJson;

namespace {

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
    }
    void TearDown() override {
        app_.pool->wait_commands();
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    dispatch::Outcome save(const std::string& name, const std::string& content) {
        auto done = std::make_shared<std::promise<dispatch::Outcome>>();
        auto answer = done->get_future();
        OJson args{{"default_name", name}, {"content", content}};
        bool found = dispatch::dispatch(app_, "save_backup_file", nlohmann::json::parse(args.dump()),
                                        [done](const dispatch::Outcome& o) { done->set_value(o); });
        EXPECT_TRUE(found);
        if (!found) return dispatch::Outcome::failure("<not found>");
        return answer.get();
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    platform::App app_;
    std::shared_ptr<ScriptedSaveDialog> dialogs_;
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
