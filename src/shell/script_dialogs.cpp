#include "shell/script_dialogs.hpp"

#include <gtk/gtk.h>

#include "app/script_dialog.hpp"

namespace shell::script_dialogs {

namespace {

using script_dialog::Answer;
using script_dialog::Kind;

// The open box.  The page waits while one shows, so there is at most one.
struct Open {
    WebKitScriptDialog* dialog = nullptr;   // referenced until answered; null for the quit question
    std::function<void(Answer)> on_answer;  // the quit question's
    Kind kind = Kind::alert;
    script_dialog::Plan plan;
    GtkWidget* box = nullptr;
    GtkWidget* entry = nullptr;  // prompt only
};
Open* open_box = nullptr;
std::function<void(const std::string&)> state_listener;
// The program is ending without asking: every box is answered as 取消.
bool setting_aside = false;

constexpr gint response_of(Answer a) {
    return a == Answer::accept ? GTK_RESPONSE_OK : a == Answer::discard ? GTK_RESPONSE_REJECT : GTK_RESPONSE_CANCEL;
}

void tell_state() {
    if (!state_listener) return;
    if (open_box == nullptr) return state_listener("");
    std::string entry = open_box->entry ? gtk_entry_get_text(GTK_ENTRY(open_box->entry)) : "";
    state_listener(script_dialog::describe(open_box->kind, open_box->plan, entry));
}

Kind kind_of(WebKitScriptDialog* d) {
    switch (webkit_script_dialog_get_dialog_type(d)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            return Kind::confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            return Kind::prompt;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            return Kind::before_unload;
        case WEBKIT_SCRIPT_DIALOG_ALERT:
        default:
            return Kind::alert;
    }
}

// Tells the page (or the quit question's asker) answer a and closes the box.
void answer(Open* o, Answer a) {
    if (o->dialog == nullptr) {
        // The quit question: the box goes first, then the answer is acted on.
        auto on_answer = std::move(o->on_answer);
        gtk_widget_destroy(o->box);
        if (open_box == o) open_box = nullptr;
        delete o;
        tell_state();
        if (on_answer) on_answer(a);
        return;
    }
    switch (o->kind) {
        case Kind::confirm:
        case Kind::before_unload:
            webkit_script_dialog_confirm_set_confirmed(o->dialog, a == Answer::accept);
            break;
        case Kind::prompt:
            // Cancelled: the page's prompt() answers null.
            if (a == Answer::accept)
                webkit_script_dialog_prompt_set_text(o->dialog, gtk_entry_get_text(GTK_ENTRY(o->entry)));
            break;
        case Kind::alert:
        case Kind::quit:
            break;
    }
    webkit_script_dialog_close(o->dialog);
    webkit_script_dialog_unref(o->dialog);
    if (o->box) gtk_widget_destroy(o->box);
    if (open_box == o) open_box = nullptr;
    delete o;
    tell_state();
}

void on_response(GtkDialog*, gint response, gpointer data) {
    auto* o = static_cast<Open*>(data);
    // Esc and closing the box answer as the plan says.
    answer(o, response == GTK_RESPONSE_OK       ? Answer::accept
              : response == GTK_RESPONSE_REJECT ? Answer::discard
              : response == GTK_RESPONSE_CANCEL ? Answer::cancel
                                                : o->plan.on_escape);
}

void on_entry_changed(GtkEditable*, gpointer) { tell_state(); }

// Draws the box of o's plan over parent and makes it the open box.
void show_box(Open* o, GtkWindow* parent) {
    bool destructive = false;
    for (const auto& b : o->plan.buttons) destructive = destructive || b.destructive;
    GtkMessageType type = o->kind == Kind::alert ? GTK_MESSAGE_INFO
                          : destructive          ? GTK_MESSAGE_WARNING
                                                 : GTK_MESSAGE_QUESTION;
    // "%s": the page's text is shown as it stands, never read as markup.
    o->box =
        gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               type, GTK_BUTTONS_NONE, "%s", o->plan.text.c_str());
    gtk_window_set_title(GTK_WINDOW(o->box), o->plan.title.c_str());
    for (const auto& b : o->plan.buttons) {
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(o->box), b.label.c_str(), response_of(b.answer));
        if (b.destructive) gtk_style_context_add_class(gtk_widget_get_style_context(button), "destructive-action");
    }
    gtk_dialog_set_default_response(GTK_DIALOG(o->box), response_of(o->plan.on_enter));
    if (o->plan.has_entry) {
        o->entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(o->entry), o->plan.entry_text.c_str());
        gtk_entry_set_activates_default(GTK_ENTRY(o->entry), TRUE);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(o->box));
        gtk_box_pack_end(GTK_BOX(area), o->entry, FALSE, FALSE, 0);
        gtk_widget_show(o->entry);
        g_signal_connect(o->entry, "changed", G_CALLBACK(on_entry_changed), nullptr);
    }
    g_signal_connect(o->box, "response", G_CALLBACK(on_response), o);
    open_box = o;
    gtk_window_present(GTK_WINDOW(o->box));
    if (o->entry) gtk_widget_grab_focus(o->entry);
    tell_state();
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    auto* o = new Open;
    o->dialog = webkit_script_dialog_ref(dialog);
    o->kind = kind_of(dialog);
    const char* message = webkit_script_dialog_get_message(dialog);
    const char* default_text = o->kind == Kind::prompt ? webkit_script_dialog_prompt_get_default_text(dialog) : nullptr;
    o->plan = script_dialog::plan(o->kind, message ? message : "", default_text ? default_text : "");
    if (setting_aside) {
        // Nobody is asked any more: the page goes on as after 取消.
        answer(o, Answer::cancel);
        return TRUE;
    }
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    show_box(o, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
    return TRUE;  // answered later, in on_response
}

// A key pressed and released in the open box, as the keyboard delivers it
// (the box's own key bindings decide what it does).
bool press_key(guint keyval) {
    GdkWindow* window = gtk_widget_get_window(open_box->box);
    if (window == nullptr) return false;
    GdkDisplay* display = gdk_window_get_display(window);
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) || n == 0) {
        g_free(keys);
        return false;
    }
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        if (open_box == nullptr) break;  // answered by the press
        GdkEvent* e = gdk_event_new(type);
        e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(open_box->box)));
        e->key.send_event = TRUE;
        e->key.time = GDK_CURRENT_TIME;
        e->key.keyval = keyval;
        e->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        e->key.group = static_cast<guint8>(keys[0].group);
        gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
    g_free(keys);
    return true;
}

}  // namespace

void attach(WebKitWebView* view) { g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr); }

bool box_open() { return open_box != nullptr; }

void set_aside() {
    setting_aside = true;
    if (open_box != nullptr) answer(open_box, Answer::cancel);
}

bool ask_quit(GtkWindow* parent, bool can_save, std::function<void(Answer)> on_answer) {
    // A page's own box is open: it is answered first (the page waits on it).
    if (open_box != nullptr) return false;
    auto* o = new Open;
    o->kind = Kind::quit;
    o->plan = script_dialog::quit_plan(can_save);
    o->on_answer = std::move(on_answer);
    show_box(o, parent);
    return true;
}

void set_state_listener(std::function<void(const std::string&)> listener) {
    state_listener = std::move(listener);
    tell_state();
}

bool act(const std::string& what) {
    if (open_box == nullptr) return false;
    if (what.rfind("click:", 0) == 0) {
        const std::string label = what.substr(6);
        for (const auto& b : open_box->plan.buttons) {
            if (b.label != label) continue;
            GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(open_box->box), response_of(b.answer));
            if (button == nullptr) return false;
            gtk_button_clicked(GTK_BUTTON(button));
            return true;
        }
        return false;
    }
    if (what == "key:Return") return press_key(GDK_KEY_Return);
    if (what == "key:Escape") return press_key(GDK_KEY_Escape);
    if (what.rfind("text:", 0) == 0 && open_box->entry) {
        gtk_entry_set_text(GTK_ENTRY(open_box->entry), what.substr(5).c_str());
        return true;
    }
    return false;
}

}  // namespace shell::script_dialogs
