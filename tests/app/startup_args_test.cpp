// The argument scan of the program entry and the cold-start file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "support/temp_home.hpp"

namespace {

using Args = std::vector<std::string>;

// Returns the argument just after the first exact, case-sensitive switch anywhere in the list,
// index zero included, even when that argument is the switch itself; a switch with nothing after
// it gives nullopt.
TEST(StartupArgs, ConversionChildSwitch) {
    struct Case {
        Args args;
        std::optional<std::string> want;
    } cases[] = {
        {{"tandrel"}, std::nullopt},
        {{"tandrel", "--md-convert-sidecar"}, std::nullopt},  // last: normal start
        {{"tandrel", "--md-convert-sidecar", "a.docx"}, "a.docx"},
        {{"tandrel", "x.md", "--md-convert-sidecar", "b.pdf", "--md-convert-sidecar", "c"}, "b.pdf"},
        {{"--md-convert-sidecar", "--md-convert-sidecar"}, "--md-convert-sidecar"},
        {{"tandrel", "--MD-convert-sidecar", "a.docx"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(app::conversion_child_path(c.args), c.want);
}

TEST(StartupArgs, OpenableSuffixes) {
    // The suffix is matched without regard to case against md, markdown, txt, pdf, docx, html,
    // htm, xlsx and pptx; a bare .md still counts, folder parts are ignored, and anything after
    // the suffix, even a space, fails.
    for (const char* yes : {"a.md", "A.MD", "notes.Markdown", "x.txt", "r.PDF", "d.docx", "p.html", "p.htm", "s.xlsx",
                            "s.pptx", ".md", "dir.md/x.md", "无题.md"})
        EXPECT_TRUE(app::is_supported_argv(yes)) << yes;
    for (const char* no : {"md", ".m", "a.mdx", "a.doc", "a.md ", "", "a.markdow", "--background"})
        EXPECT_FALSE(app::is_supported_argv(no)) << no;
}

TEST(StartupArgs, ColdStartFileSkipsTheProgramPath) {
    // Index 0 is the program path and is skipped even with an openable suffix; the first openable
    // argument after it wins, and flags and other suffixes are passed over.
    EXPECT_EQ(app::cold_start_path({"/opt/x.md", "notes.txt", "report.PDF"}), "notes.txt");
    EXPECT_EQ(app::cold_start_path({"/opt/x.md"}), std::nullopt);
    EXPECT_EQ(app::cold_start_path({"tandrel", "--flag", "b.md"}), "b.md");
    EXPECT_EQ(app::cold_start_path({}), std::nullopt);
}

TEST(StartupArgs, ColdStartFileIsMadeAbsoluteAgainstTheLaunchFolder) {
    struct Case {
        std::vector<std::string> args;
        std::string cwd;
        std::optional<std::string> want;
    } cases[] = {
        {{"tandrel", "notes.md"}, "/home/u", "/home/u/notes.md"},
        {{"tandrel", "../d/./r.docx"}, "/home/u/x", "/home/u/d/r.docx"},
        {{"tandrel", "/abs/a.md"}, "/home/u", "/abs/a.md"},
        {{"tandrel", "notes.md"}, "", "notes.md"},
        {{"tandrel", "--flag"}, "/home/u", std::nullopt},
    };
    // Relative paths are joined to cwd and normalised, so ../d/./r.docx under /home/u/x becomes
    // /home/u/d/r.docx; an absolute path is kept as is and an empty cwd leaves the path relative.
    for (const auto& c : cases) EXPECT_EQ(app::cold_start_path(c.args, c.cwd), c.want) << c.args.back();
}

// A file manager opening a selection names every file: each is taken, in
// order, made absolute, up to the bound.
TEST(StartupArgs, LaunchFilesAreEveryOpenableArgument) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> want;
    } cases[] = {
        {{"tandrel", "a.md", "x.png", "/abs/b.docx", "c.txt"}, {"/home/u/a.md", "/abs/b.docx", "/home/u/c.txt"}},
        {{"/opt/prog.md"}, {}},
        {{"tandrel", "--flag"}, {}},
    };
    // Arguments that are not openable, such as x.png, are skipped and not counted.
    for (const auto& c : cases) EXPECT_EQ(app::launch_files(c.args, "/home/u"), c.want) << c.args.back();
    std::vector<std::string> many{"tandrel"};
    for (int i = 0; i < 40; ++i) many.push_back("/f/" + std::to_string(i) + ".md");
    auto taken = app::launch_files(many, "/home/u");
    // Forty openable files are cut to kMaxLaunchFiles, keeping the first in order; the last one
    // kept is /f/31.md, so the bound here is 32.
    ASSERT_EQ(taken.size(), app::kMaxLaunchFiles);
    EXPECT_EQ(taken.front(), "/f/0.md");
    EXPECT_EQ(taken.back(), "/f/31.md");
}

// Each cold-start file reaches the page once, the last named first (the page
// opens them in turn, so the first ends up shown).
TEST(StartupArgs, EveryColdStartFileReachesThePageOnce) {
    testsupport::TempHome home;
    // run_driver starts the program with these launch arguments, sends one command per line and
    // returns one reply line for each.
    auto out = testsupport::run_driver(home.path(),
                                       "take_pending_md_path\ntake_pending_md_path\n"
                                       "take_pending_md_path\ntake_pending_md_path\n",
                                       nullptr, "a.md x.png /abs/b.docx");
    const std::string a = (std::filesystem::current_path() / "a.md").string();
    // The last launch file comes out first: b.docx, then a.md made absolute, then null once the
    // list is empty; x.png never appears.
    EXPECT_EQ(out,
              "{\"ok\":\"/abs/b.docx\"}\n{\"ok\":" + nlohmann::json(a).dump() + "}\n{\"ok\":null}\n{\"ok\":null}\n");
    std::ifstream f(home.data_dir() / "boot.log");
    std::stringstream ss;
    ss << f.rdbuf();
    // Each taken file is logged to boot.log on its own line with the cold-start tag.
    EXPECT_NE(ss.str().find("] [cold-start] pending md argv: " + a + "\n"), std::string::npos) << ss.str();
    EXPECT_NE(ss.str().find("] [cold-start] pending md argv: /abs/b.docx\n"), std::string::npos) << ss.str();
}

TEST(StartupArgs, ColdStartFileReachesThePageOnce) {
    testsupport::TempHome home;
    auto out = testsupport::run_driver(home.path(), "take_pending_md_path\ntake_pending_md_path\n", nullptr,
                                       "notes.txt x.png");
    // Made absolute against the folder the driver was started in (this one).
    const std::string absolute = (std::filesystem::current_path() / "notes.txt").string();
    EXPECT_EQ(out, "{\"ok\":" + nlohmann::json(absolute).dump() + "}\n{\"ok\":null}\n");
    std::ifstream f(home.data_dir() / "boot.log");
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_NE(ss.str().find("] [cold-start] pending md argv: " + absolute + "\n"), std::string::npos) << ss.str();

    testsupport::TempHome plain;
    // With no file arguments the first take returns null and boot.log has no cold-start line at
    // all.
    EXPECT_EQ(testsupport::run_driver(plain.path(), "take_pending_md_path\n"), "{\"ok\":null}\n");
    std::ifstream g(plain.data_dir() / "boot.log");
    std::stringstream gs;
    gs << g.rdbuf();
    EXPECT_EQ(gs.str().find("[cold-start]"), std::string::npos);
}

}  // namespace
