// The program's own boxes for the page's script dialogs (alert, confirm,
// prompt and the leave-page question) and for the quit question: what each shows and which answer
// each button gives, decided here without any GUI so that the shell only
// draws it.  Also the text form of an open dialog that the end-to-end test
// reads through the shell's automation hook.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace script_dialog {

enum class Kind { alert, confirm, prompt, before_unload, quit };

// What pressing a button (or Enter / Esc) tells the page.
// discard: the quit question's 不保存.
enum class Answer { accept, cancel, discard };

struct Button {
    std::string label;
    Answer answer;
    bool destructive = false;  // drawn in the desktop's danger style
};

struct Plan {
    std::string title;            // the box's window title
    std::string text;             // the page's text, unchanged
    std::vector<Button> buttons;  // in the order drawn, left to right
    Answer on_enter;              // Enter (the default button)
    Answer on_escape;             // Esc and closing the box
    bool has_entry = false;       // prompt: a text field
    std::string entry_text;       // its starting text
};

inline constexpr const char* kTitle = "Tandrel";
inline constexpr const char* kAccept = "确定";
inline constexpr const char* kCancel = "取消";
// Shown for the leave-page question, whose text is the engine's own.
inline constexpr const char* kLeaveQuestion = "离开此页面？尚未保存的修改可能会丢失。";

// True when the text asks the user to delete, remove or revoke something
// ("确定要删除这个联系人吗？"); a word only said in the negative ("本地数据
// 保留，不会删除") does not count.
bool asks_to_delete(std::string_view text);

// The box for a dialog of this kind with the page's message (and, for a
// prompt, its default text).
Plan plan(Kind kind, std::string_view message, std::string_view default_text = {});

// The automation hook's description of an open box, one line of JSON:
// {"kind":"confirm","title":…,"text":…,"buttons":[{"label":…,"destructive":…}],
//  "default":"确定","entry":…} ("entry" only for a prompt, holding the field's
// current text).  Non-ASCII characters are written as \u escapes, so the
// line passes unchanged through any ASCII-only channel.
std::string describe(Kind kind, const Plan& plan, std::string_view entry_text);

const char* kind_name(Kind kind);

// The quit question, asked when the page holds unsaved input as the program
// is told to quit: 保存 (only when every unsaved input can save itself),
// 不保存 (danger style) and 取消.  Enter stands for 保存 where it is offered,
// else 取消; Esc and closing the box for 取消, which keeps the program
// running with the text.
inline constexpr const char* kQuitQuestion = "有未保存的修改，确定退出吗？";
inline constexpr const char* kSave = "保存";
inline constexpr const char* kDiscard = "不保存";
Plan quit_plan(bool can_save);

}  // namespace script_dialog
