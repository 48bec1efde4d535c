// The commands of Markdown files through the dispatcher: recent files, the
// two dialogs (with a scripted dialog provider), note import and export.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "commands/dispatch.hpp"
#include "md_editor/md_editor.hpp"
#include "storage/db.hpp"
#include "support/command_call.hpp"
#include "support/temp_home.hpp"
#include "sync/config.hpp"
#include "util/platform.hpp"
#include "util/tasks.hpp"

namespace fs = std::filesystem;
using jsonutil::OJson;

namespace {

// Answers dialogs from a script and remembers what it was asked.
struct ScriptedDialogs : platform::FileDialogs {
    // Guards every field below: the dialog commands run as tasks on the pool's workers, and the
    // test reads these fields once each call has returned.
    std::mutex mu;
    // The result both methods hand back. An empty optional plays a dialog closed without a choice,
    // and an Error result plays a failed dialog.
    Result<std::optional<std::string>> answer = std::optional<std::string>();
    // Filters from the latest call of either method, replaced on every call.
    std::vector<platform::DialogFilter> filters;
    std::optional<std::string> default_name;  // set by save_file only
    std::string title;                        // set by save_file only
    // Counts open and save calls together, so a test can tell whether a command reached the
    // provider at all or was refused before it.
    int calls = 0;

    // Records the filters and returns the scripted answer unchanged.
    Result<std::optional<std::string>> open_file(const std::vector<platform::DialogFilter>& f) override {
        std::lock_guard lk(mu);
        ++calls;
        filters = f;
        return answer;
    }
    // Records filters, default name and title, then returns the same scripted answer as open_file.
    Result<std::optional<std::string>> save_file(const std::vector<platform::DialogFilter>& f, const std::string& name,
                                                 const std::string& dialog_title) override {
        std::lock_guard lk(mu);
        ++calls;
        filters = f;
        default_name = name;
        title = dialog_title;
        return answer;
    }
};

// Each test gets a fresh temporary folder holding the database file and a files subfolder, plus an
// application with a two-worker pool and the scripted dialogs.
class MdCommands : public ::testing::Test {
protected:
    // A fatal ASSERT here ends SetUp early, and gtest then skips the test body, so no test runs
    // without a database.
    void SetUp() override {
        fs::create_directories(dir_ / "files");
        auto opened = db::Database::open_at((dir_ / "dev.db").string());
        ASSERT_TRUE(opened.ok()) << opened.error().to_text();
        app_.database = *opened;
        // Task commands such as the dialogs run on this pool.
        app_.pool = std::make_shared<tasks::Pool>(2);
        dialogs_ = std::make_shared<ScriptedDialogs>();
        // The application and the fixture share one ScriptedDialogs object, so a test that changes
        // answer changes what the next command receives.
        app_.dialogs = dialogs_;
    }
    // Waits for pending commands before the members are destroyed, so no task still touches app_
    // or the temporary folder afterwards.
    void TearDown() override { app_.pool->wait_commands(); }

    // Calls a command and waits for its answer (task commands included).
    dispatch::Outcome call(const std::string& name, const std::string& args) {
        // The argument text is parsed as JSON before dispatch, so the caller passes the command's
        // whole argument object.
        return testsupport::call_command(app_, name, nlohmann::json::parse(args));
    }
    // A failed command records a non-fatal failure with its error text but still returns
    // out.value, so the test goes on to its later checks.
    OJson ok(const std::string& name, const OJson& args) {
        auto out = call(name, args.dump());
        EXPECT_TRUE(out.ok) << name << ": " << out.error;
        return out.value;
    }
    // Returns the error text so tests can compare it exactly or by prefix with rfind(..., 0).
    std::string err(const std::string& name, const OJson& args) {
        auto out = call(name, args.dump());
        EXPECT_FALSE(out.ok) << name;
        return out.error;
    }

    // Only builds a path under the files folder; nothing is created.
    std::string file(const std::string& name) const { return (dir_ / "files" / name).string(); }
    // Binary mode writes the bytes exactly, with no newline translation. The temporary stream is
    // flushed and closed at the end of the statement, before the path is returned. An existing
    // file is overwritten.
    std::string put(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }
    // Reads the whole file as bytes. A file that cannot be opened reads as an empty string, not as
    // an error.
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Runs raw SQL under the database lock, to set up states that the commands themselves do not
    // produce, such as deleted or odd timestamps.
    void sql(const std::string& text) {
        auto locked = app_.db().lock();
        auto r = locked.conn().exec(text);
        ASSERT_TRUE(r.ok()) << r.error().to_text();
    }
    // Counts every Note row, deleted ones included, because the query has no filter.
    int64_t count_notes() {
        auto locked = app_.db().lock();
        return *locked.conn().query_int("SELECT COUNT(*) FROM Note");
    }
    // md_import_to_library takes its fields nested under an "input" key.
    OJson import(const OJson& input) { return ok("md_import_to_library", {{"input", input}}); }

    // Declared before app_, so the folder is made before the database opens in it and is destroyed
    // after the application.
    testsupport::TempDir dir_{"mdcmd"};
    platform::App app_;
    std::shared_ptr<ScriptedDialogs> dialogs_;
};

// ---- recent files ----

TEST_F(MdCommands, RecentFilesKeepTenPathsNewestFirst) {
    // A database that has never stored the key yields an empty array.
    EXPECT_EQ(ok("md_get_recent_files", OJson::object()), OJson::array());
    ok("md_add_recent_file", {{"path", "/a.md"}});
    ok("md_add_recent_file", {{"path", "/A.md"}});  // letter case makes another path
    // md_add_recent_file answers with the whole updated list. Adding "/a.md" again moves it to the
    // front instead of duplicating it, so the list still has 2 entries.
    OJson list = ok("md_add_recent_file", {{"path", "/a.md"}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["path"], "/a.md");
    EXPECT_EQ(list[1]["path"], "/A.md");
    // GE rather than GT, because two adds can fall in the same timestamp tick.
    EXPECT_GE(list[0]["last_opened_at"].get<int64_t>(), list[1]["last_opened_at"].get<int64_t>());
    // Entries keep the key order path, then last_opened_at.
    EXPECT_EQ(list[0].begin().key(), "path");

    // Twelve distinct paths have now been added, and only the newest ten are kept: n9 first down
    // to n0 last.
    for (int i = 0; i < 10; ++i) list = ok("md_add_recent_file", {{"path", "/n" + std::to_string(i) + ".md"}});
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0]["path"], "/n9.md");
    EXPECT_EQ(list[9]["path"], "/n0.md");  // "/a.md" and "/A.md" fell off the end
    EXPECT_EQ(ok("md_get_recent_files", OJson::object()), list);

    // Stored compactly under its own key.
    auto locked = app_.db().lock();
    auto stored = cloud_sync::config::get(locked.conn(), "recent_files");
    ASSERT_TRUE(stored.ok() && stored->has_value());
    // Stored with no spaces, as compact JSON.
    EXPECT_EQ((**stored).find(' '), std::string::npos);
    // rfind with position 0 is a prefix test: the stored text starts with the newest entry.
    EXPECT_EQ((**stored).rfind("[{\"path\":\"/n9.md\",\"last_opened_at\":", 0), 0u);
}

TEST_F(MdCommands, DamagedRecentListReadsEmptyAndIsReplaced) {
    // Five damaged values: not JSON, an entry missing last_opened_at, trailing text after the
    // array, an object instead of an array, and a non-string path.
    for (const char* stored : {"not json", "[{\"path\":\"/x.md\"}]", "[{\"path\":\"/x.md\",\"last_opened_at\":1}] x",
                               "{\"path\":\"/x.md\",\"last_opened_at\":1}", "[{\"path\":1,\"last_opened_at\":1}]"}) {
        SCOPED_TRACE(stored);
        {
            auto locked = app_.db().lock();
            ASSERT_TRUE(cloud_sync::config::set(locked.conn(), "recent_files", stored).ok());
        }
        // A damaged value reads as an empty list, not as an error.
        EXPECT_EQ(ok("md_get_recent_files", OJson::object()), OJson::array());
        // Adding after damage starts a fresh one-entry list; nothing from the damaged value
        // survives.
        OJson list = ok("md_add_recent_file", {{"path", "/new.md"}});
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["path"], "/new.md");
    }
    // Extra keys are skipped.
    {
        auto locked = app_.db().lock();
        ASSERT_TRUE(cloud_sync::config::set(locked.conn(), "recent_files",
                                            "[{\"path\":\"/x.md\",\"last_opened_at\":5,\"pinned\":true}]")
                        .ok());
    }
    // The unknown "pinned" key is dropped, and the known fields come back in their usual order.
    EXPECT_EQ(ok("md_get_recent_files", OJson::object()), OJson::parse(R"([{"path":"/x.md","last_opened_at":5}])"));
    // Clearing answers null, and clearing an already cleared list is no error.
    EXPECT_TRUE(ok("md_clear_recent_files", OJson::object()).is_null());
    EXPECT_TRUE(ok("md_clear_recent_files", OJson::object()).is_null());
    EXPECT_EQ(ok("md_get_recent_files", OJson::object()), OJson::array());
}

// ---- dialogs ----

TEST_F(MdCommands, DialogsRunAsTasksWithTheirFilters) {
    // Both dialog commands are registered to run as tasks, not inline.
    EXPECT_EQ(dispatch::find("open_md_dialog")->runs, dispatch::Runs::task);
    EXPECT_EQ(dispatch::find("save_md_dialog")->runs, dispatch::Runs::task);

    // A non-ASCII path passes through unchanged.
    dialogs_->answer = std::optional<std::string>("/home/u/文档/a.docx");
    EXPECT_EQ(ok("open_md_dialog", OJson::object()), "/home/u/文档/a.docx");
    // The open dialog offers eight filters. The first gathers every editable extension and the
    // eighth is PowerPoint.
    ASSERT_EQ(dialogs_->filters.size(), 8u);
    EXPECT_EQ(dialogs_->filters[0].name, "可编辑格式");
    EXPECT_EQ(dialogs_->filters[0].extensions,
              (std::vector<std::string>{"md", "markdown", "txt", "docx", "pdf", "html", "htm", "xlsx", "pptx"}));
    EXPECT_EQ(dialogs_->filters[7].name, "PowerPoint");

    dialogs_->answer = std::optional<std::string>();
    // A dialog closed without a choice answers null, not an error.
    EXPECT_TRUE(ok("open_md_dialog", OJson::object()).is_null());
    // A null default_name reaches the provider as an empty string.
    EXPECT_TRUE(ok("save_md_dialog", {{"default_name", nullptr}}).is_null());
    EXPECT_EQ(dialogs_->default_name, "");
    // The save dialog has its own title and only one filter, for .md.
    EXPECT_EQ(dialogs_->title, "保存为 .md");
    ASSERT_EQ(dialogs_->filters.size(), 1u);
    EXPECT_EQ(dialogs_->filters[0].name, "Markdown");
    EXPECT_EQ(dialogs_->filters[0].extensions, std::vector<std::string>{"md"});

    dialogs_->answer = std::optional<std::string>("/tmp/out.md");
    EXPECT_EQ(ok("save_md_dialog", {{"default_name", "周报.md"}}), "/tmp/out.md");
    EXPECT_EQ(dialogs_->default_name, "周报.md");

    // The provider's error message becomes the command's error text word for word.
    dialogs_->answer = Error::message("dialog cancelled: channel closed");
    EXPECT_EQ(err("open_md_dialog", OJson::object()), "dialog cancelled: channel closed");
    // A non-string default_name is refused while the arguments are parsed, so the provider is
    // never called.
    EXPECT_EQ(err("save_md_dialog", {{"default_name", 5}}).rfind("invalid args `default_name`", 0), 0u);
    // Five calls reached the provider: opens at the answers set above for a path, for null and for
    // the error, and saves with null and with a name. The call with default_name 5 did not.
    EXPECT_EQ(dialogs_->calls, 5);

    // With no provider at all, open_md_dialog fails with the same text the scripted error
    // produced.
    app_.dialogs.reset();
    EXPECT_EQ(err("open_md_dialog", OJson::object()), "dialog cancelled: channel closed");
}

// ---- import ----

TEST(MdTitle, TitleComesFromTheFileName) {
    // Only the last extension is dropped. A name that is only a dot plus an extension, or has no
    // dot, stays whole. A trailing "/" or "/." is ignored. Root, empty and ".." fall back to a
    // fixed title. A trailing dot is removed. An invalid byte is replaced.
    const std::pair<const char*, const char*> cases[] = {
        {"/docs/notes.md", "notes"},
        {"/docs/a.tar.gz", "a.tar"},
        {"/docs/.md", ".md"},
        {"/docs/README", "README"},
        {"/docs/trail.md/", "trail"},
        {"/docs/x.md/.", "x"},
        {"/", "未命名笔记"},
        {"", "未命名笔记"},
        {"/docs/..", "未命名笔记"},
        {"/docs/bad\xFF.md", "bad\xEF\xBF\xBD"},
        {"name.", "name"},
    };
    // The stream label puts the failing path into the message.
    for (auto [path, title] : cases) EXPECT_EQ(md_editor::title_from_path(path), title) << path;
}

// A file name's bytes are no file content: what looks like a byte-order
// mark at its start is part of the name, never a sign of another encoding.
TEST(MdTitle, ByteOrderMarksInANameAreItsOwnBytes) {
    // The two-byte sequences are not valid UTF-8, so each byte is replaced. The three-byte
    // sequence is valid and stays in the title as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"/docs/\xFF\xFE"
         "ab.md",
         "\xEF\xBF\xBD\xEF\xBF\xBD"
         "ab"},
        {"/docs/\xFE\xFF"
         "ab.md",
         "\xEF\xBF\xBD\xEF\xBF\xBD"
         "ab"},
        {"/docs/\xEF\xBB\xBF"
         "name.md",
         "\xEF\xBB\xBF"
         "name"},
    };
    for (auto [path, title] : cases) EXPECT_EQ(md_editor::title_from_path(path), title) << path;
}

// One path of one user is followed through first import, status, skips, updates and the explicit
// modes.
TEST_F(MdCommands, ImportCreatesSkipsAndUpdates) {
    const std::string p = put("notes.md", "# 第一版\n");
    OJson first = import({{"user_id", "u1"}, {"path", p}});
    EXPECT_EQ(first["action"], "created");
    const OJson& note = first["note"];
    // note_id repeats the note's own id.
    EXPECT_EQ(first["note_id"], note["id"]);
    EXPECT_EQ(note["title"], "notes");
    EXPECT_EQ(note["body"], "# 第一版\n");
    EXPECT_EQ(note["imported_from"], p);
    // A first import stamps created, imported and updated with one time.
    EXPECT_EQ(note["imported_at"], note["created_at"]);
    EXPECT_EQ(note["updated_at"], note["created_at"]);
    std::vector<std::string> keys;
    // The note's keys come back in alphabetical order.
    for (auto it = note.begin(); it != note.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"archived_at", "body", "created_at", "id", "imported_at", "imported_from",
                                              "title", "updated_at", "user_id"}));

    // Right after the import the file time is not newer than the import, so no reimport is needed.
    OJson status = ok("md_check_import_status", {{"user_id", "u1"}, {"path", p}});
    EXPECT_EQ(status["already_imported"], true);
    EXPECT_EQ(status["note_id"], note["id"]);
    EXPECT_EQ(status["note_title"], "notes");
    EXPECT_EQ(status["file_exists"], true);
    EXPECT_EQ(status["reimport_needed"], false);

    // Unchanged file, no mode: nothing is written.
    put("notes.md", "# 第二版\n");
    // The content changes, but the file time is set back before the import: the skip is decided by
    // the file time, not by the bytes, so the note keeps the first body.
    ASSERT_TRUE(md_editor::filetime_touch(p, 1000000000, 0).ok());
    OJson skipped = import({{"user_id", "u1"}, {"path", p}});
    EXPECT_EQ(skipped["action"], "fast-skip");
    EXPECT_EQ(skipped["note"], note);

    // Changed since the import: the body follows, the title stays.
    ASSERT_TRUE(md_editor::filetime_touch(p, 4000000000, 0).ok());
    EXPECT_EQ(ok("md_check_import_status", {{"user_id", "u1"}, {"path", p}})["reimport_needed"], true);
    // Mode "skip" skips even a stale note.
    OJson stale_skip = import({{"user_id", "u1"}, {"path", p}, {"mode", "skip"}});
    EXPECT_EQ(stale_skip["action"], "fast-skip");
    EXPECT_EQ(stale_skip["note"]["body"], "# 第一版\n");
    // An update takes the body from the file and ignores a given title; created_at stays, and
    // imported_at moves with updated_at.
    OJson updated = import({{"user_id", "u1"}, {"path", p}, {"title", "ignored"}});
    EXPECT_EQ(updated["action"], "updated");
    EXPECT_EQ(updated["note_id"], note["id"]);
    EXPECT_EQ(updated["note"]["body"], "# 第二版\n");
    EXPECT_EQ(updated["note"]["title"], "notes");
    EXPECT_EQ(updated["note"]["created_at"], note["created_at"]);
    EXPECT_EQ(updated["note"]["imported_at"], updated["note"]["updated_at"]);

    // Explicit modes on an up-to-date note.
    EXPECT_EQ(import({{"user_id", "u1"}, {"path", p}, {"mode", "update"}, {"body", "b2"}})["action"], "updated");
    // "create" on a path already imported changes the existing note: the count below is 2 after
    // as-new, so "create" added no note.
    EXPECT_EQ(import({{"user_id", "u1"}, {"path", p}, {"mode", "create"}, {"body", "b3"}})["note"]["body"], "b3");
    // An unknown mode is an error when a note for the path exists.
    EXPECT_EQ(err("md_import_to_library", {{"input", {{"user_id", "u1"}, {"path", p}, {"mode", "merge"}}}}),
              "unknown import mode: merge");
    // "as-new" always adds a second note with the same imported_from.
    OJson second = import({{"user_id", "u1"}, {"path", p}, {"mode", "as-new"}});
    EXPECT_EQ(second["action"], "imported-as-new");
    EXPECT_NE(second["note_id"], note["id"]);
    EXPECT_EQ(second["note"]["imported_from"], p);
    // Two notes: the first import's note, updated in place, and the as-new copy.
    EXPECT_EQ(count_notes(), 2);
    OJson either = ok("md_check_import_status", {{"user_id", "u1"}, {"path", p}});
    // With two notes on one path, the status may name either of them.
    EXPECT_TRUE(either["note_id"] == note["id"] || either["note_id"] == second["note_id"]);

    // Another user's import of the same path is its own note; an unknown
    // mode without an existing note still creates one.
    EXPECT_EQ(import({{"user_id", "u2"}, {"path", p}, {"mode", "merge"}})["action"], "created");
    // u3 never imported the path.
    EXPECT_EQ(ok("md_check_import_status", {{"user_id", "u3"}, {"path", p}})["already_imported"], false);
}

TEST_F(MdCommands, ImportSizeTitleAndMissingFiles) {
    // The message reports 1048577 bytes for one more than the body limit, so kMaxImportBodyBytes
    // is 1048576.
    const std::string limit(md_editor::kMaxImportBodyBytes, 'a');
    // With a body given, the file need not exist, and a body of exactly the limit is accepted.
    EXPECT_EQ(import({{"user_id", "u1"}, {"path", "/nowhere/big.md"}, {"body", limit}})["action"], "created");
    EXPECT_EQ(
        err("md_import_to_library",
            {{"input", {{"user_id", "u1"}, {"path", "/nowhere/big.md"}, {"body", limit + "b"}, {"mode", "skip"}}}}),
        "文件超过 1 MB，无法导入库（1048577 bytes）");

    // A huge file is refused by its size before it is read.
    const std::string huge = file("huge.md");
    { std::ofstream(huge, std::ios::binary); }
    // resize_file makes the file large without writing its bytes. 67108865 in the message is
    // kMaxImportFileBytes + 1, so the file limit is 67108864 bytes.
    fs::resize_file(huge, md_editor::kMaxImportFileBytes + 1);
    EXPECT_EQ(err("md_import_to_library", {{"input", {{"user_id", "u1"}, {"path", huge}}}}),
              "文件超过 1 MB，无法导入库（67108865 bytes）");
    // A GBK file's body is its decoded text.
    const std::string gbk = put("旧文件.txt", "\xD6\xD0\xCE\xC4");
    // The title is the file name with ".txt" dropped.
    OJson created = import({{"user_id", "u1"}, {"path", gbk}});
    EXPECT_EQ(created["note"]["body"], "中文");
    EXPECT_EQ(created["note"]["title"], "旧文件");

    const std::string missing = file("missing.md");
    // Without a body, a missing file is an error.
    EXPECT_EQ(err("md_import_to_library", {{"input", {{"user_id", "u1"}, {"path", missing}}}}),
              "文件不存在: " + missing);
    // Given a body, a missing file still imports, and an empty given title is kept instead of
    // deriving one from the name.
    OJson given = import({{"user_id", "u1"}, {"path", missing}, {"title", ""}, {"body", "x"}});
    EXPECT_EQ(given["note"]["title"], "");
    // A missing file cannot be newer than the import, so the second import skips.
    EXPECT_EQ(import({{"user_id", "u1"}, {"path", missing}, {"body", "y"}})["action"], "fast-skip");
    OJson status = ok("md_check_import_status", {{"user_id", "u1"}, {"path", missing}});
    EXPECT_EQ(status["already_imported"], true);
    EXPECT_EQ(status["file_exists"], false);
    // A missing file reports time 0 and no reimport.
    EXPECT_EQ(status["file_mtime_unix_ms"], 0);
    EXPECT_EQ(status["reimport_needed"], false);

    // A missing user_id is refused by argument parsing, with the field named.
    EXPECT_EQ(err("md_import_to_library", {{"input", {{"path", missing}}}}),
              "invalid args `input` for command `md_import_to_library`: missing field `user_id`");
}

TEST_F(MdCommands, DeletedNotesAreNotImportTargets) {
    const std::string p = put("gone.md", "v1");
    OJson first = import({{"user_id", "u1"}, {"path", p}});
    // Marks every note deleted; only the one from the import exists.
    sql("UPDATE Note SET deleted_at = '2026-01-01T00:00:00.000Z'");
    EXPECT_EQ(ok("md_check_import_status", {{"user_id", "u1"}, {"path", p}})["already_imported"], false);
    // A deleted note is not updated even in "update" mode; a new note is created.
    OJson again = import({{"user_id", "u1"}, {"path", p}, {"mode", "update"}});
    EXPECT_EQ(again["action"], "created");
    EXPECT_NE(again["note_id"], first["note_id"]);
    auto locked = app_.db().lock();
    // One live note remains, the new one.
    EXPECT_EQ(*locked.conn().query_int("SELECT COUNT(*) FROM Note WHERE deleted_at IS NULL"), 1);
}

TEST_F(MdCommands, UnreadableImportTimeCountsAsNeverImported) {
    const std::string p = put("odd.md", "v1");
    import({{"user_id", "u1"}, { "path", p }});
    // An unparseable import time is returned as stored but counts as needing a reimport.
    sql("UPDATE Note SET imported_at = 'yesterday'");
    OJson status = ok("md_check_import_status", {{"user_id", "u1"}, {"path", p}});
    EXPECT_EQ(status["imported_at"], "yesterday");
    EXPECT_EQ(status["reimport_needed"], true);
    sql("UPDATE Note SET imported_at = ''");
    // An empty import time is reported as null.
    EXPECT_TRUE(ok("md_check_import_status", {{"user_id", "u1"}, {"path", p}})["imported_at"].is_null());
    // The unreadable time counts as never imported, so the import updates instead of skipping.
    EXPECT_EQ(import({{"user_id", "u1"}, {"path", p}})["action"], "updated");
}

// ---- export ----

TEST_F(MdCommands, ExportRoundTripsThroughImport) {
    const std::string p = put("trip.md", "# 原文\n");
    OJson imported = import({{"user_id", "u1"}, {"path", p}});
    const std::string id = imported["note_id"];
    // Changes the body and sets a known import time, as if the note had been edited after import.
    sql("UPDATE Note SET body = '# 改过\n', imported_at = '2024-05-01T09:30:00.750Z' WHERE id = '" + id + "'");

    // Exports to the note's own source path.
    OJson w = ok("md_export_note_as_md", {{"user_id", "u1"}, {"note_id", id}, {"path", p}});
    EXPECT_EQ(slurp(p), "# 改过\n");
    EXPECT_EQ(w["size_bytes"], std::string("# 改过\n").size());
    EXPECT_EQ(w["mtime_unix_ms"], 1714555800000);  // the import time, fraction dropped
    // The export sets the file time to the import time without its 750 ms fraction, so the file is
    // not newer than the import and the next import skips.
    EXPECT_EQ(ok("md_check_import_status", {{"user_id", "u1"}, {"path", p}})["reimport_needed"], false);
    EXPECT_EQ(import({{"user_id", "u1"}, {"path", p}})["action"], "fast-skip");

    // Any other target keeps the time of the write.
    const std::string other = file("sub/dir/copy.md");
    put("longer.md", "a much longer existing text");
    w = ok("md_export_note_as_md", {{"user_id", "u1"}, {"note_id", id}, {"path", other}});
    EXPECT_EQ(slurp(other), "# 改过\n");
    // Any other path gets the time of the write, later than the stored import time.
    EXPECT_GT(w["mtime_unix_ms"].get<int64_t>(), 1714555800000);
    // An existing longer file is cut to the new text, not overwritten only at its start.
    ok("md_export_note_as_md", {{"user_id", "u1"}, {"note_id", id}, {"path", file("longer.md")}});
    EXPECT_EQ(slurp(file("longer.md")), "# 改过\n");

    // Archived and deleted notes export like any other; other users' do not.
    sql("UPDATE Note SET deleted_at = '2026-01-01T00:00:00.000Z', archived_at = '2026-01-01T00:00:00.000Z'");
    EXPECT_TRUE(
        call("md_export_note_as_md", OJson({{"user_id", "u1"}, {"note_id", id}, {"path", file("deleted.md")}}).dump())
            .ok);
    // Another user's note is reported not found, and no file is created for it.
    EXPECT_EQ(err("md_export_note_as_md", {{"user_id", "u2"}, {"note_id", id}, {"path", file("x.md")}}),
              "note not found: Query returned no rows");
    EXPECT_FALSE(fs::exists(file("x.md")));
}

TEST_F(MdCommands, ExportOfAnEmptyNeverImportedNote) {
    // A note inserted directly has no imported_at.
    sql("INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES "
        "('n1', 'u1', 't', '', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
    OJson w = ok("md_export_note_as_md", {{"user_id", "u1"}, {"note_id", "n1"}, {"path", file("empty.md")}});
    // An empty body gives an empty file of size 0.
    EXPECT_EQ(w["size_bytes"], 0);
    EXPECT_EQ(slurp(file("empty.md")), "");
    // With no import time, the file time is the time of the write.
    EXPECT_GT(w["mtime_unix_ms"].get<int64_t>(), 1714555800000);
    const std::string fifo = file("pipe.md");
    // A FIFO target is refused as not a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(err("md_export_note_as_md", {{"user_id", "u1"}, {"note_id", "n1"}, {"path", fifo}}),
              "写入失败: Not a regular file");
}

// ---- text file commands ----

TEST_F(MdCommands, TextFileCommandsAnswerTheirRecords) {
    const std::string p = file("doc.md");
    // The GBK encoding stores the two characters in 4 bytes.
    OJson w = ok("write_md_file", {{"path", p}, {"content", "中文"}, {"encoding", "gbk"}});
    // mtime_unix_ms is the first key of the write result.
    EXPECT_EQ(w.dump().rfind("{\"mtime_unix_ms\":", 0), 0u);
    EXPECT_EQ(w["size_bytes"], 4);
    // Reading detects the encoding the file was written in.
    OJson r = ok("read_md_file", {{"path", p}});
    EXPECT_EQ(r["content"], "中文");
    EXPECT_EQ(r["encoding"], "gbk");
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    // The read record's key order.
    EXPECT_EQ(keys, (std::vector<std::string>{"content", "encoding", "size_bytes", "mtime_unix_ms", "bom_detected",
                                              "had_replacement_chars"}));
    // With no encoding given, "abc" is written as 3 bytes.
    EXPECT_EQ(ok("write_md_file", {{"path", p}, {"content", "abc"}})["size_bytes"], 3);
    // Characters outside GBK are counted for the page's word after the save;
    // a save told of the file as it was refuses once it changed outside.
    const std::string q = file("refs.md");
    // Characters GBK cannot hold are written as decimal character references and counted in
    // outside_gbk, here 2 of the 3 characters.
    OJson refs = ok("write_md_file", {{"path", q}, {"content", "中😀𠀀"}, {"encoding", "gbk"}});
    EXPECT_EQ(refs["outside_gbk"], 2);
    EXPECT_EQ(slurp(q), "\xD6\xD0&#128512;&#131072;");
    // The key is left out when no character fell outside.
    EXPECT_FALSE(w.contains("outside_gbk"));
    // The expected size is one more than the real file, so the save is refused as an outside
    // change.
    OJson stale = {{"path", q},
                   {"content", "x"},
                   {"expected_size_bytes", refs["size_bytes"].get<int64_t>() + 1},
                   {"expected_mtime_unix_ms", refs["mtime_unix_ms"]}};
    EXPECT_EQ(err("write_md_file", stale), "文件已在外部修改");
    stale["expected_size_bytes"] = refs["size_bytes"];
    // With the size and time the file really has, the save goes ahead.
    EXPECT_TRUE(ok("write_md_file", stale).is_object());
    // The file info for the ASCII "abc" file reports "unknown" as its encoding.
    OJson info = ok("md_get_file_info", {{"path", p}});
    EXPECT_EQ(info["size_bytes"], 3);
    EXPECT_EQ(info["encoding"], "unknown");
    // A missing path is refused during argument parsing.
    EXPECT_EQ(err("read_md_file", OJson::object()),
              "invalid args `path` for command `read_md_file`: command read_md_file missing required key path");
}

// ---- saves that must not replace or lose a file ----

TEST_F(MdCommands, ReadOnlyFilesAreNotReplaced) {
    // Gives md_export_note_as_md a note to export.
    sql("INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES "
        "('n1', 'u1', 't', 'from the note', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
    // One command with its arguments, both aimed at the same read-only file.
    struct Case {
        const char* command;
        OJson args;
    };
    const std::string target = file("locked.md");
    const Case cases[] = {
        {"write_md_file", {{"path", target}, {"content", "new text"}}},
        {"md_export_note_as_md", {{"user_id", "u1"}, {"note_id", "n1"}, {"path", target}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.command);
        // Each case starts from a fresh file holding "original" and made read-only.
        fs::remove(target);
        put("locked.md", "original");
        ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        // Both commands fail on the file's own permission: the content and the 0444 mode are kept,
        // so the file was not swapped for a new one.
        EXPECT_EQ(err(tc.command, tc.args), "创建文件失败: Permission denied (os error 13)");
        EXPECT_EQ(slurp(target), "original");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // Restores write permission before the next case.
        EXPECT_EQ(st.st_mode & 0777, 0444u);
        ::chmod(target.c_str(), 0644);
    }
}

// A folder where no temporary file can be made: made immutable for root
// (who may create files anywhere), read-only for anyone else.
class LockedFolder {
public:
    // Root ignores mode bits, so root sets the immutable flag instead; other users drop write
    // permission. locked_ records whether either step worked.
    explicit LockedFolder(fs::path dir) : dir_(std::move(dir)) {
        if (::geteuid() == 0)
            locked_ = std::system(("chattr +i '" + dir_.string() + "' 2>/dev/null").c_str()) == 0;
        else
            locked_ = ::chmod(dir_.c_str(), 0555) == 0;
    }
    // Undoes the lock only if it was taken, so the folder can be cleaned up afterwards.
    ~LockedFolder() {
        if (!locked_) return;
        if (::geteuid() == 0)
            (void)std::system(("chattr -i '" + dir_.string() + "' 2>/dev/null").c_str());
        else
            ::chmod(dir_.c_str(), 0755);
    }
    bool locked() const { return locked_; }

private:
    fs::path dir_;
    // False when neither the flag nor the chmod worked; the test then skips.
    bool locked_ = false;
};

// No temporary file can be made in the locked folder, yet an existing writable file is still
// saved, written in place.
TEST_F(MdCommands, AWritableFileInALockedFolderIsWrittenInPlace) {
    fs::create_directories(dir_ / "files" / "shut");
    const std::string p = file("shut/doc.md");
    put("shut/doc.md", "a longer original text");
    LockedFolder shut(dir_ / "files" / "shut");
    // Without a lock there is nothing to test.
    if (!shut.locked()) GTEST_SKIP() << "cannot lock a folder here";
    OJson w = ok("write_md_file", {{"path", p}, {"content", "short"}});
    EXPECT_EQ(w["size_bytes"], 5);
    // The shorter text replaces the longer original completely.
    EXPECT_EQ(slurp(p), "short");
    // A new file there still cannot be made.
    EXPECT_EQ(err("write_md_file", {{"path", file("shut/new.md")}, {"content", "x"}}).rfind("创建文件失败: ", 0), 0u);
}

TEST_F(MdCommands, PathsWithANulByteAreRefused) {
    const std::string real = put("real.md", "real text");
    // A path that names real.md if cut at the NUL byte.
    const std::string cut = real + std::string(1, '\0') + ".ignored";
    struct Case {
        const char* command;
        OJson args;
        std::string want;
    };
    // Every command refuses the path whole, either as a missing file, as a bad name or as a failed
    // read.
    const Case cases[] = {
        {"read_md_file", {{"path", cut}}, "文件不存在: " + cut},
        {"md_get_file_info", {{"path", cut}}, "文件不存在: " + cut},
        {"write_md_file",
         {{"path", cut}, {"content", "overwritten"}},
         "创建文件失败: file name contained an unexpected NUL byte"},
        {"md_import_to_library", {{"input", {{"user_id", "u1"}, {"path", cut}}}}, "文件不存在: " + cut},
        {"convert_external_file", {{"path", cut}}, "转换器无法解析该文件: 读取失败: No such file or directory"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.command);
        EXPECT_EQ(err(tc.command, tc.args), tc.want);
    }
    // real.md was never touched, and no note was created.
    EXPECT_EQ(slurp(real), "real text");
    EXPECT_EQ(count_notes(), 0);
    // The status reports the file as missing instead of failing.
    EXPECT_EQ(ok("md_check_import_status", {{"user_id", "u1"}, {"path", cut}})["file_exists"], false);
}

TEST_F(MdCommands, StaleTemporariesOfAKilledSaveAreRemovedByTheNextSave) {
    const std::string p = put("doc.md", "v1");
    const fs::path folder = dir_ / "files";
    struct Case {
        const char* name;
        bool old;
        bool removed;
    };
    // Only a file named like ".doc.md.<8 hex digits>.tmp" and older than the cutoff is removed: a
    // recent one, a non-hex id, another file's name and a name without the leading dot are all
    // kept.
    const Case cases[] = {
        {".doc.md.0a1b2c3d.tmp", true, true},     // left by a save killed long ago
        {".doc.md.ffffffff.tmp", false, false},   // a save that may still be running
        {".doc.md.notanid0.tmp", true, false},    // not our naming
        {".other.md.0a1b2c3d.tmp", true, false},  // another file's
        {"doc.md.0a1b2c3d.tmp", true, false},
    };
    for (const auto& tc : cases) {
        // Each candidate is a 4096-byte file.
        std::ofstream(folder / tc.name) << std::string(4096, 'x');
        if (tc.old) {
            // UTIME_OMIT leaves the access time alone; the modification time is set two hours
            // back.
            struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2 * 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (folder / tc.name).c_str(), times, 0), 0);
        }
    }
    // The next save of doc.md cleans up its own stale temporaries.
    ok("write_md_file", {{"path", p}, {"content", "v2"}});
    EXPECT_EQ(slurp(p), "v2");
    for (const auto& tc : cases) EXPECT_EQ(fs::exists(folder / tc.name), !tc.removed) << tc.name;
}

TEST_F(MdCommands, ConversionRefusesDevicesAndFifosBeforeReading) {
    // The .docx name shows that the type check comes before the extension check.
    const std::string fifo = file("pipe.docx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero and a FIFO are both refused as not regular files, before any read.
    for (const std::string& path : {std::string("/dev/zero"), fifo})
        EXPECT_EQ(err("convert_external_file", {{"path", path}}), "转换器无法解析该文件: 读取失败: Not a regular file")
            << path;
    // .zip is refused as unsupported, and the message goes on to list the supported formats.
    const std::string zip = put("archive.zip", "PK");
    EXPECT_EQ(
        err("convert_external_file", {{"path", zip}}).rfind("转换器无法解析该文件: 不支持的格式: .zip (支持: ", 0), 0u);
}

}  // namespace
