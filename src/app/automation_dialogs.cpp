/*
 * Wraps a platform file-dialog provider so that open and save calls can be answered from the
 * environment instead of showing a dialog. Each call to a wrapped dialog asks scripted_answer,
 * which checks the answer-file variable first and then the answer-path variable; only when both
 * yield nothing does the real provider run. The outer optional says whether a scripted answer
 * exists, the inner one whether it names a path or means cancelled.
 */
#include "app/automation_dialogs.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace automation_dialogs {

namespace {

constexpr const char* kAnswerFileVariable = "TANDREL_AUTOMATION_DIALOG_FILE";
constexpr const char* kAnswerVariable = "TANDREL_AUTOMATION_DIALOG_PATH";

// Strips one trailing "\n" and then one "\r", so "a.md\r\n" becomes "a.md"; text left empty
// becomes the cancelled answer.
std::optional<std::string> answer_of(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

// Nothing when the file cannot be opened, which lets scripted_answer fall through to the path
// variable.
std::optional<std::string> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Holds no state beyond the wrapped provider.
struct ScriptedDialogs : platform::FileDialogs {
    explicit ScriptedDialogs(std::shared_ptr<platform::FileDialogs> real) : real_(std::move(real)) {}

    Result<std::optional<std::string>> open_file(const std::vector<platform::DialogFilter>& filters) override {
        if (auto answer = scripted_answer()) return *answer;
        return real_->open_file(filters);
    }
    Result<std::optional<std::string>> save_file(const std::vector<platform::DialogFilter>& filters,
                                                 const std::string& default_name, const std::string& title) override {
        if (auto answer = scripted_answer()) return *answer;
        return real_->save_file(filters, default_name, title);
    }

private:
    std::shared_ptr<platform::FileDialogs> real_;
};

}  // namespace

// The file variable counts only when it is set, non-empty and its file is readable.
std::optional<std::optional<std::string>> scripted_answer(
    const std::function<const char*(const char*)>& getenv,
    const std::function<std::optional<std::string>(const std::string&)>& read_file) {
    const char* file = getenv(kAnswerFileVariable);
    if (file != nullptr && *file != '\0') {
        if (auto text = read_file(file)) return answer_of(std::move(*text));
    }
    const char* path = getenv(kAnswerVariable);
    // A set but empty path variable yields the cancelled answer, while an unset one yields no
    // scripted answer at all.
    if (path != nullptr) return answer_of(path);
    return std::nullopt;
}

std::optional<std::optional<std::string>> scripted_answer() {
    return scripted_answer([](const char* name) { return std::getenv(name); }, read_whole_file);
}

std::shared_ptr<platform::FileDialogs> wrap(std::shared_ptr<platform::FileDialogs> real) {
    return std::make_shared<ScriptedDialogs>(std::move(real));
}

}  // namespace automation_dialogs
