// Parts of md_editor shared between its files and with its tests: the
// atomic file save and the write seam that lets tests fail it part-way.
// Not for other modules.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace md_editor::detail {

// The operating system's text for an error number, e.g.
// "Permission denied (os error 13)".
std::string os_error_text(int err);

// Why an atomic save failed.
// read_only: the target exists and the user cannot (or chose not to let
// anyone) write it; it is left as it was.
enum class SaveStage { create_dir, create_file, write, read_only };

struct SaveFailure {
    SaveStage stage;
    std::string reason;  // the operating system's text
};

// Writes bytes to path without ever leaving a half-written file there:
// creates the missing folders, follows symbolic links to the file they
// name, refuses an existing target that is not a regular file, writes a
// temporary file beside the target (mode and owner of the existing file, or
// 0666 less the umask), flushes it, renames it over the target and flushes
// the folder.  On failure the temporary file is removed and the target is
// as it was.  Returns the failure, or none.
// True when a path argument holds a NUL byte: such a path is refused, never
// cut short at the NUL.
inline bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

std::optional<SaveFailure> save_atomically(const std::string& path, const std::string& bytes);

// How a file that cannot be created is reported: the editor's own save
// names it ("创建文件失败"), the library export counts it as a failed write.
enum class CreateFileText { own, as_write };
// The user's text for a failed save: "创建目录失败: {reason}",
// "创建文件失败: {reason}" (always for a read-only target) or
// "写入失败: {reason}"; a full disk at any stage is kDiskFullText
// ("磁盘已满：…").
std::string save_failure_text(const SaveFailure& failure, CreateFileText create_file);

// The write(2) the save uses; tests replace it to simulate a full disk.
using WriteFn = ssize_t (*)(int fd, const void* buf, size_t count);
WriteFn set_write_for_tests(WriteFn fn);

}  // namespace md_editor::detail
