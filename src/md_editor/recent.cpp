// The recent-files list (one SyncState entry, newest first, at most ten
// paths) and the editor's open and save dialogs.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "md_editor/md_editor.hpp"
#include "storage/db.hpp"
#include "storage/local_state.hpp"
#include "util/json.hpp"
#include "util/platform.hpp"
#include "util/time.hpp"

namespace md_editor {

namespace {

// The SyncState key that holds the whole list as one JSON text; clearing removes the entry, and a
// missing entry reads as an empty list.
constexpr const char* kRecentKey = "recent_files";

// The stored list: a JSON array of {"path", "last_opened_at"} objects.
// Anything else, or any element that is not such an object, is no list.
std::optional<std::vector<RecentFile>> parse_recent(const std::string& text) {
    // Parsing without exceptions turns malformed text into a discarded value, so damaged storage
    // never throws here.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    std::vector<RecentFile> out;
    out.reserve(j.size());
    for (const auto& e : j) {
        // One bad element rejects the whole list rather than just that element, and load_recent
        // then answers an empty list.
        if (!e.is_object()) return std::nullopt;
        auto path = e.find("path");
        auto at = e.find("last_opened_at");
        if (path == e.end() || at == e.end() || !path->is_string()) return std::nullopt;
        if (!at->is_number_integer()) return std::nullopt;
        // A stored unsigned number above INT64_MAX, such as 2^63, could not fit last_opened_at, so
        // the list is refused instead of wrapping to a negative time.
        if (at->is_number_unsigned() && at->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        out.push_back({path->get<std::string>(), at->get<int64_t>()});
    }
    return out;
}

// Each entry goes through the to_json below, so the text has exactly the shape parse_recent
// accepts.
std::string recent_json(const std::vector<RecentFile>& list) {
    jsonutil::OJson j = jsonutil::OJson::array();
    for (const auto& f : list) j.push_back(f);
    return jsonutil::dump(j);
}

// A save passes the Markdown-only filter, the default name and the fixed title; an open passes the
// open filters and no name.
Result<std::optional<std::string>> ask(platform::App& app, bool save, const std::string& default_name) {
    // Without a dialog facility no answer can come.
    if (!app.dialogs) return Error::message(platform::kDialogChannelClosed);
    return save ? app.dialogs->save_file(save_dialog_filters(), default_name, kSaveDialogTitle)
                : app.dialogs->open_file(open_dialog_filters());
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const RecentFile& r) {
    j = nlohmann::ordered_json::object();
    j["path"] = r.path;
    j["last_opened_at"] = r.last_opened_at;
}

std::vector<RecentFile> load_recent(db::Connection& conn) {
    auto stored = local_state::get(conn, kRecentKey);
    // A failed read and a missing entry both give the empty list, the same as damage.
    if (!stored || !stored->has_value()) return {};
    return parse_recent(**stored).value_or(std::vector<RecentFile>{});
}

Result<std::vector<RecentFile>> md_get_recent_files(db::Database& database) {
    auto locked = database.lock();
    return load_recent(locked.conn());
}

// The read, change and store all happen under one lock, so two concurrent adds cannot drop each
// other's path.
Result<std::vector<RecentFile>> md_add_recent_file(db::Database& database, const std::string& path) {
    auto locked = database.lock();
    const int64_t now_ms = timeutil::now().time_since_epoch().count();
    std::vector<RecentFile> list = load_recent(locked.conn());
    list.erase(std::remove_if(list.begin(), list.end(), [&](const RecentFile& f) { return f.path == path; }),
               list.end());
    list.insert(list.begin(), RecentFile{path, now_ms});
    // With ten stored paths and a new one, the insert makes eleven and the oldest, last entry is
    // dropped; a path already listed is first removed, so the count stays ten.
    if (list.size() > kMaxRecentFiles) list.resize(kMaxRecentFiles);
    // If the store fails, the error is returned and the stored list stays as it was.
    TRY(local_state::set(locked.conn(), kRecentKey, recent_json(list)));
    return list;
}

Result<void> md_clear_recent_files(db::Database& database) {
    auto locked = database.lock();
    return local_state::remove(locked.conn(), kRecentKey);
}

std::vector<platform::DialogFilter> open_dialog_filters() {
    return {
        {"可编辑格式", {"md", "markdown", "txt", "docx", "pdf", "html", "htm", "xlsx", "pptx"}},
        {"Markdown", {"md", "markdown"}},
        {"纯文本", {"txt"}},
        {"Word 文档", {"docx"}},
        {"PDF", {"pdf"}},
        {"HTML", {"html", "htm"}},
        {"Excel", {"xlsx"}},
        {"PowerPoint", {"pptx"}},
    };
}

std::vector<platform::DialogFilter> save_dialog_filters() { return {{"Markdown", {"md"}}}; }

Result<std::optional<std::string>> open_md_dialog(platform::App& app) { return ask(app, false, ""); }

Result<std::optional<std::string>> save_md_dialog(platform::App& app, const std::optional<std::string>& default_name) {
    return ask(app, true, default_name.value_or(""));
}

}  // namespace md_editor
