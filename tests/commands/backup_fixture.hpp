// The backup tests' application: a fresh data folder opened as the program
// opens it, a scripted save dialog, the recorded backend events, a helper
// that calls a command as the page does, and the import's steps as the
// page takes them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/export.hpp"
#include "commands/dispatch.hpp"
#include "storage/db.hpp"
#include "support/command_call.hpp"
#include "support/temp_home.hpp"
#include "util/platform.hpp"
#include "util/tasks.hpp"

namespace backuptest {

namespace fs = std::filesystem;
using jsonutil::OJson;

inline const char* const kUser = "local-default";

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

    // What the open dialog answers: only an import asks it.
    std::optional<Result<std::optional<std::string>>> open_answer;
    std::vector<platform::DialogFilter> open_filters;
    Result<std::optional<std::string>> open_file(const std::vector<platform::DialogFilter>& f) override {
        open_filters = f;
        if (!open_answer) {
            ADD_FAILURE() << "the backup export never opens a file";
            return std::optional<std::string>();
        }
        return *open_answer;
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
    // Each SetUp starts in a fresh folder, which TearDown removes: a test
    // may go through both again to start over.
    void SetUp() override {
        folder_.emplace("backup");
        dir_ = folder_->path();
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
        folder_.reset();
    }

    dispatch::Outcome call(const std::string& name, const OJson& args) {
        return testsupport::call_command(app_, name, nlohmann::json::parse(args.dump()));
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

    std::optional<testsupport::TempDir> folder_;
    fs::path dir_;
    platform::App app_;
    std::shared_ptr<ScriptedSaveDialog> dialogs_;
    std::shared_ptr<RecordedEvents> events_;
};

// What the page shows for an import: the question's counts, then the
// outcome and the rows made.
class BackupImport : public BackupCommand {
public:
    OJson open(const std::string& content) {
        return ok("open_backup_import", {{"user_id", kUser}, {"content", content}});
    }
    OJson run(const OJson& opened) { return ok("run_backup_import", {{"import_id", opened["import_id"]}}); }
    OJson rows(const char* command, OJson args = OJson::object()) {
        args["user_id"] = kUser;
        return ok(command, args);
    }
    OJson contact_named(const std::string& nickname) {
        OJson page = ok("list_contacts", {{"p", {{"user_id", kUser}, {"search", nickname}, {"limit", 200}}}});
        for (auto& c : page[0])
            if (c["nickname"] == nickname) return c;
        return nullptr;
    }
    std::string export_text(const std::string& at = "2026-12-14T09:30:00.123Z") {
        std::string written;
        auto locked = app_.database->lock();
        auto r = backup::write_export(locked.conn(), kUser, at, [&](std::string_view piece) {
            written.append(piece);
            return success();
        });
        EXPECT_TRUE(r.ok()) << r.error().to_text();
        return written;
    }
    std::string setting(const std::string& key) {
        for (auto& s : rows("list_settings"))
            if (s["key"] == key) return s["value"];
        return "";
    }
};

// The counts of every list as an export gives them.
inline std::map<std::string, size_t> list_sizes(const std::string& exported) {
    std::map<std::string, size_t> out;
    OJson f = OJson::parse(exported);
    for (auto& [key, value] : f.items())
        if (value.is_array()) out[key] = value.size();
    return out;
}

}  // namespace backuptest
