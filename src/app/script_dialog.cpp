/*
 * Lays out the application's own dialogs for the page's alert, confirm, prompt and leave questions
 * and for quitting, and renders a layout as JSON. plan picks the text, buttons and Enter and
 * Escape answers by kind. In a confirm, a delete word that is not directly preceded by a negation
 * marks the accept button destructive. describe turns a plan into one ASCII-only JSON line.
 */
#include "app/script_dialog.hpp"

#include <nlohmann/json.hpp>

namespace script_dialog {

namespace {

// The verbs of a question that ends something for good, and the negations
// that turn a sentence around them into a reassurance.
constexpr std::string_view kDeleteWords[] = {"删除", "移除", "撤销"};
// Only a negation ending exactly where the delete word starts counts; one separated from it by any
// character does not.
constexpr std::string_view kNegations[] = {"不会被", "不会", "不被", "不", "未", "无需", "不必"};

bool negated_before(std::string_view text, size_t at) {
    for (auto neg : kNegations)
        if (at >= neg.size() && text.substr(at - neg.size(), neg.size()) == neg) return true;
    return false;
}

}  // namespace

// Any single occurrence without a negation right before it is enough; the search resumes just past
// each negated match.
bool asks_to_delete(std::string_view text) {
    for (auto word : kDeleteWords)
        for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size()))
            if (!negated_before(text, at)) return true;
    return false;
}

Plan plan(Kind kind, std::string_view message, std::string_view default_text) {
    Plan p;
    p.title = kTitle;
    // A before-unload dialog ignores the page's message and always asks the fixed leave question.
    p.text = kind == Kind::before_unload ? std::string(kLeaveQuestion) : std::string(message);
    if (kind == Kind::alert) {
        p.buttons = {{kAccept, Answer::accept, false}};
        p.on_enter = Answer::accept;
        // Closing an alert is its only answer.
        p.on_escape = Answer::accept;
        return p;
    }
    // Only confirm can be destructive; a prompt's accept button never is.
    bool destructive = kind == Kind::confirm && asks_to_delete(p.text);
    p.buttons = {{kCancel, Answer::cancel, false}, {kAccept, Answer::accept, destructive}};
    p.on_enter = Answer::accept;
    p.on_escape = Answer::cancel;
    if (kind == Kind::prompt) {
        p.has_entry = true;
        p.entry_text = std::string(default_text);
    }
    return p;
}

Plan quit_plan(bool can_save) {
    Plan p;
    p.title = kTitle;
    p.text = kQuitQuestion;
    // With can_save, Save comes first and Enter saves. Without it, Enter cancels, so the
    // destructive Discard is never the default.
    if (can_save) p.buttons.push_back({kSave, Answer::accept, false});
    p.buttons.push_back({kDiscard, Answer::discard, true});
    p.buttons.push_back({kCancel, Answer::cancel, false});
    p.on_enter = can_save ? Answer::accept : Answer::cancel;
    p.on_escape = Answer::cancel;
    return p;
}

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::alert:
            return "alert";
        case Kind::confirm:
            return "confirm";
        case Kind::prompt:
            return "prompt";
        case Kind::before_unload:
            return "before-unload";
        case Kind::quit:
            return "quit";
    }
    // Reached only for a value outside the enum's listed kinds.
    return "alert";
}

std::string describe(Kind kind, const Plan& plan, std::string_view entry_text) {
    nlohmann::ordered_json out;
    out["kind"] = kind_name(kind);
    out["title"] = plan.title;
    out["text"] = plan.text;
    auto buttons = nlohmann::ordered_json::array();
    for (const auto& b : plan.buttons) buttons.push_back({{"label", b.label}, {"destructive", b.destructive}});
    out["buttons"] = std::move(buttons);
    // When several buttons share the Enter answer, the label of the last one wins.
    for (const auto& b : plan.buttons)
        if (b.answer == plan.on_enter) out["default"] = b.label;
    if (plan.has_entry) out["entry"] = std::string(entry_text);
    // ensure_ascii; bytes that are not UTF-8 become U+FFFD.
    return out.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace script_dialog
