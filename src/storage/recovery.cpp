// Recovery copies (see recovery.hpp).
#include "storage/recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "storage/data_dir.hpp"
#include "util/digest.hpp"
#include "util/files.hpp"
#include "util/time.hpp"

namespace recovery {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolder = "recovery";
constexpr const char* kSuffix = ".json";
// The file's own keys.
constexpr const char* kKey = "key";
constexpr const char* kSavedAt = "saved_at";
constexpr const char* kText = "text";
constexpr const char* kBase = "base";
// Room for the keys and escapes around the text.
constexpr uintmax_t kFileSlack = 64 * 1024;

// The file name is the hex SHA-256 of the key plus ".json", so two keys share a file only on a
// hash collision; readers guard against that by comparing the key stored inside the file.
fs::path file_for(const fs::path& folder, std::string_view key) { return folder / (digest::sha256_hex(key) + kSuffix); }

// Only writing passes create; readers get the folder's path even when it does not exist, and their
// file operations then simply find nothing.
Result<fs::path> folder_in(const fs::path& data_dir, bool create) {
    fs::path folder = data_dir / kFolder;
    if (create && !db::create_private_dirs(data_dir, kFolder))
        return Error::message("创建恢复目录失败: " + folder.string());
    return folder;
}

// Every entry point checks the key before any file is touched; the same 4096-byte limit is used
// when listing, to reject a stored key.
Result<void> check_key(std::string_view key) {
    if (key.empty() || key.size() > kMaxRecoveryKeyBytes) return Error::invalid_param("key: 长度不合适");
    return success();
}

// The copies in the folder, oldest first (by the time they were written).
std::vector<fs::path> copies_oldest_first(const fs::path& folder) {
    // Pairs sort by write time first, then by path on a tie; a folder that cannot be opened gives
    // an empty list.
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        if (p.extension() != kSuffix || !it->is_regular_file(ec)) continue;
        found.emplace_back(it->last_write_time(ec), p);
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

}  // namespace

Result<void> keep_recovery_copy(const fs::path& data_dir, std::string_view key, std::string_view text,
                                const std::optional<std::string>& base) {
    if (auto k = check_key(key); !k) return k;
    if (text.size() > kMaxRecoveryTextBytes) return Error::invalid_param("text: 超过恢复副本的上限");
    if (base && base->size() > kMaxRecoveryBaseBytes) return Error::invalid_param("base: 超过恢复副本的上限");
    auto folder = folder_in(data_dir, true);
    if (!folder) return folder.error();
    const fs::path target = file_for(*folder, key);
    // Bounded: the oldest other copies go to make room.
    auto existing = copies_oldest_first(*folder);
    // others counts the copies other than this key's own file. For example, with 32 other copies
    // and a new key, the oldest one is removed, leaving 31, and the write brings the total back to
    // 32. If this key's file is already among 32 files, others is 31 and nothing is removed.
    size_t others = static_cast<size_t>(
        std::count_if(existing.begin(), existing.end(), [&](const fs::path& p) { return p != target; }));
    for (const auto& p : existing) {
        if (others < kMaxRecoveryCopies) break;
        if (p == target) continue;
        std::error_code ec;
        fs::remove(p, ec);
        --others;
    }
    // nlohmann::json keeps object keys sorted by name, so the dump writes "base", "key",
    // "saved_at", "text" in that order, which CopyHead relies on. Invalid UTF-8 is replaced rather
    // than thrown on.
    nlohmann::json j = {{kKey, std::string(key)}, {kSavedAt, timeutil::now_text()}, {kText, std::string(text)}};
    if (base) j[kBase] = *base;
    return files::write_private_atomic(target, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Result<std::optional<RecoveryCopy>> find_recovery_copy(const fs::path& data_dir, std::string_view key) {
    if (auto k = check_key(key); !k) return k.error();
    auto folder = folder_in(data_dir, false);
    if (!folder) return folder.error();
    const fs::path file = file_for(*folder, key);
    std::error_code ec;
    // A missing or unreadable file is reported as no copy, not as an error.
    const auto size = fs::file_size(file, ec);
    if (ec) return std::optional<RecoveryCopy>{};
    // Anything larger than a copy this program writes is not one of ours.
    if (size > kMaxRecoveryTextBytes + (kMaxRecoveryKeyBytes + kMaxRecoveryBaseBytes) * 6 + kFileSlack)
        return std::optional<RecoveryCopy>{};
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions off, bad JSON parses to a discarded value, which fails the is_object test
    // below.
    auto j = nlohmann::json::parse(bytes, nullptr, false);
    // A damaged copy, or another key's (a hash collision), is no copy.
    if (!j.is_object() || !j.contains(kKey) || !j[kKey].is_string() || j[kKey].get<std::string>() != key ||
        !j.contains(kText) || !j[kText].is_string() || !j.contains(kSavedAt) || !j[kSavedAt].is_string())
        return std::optional<RecoveryCopy>{};
    std::optional<std::string> base;
    // A missing or non-string "base" leaves the copy without one; it is not a reason to reject the
    // copy.
    if (auto b = j.find(kBase); b != j.end() && b->is_string()) base = b->get<std::string>();
    return std::optional<RecoveryCopy>(
        RecoveryCopy{std::string(key), j[kSavedAt].get<std::string>(), j[kText].get<std::string>(), std::move(base)});
}

Result<std::optional<std::string>> read_copy_file_start(const fs::path& data_dir, std::string_view key,
                                                        size_t max_bytes) {
    if (auto k = check_key(key); !k) return k.error();
    auto folder = folder_in(data_dir, false);
    if (!folder) return folder.error();
    std::ifstream in(file_for(*folder, key), std::ios::binary);
    if (!in) return std::optional<std::string>{};
    // The buffer is sized up front and cut to what was actually read: a file shorter than
    // max_bytes gives all of it, and max_bytes 0 gives an empty string.
    std::string bytes(max_bytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(max_bytes));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return std::optional<std::string>(std::move(bytes));
}

Result<void> drop_recovery_copy(const fs::path& data_dir, std::string_view key) {
    if (auto k = check_key(key); !k) return k;
    auto folder = folder_in(data_dir, false);
    if (!folder) return folder.error();
    std::error_code ec;
    // Removing a file that does not exist sets no error, so dropping an absent copy succeeds.
    fs::remove(file_for(*folder, key), ec);
    if (ec) return Error::message("删除恢复副本失败: " + ec.message());
    return success();
}

namespace {

// Reads a copy's file only as far as its key and time: the members are
// written in name order ("base", "key", "saved_at", "text"), so the text,
// which may be long, is never read.
class CopyHead : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> found_key, found_saved_at;

    // member_ remembers the name for the value that follows. Returning false on the top-level
    // "text" stops the parse there, so the text is never read.
    bool key(string_t& name) override {
        member_ = name;
        return depth_ != 1 || name != kText;
    }
    // Only values directly in the top-level object count, so a "key" inside a nested object is
    // ignored.
    bool string(string_t& v) override {
        if (depth_ == 1 && member_ == kKey) found_key = v;
        if (depth_ == 1 && member_ == kSavedAt) found_saved_at = v;
        return true;
    }
    // The document itself is depth 1; anything nested deeper than one object aborts the parse.
    bool start_object(std::size_t) override { return ++depth_ <= 2; }
    bool end_object() override { return --depth_ >= 0; }
    // Copy files this program writes hold no arrays, so an array ends the parse.
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return false; }
    // A syntax error stops the parse; any key and time found before it stay set.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int depth_ = 0;
    std::string member_;
};

}  // namespace

Result<std::vector<RecoveryCopyEntry>> list_recovery_copies(const fs::path& data_dir, std::string_view prefix) {
    auto folder = folder_in(data_dir, false);
    if (!folder) return folder.error();
    std::vector<RecoveryCopyEntry> out;
    // The folder holds at most kMaxRecoveryCopies of this program's copies;
    // anything else in it is passed over.
    for (const auto& file : copies_oldest_first(*folder)) {
        std::ifstream in(file, std::ios::binary);
        CopyHead head;
        // The parse is not strict, and its result is not checked: whether it ended early or
        // failed, only the two captured fields decide.
        nlohmann::json::sax_parse(in, &head, nlohmann::json::input_format_t::json, false);
        if (!head.found_key || !head.found_saved_at || head.found_key->size() > kMaxRecoveryKeyBytes) continue;
        // A key shorter than the prefix compares unequal and is skipped; an empty prefix matches
        // every key.
        if (head.found_key->compare(0, prefix.size(), prefix) != 0) continue;
        // Only a file named by its own key is the copy of that key.
        if (file_for(*folder, *head.found_key) != file) continue;
        out.push_back(RecoveryCopyEntry{std::move(*head.found_key), std::move(*head.found_saved_at)});
        if (out.size() >= kMaxRecoveryCopies) break;
    }
    // The walk went oldest first, so reversing puts the latest kept copy first.
    std::reverse(out.begin(), out.end());
    return out;
}

void to_json(nlohmann::ordered_json& j, const RecoveryCopyEntry& e) {
    j = nlohmann::ordered_json{{kKey, e.key}, {kSavedAt, e.saved_at}};
}

void to_json(nlohmann::ordered_json& j, const RecoveryCopy& r) {
    // "base" is always present as a key, null unless the copy has one.
    j = nlohmann::ordered_json{{kKey, r.key}, {kSavedAt, r.saved_at}, {kText, r.text}, {kBase, nullptr}};
    if (r.base) j[kBase] = *r.base;
}

size_t keep_copies_of_end_answer(const fs::path& data_dir, std::string_view answer) {
    // The page's own answer, but bounded all the same: no more copies than
    // the folder keeps, no deeper than the shape asks.
    if (answer.size() > kMaxRecoveryCopies * (kMaxRecoveryTextBytes + kFileSlack)) return 0;
    auto j = nlohmann::json::parse(answer, nullptr, false);
    if (!j.is_object()) return 0;
    auto list = j.find("copies");
    if (list == j.end() || !list->is_array()) return 0;
    size_t kept = 0;
    for (const auto& c : *list) {
        // kept counts only successful writes. Each write also evicts older copies, so the folder
        // still holds at most kMaxRecoveryCopies.
        if (kept >= kMaxRecoveryCopies) break;
        if (!c.is_object()) continue;
        auto key = c.find(kKey);
        auto text = c.find(kText);
        if (key == c.end() || !key->is_string() || text == c.end() || !text->is_string()) continue;
        std::optional<std::string> base;
        if (auto b = c.find(kBase); b != c.end() && b->is_string()) base = b->get<std::string>();
        // keep_recovery_copy applies its own key, text and base limits; an entry out of bounds
        // fails there and is not counted.
        if (keep_recovery_copy(data_dir, key->get_ref<const std::string&>(), text->get_ref<const std::string&>(), base))
            ++kept;
    }
    return kept;
}

}  // namespace recovery
