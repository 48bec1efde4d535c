// What the database file's failures say and why the file did not open.
//
// failure_text() turns an SQLite result code and its text into the text a
// failure carries: for the failures the user can act on (the file damaged,
// the disk full, the file or its folder not writable or not there, the file held by
// another program, the disk failing) what is wrong and what to do, in
// words, followed by "（SQLite {code}）"; SQLite's own text for every other
// code.  SQLite's English never reaches the page for those.
//
// diagnose_open_failure() looks at the file and its folder after an open
// failed and names why; the start-up records the name for the page.  Any
// thread; no lock of the program (it opens a connection of its own).
#pragma once

#include <string>
#include <string_view>

namespace db {

inline constexpr const char* kDamagedText = "数据文件已损坏：请从备份恢复";
inline constexpr const char* kDiskFullText = "磁盘已满：请腾出磁盘空间后再试";
inline constexpr const char* kReadOnlyText = "数据文件无法写入：请检查数据文件夹的权限";
inline constexpr const char* kLockedText = "数据文件正被另一个程序占用：请关闭它后再试";
inline constexpr const char* kIoErrorText = "读写数据文件出错：请检查磁盘";
std::string failure_text(int code, std::string sqlite_text);

// Whether a failure's own words (the system's or SQLite's) say the disk is
// full, so that the user is told kDiskFullText instead of them.
inline bool says_disk_full(std::string_view text) {
    return text.find("No space left on device") != std::string_view::npos ||
           text.find("Disk quota exceeded") != std::string_view::npos ||
           text.find("database or disk is full") != std::string_view::npos;
}

// How long the start-up's check of the file (PRAGMA quick_check) may take;
// past it the file is taken as sound (a large file is checked as far as the
// time allows).  A damaged file fails the open with kDamagedText.  A year of
// one user's data (15 MB) is checked whole in about 50 ms, and the check
// reads about 3 ms a megabyte: the limit checks the first 60-70 MB of a
// larger file, and no longer holds a start up for a second (a 465 MB file
// started in 1.04 s with a limit of a second, 0.45 s now).
inline constexpr int kQuickCheckMs = 200;

// How long the open waits for a moment in which a write could begin; a file
// another program still holds then fails the open at once as held (the
// start-up shows why and opens it once it is let go), rather than after each
// start-up statement has waited out the busy time.
inline constexpr int kHeldAtOpenMs = 1000;

enum class OpenProblem { damaged, read_only, locked, disk_full, cannot_open };
// "damaged", "read_only", "locked", "disk_full", "cannot_open".
const char* open_problem_name(OpenProblem p);
OpenProblem diagnose_open_failure(const std::string& path);

}  // namespace db
