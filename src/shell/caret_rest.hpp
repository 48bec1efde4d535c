// The page's text caret at rest (app/caret_blink.hpp): it blinks while the
// user types or clicks in the window and stands still, shown, once the
// desktop's blink timeout has passed without either; it always stands
// still when the desktop does not blink carets.
//
// Threading: main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace shell::caret_rest {

// Watches the view's keys and clicks.  on_still runs each time the caret
// has just been made to stand still: the web view keeps the caret in the
// phase it was in, shown or not, until the caret is drawn anew, so the page
// draws its caret anew then (the "caret-still" event).
void attach(WebKitWebView* view, std::function<void()> on_still);

}  // namespace shell::caret_rest
