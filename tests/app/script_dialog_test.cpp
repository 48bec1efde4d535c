// The program's boxes for the page's script dialogs: which questions get
// the danger style, what each kind of box offers and answers, and the
// automation hook's description of an open box.
#include "app/script_dialog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using script_dialog::Answer;
using script_dialog::Kind;

// asks_to_delete is true when the text asks to remove or revoke something, even when a reassurance
// follows; it is false when the only delete wording is a promise that nothing will be deleted, and
// false for an empty text.
TEST(ScriptDialog, AsksToDeleteTable) {
    struct Case {
        const char* text;
        bool want;
    } cases[] = {
        {"确定要删除这个联系人吗？此操作不可恢复。", true},
        {"确定要删除这个项目吗？\n关联的待办和日程不会被删除。", true},  // asks first, reassures after
        {"从项目中移除「林」？", true},
        {"确认撤销密钥 \"ci\"？撤销后所有使用此密钥的客户端将立即无法访问。", true},
        {"确定要断开云连接？本地数据保留，不会删除。", false},  // only a reassurance
        {"将导入 2 个联系人，是否继续？", false},
        {"当前文件有未保存的修改，确定离开？", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(script_dialog::asks_to_delete(c.text), c.want) << c.text;
}

TEST(ScriptDialog, PlanOfEachKind) {
    const std::string question = "确定要删除这个待办吗？此操作不可恢复。";

    // An alert has a single button and no entry, and Escape answers accept.
    auto alert = script_dialog::plan(Kind::alert, "导入完成：成功 2 个联系人。");
    EXPECT_EQ(alert.title, "Tandrel");
    EXPECT_EQ(alert.text, "导入完成：成功 2 个联系人。");
    ASSERT_EQ(alert.buttons.size(), 1u);
    EXPECT_EQ(alert.buttons[0].label, "确定");
    EXPECT_EQ(alert.on_escape, Answer::accept);
    EXPECT_FALSE(alert.has_entry);

    // A confirm whose text asks to delete marks its accept button destructive; cancel is listed
    // first, Enter accepts and Escape cancels.
    auto confirm = script_dialog::plan(Kind::confirm, question);
    EXPECT_EQ(confirm.text, question);
    ASSERT_EQ(confirm.buttons.size(), 2u);
    EXPECT_EQ(confirm.buttons[0].label, "取消");
    EXPECT_EQ(confirm.buttons[0].answer, Answer::cancel);
    EXPECT_FALSE(confirm.buttons[0].destructive);
    EXPECT_EQ(confirm.buttons[1].label, "确定");
    EXPECT_EQ(confirm.buttons[1].answer, Answer::accept);
    EXPECT_TRUE(confirm.buttons[1].destructive);
    EXPECT_EQ(confirm.on_enter, Answer::accept);
    EXPECT_EQ(confirm.on_escape, Answer::cancel);

    // The third argument becomes the entry's starting text unchanged, markup included.
    auto prompt = script_dialog::plan(Kind::prompt, "复制失败，手动复制：", "<b>文本</b>");
    EXPECT_TRUE(prompt.has_entry);
    EXPECT_EQ(prompt.entry_text, "<b>文本</b>");
    EXPECT_FALSE(prompt.buttons[1].destructive);  // a prompt deletes nothing by itself
    EXPECT_EQ(prompt.on_escape, Answer::cancel);

    // The leave-page question's text is the engine's, not the page's.
    auto leave = script_dialog::plan(Kind::before_unload, "This page is asking you to confirm");
    // The page's message is dropped and kLeaveQuestion is shown instead.
    EXPECT_EQ(leave.text, script_dialog::kLeaveQuestion);
    EXPECT_EQ(leave.on_escape, Answer::cancel);
}

// The quit question: 保存 only where every unsaved input can save itself.
TEST(ScriptDialog, QuitQuestion) {
    struct Case {
        bool can_save;
        std::vector<std::string> labels;
        Answer on_enter;
    } cases[] = {
        {true, {"保存", "不保存", "取消"}, Answer::accept},
        {false, {"不保存", "取消"}, Answer::cancel},
    };
    // With can_save true there are three buttons and Enter saves; with it false the save button is
    // gone and Enter falls to cancel, so Enter never discards.
    for (const auto& c : cases) {
        auto p = script_dialog::quit_plan(c.can_save);
        EXPECT_EQ(p.title, "Tandrel");
        EXPECT_EQ(p.text, "有未保存的修改，确定退出吗？");
        std::vector<std::string> labels;
        for (const auto& b : p.buttons) labels.push_back(b.label);
        EXPECT_EQ(labels, c.labels);
        for (const auto& b : p.buttons) {
            // Only the discard button is destructive, and each label maps to one answer: save to
            // accept, discard to discard, anything else to cancel.
            EXPECT_EQ(b.destructive, b.label == "不保存") << b.label;
            EXPECT_EQ(b.answer, b.label == "保存"     ? Answer::accept
                                : b.label == "不保存" ? Answer::discard
                                                      : Answer::cancel);
        }
        EXPECT_EQ(p.on_enter, c.on_enter);
        EXPECT_EQ(p.on_escape, Answer::cancel);
        // describe writes the kind as quit for this box.
        EXPECT_NE(script_dialog::describe(Kind::quit, p, "").find("\"kind\":\"quit\""), std::string::npos);
    }
}

TEST(ScriptDialog, DescriptionIsAsciiJson) {
    auto p = script_dialog::plan(Kind::prompt, "名字 \"甲\" 'x' \\ <b>", "默认");
    std::string line = script_dialog::describe(Kind::prompt, p, "已输入");
    // Every byte is below 0x80, so non-ASCII text has to be written as escapes, and there is no
    // raw newline, so one description is one line.
    for (unsigned char c : line) EXPECT_LT(c, 0x80) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["kind"], "prompt");
    EXPECT_EQ(j["title"], "Tandrel");
    EXPECT_EQ(j["text"], "名字 \"甲\" 'x' \\ <b>");
    // Buttons carry only label and destructive, not their answer; default names the label of the
    // button Enter chooses.
    EXPECT_EQ(j["buttons"], nlohmann::json::parse(R"([{"label":"取消","destructive":false},
                                                      {"label":"确定","destructive":false}])"));
    EXPECT_EQ(j["default"], "确定");
    // entry holds the typed text passed to describe, not the plan's starting text.
    EXPECT_EQ(j["entry"], "已输入");
    // No field for a box without one.
    auto c =
        nlohmann::json::parse(script_dialog::describe(Kind::confirm, script_dialog::plan(Kind::confirm, "继续？"), ""));
    EXPECT_FALSE(c.contains("entry"));
}

}  // namespace
