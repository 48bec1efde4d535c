#include "util/text_merge.hpp"

#include <git2.h>

#include <mutex>

namespace textmerge {

namespace {

// libgit2 keeps global state of its own; it is set up once and kept.
void ensure_library() {
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

git_merge_file_input input_of(std::string_view text) {
    git_merge_file_input in;
    git_merge_file_input_init(&in, GIT_MERGE_FILE_INPUT_VERSION);
    in.ptr = text.data();
    in.size = text.size();
    return in;
}

// The merge of the three with the given way of settling a place both
// changed; its text, and whether no place needed settling.
std::optional<std::pair<std::string, bool>> run(std::string_view base, std::string_view first, std::string_view second,
                                                git_merge_file_favor_t favor) {
    git_merge_file_input b = input_of(base), o = input_of(first), t = input_of(second);
    git_merge_file_options opts;
    git_merge_file_options_init(&opts, GIT_MERGE_FILE_OPTIONS_VERSION);
    opts.favor = favor;
    git_merge_file_result out{};
    if (git_merge_file(&out, &b, &o, &t, &opts) != 0) return std::nullopt;
    std::pair<std::string, bool> got{std::string(out.ptr ? out.ptr : "", out.len), out.automergeable != 0};
    git_merge_file_result_free(&out);
    return got;
}

}  // namespace

std::optional<Merged> merge_lines(std::string_view base, std::string_view first, std::string_view second) {
    ensure_library();
    if (first == second || second == base) return Merged{std::string(first), false};
    if (first == base) return Merged{std::string(second), false};
    // Asked first as is: a clean merge needs nothing more.
    auto plain = run(base, first, second, GIT_MERGE_FILE_FAVOR_NORMAL);
    if (!plain) return std::nullopt;
    if (plain->second) return Merged{std::move(plain->first), false};
    auto both = run(base, first, second, GIT_MERGE_FILE_FAVOR_UNION);
    if (!both) return std::nullopt;
    return Merged{std::move(both->first), true};
}

}  // namespace textmerge
