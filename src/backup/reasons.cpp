// The reasons an import gives for a record it refused, in the page's words:
// the input reader's texts, the database's and the system's are said in
// Chinese (the log keeps the text as it came).
#include <string>
#include <string_view>

#include "backup/export.hpp"
#include "backup/session.hpp"
#include "storage/db_problems.hpp"

namespace backup::detail {

namespace {

bool starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool has_cjk(std::string_view text) {
    // A CJK ideograph or full-width punctuation is three bytes in UTF-8, led by 0xE3-0xE9 or 0xEF.
    for (unsigned char c : text)
        if ((c >= 0xE3 && c <= 0xE9) || c == 0xEF) return true;
    return false;
}

// What a value the reader describes ("integer `5`", "string \"x\"", "map") is.
std::string value_words(std::string_view d) {
    struct Kind {
        std::string_view prefix, words;
    };
    static constexpr Kind kKinds[] = {
        {"null", "空值"},     {"boolean ", "布尔值 "}, {"integer ", "整数 "}, {"floating point ", "小数 "},
        {"string ", "文字 "}, {"sequence", "列表"},    {"map", "对象"},       {"bytes", "二进制数据"},
    };
    for (const auto& k : kKinds) {
        if (!starts(d, k.prefix)) continue;
        std::string rest(d.substr(k.prefix.size()));
        // "`5`" reads 5.
        if (rest.size() >= 2 && rest.front() == '`' && rest.back() == '`') rest = rest.substr(1, rest.size() - 2);
        return std::string(k.words) + rest;
    }
    return std::string(d);
}

// What the reader expected ("a string", "i64", "struct CreateContactInput").
std::string expected_words(std::string_view e) {
    struct Kind {
        std::string_view expected, words;
    };
    static constexpr Kind kKinds[] = {
        {"a string", "文字"},   {"i64", "整数"},      {"i32", "整数"},    {"a boolean", "布尔值"},
        {"a sequence", "列表"}, {"a record", "对象"}, {"a time", "时间"}, {"string or map", "文字或对象"},
        {"unit", "空值"},       {"a map", "对象"},
    };
    for (const auto& k : kKinds)
        if (e == k.expected) return std::string(k.words);
    if (starts(e, "struct ")) return "对象";
    return "其他类型";
}

// "`high`, `medium`" as 「high」、「medium」.
std::string quoted_words(std::string_view e) {
    if (starts(e, "one of ")) e.remove_prefix(7);
    std::string out;
    bool open = true;
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i] == '`') {
            out += open ? "「" : "」";
            open = !open;
        } else if (e.substr(i, 2) == ", ") {
            out += "、";
            ++i;
        } else if (e.substr(i, 4) == " or ") {
            out += "或";
            i += 3;
        } else {
            out += e[i];
        }
    }
    return out;
}

// "{what}: {described}, expected {expected}" split at the last ", expected ".
bool split_expected(std::string_view text, std::string_view what, std::string_view& described,
                    std::string_view& expected) {
    if (!starts(text, what)) return false;
    std::string_view rest = text.substr(what.size());
    size_t at = rest.rfind(", expected ");
    if (at == std::string_view::npos) return false;
    described = rest.substr(0, at);
    expected = rest.substr(at + 11);
    return true;
}

// The name between the first pair of backticks.
std::string_view ticked(std::string_view text) {
    size_t a = text.find('`');
    size_t b = a == std::string_view::npos ? a : text.find('`', a + 1);
    if (b == std::string_view::npos) return {};
    return text.substr(a + 1, b - a - 1);
}

}  // namespace

std::string reason_in_words(const std::string& text) {
    std::string_view t = text;
    if (db::says_disk_full(t)) return db::kDiskFullText;
    std::string_view described, expected;
    if (split_expected(t, "invalid type: ", described, expected))
        return "类型不符：收到" + value_words(described) + "，应为" + expected_words(expected);
    if (split_expected(t, "invalid value: ", described, expected))
        return "取值不符：收到" + value_words(described) + "，应为" + expected_words(expected);
    if (starts(t, "unknown variant ")) {
        size_t at = t.find(", expected ");
        std::string out = "无法识别的取值「" + std::string(ticked(t)) + "」";
        if (at != std::string_view::npos) out += "，应为" + quoted_words(t.substr(at + 11)) + "之一";
        return out;
    }
    if (starts(t, "missing field ")) return "缺少「" + std::string(ticked(t)) + "」";
    if (starts(t, "duplicate field ")) return "「" + std::string(ticked(t)) + "」出现了两次";
    if (starts(t, "invalid length ")) return "列表的长度不符";
    if (starts(t, "nested deeper than ")) {
        std::string_view n = t.substr(19);
        return "嵌套超过 " + std::string(n.substr(0, n.find(' '))) + " 层";
    }
    if (starts(t, "reminder lead of ")) {
        std::string_view n = t.substr(17);
        return "日程的提醒提前时间超出范围（" + std::string(n.substr(0, n.find(' '))) + " 分钟）";
    }
    if (has_cjk(t)) return text;
    if (t.find("constraint failed") != std::string_view::npos) return "与已有的记录冲突，未能写入";
    // Anything else the database or the system said; the log keeps its words.
    return "数据库出错，未能写入";
}

}  // namespace backup::detail

namespace backup {

std::string write_failure_text(const Error& error) {
    const std::string text = error.to_text();
    if (db::says_disk_full(text)) return db::kDiskFullText;
    return "写入失败: " + text;
}

}  // namespace backup
