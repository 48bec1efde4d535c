// The reasons a backup import gives for a refused record, as the page
// shows them: in Chinese, whatever the reader, the database or the system
// said (the log keeps their words).
#include <gtest/gtest.h>

#include "backup/export.hpp"
#include "backup/session.hpp"

namespace {

using backup::detail::reason_in_words;

TEST(BackupReasons, EveryTextIsSaidInChinese) {
    struct Case {
        const char* said;
        const char* shown;
    } cases[] = {
        {"invalid type: integer `5`, expected a string", "类型不符：收到整数 5，应为文字"},
        {"invalid type: floating point `2.5`, expected i64", "类型不符：收到小数 2.5，应为整数"},
        {"invalid type: null, expected a boolean", "类型不符：收到空值，应为布尔值"},
        {R"(invalid value: string "123", expected a time)", "取值不符：收到文字 \"123\"，应为时间"},
        {"missing field `title`", "缺少「title」"},
        {"duplicate field `id`", "「id」出现了两次"},
        {"unknown variant `weekly`, expected `time` or `cadence`",
         "无法识别的取值「weekly」，应为「time」或「cadence」之一"},
        {"nested deeper than 64 levels", "嵌套超过 64 层"},
        {"reminder lead of 9000000000000000000 minutes before 2099-01-01T00:00:00Z is out of range",
         "日程的提醒提前时间超出范围（9000000000000000000 分钟）"},
        {"UNIQUE constraint failed: Tag.user_id, Tag.name", "与已有的记录冲突，未能写入"},
        {"disk I/O error: No space left on device", "磁盘已满：请腾出磁盘空间后再试"},
        {"database or disk is full", "磁盘已满：请腾出磁盘空间后再试"},
        {"no such table: Tag", "数据库出错，未能写入"},
        // The page's own words stand.
        {"「昵称」过长：最多 200 个字符（收到 201 个）", "「昵称」过长：最多 200 个字符（收到 201 个）"},
        {"结束时间需晚于开始时间", "结束时间需晚于开始时间"},
    };
    for (const auto& c : cases) EXPECT_EQ(reason_in_words(c.said), c.shown) << c.said;
}

// A write of the backup file that fails for a full disk says so in the
// words every full disk is said in; any other failure keeps its reason.
TEST(BackupReasons, AFailedWriteOfTheFileSaysAFullDiskInWords) {
    struct Case {
        const char* said;
        const char* shown;
    } cases[] = {
        {"No space left on device", "磁盘已满：请腾出磁盘空间后再试"},
        {"Disk quota exceeded", "磁盘已满：请腾出磁盘空间后再试"},
        {"Permission denied", "写入失败: Permission denied"},
    };
    for (const auto& c : cases) EXPECT_EQ(backup::write_failure_text(Error::message(c.said)), c.shown) << c.said;
}

}  // namespace
