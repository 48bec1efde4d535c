/*
 * Lets the web view's caret blink while keys or clicks keep arriving, and stops it through GTK's
 * blink-time setting once a one-shot timer of the desktop's timeout fires. attach reads the
 * desktop settings, asks caret_blink::plan what to do, and connects on_input. on_input restores
 * blinking and restarts the timer. on_timeout freezes the caret and calls the page's callback. All
 * of this runs through one State for the whole file.
 */
#include "shell/caret_rest.hpp"

#include <utility>

#include "app/caret_blink.hpp"

namespace shell::caret_rest {

namespace {

struct State {
    guint seconds = 0;
    guint timer = 0;
    bool still = false;
    std::function<void()> on_still;
};
State state;

void stand_still() {
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", caret_blink::kStillBlinkTimeMs, nullptr);
}

gboolean on_timeout(gpointer) {
    // The source is destroyed when this returns G_SOURCE_REMOVE, so the id is cleared to keep
    // on_input from removing it again.
    state.timer = 0;
    state.still = true;
    stand_still();
    if (state.on_still) state.on_still();
    return G_SOURCE_REMOVE;
}

// A key or a click: the caret blinks again, at the desktop's pace, until
// the timeout has passed without another.
gboolean on_input(GtkWidget*, GdkEvent*, gpointer) {
    if (state.still) {
        state.still = false;
        // Resetting the property brings back the desktop's own blink time.
        gtk_settings_reset_property(gtk_settings_get_default(), "gtk-cursor-blink-time");
    }
    // Removing the pending source before adding a new one keeps at most one timer alive.
    if (state.timer != 0) g_source_remove(state.timer);
    state.timer = g_timeout_add_seconds(state.seconds, on_timeout, nullptr);
    return FALSE;  // the page gets the event as ever
}

}  // namespace

void attach(WebKitWebView* view, std::function<void()> on_still) {
    gboolean blinks = TRUE;
    gint timeout = caret_blink::kDesktopDefaultTimeoutSeconds;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout,
                 nullptr);
    const caret_blink::Plan plan = caret_blink::plan(blinks != FALSE, timeout);
    if (plan.still_always) {
        g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, nullptr);
        stand_still();
        return;
    }
    // Without a still_after time the settings are left untouched and no input is watched.
    if (!plan.still_after) return;
    state.seconds = static_cast<guint>(plan.still_after->count());
    state.on_still = std::move(on_still);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_input), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), nullptr);
    // Starts the first countdown at once, as if input had just arrived.
    on_input(nullptr, nullptr, nullptr);
}

}  // namespace shell::caret_rest
