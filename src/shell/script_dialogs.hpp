// The page's script dialogs (alert, confirm, prompt, the leave-page
// question) as the program's own GTK message boxes, parented to the
// window: title "Tandrel", the page's text, Chinese buttons, the danger
// style for a question that deletes, Enter for 确定 and Esc for 取消.  The
// page's calls are unchanged: it waits for the answer as it would for the
// engine's own box.  What each box shows is decided by app/script_dialog.
//
// Automation: the end-to-end test reads the open box and presses it
// through act(); every change of the open box (opened, closed, its text
// field typed into) is told to the state listener.
//
// Threading: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "app/script_dialog.hpp"

namespace shell::script_dialogs {

// Shows the view's script dialogs in the program's own boxes.
void attach(WebKitWebView* view);

// The quit question in the program's own box over parent (see
// script_dialog::quit_plan); on_answer gets 保存 (accept), 不保存 (discard)
// or 取消 (cancel) once the box has closed.  False, and nothing shown, while
// another box is open.
bool ask_quit(GtkWindow* parent, bool can_save, std::function<void(script_dialog::Answer)> on_answer);

// True while one of the program's boxes is open (the page waits on it).
bool box_open();

// The program ends without asking (the signal to stop, the end of the
// session): the open box, and every box the page opens from now on, is
// answered as 取消 would answer it, so the page is free to hand over what it
// holds (a confirm answers false, a prompt null; the quit question 取消).
void set_aside();

// Told the open box's description (script_dialog::describe), or "" once
// no box is open.
void set_state_listener(std::function<void(const std::string&)> listener);

// Acts on the open box as a user would: "click:LABEL" presses the button
// with that label, "key:Return" / "key:Escape" press the key in the box,
// "text:VALUE" types VALUE into a prompt's field (replacing its text).
// False when no box is open or nothing matched.
bool act(const std::string& what);

}  // namespace shell::script_dialogs
