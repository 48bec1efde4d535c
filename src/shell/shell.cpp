// The desktop program: start-up, then the GTK application.
//
// Order, all on the main thread: the GtkApplication "com.tandrel.desktop"
// registers on the D-Bus session bus (a second launch finds the first
// there, hands it its arguments and working folder and ends with status 0;
// without a session bus every launch runs on its own); the shared start-up
// (data folder, boot.log, database, archive sweep, link check, sync
// thread, legacy avatars), which makes the window "main" as soon as the
// data folder exists; the application handle (worker pool, notifier, page
// events, dialogs) and the actions and signals; the setup step (tray,
// global shortcut, notifications, dialogs); then the main loop.  The first
// instance keeps running while the window is hidden until the tray's
// "退出" (or the application's "quit" action, SIGTERM, SIGINT, SIGHUP or the
// end of the session; see "quitting" below).
#include "shell/shell.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <cstdio>
#include <future>
#include <memory>
#include <span>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/automation_dialogs.hpp"
#include "app/config.hpp"
#include "app/script_dialog.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/main_thread.hpp"
#include "shell/notifier.hpp"
#include "shell/script_dialogs.hpp"
#include "shell/tray_host.hpp"
#include "shell/web_view.hpp"
#include "storage/data_dir.hpp"
#include "storage/recovery.hpp"
#include "util/boot_log.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/tasks.hpp"

namespace shell {

namespace {

// ---- the application's state (main thread) ------------------------------------

struct Shell {
    platform::App app;
    GtkApplication* gtk_app = nullptr;
    GtkWidget* window = nullptr;
    AppIndicator* indicator = nullptr;
    std::filesystem::path data_dir;
    bool automation = false;
    // Whether a tray host shows the tray icon (null without a session bus).
    std::unique_ptr<tray_host::Watch> tray_host;
};
Shell* shell_state = nullptr;

void show_main_window() {
    if (shell_state == nullptr || shell_state->window == nullptr) return;
    GtkWindow* w = GTK_WINDOW(shell_state->window);
    gtk_widget_show(shell_state->window);
    gtk_window_deiconify(w);
    gtk_window_present(w);
}

void quit_application() {
    if (shell_state && shell_state->gtk_app) g_application_quit(G_APPLICATION(shell_state->gtk_app));
}

// ---- quitting -------------------------------------------------------------------
//
// "退出" and the application's quit action ask before typed text is lost:
// the page saves pending note text and tells what unsaved input it holds
// (the Markdown file editor's edit, a guarded form, a note whose save is
// not yet confirmed stored); with some, the window comes forward and the
// program's own box asks "有未保存的修改，确定退出吗？" (保存 where saving is
// possible / 不保存 / 取消).  A page that does not answer in time is asked
// about the same way: it may hold text it could not tell of.  取消, or a
// save that did not go through, keeps the program running with the text.
// The signal to stop (SIGTERM, SIGINT, SIGHUP from a terminal that closed)
// and the end of the session cannot ask: the page saves note text and hands
// over what is not confirmed stored in its answer, which the program keeps
// as recovery copies (written here, so no command in flight can hold them
// up), then the program ends.  A box of the page's own open at that moment
// ("有未保存的修改，确定离开吗？") is set aside as 取消 first, so the page can
// answer.  Each wait on the page is bounded.

// How long the page may take to answer: it waits up to 1.5 s for its saves,
// and a page busy with a long text needs a moment more to answer.
constexpr unsigned kPageFlushMs = 5000;
// How long 保存 may take, questions it asks included; past it the program
// keeps running (nothing is lost by not quitting).
constexpr unsigned kPageSaveMs = 120000;

enum class Quitting { no, asking, ending };
Quitting quitting = Quitting::no;

// The page's "check" answer: how many unsaved inputs, and whether each can save.
struct UnsavedFacts {
    int unsaved = 0;
    bool can_save = false;
};
UnsavedFacts read_facts(const std::string& answer) {
    UnsavedFacts f;
    auto j = nlohmann::json::parse(answer, nullptr, false);
    if (!j.is_object()) return f;
    if (auto u = j.find("unsaved"); u != j.end() && u->is_number_integer()) f.unsaved = u->get<int>();
    if (auto c = j.find("can_save"); c != j.end() && c->is_boolean()) f.can_save = c->get<bool>();
    return f;
}

void keep_running() { quitting = Quitting::no; }

void request_quit() {
    if (quitting != Quitting::no) {
        // Asked again while the question stands: show it.
        if (quitting == Quitting::asking) show_main_window();
        return;
    }
    // The page waits on a box of its own (a question of a save, say): it is
    // answered first, and the page cannot tell what it holds meanwhile.
    if (script_dialogs::box_open()) return show_main_window();
    quitting = Quitting::asking;
    web_view::quit_step("check", kPageFlushMs, [](const std::optional<std::string>& answer) {
        // No answer in time: what the page holds is not known, so it is asked about.
        if (!answer) applog::line("shell", "quit: the page did not answer in time; asking before quitting");
        const UnsavedFacts facts = answer ? read_facts(*answer) : UnsavedFacts{1, true};
        if (facts.unsaved <= 0) return quit_application();
        show_main_window();
        GtkWindow* parent = shell_state && shell_state->window ? GTK_WINDOW(shell_state->window) : nullptr;
        const bool asked = script_dialogs::ask_quit(parent, facts.can_save, [](script_dialog::Answer a) {
            switch (a) {
                case script_dialog::Answer::discard:
                    return quit_application();
                case script_dialog::Answer::cancel:
                    return keep_running();
                case script_dialog::Answer::accept:
                    web_view::quit_step("save", kPageSaveMs, [](const std::optional<std::string>& saved) {
                        if (saved == "true") return quit_application();
                        applog::line("shell", "quit: the unsaved input was not saved; the program keeps running");
                        keep_running();
                    });
                    return;
            }
        });
        // The page has a box of its own open: that comes first.
        if (!asked) keep_running();
    });
}

// The copies the page's "end" answer carries, kept in the data folder.
void keep_copies_of(const std::optional<std::string>& answer) {
    if (!answer) return applog::line("shell", "end: the page did not answer in time; no recovery copies");
    auto dir = db::data_dir();
    if (!dir) return applog::line("shell", "end: no data folder for the recovery copies: " + dir.error().to_text());
    const size_t kept = recovery::keep_copies_of_end_answer(*dir, *answer);
    if (kept > 0) applog::line("shell", "end: kept " + std::to_string(kept) + " recovery copies");
}

// The signal to stop or the end of the session: nobody to ask.
void end_keeping_unsaved() {
    if (quitting == Quitting::ending) return quit_application();  // asked twice: at once
    // A box the page waits on would hold the page until the wait ran out,
    // and its input would be lost: set aside as 取消, the page goes on and
    // answers.  (The quit question set aside answers 取消 first: keep_running.)
    script_dialogs::set_aside();
    quitting = Quitting::ending;
    web_view::quit_step("end", kPageFlushMs, [](const std::optional<std::string>& answer) {
        keep_copies_of(answer);
        quit_application();
    });
}

// ---- desktop facilities for the core --------------------------------------------

struct WebViewEvents : platform::EventSink {
    void emit(const std::string& name, const nlohmann::ordered_json& payload) override {
        web_view::emit(name, payload);
    }
};

// The Markdown editor is the only one to open files; save dialogs are titled
// by their callers.
constexpr const char* kOpenTitle = "打开文件 (.docx / .pdf / .html 会自动转换为 markdown)";

struct GtkFileDialogs : platform::FileDialogs {
    Result<std::optional<std::string>> open_file(const std::vector<platform::DialogFilter>& filters) override {
        return ask(GTK_FILE_CHOOSER_ACTION_OPEN, kOpenTitle, filters, "");
    }
    Result<std::optional<std::string>> save_file(const std::vector<platform::DialogFilter>& filters,
                                                 const std::string& default_name, const std::string& title) override {
        return ask(GTK_FILE_CHOOSER_ACTION_SAVE, title, filters, default_name);
    }

private:
    using Answer = std::optional<std::string>;
    struct Pending {
        std::promise<Answer> promise;
        bool answered = false;
        void answer(Answer a) {
            if (answered) return;
            answered = true;
            promise.set_value(std::move(a));
        }
    };

    static void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        Answer a;
        if (response == GTK_RESPONSE_ACCEPT) {
            char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            if (name != nullptr) {
                // Bytes that are not UTF-8 become U+FFFD.
                char* valid = g_utf8_make_valid(name, -1);
                a = std::string(valid);
                g_free(valid);
                g_free(name);
            }
        }
        pending->answer(std::move(a));
        delete pending;
        g_object_unref(dialog);
    }

    static Result<Answer> ask(GtkFileChooserAction action, const std::string& title,
                              const std::vector<platform::DialogFilter>& filters, const std::string& default_name) {
        // Waiting on the GUI thread would never see the answer.
        if (g_main_context_is_owner(g_main_context_default())) return Error::message(platform::kDialogChannelClosed);
        auto* pending = new Pending;
        auto answer = pending->promise.get_future();
        run_on_main([=] {
            GtkWindow* parent = shell_state && shell_state->window ? GTK_WINDOW(shell_state->window) : nullptr;
            GtkFileChooserNative* d = gtk_file_chooser_native_new(
                title.c_str(), parent, action, action == GTK_FILE_CHOOSER_ACTION_SAVE ? "保存" : "打开", "取消");
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
            gtk_file_chooser_set_select_multiple(chooser, FALSE);
            if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
                gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
                if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, default_name.c_str());
            }
            for (const auto& f : filters) {
                GtkFileFilter* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, f.name.c_str());
                for (const auto& ext : f.extensions) {
                    std::string upper = ext;
                    for (auto& c : upper) c = static_cast<char>(g_ascii_toupper(c));
                    gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
                    if (upper != ext) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
                }
                gtk_file_chooser_add_filter(chooser, filter);  // takes the reference
            }
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
            g_signal_connect(d, "response", G_CALLBACK(on_response), pending);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
        });
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return Error::message(platform::kDialogChannelClosed);
        }
    }
};

// ---- tray -------------------------------------------------------------------

void on_tray_show(GtkMenuItem*, gpointer) { show_main_window(); }
void on_tray_quit(GtkMenuItem*, gpointer) { request_quit(); }

// The application's icon, from the embedded interface's "/icon.png" when
// the web build carries one.
std::optional<std::string> embedded_icon() {
    std::span<const app_config::EmbeddedAsset> table(kEmbeddedAssets, kEmbeddedAssetCount);
    auto icon = app_config::lookup_asset(table, "/icon.png");
    if (!icon || icon->key != "/icon.png") return std::nullopt;
    return std::move(icon->bytes);
}

// The icon installed for the desktop entry (scripts/install), by name, so
// the window, the tray and the notifications match the menu; a program run
// from its build folder falls back to the embedded one.
bool icon_installed() {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    return theme != nullptr && gtk_icon_theme_has_icon(theme, std::string(app_config::kIdentifier).c_str());
}

void set_default_window_icon() {
    if (icon_installed()) {
        gtk_window_set_default_icon_name(std::string(app_config::kIdentifier).c_str());
        return;
    }
    auto png = embedded_icon();
    if (!png) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

// The tray takes icons by name from a folder: the embedded icon is written
// to the user's private runtime folder; without one a theme icon stands in.
std::optional<std::string> tray_icon_folder() {
    auto png = embedded_icon();
    if (!png) return std::nullopt;
    std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / app_config::kIdentifier;
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return std::nullopt;
    std::string path = (dir / "tandrel-tray.png").string();
    if (!g_file_set_contents(path.c_str(), png->data(), static_cast<gssize>(png->size()), nullptr)) return std::nullopt;
    return dir.string();
}

Result<void> build_tray() {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* show = gtk_menu_item_new_with_label("显示 Tandrel");
    GtkWidget* quit = gtk_menu_item_new_with_label("退出");
    if (!menu || !show || !quit) return Error::message("tray menu could not be built");
    g_signal_connect(show, "activate", G_CALLBACK(on_tray_show), nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(on_tray_quit), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
    gtk_widget_show_all(menu);

    const std::string id(app_config::kIdentifier);
    auto folder = icon_installed() ? std::nullopt : tray_icon_folder();
    AppIndicator* indicator =
        icon_installed() ? app_indicator_new(id.c_str(), id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
        : folder ? app_indicator_new_with_path(id.c_str(), "tandrel-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                               folder->c_str())
                 : app_indicator_new(id.c_str(), "contact-new", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) return Error::message("tray icon could not be built");
    app_indicator_set_title(indicator, "Tandrel");
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // AppIndicator reports no left click; its secondary activation (the
    // middle button) shows the window like the menu's first item.
    app_indicator_set_secondary_activate_target(indicator, show);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    shell_state->indicator = indicator;
    return success();
}

// ---- notifications ---------------------------------------------------------------

// The installed icon by name, else the embedded one as a file.
notifier::Identity notification_identity() {
    notifier::Identity id;
    id.app_name = std::string(app_config::kWindowTitle);
    id.desktop_entry = std::string(app_config::kIdentifier);
    if (icon_installed())
        id.icon = std::string(app_config::kIdentifier);
    else if (auto folder = tray_icon_folder())
        id.icon = *folder + "/tandrel-tray.png";
    return id;
}

// A click on a reminder's notification: the window, on the item's page.
void open_item(const std::string& page_path) {
    show_main_window();
    web_view::open_path(page_path);
}

// ---- global shortcut -------------------------------------------------------------

// The system-wide key that toggles quick capture.
constexpr const char* kGlobalShortcut = "<Ctrl><Alt>backslash";

// Whether the X server's keyboard focus lies in the window (itself or one
// of its own windows inside it).  Asked of the server because the key
// grab itself takes the focus from the window as GTK sees it ("is-active"
// turns false the moment the shortcut is pressed), while the server's
// focus stays where the user left it.
bool x_focus_within(GdkWindow* gdk) {
    if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return false;
    GdkDisplay* display = gdk_window_get_display(gdk);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Window ours = GDK_WINDOW_XID(gdk);
    Window at = None;
    int revert = 0;
    gdk_x11_display_error_trap_push(display);
    XGetInputFocus(x, &at, &revert);
    bool within = false;
    // Up from the focused window towards the root (a window manager's
    // frame lies above ours, never below).
    for (int depth = 0; depth < 32 && at != None && at != PointerRoot; ++depth) {
        if (at == ours) {
            within = true;
            break;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, at, &root, &parent, &children, &count)) break;
        if (children != nullptr) XFree(children);
        if (parent == root) break;
        at = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return within;
}

// Whether the user sees the window in front: shown, not minimised, and the
// window that has the keyboard.
bool window_in_front() {
    if (shell_state == nullptr || shell_state->window == nullptr) return false;
    GtkWidget* w = shell_state->window;
    if (!gtk_widget_get_visible(w)) return false;
    GdkWindow* gdk = gtk_widget_get_window(w);
    if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) return false;
    return gtk_window_is_active(GTK_WINDOW(w)) || x_focus_within(gdk);
}

// On key press only.  In front, the window's quick capture toggles; from
// anywhere else (the window hidden, minimised or behind another program)
// the window comes forward with quick capture open ("open": opened, never
// closed), so the key never works where nothing can be seen.
void on_global_shortcut(const char*, void*) {
    if (shell_state == nullptr || !shell_state->app.events) return;
    if (window_in_front()) {
        shell_state->app.events->emit("ctrl-k-pressed", nullptr);
        return;
    }
    show_main_window();
    shell_state->app.events->emit("ctrl-k-pressed", "open");
}

void register_global_shortcut() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        applog::line("startup",
                     "global shortcut unavailable: no X11 display (system-wide keys cannot be grabbed under Wayland)");
        return;
    }
    // Ctrl+Alt+Backslash, not the bare key: a grab of Backslash alone would
    // keep "\" from being typed in every other program and in our own
    // editor.  Inside the window the page still toggles on "\" by itself.
    keybinder_init();
    if (!keybinder_bind(kGlobalShortcut, on_global_shortcut, nullptr))
        applog::line("startup",
                     "global shortcut unavailable: Ctrl+Alt+Backslash could not be grabbed (another program holds it)");
}

Result<void> register_facilities() {
    register_global_shortcut();
    if (!notify_is_initted() && !notify_init(std::string(app_config::kWindowTitle).c_str()))
        return Error::message("the notification facility could not start");
    // Links, dialogs and file access need nothing registered beforehand.
    return success();
}

// ---- window and application -----------------------------------------------------

bool tray_host_present() { return shell_state && shell_state->tray_host && shell_state->tray_host->host_present(); }

// Closing the window: hidden to the tray when a tray host shows the tray
// icon; otherwise minimised, so that the program stays in the task bar
// instead of running where nobody can see it.  (Quitting instead would end
// the reminders and the sync that keep running for the rest of the day.)
void close_main_window() {
    if (shell_state == nullptr || shell_state->window == nullptr) return;
    if (tray_host::close_action(tray_host_present()) == tray_host::CloseAction::hide_to_tray)
        gtk_widget_hide(shell_state->window);
    else
        gtk_window_iconify(GTK_WINDOW(shell_state->window));
}

// The tray's host left while the window was hidden: bring the window back,
// minimised, where the task bar shows it.
void on_tray_host_change(bool present) {
    applog::line("shell", present ? "tray host present: closing the window hides it to the tray"
                                  : "no tray host: closing the window minimises it");
    if (present || shell_state == nullptr || shell_state->window == nullptr) return;
    if (!gtk_widget_get_visible(shell_state->window)) {
        gtk_window_iconify(GTK_WINDOW(shell_state->window));
        gtk_widget_show(shell_state->window);
    }
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
    close_main_window();
    return TRUE;  // never closed: hidden or minimised
}

void create_window() {
    set_default_window_icon();
    GtkWidget* window = gtk_application_window_new(shell_state->gtk_app);
    gtk_window_set_title(GTK_WINDOW(window), std::string(app_config::kWindowTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), app_config::kWindowWidth, app_config::kWindowHeight);
    gtk_window_set_role(GTK_WINDOW(window), std::string(app_config::kMainWindow).c_str());
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
    web_view::Options options;
    options.automation = shell_state->automation;
    options.data_dir = shell_state->data_dir;
    options.on_close = close_main_window;
    GtkWidget* view = web_view::create(shell_state->app, options);
    gtk_container_add(GTK_CONTAINER(window), view);
    shell_state->window = window;
    gtk_widget_show_all(window);
}

[[noreturn]] void stop_with_panic(const std::string& text) {
    boot_log::record_panic(text);
    std::fflush(stdout);
    std::_Exit(101);
}

void on_startup(GApplication* gapp, gpointer) {
    // The first instance: keep running while the window is hidden.
    g_application_hold(gapp);
    shell_state->tray_host =
        std::make_unique<tray_host::Watch>(g_application_get_dbus_connection(gapp), on_tray_host_change);
    applog::line("shell", tray_host_present() ? "tray host present: closing the window hides it to the tray"
                                              : "no tray host: closing the window minimises it");
    if (!shell_state->window) create_window();
    app::SetupHooks hooks;
    hooks.register_facilities = register_facilities;
    hooks.build_tray = build_tray;
    auto setup = app::run_setup_jobs(shell_state->app, shell_state->data_dir, hooks);
    if (!setup) stop_with_panic(app::setup_failure_text(setup.error()));
}

// A second launch (a file manager opening a selection hands over several
// files): each openable argument, made absolute against the second launch's
// working folder, goes to the page, last first, so that the first named is
// the one shown and the editor's "返回" walks on to the next; then the
// window comes back.
void handle_second_instance(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    auto files = app::launch_files(args, cwd);
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        shell_state->app.events->emit("open-md-from-argv", nlohmann::ordered_json(*it));
    show_main_window();
}

int on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer) {
    if (!g_application_command_line_get_is_remote(cmdline)) return 0;  // our own launch
    gchar** argv = g_application_command_line_get_arguments(cmdline, nullptr);
    std::vector<std::string> args;
    for (gchar** a = argv; a && *a; ++a) args.emplace_back(*a);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(cmdline);
    handle_second_instance(args, cwd ? std::filesystem::path(cwd) : std::filesystem::path());
    return 0;
}

void on_action_show(GSimpleAction*, GVariant*, gpointer) { show_main_window(); }

// Automation only: the open script dialog box, as the action's state (its
// description, "" when none), pressed by activating the action with what
// to do (script_dialogs::act).  The end-to-end test reaches it over D-Bus.
constexpr const char* kAutomationDialogAction = "automation-script-dialog";

void on_action_automation_dialog(GSimpleAction*, GVariant* parameter, gpointer) {
    if (parameter == nullptr || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
    if (!script_dialogs::act(g_variant_get_string(parameter, nullptr)))
        applog::line("shell", "automation: nothing to do for the script dialog");
}

void add_automation_dialog_action(GtkApplication* gtk_app) {
    GSimpleAction* action =
        g_simple_action_new_stateful(kAutomationDialogAction, G_VARIANT_TYPE_STRING, g_variant_new_string(""));
    g_signal_connect(action, "activate", G_CALLBACK(on_action_automation_dialog), nullptr);
    g_action_map_add_action(G_ACTION_MAP(gtk_app), G_ACTION(action));
    script_dialogs::set_state_listener(
        [action](const std::string& state) { g_simple_action_set_state(action, g_variant_new_string(state.c_str())); });
    g_object_unref(action);  // the application keeps it
}
void on_action_quit(GSimpleAction*, GVariant*, gpointer) { request_quit(); }

gboolean on_terminate_signal(gpointer) {
    end_keeping_unsaved();
    return G_SOURCE_CONTINUE;
}

// The session is ending (logout, shutdown): the same as the signal to stop,
// with the logout held back until the page has answered.
void on_query_end(GtkApplication* gtk_app, gpointer) {
    if (quitting == Quitting::ending) return;
    GtkWindow* window = shell_state && shell_state->window ? GTK_WINDOW(shell_state->window) : nullptr;
    const guint cookie =
        gtk_application_inhibit(gtk_app, window, GTK_APPLICATION_INHIBIT_LOGOUT, "正在保存未保存的修改");
    script_dialogs::set_aside();
    quitting = Quitting::ending;
    web_view::quit_step("end", kPageFlushMs, [gtk_app, cookie](const std::optional<std::string>& answer) {
        keep_copies_of(answer);
        if (cookie != 0) gtk_application_uninhibit(gtk_app, cookie);
        quit_application();
    });
}

}  // namespace

int run(const std::vector<std::string>& args) {
    try {
        g_set_prgname(std::string(app_config::kProgramName).c_str());
        // Private by default: the web view's helper processes inherit this
        // mask, so the page storage they write is 0600 in 0700 folders.
        files::narrow_process_umask();
        shell_state = new Shell;
        Shell& s = *shell_state;
        s.gtk_app =
            gtk_application_new(std::string(app_config::kIdentifier).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
        // Told of the session's end ("query-end") by the session manager.
        g_object_set(s.gtk_app, "register-session", TRUE, nullptr);
        g_signal_connect(s.gtk_app, "command-line", G_CALLBACK(on_command_line), nullptr);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        // The single-instance hand-over comes before anything touches the
        // data folder: a second launch passes its arguments to the running
        // program and ends, without opening (or migrating) the database.
        // Without a session bus the registration still succeeds, locally.
        GError* registration = nullptr;
        if (!g_application_register(G_APPLICATION(s.gtk_app), nullptr, &registration)) {
            applog::line("startup", std::string("single-instance registration failed: ") +
                                        (registration ? registration->message : "unknown"));
            g_clear_error(&registration);
        }
        if (g_application_get_is_remote(G_APPLICATION(s.gtk_app))) {
            int status = g_application_run(G_APPLICATION(s.gtk_app), static_cast<int>(args.size()), argv.data());
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(status);
        }

        for (size_t i = 1; i < args.size(); ++i)
            if (args[i] == "--automation") s.automation = true;
        // The window and its web view are made as soon as the data folder
        // exists: the web and network processes start while the database
        // opens and migrates.  The page's requests are answered once the
        // main loop runs, after the rest of the start-up.
        auto started = app::start(true, [](const std::filesystem::path& data_dir) {
            shell_state->data_dir = data_dir;
            create_window();
        });
        if (!started.database) return 0;

        // Assemble the shell.
        s.data_dir = started.data_dir;
        s.app.database = started.database;
        s.app.pool = std::make_shared<tasks::Pool>(4);
        s.app.notifier = std::make_shared<notifier::DesktopNotifier>(notification_identity(), open_item);
        s.app.events = std::make_shared<WebViewEvents>();
        s.app.args = args;
        s.app.background = true;
        // Under automation the end-to-end test may answer the dialogs itself.
        s.app.dialogs = std::make_shared<GtkFileDialogs>();
        if (s.automation) s.app.dialogs = automation_dialogs::wrap(s.app.dialogs);

        static const GActionEntry actions[] = {
            {"show", on_action_show, nullptr, nullptr, nullptr, {0, 0, 0}},
            {"quit", on_action_quit, nullptr, nullptr, nullptr, {0, 0, 0}},
        };
        g_action_map_add_action_entries(G_ACTION_MAP(s.gtk_app), actions, G_N_ELEMENTS(actions), nullptr);
        // Ctrl+Q in the window quits as the tray's "退出" does (asking over
        // unsaved text): a desktop without a tray has no other menu of ours.
        static const char* const quit_keys[] = {"<Primary>q", nullptr};
        gtk_application_set_accels_for_action(s.gtk_app, "app.quit", quit_keys);
        if (s.automation) add_automation_dialog_action(s.gtk_app);
        g_unix_signal_add(SIGTERM, on_terminate_signal, nullptr);
        g_signal_connect(s.gtk_app, "query-end", G_CALLBACK(on_query_end), nullptr);
        g_unix_signal_add(SIGINT, on_terminate_signal, nullptr);
        // A program started from a terminal that closes is told so: an end too.
        g_unix_signal_add(SIGHUP, on_terminate_signal, nullptr);

        // The primary instance's own start-up, now that its state exists
        // (the application's "startup" signal already went by during the
        // registration above).
        on_startup(G_APPLICATION(s.gtk_app), nullptr);
        web_view::trace_startup("backend ready, main loop");

        int status = g_application_run(G_APPLICATION(s.gtk_app), static_cast<int>(args.size()), argv.data());
        std::fflush(stdout);
        std::fflush(stderr);
        // Background threads (sync, wake tasks) end with the process.
        std::_Exit(status);
    } catch (const std::exception& e) {
        stop_with_panic(std::string("running the application failed: ") + e.what());
    }
}

}  // namespace shell
