// Whole-file writes for files that hold personal data or secrets: a
// temporary file in the same folder (mode 0600, never through a symlink),
// fsync, rename over the target.  A failure leaves the target as it was and
// removes the temporary file.  Any thread; callers serialise writers of one
// path themselves if they need to.
//
// Paths made from stored or received values go through safe_join: empty,
// absolute, NUL, "\", "." and ".." components are refused, and the result
// must lie inside the base folder also after symlinks are resolved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace files {

// ---- The process's file-creation mask ---------------------------------
// The desktop program narrows its mask to 077 at start, so that whatever it
// and its web view's helper processes create (local storage, caches) is
// private (files 0600, folders 0700) without a chmod after the fact.  Files
// and folders the user asked for outside the data folder (a new Markdown
// file, its missing folders) keep the user's own mask through
// user_file_mode and create_user_dirs.  Any thread.

// Records the mask in force (the user's) and sets 077.  Call once, early,
// before other threads start.
void narrow_process_umask();
// The user's mask: the one narrow_process_umask found, else the one in
// force (read without changing it).
unsigned user_umask();
// Mode bits for a new user file: 0666 less the user's mask.
unsigned user_file_mode();
// Creates the missing folders of `dir` (parents first), each with 0777 less
// the user's mask.  Existing folders stay as they are.
void create_user_dirs(const std::filesystem::path& dir, std::error_code& ec);

// The file system's error text on failure.  Temporary files that an
// earlier write of the same file left when its process was killed are
// removed first (see is_stale_part).
Result<void> write_private_atomic(const std::filesystem::path& path, const std::string& bytes);

// True when `name` is "{target}.part-{pid}", the temporary file of an
// atomic write of `target` whose process no longer runs: it will never be
// renamed into place.
bool is_stale_part(std::string_view name, std::string_view target);

// The same write for a file made piece by piece: the pieces go to the
// temporary file, commit() syncs it and renames it over the target.  A
// writer dropped without a successful commit removes its temporary file.
class PrivateAtomicFile {
public:
    static Result<PrivateAtomicFile> open(const std::filesystem::path& path);
    PrivateAtomicFile(PrivateAtomicFile&& o) noexcept;
    PrivateAtomicFile& operator=(PrivateAtomicFile&&) = delete;
    PrivateAtomicFile(const PrivateAtomicFile&) = delete;
    ~PrivateAtomicFile();

    Result<void> write(std::string_view bytes);
    Result<void> commit();

private:
    PrivateAtomicFile(std::filesystem::path target, std::filesystem::path tmp, int fd)
        : target_(std::move(target)), tmp_(std::move(tmp)), fd_(fd) {}
    Result<void> fail(int error);

    std::filesystem::path target_, tmp_;
    int fd_ = -1;
};

// ---- Containment ------------------------------------------------------
// One rule for every path built from outside text below a folder (stored
// keys, the page's file requests): "." and ".." are applied lexically and
// the result must be the folder or lie below it; then, resolving symbolic
// links, it must still lie inside the resolved folder.  Callers differ only
// in what text they accept before the rule: safe_join takes plain
// components only, the "files" scheme takes any path that stays inside.

// True when path is base itself or lies below it, both taken with "." and
// ".." applied lexically (no file-system access).  A relative path is never
// within an absolute base, nor the other way round.
bool is_within(const std::filesystem::path& base, const std::filesystem::path& path);
// path with its symbolic links resolved (a missing tail kept as written),
// when that lies within base resolved likewise; nullopt when a link leads
// out, or when base cannot be resolved.
std::optional<std::filesystem::path> resolve_within(const std::filesystem::path& base,
                                                    const std::filesystem::path& path);

// base joined with a relative key of safe components ("a/b/c"), or nullopt
// when a component is refused or the result leads out of base.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view key);
// True when the text can stand as one path component.
bool is_safe_component(std::string_view part);

// Creates a folder with its parents, the last one with mode 0700; a folder
// made earlier with another mode is tightened (never through a symlink).
// True when the folder exists afterwards.
bool create_private_dir(const std::filesystem::path& dir);

}  // namespace files
