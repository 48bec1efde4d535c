// Dialogs that answer by themselves under automation: which setting wins,
// what counts as cancelled, and when the real dialog still shows.
#include "app/automation_dialogs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/temp_home.hpp"

namespace {

using Answer = std::optional<std::optional<std::string>>;

// scripted_answer is given its environment lookup and file reader as functions, so each case runs
// without touching the real environment or disk. The nested optional means: outer empty shows the
// real dialog, inner empty is a cancel, otherwise the chosen path.
TEST(AutomationDialogs, ScriptedAnswerTable) {
    // A byte no case uses as a real value. It keeps "unset" apart from the empty string, which has
    // its own meaning: an empty path variable cancels, an empty file variable is ignored.
    const std::string none = "\x01";  // marks an unset variable / a missing file
    struct Case {
        const char* what;
        std::string file_var;  // TANDREL_AUTOMATION_DIALOG_FILE
        std::string file_text;
        std::string path_var;  // TANDREL_AUTOMATION_DIALOG_PATH
        Answer want;
    } cases[] = {
        {"nothing set: the real dialog", none, none, none, std::nullopt},
        {"path variable", none, none, "/tmp/a.md", std::optional<std::string>("/tmp/a.md")},
        {"empty path variable: cancelled", none, none, "", std::optional<std::string>()},
        {"answer file", "/ans", "/home/u/b.md\n", none, std::optional<std::string>("/home/u/b.md")},
        {"answer file without newline", "/ans", "/x/年.md", none, std::optional<std::string>("/x/年.md")},
        {"answer file with CRLF", "/ans", "/x/c.md\r\n", none, std::optional<std::string>("/x/c.md")},
        {"empty answer file: cancelled", "/ans", "", none, std::optional<std::string>()},
        {"newline-only answer file: cancelled", "/ans", "\n", none, std::optional<std::string>()},
        {"file wins over the path", "/ans", "/f.md", "/p.md", std::optional<std::string>("/f.md")},
        {"missing file: the path variable", "/ans", none, "/p.md", std::optional<std::string>("/p.md")},
        {"missing file, no path: the real dialog", "/ans", none, none, std::nullopt},
        {"empty file variable is ignored", "", "/f.md", "/p.md", std::optional<std::string>("/p.md")},
        {"path keeps inner spaces", none, none, "/a b/c d.md", std::optional<std::string>("/a b/c d.md")},
    };
    for (const auto& c : cases) {
        // Built fresh for each case so no variable carries over from the previous row.
        std::map<std::string, std::string> env;
        if (c.file_var != none) env["TANDREL_AUTOMATION_DIALOG_FILE"] = c.file_var;
        if (c.path_var != none) env["TANDREL_AUTOMATION_DIALOG_PATH"] = c.path_var;
        // Mirrors getenv: a name missing from the map returns nullptr, as an unset variable would.
        auto getenv = [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        };
        // Fails the case if the reader is asked for any path other than the file variable's value.
        // It returns nullopt to act as a missing file, which the table shows falls back to the
        // path variable.
        auto read = [&](const std::string& path) -> std::optional<std::string> {
            EXPECT_EQ(path, c.file_var) << c.what;
            if (c.file_text == none) return std::nullopt;
            return c.file_text;
        };
        EXPECT_EQ(automation_dialogs::scripted_answer(getenv, read), c.want) << c.what;
    }
}

// Counts calls and records the save arguments, so the test can tell when the wrapper passed a call
// through and what it passed.
struct CountingDialogs : platform::FileDialogs {
    int opens = 0, saves = 0;
    std::string last_default_name, last_title;
    Result<std::optional<std::string>> open_file(const std::vector<platform::DialogFilter>&) override {
        ++opens;
        return std::optional<std::string>("/real/open.md");
    }
    Result<std::optional<std::string>> save_file(const std::vector<platform::DialogFilter>&,
                                                 const std::string& default_name, const std::string& title) override {
        ++saves;
        last_default_name = default_name;
        last_title = title;
        return std::optional<std::string>("/real/save.md");
    }
};

// Sets or clears one variable for the life of the object.
struct EnvGuard {
    std::string name;
    // Clears the variable on construction so a value from the outer environment cannot decide the
    // test, and clears it again on destruction. The earlier value is not restored.
    explicit EnvGuard(std::string n) : name(std::move(n)) { unsetenv(name.c_str()); }
    void set(const std::string& v) { setenv(name.c_str(), v.c_str(), 1); }
    ~EnvGuard() { unsetenv(name.c_str()); }
};

// The answer file is read on each dialog call, not once when wrap() runs, so changing its contents
// between calls changes the answer.
TEST(AutomationDialogs, WrapperReadsTheAnswerFileOnEveryCall) {
    testsupport::TempHome home;
    auto answer_file = home.path() / "dialog-answer";
    EnvGuard file_var("TANDREL_AUTOMATION_DIALOG_FILE");
    EnvGuard path_var("TANDREL_AUTOMATION_DIALOG_PATH");
    auto real = std::make_shared<CountingDialogs>();
    auto dialogs = automation_dialogs::wrap(real);

    // Nothing set: the real dialogs answer, with their arguments.
    EXPECT_EQ(dialogs->open_file({}).value(), std::optional<std::string>("/real/open.md"));
    // Title and default name reach the real dialog unchanged, non-ASCII included.
    EXPECT_EQ(dialogs->save_file({}, "笔记.md", "导出备份").value(), std::optional<std::string>("/real/save.md"));
    EXPECT_EQ(real->last_default_name, "笔记.md");
    EXPECT_EQ(real->last_title, "导出备份");

    // From here every call goes through the answer file, whose contents change before each call.
    file_var.set(answer_file.string());
    { std::ofstream(answer_file) << "/first.gbk.md\n"; }
    EXPECT_EQ(dialogs->open_file({}).value(), std::optional<std::string>("/first.gbk.md"));
    { std::ofstream(answer_file, std::ios::trunc) << "/second.md"; }
    // save_file is answered from the file too, so real->saves stays at 1.
    EXPECT_EQ(dialogs->save_file({}, "x.md", "保存为 .md").value(), std::optional<std::string>("/second.md"));
    { std::ofstream(answer_file, std::ios::trunc); }
    // An emptied file means cancelled: an engaged but empty answer, and the real dialog is not
    // called.
    EXPECT_EQ(dialogs->open_file({}).value(), std::optional<std::string>());
    std::filesystem::remove(answer_file);
    // With the file gone and no path variable, the real dialog answers again.
    EXPECT_EQ(dialogs->open_file({}).value(), std::optional<std::string>("/real/open.md"));
    // Two opens: the first call with nothing set and this last one after the file was removed.
    EXPECT_EQ(real->opens, 2);
    EXPECT_EQ(real->saves, 1);
}

}  // namespace
