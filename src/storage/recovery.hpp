// Recovery copies: unsaved input the program could not ask about because it
// had to end (the signal to stop, a closed terminal, the end of the
// session): a Markdown file's edit, a form's typed fields, the line typed in
// quick capture, a note's text not yet stored.  Kept under "recovery/" in
// the data folder and offered when that file, form, panel or note is next
// opened; listed by the kind of their key, for copies whose file cannot be
// opened again.
//
// One copy per key (the file's path, the form's address, the panel's name);
// the file is named by the key's SHA-256, so no key, path or text ever
// chooses a file name.  Written 0600 in a 0700 folder by an atomic save; at
// most kMaxRecoveryCopies copies (the oldest others go first) of at most
// kMaxRecoveryTextBytes of text each.  A copy may carry `base`: what the
// input was made over (the file's size and time when the editor read it),
// for the page to tell whether the file changed since.
//
// Threading: any thread; no lock of the program (the copies are files of
// their own, never rows).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/result.hpp"

namespace recovery {

inline constexpr size_t kMaxRecoveryCopies = 32;
inline constexpr size_t kMaxRecoveryTextBytes = 32u * 1024 * 1024;
inline constexpr size_t kMaxRecoveryKeyBytes = 4096;
inline constexpr size_t kMaxRecoveryBaseBytes = 4096;

struct RecoveryCopy {
    std::string key;
    std::string saved_at;  // when it was kept, UTC "%Y-%m-%dT%H:%M:%S.mmmZ"
    std::string text;
    std::optional<std::string> base;
};
// {"key", "saved_at", "text", "base"} ("base" null when none).
void to_json(nlohmann::ordered_json& j, const RecoveryCopy& r);

Result<void> keep_recovery_copy(const std::filesystem::path& data_dir, std::string_view key, std::string_view text,
                                const std::optional<std::string>& base = std::nullopt);
// None when there is no copy for the key (or it is damaged).
Result<std::optional<RecoveryCopy>> find_recovery_copy(const std::filesystem::path& data_dir, std::string_view key);
// At most `max_bytes` of the start of the copy's file, as this program wrote
// it: a JSON object of "base" (when kept), "key", "saved_at" and "text", in
// that order.  None when there is no copy for the key.  For a reader that
// wants only the start of a long text.
Result<std::optional<std::string>> read_copy_file_start(const std::filesystem::path& data_dir, std::string_view key,
                                                        size_t max_bytes);
Result<void> drop_recovery_copy(const std::filesystem::path& data_dir, std::string_view key);

// A kept copy as listed: its key and when it was kept (its text is found by its key).
struct RecoveryCopyEntry {
    std::string key;
    std::string saved_at;
};
// {"key", "saved_at"}.
void to_json(nlohmann::ordered_json& j, const RecoveryCopyEntry& e);

// The copies whose key starts with `prefix` (a Markdown file's edits: "md:"),
// the latest kept first: copies whose file, form or panel may never open
// again (a file deleted, renamed or grown too large) can still be found.
// Each copy is read only as far as its key and time.
Result<std::vector<RecoveryCopyEntry>> list_recovery_copies(const std::filesystem::path& data_dir,
                                                            std::string_view prefix);

// The page's answer to the end step ({"copies": [{"key", "text", "base"?},
// …]}), each copy kept; a copy out of bounds, and anything that is not such
// an answer, is passed over.  Returns how many were kept.
size_t keep_copies_of_end_answer(const std::filesystem::path& data_dir, std::string_view answer);

}  // namespace recovery
