// What the core needs of the desktop, and the application handle that
// commands receive.
//
// The core reaches the desktop only through three interfaces: a notifier
// (title, body), an event sink (name, JSON payload) and a file-dialog
// provider.  The GTK shell implements them with libnotify, the web view and
// GtkFileChooserNative; the headless driver prints the first two and
// answers every dialog as cancelled.  All three may be called from any
// thread; implementations hop to their own thread where they must.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace db {
class Database;
}
namespace tasks {
class Pool;
}

namespace platform {

// A notification about one item of the page: clicking it (where the
// desktop's notification server offers that) shows the window on
// `open_path`, the page's address of the item ("" for none).
struct Notice {
    std::string title;
    std::string body;
    std::string open_path;
};

struct Notifier {
    virtual ~Notifier() = default;
    virtual void notify(const std::string& title, const std::string& body) = 0;
    // The default shows it as a plain notification.
    virtual void notify_about(const Notice& notice) { notify(notice.title, notice.body); }
    // Shows a notification and reports the desktop's failure text when it
    // could not be shown (no notification server, for one).  Blocks until
    // the desktop answered.  The default shows it with notify().
    virtual Result<void> show(const std::string& title, const std::string& body) {
        notify(title, body);
        return success();
    }
};

struct EventSink {
    virtual ~EventSink() = default;
    // Sends a named event to every window of the page.
    virtual void emit(const std::string& name, const nlohmann::ordered_json& payload) = 0;
};

struct DialogFilter {
    std::string name;                     // shown to the user, e.g. "Markdown"
    std::vector<std::string> extensions;  // without the dot, e.g. {"md", "markdown"}
};

// The failure of a dialog that can give no answer: no dialog facility, a
// dialog asked for on the GUI thread itself, or one torn down unanswered.
inline constexpr const char* kDialogChannelClosed = "dialog cancelled: channel closed";

struct FileDialogs {
    virtual ~FileDialogs() = default;
    // The chosen path, nullopt when the user cancels, or an error when the
    // dialog ended without delivering an answer.  Blocks the calling thread
    // (never the GUI thread) until the user answers.
    virtual Result<std::optional<std::string>> open_file(const std::vector<DialogFilter>& filters) = 0;
    // `title` is the dialog's window title, chosen by the caller (what is
    // being saved differs: a Markdown file, a backup).
    virtual Result<std::optional<std::string>> save_file(const std::vector<DialogFilter>& filters,
                                                         const std::string& default_name, const std::string& title) = 0;
};

// The files named on the command line at a cold start, handed to the page
// one by one by "take_pending_md_path", each once.  They are taken last
// first: the page opens each as it takes it, so the first named ends up
// shown and the editor's "返回" walks on to the next.
class PendingMdPath {
public:
    void set(std::vector<std::string> files) {
        std::lock_guard lk(mu_);
        files_ = std::move(files);
    }
    std::optional<std::string> take() {
        std::lock_guard lk(mu_);
        if (files_.empty()) return std::nullopt;
        std::string p = std::move(files_.back());
        files_.pop_back();
        return p;
    }

private:
    std::mutex mu_;
    std::vector<std::string> files_;
};

// What a family of commands keeps for the life of the App (the backup file
// the page has opened, …): one object of each type, made on first use and
// dropped with the App.  Any thread.
class FamilyState {
public:
    template <class T>
    T& get() {
        std::lock_guard lk(mu_);
        auto& held = items_[std::type_index(typeid(T))];
        if (!held) held = std::make_shared<T>();
        return *static_cast<T*>(held.get());
    }

private:
    std::mutex mu_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

// The application handle: shared state and desktop facilities, shared by
// the shell (or the driver) and every command.
struct App {
    std::shared_ptr<db::Database> database;
    std::shared_ptr<tasks::Pool> pool;
    std::shared_ptr<Notifier> notifier;
    std::shared_ptr<EventSink> events;
    std::shared_ptr<FileDialogs> dialogs;
    PendingMdPath pending_md_path;
    FamilyState families;
    // Process arguments, the program path first (the setup step reads the
    // cold-start file from them).
    std::vector<std::string> args;
    // When false, the installation ping and the periodic sync thread are
    // not started (the headless driver without --background).
    bool background = true;

    db::Database& db() const { return *database; }
    tasks::Pool& tasks() const { return *pool; }
};

}  // namespace platform
