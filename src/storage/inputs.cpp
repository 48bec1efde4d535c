/*
 * Reads each command's input record from JSON, in either the object form (members by key) or the
 * array form (elements in field order), and checks every value's length, words and range once it
 * has read. Each read_record overload lists its record's fields in a static FieldSpec table and
 * passes it to read_struct. read_struct sends each member to the read_value overload chosen by the
 * member's declared type, after current_word has turned older words into today's, and then runs
 * check_bounds. The first failure text met is returned. check_text_bound, check_outside_value and
 * read_older_words apply the same bounds and word changes to values that stand outside a record.
 */
#include "storage/inputs.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "util/utf8.hpp"

namespace models {

using decode::Failure;
using decode::Json;

std::string default_contact_sort() { return "last_interaction_at"; }
std::string default_interaction_source() { return "manual"; }

// What a reminder kind may be, as the unknown-variant failure names it.
constexpr std::string_view kReminderKinds = "`time` or `cadence`";

// Takes a kind either as a plain string ("time") or as a map with one key whose value is null
// ({"cadence": null}); any other JSON type fails with the expected text "string or map". out
// changes only on success, so a caller's default survives a failure.
Failure read_reminder_kind(const Json& v, ReminderKind& out) {
    auto variant = [&](const std::string& name) -> Failure {
        if (auto k = reminder_kind_from_text(name)) {
            out = *k;
            return std::nullopt;
        }
        return decode::unknown_variant(name, kReminderKinds);
    };
    if (v.is_string()) return variant(v.get_ref<const std::string&>());
    if (v.is_object()) {
        // A map with zero keys or with two or more keys fails before any name is looked at, e.g.
        // {} or {"time": null, "cadence": null}.
        if (v.size() != 1) return std::string("invalid value: map, expected map with a single key");
        auto it = v.begin();
        ReminderKind k = ReminderKind::time;
        const std::string& name = it.key();
        // The name is checked before the value, so {"weekly": 1} reports the unknown variant and
        // not the value's type.
        if (!reminder_kind_from_text(name)) return decode::unknown_variant(name, kReminderKinds);
        // The value must be null: {"time": true} gives "invalid type: boolean `true`, expected
        // unit".
        if (!it.value().is_null()) return decode::invalid_type(it.value(), "unit");
        k = *reminder_kind_from_text(name);
        out = k;
        return std::nullopt;
    }
    return decode::invalid_type(v, "string or map");
}

namespace {

// ---- one reader per field kind ----

Failure read_value(const Json& v, std::string& out) { return decode::read_text(v, out); }
// These overloads are chosen by each member's declared type through read_member, at compile time.
// A record member of a type with no overload here keeps that record's table from compiling.
Failure read_value(const Json& v, OptText& out) { return decode::read_opt_text(v, out); }
Failure read_value(const Json& v, int64_t& out) { return decode::read_i64(v, out); }
Failure read_value(const Json& v, OptInt& out) { return decode::read_opt_i64(v, out); }
Failure read_value(const Json& v, std::optional<bool>& out) { return decode::read_opt_bool(v, out); }
Failure read_value(const Json& v, std::optional<std::vector<std::string>>& out) {
    return decode::read_opt_text_list(v, out);
}
Failure read_value(const Json& v, Field<std::string>& out) { return decode::read_field_text(v, out); }
Failure read_value(const Json& v, Field<int64_t>& out) { return decode::read_field_i64(v, out); }

// null resets to no value. Any other value goes through read_reminder_kind into a local, and out
// is set only when that read succeeds.
Failure read_value(const Json& v, std::optional<ReminderKind>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    ReminderKind k = ReminderKind::time;
    if (auto f = read_reminder_kind(v, k)) return f;
    out = k;
    return std::nullopt;
}

// The list is required to be an array, so null fails ("expected a sequence"). Each element is read
// as a NoteEntityLink record, in object or array form, and that read checks the element's own
// bounds. The first bad element's failure is returned and out keeps what it held.
Failure read_value(const Json& v, std::vector<NoteEntityLink>& out) {
    if (!v.is_array()) return decode::invalid_type(v, "a sequence");
    std::vector<NoteEntityLink> links;
    links.reserve(v.size());
    for (const auto& e : v) {
        NoteEntityLink link;
        if (auto f = read_record(e, link)) return f;
        links.push_back(std::move(link));
    }
    out = std::move(links);
    return std::nullopt;
}

// null means no value, which keeps the stored links, while [] gives an empty list, which replaces
// them.
Failure read_value(const Json& v, std::optional<std::vector<NoteEntityLink>>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    std::vector<NoteEntityLink> links;
    if (auto f = read_value(v, links)) return f;
    out = std::move(links);
    return std::nullopt;
}

// ---- bounds ----

// How long a text of a field may be, in characters, and how the page calls
// the field.  The bounds lie far beyond what anyone types or pastes, so that
// they stop only what would freeze the pages that lay the text out (a
// 20 MB nickname in every contacts list); a note's body stays large.  A
// record name narrows a row to that record; the first match counts.
struct TextBound {
    // Compared by text with the record name that read_struct passes; nullptr lets the row match
    // every record.
    const char* record;  // nullptr: any record
    const char* key;
    // In characters as utf8::count counts them, not in bytes.
    size_t max;
    // The page's name for the field in the too_long text; nullptr makes that text name the JSON
    // key itself.
    const char* label;
};

constexpr size_t kShort = 200;           // names, ids, times, kinds
constexpr size_t kTitle = 500;           // titles of notes, events, actions, projects
constexpr size_t kLine = 2'000;          // addresses, places, searches
constexpr size_t kSummary = 20'000;      // an interaction's summary
constexpr size_t kBody = 5'000'000;      // a note's body
constexpr size_t kNotification = 2'000;  // a notification's text

// Row order matters: the first row whose key matches and whose record is nullptr or equal wins, so
// each record-specific row stands before the catch-all row of the same key. A contact's "title"
// thus gets kShort (职位) while an event's gets kTitle, and ScheduleArgs's "body" gets kNotification
// (2000) instead of kBody. Moving a catch-all row up would shadow the rows below it.
const TextBound kTextBounds[] = {
    {nullptr, "nickname", kShort, "昵称"},
    {"CreateContactInput", "name", kShort, "姓名"},
    {"UpdateContactInput", "name", kShort, "姓名"},
    {nullptr, "name", kShort, "名称"},
    {nullptr, "company", kShort, "公司"},
    {"CreateContactInput", "title", kShort, "职位"},
    {"UpdateContactInput", "title", kShort, "职位"},
    {"ScheduleArgs", "title", kNotification, "通知标题"},
    {nullptr, "title", kTitle, "标题"},
    {nullptr, "address", kLine, "地址"},
    {nullptr, "email", kShort, "邮箱"},
    {nullptr, "phone", kShort, "电话"},
    {nullptr, "wechat", kShort, "微信"},
    {nullptr, "summary", kSummary, "摘要"},
    {nullptr, "location", kLine, "地点"},
    {nullptr, "search", kLine, "搜索内容"},
    {nullptr, "query", kLine, "搜索内容"},
    {nullptr, "source_ref", kLine, "来源"},
    {nullptr, "path", 4'096, "文件路径"},
    {"ScheduleArgs", "body", kNotification, "通知内容"},
    {nullptr, "body", kBody, "正文"},
    {nullptr, "base_body", kBody, "原正文"},
    {nullptr, "tag", kShort, "标签"},
    {nullptr, "tag_ids", kShort, "标签"},
    {nullptr, "cursor", kLine, "翻页位置"},
    // A setting's value, which its command takes as a plain argument, as
    // far as a pulled row brings it.
    {"Setting", "value", kBody, "设置内容"},
    {"Setting", "key", kShort, "设置名称"},
};

// The bound of a field; ids, times and the short words of kinds, states
// and modes have the short bound and are named by their key.
TextBound text_bound(const char* record, const std::string& key) {
    // A linear scan, run once per string value and per string element read.
    for (const auto& b : kTextBounds)
        if (key == b.key && (b.record == nullptr || std::string_view(record) == b.record)) return b;
    // A key with no row gets the short bound and no label, so a 201-character "user_id" fails with
    // "「user_id」过长：最多 200 个字符（收到 201 个）".
    return TextBound{nullptr, nullptr, kShort, nullptr};
}

// The keep-in-touch cadence in days: from one day to ten years.  A value
// below 1 keeps its meaning (no cadence, or clearing it).
constexpr int64_t kMaxCadenceDays = 3'650;

Failure check_text(const char* record, const std::string& key, const std::string& text) {
    const TextBound b = text_bound(record, key);
    // Each character takes at least one byte, so a text within max bytes cannot exceed max
    // characters and is never counted. Example: 300 bytes of three-byte characters under a bound
    // of 200 are counted (100 characters) and pass.
    if (text.size() <= b.max) return std::nullopt;  // never more characters than bytes
    size_t n = utf8::count(text);
    if (n <= b.max) return std::nullopt;
    return decode::too_long(b.label ? std::string_view(b.label) : std::string_view(key), b.max, n);
}

}  // namespace

namespace {
// Defined with the record reader below.
Failure check_bounds(const char* record, const std::string& key, const Json& v);
// check_outside_value and read_older_words, outside this namespace, call these two before their
// definitions.
const Json& current_word(const std::string& key, const Json& v);
}  // namespace

// Lets code outside this file apply the same length bound and label to a text it holds.
decode::Failure check_text_bound(const char* record, const std::string& key, const std::string& text) {
    return check_text(record, key, text);
}

// Rewrites a pulled row in place to today's words: an "importance" of "normal" becomes "medium"
// for every kind. For a project, the "event_prep" template becomes "general" with its stages
// moved, and the general template's "计划" stage becomes "待启动". A row that is not an object, or a
// project whose template is absent or not a string, is left as it is.
void read_older_words(std::string_view kind, Json& row) {
    if (!row.is_object()) return;
    if (auto it = row.find("importance"); it != row.end()) *it = current_word("importance", *it);
    if (kind != "project") return;
    // A project of the retired event template is a general one, its stages
    // moved as the start moves the stored rows; so is the general template's
    // retired first stage.
    auto tpl = row.find("template");
    if (tpl == row.end() || !tpl->is_string()) return;
    auto stage = row.find("stage");
    const bool has_stage = stage != row.end() && stage->is_string();
    // The template is renamed even when the stage is missing or not a string; a stage that is not
    // in kMoves keeps its text.
    if (*tpl == "event_prep") {
        *tpl = "general";
        if (!has_stage) return;
        static const std::pair<std::string_view, std::string_view> kMoves[] = {
            {"筹备中", "待启动"}, {"进行中", "进行中"}, {"已收尾", "已完成"}};
        for (const auto& [from, to] : kMoves)
            if (stage->get_ref<const std::string&>() == from) *stage = to;
    } else if (*tpl == "general" && has_stage && *stage == "计划") {
        *stage = "待启动";
    }
}

// Checks one value outside any record, such as a pulled row's column, by the column's kind.
// Integers and booleans only need to read, with null allowed. A text that reads and is not null
// then passes check_bounds, so the length table, the importance words and the time rule apply.
// Unlike read_struct, nothing here calls current_word, so an importance of "normal" fails here
// unless read_older_words has already rewritten the row.
decode::Failure check_outside_value(const char* record, const std::string& key, ValueKind kind, const Json& v) {
    switch (kind) {
        case ValueKind::integer: {
            std::optional<int64_t> n;
            return decode::read_opt_i64(v, n);
        }
        case ValueKind::boolean: {
            std::optional<bool> b;
            return decode::read_opt_bool(v, b);
        }
        case ValueKind::text:
            break;
    }
    std::optional<std::string> text;
    if (auto f = decode::read_opt_text(v, text)) return f;
    if (!text) return std::nullopt;
    return check_bounds(record, key, v);
}

namespace {

// The words a contact's importance may be.
constexpr std::string_view kImportances[] = {"high", "medium", "low"};
// What older versions wrote for "medium" (and the start turns into it in
// the stored rows).
constexpr std::string_view kOldMediumImportance = "normal";

// True for a text the database would keep as a number in a column of
// numeric affinity (a time or an importance): "5", " 2.5e3 ".
bool reads_as_number(const std::string& text) {
    // Only spaces, tabs, newlines and carriage returns are trimmed. An empty or all-blank text is
    // not a number.
    size_t b = text.find_first_not_of(" \t\n\r"), e = text.find_last_not_of(" \t\n\r");
    if (b == std::string::npos) return false;
    const std::string core = text.substr(b, e - b + 1);
    // The character filter keeps out "inf" and "nan", which strtod would otherwise take.
    if (core.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* end = nullptr;
    (void)std::strtod(core.c_str(), &end);
    // strtod must use up the whole core. "2026-01-05" passes the filter, but strtod stops at the
    // first '-', so a date is not a number. "1e" stops after "1" and is not one either, while "
    // 2.5e3 " is.
    return end == core.c_str() + core.size();
}

// Needs at least one character before "_at": "start_at" is a time key, while "_at" and "at" are
// not.
bool is_time_key(const std::string& key) { return key.size() > 3 && key.compare(key.size() - 3, 3, "_at") == 0; }

// The words a text field holds: an importance is one of its three, a time
// is never a bare number (the table would keep it as one, and no list
// could read it back).
Failure check_words(const std::string& key, const Json& v) {
    // Only called by check_bounds for a string value, so get_ref cannot meet another type here.
    const std::string& text = v.get_ref<const std::string&>();
    // The match is exact and minds case, so "High" fails. An older "normal" has already become
    // "medium" through current_word when read_struct calls this.
    if (key == "importance") {
        for (auto word : kImportances)
            if (text == word) return std::nullopt;
        return decode::unknown_variant(text, "one of `high`, `medium`, `low`");
    }
    // Example: occurred_at "1700000000" gives "invalid value: string \"1700000000\", expected a
    // time".
    if (is_time_key(key) && reads_as_number(text)) return decode::invalid_value(v, "a time");
    return std::nullopt;
}

// The bounds of a member's value, looked at after the value read well.
Failure check_bounds(const char* record, const std::string& key, const Json& v) {
    // A text is checked for length first and words second, so an over-long importance reports its
    // length.
    if (v.is_string()) {
        if (auto f = check_text(record, key, v.get_ref<const std::string&>())) return f;
        return check_words(key, v);
    }
    // Each string element of a list gets the key's bound, so every id in tag_ids is held to 200
    // characters. Words are not checked for elements, and non-string elements are skipped here.
    if (v.is_array()) {
        for (const auto& e : v)
            if (e.is_string())
                if (auto f = check_text(record, key, e.get_ref<const std::string&>())) return f;
        return std::nullopt;
    }
    // The value read as a signed 64-bit integer already.
    if (key == "keep_in_touch_cadence_days" && v.is_number_integer() && v.get<int64_t>() > kMaxCadenceDays)
        return decode::out_of_range("保持联系间隔（天）", 1, kMaxCadenceDays, v.get<int64_t>());
    return std::nullopt;
}

// The word an older version wrote for a member, as the program reads it
// today (the value itself when it is no such word).
const Json& current_word(const std::string& key, const Json& v) {
    // The rewritten word is a function-local static, so the reference stays valid after v is gone.
    // Every other value is returned as the same reference.
    if (key == "importance" && v.is_string() && v.get_ref<const std::string&>() == kOldMediumImportance) {
        static const Json kMedium = "medium";
        return kMedium;
    }
    return v;
}

// ---- the record reader ----

// What a field does when its member or element is missing.
enum class Missing {
    fails,     // required text: "missing field" / "invalid length"
    defaults,  // keeps the struct's default, in both forms
    no_value,  // optional: no value in the object form; the array form needs the element
};

template <class R>
struct FieldSpec {
    // The JSON key, which may differ from the member's name ("type" fills event_type, "template"
    // fills template_name).
    const char* key;
    Missing missing;
    // A read_member instance, so one table holds members of different types behind a single
    // pointer type.
    Failure (*read)(const Json&, R&);
};

// The member pointer is a template argument, so each member gets its own plain function that picks
// its read_value overload by the member's type.
template <class R, class T, T R::*M>
Failure read_member(const Json& v, R& r) {
    return read_value(v, r.*M);
}

// decltype(R::member) names the member's declared type, which selects the read_member instance
// and, through it, the reader.
#define FIELD(R, key, member, missing) \
    FieldSpec<R> { key, Missing::missing, &read_member<R, decltype(R::member), &R::member> }

template <class R, size_t N>
Failure read_struct(const Json& v, R& out, const char* name, const std::array<FieldSpec<R>, N>& fields) {
    // seen is a 32-bit mask with one bit per field.
    static_assert(N <= 32);
    // Members left out keep the struct's defaults (sort_by, limit 20, source "manual"), and a
    // failure never touches out, because only this local is filled.
    R rec{};
    if (v.is_object()) {
        // nlohmann::json keeps members sorted by key (byte order), one per key.
        uint32_t seen = 0;
        // Members come in byte order of key, not in field order, so the failure reported is the
        // first bad member by key. {"user_id": 1, "nickname": 2} fails on nickname. Keys with no
        // matching field are passed over without a failure.
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& key = it.key();
            for (size_t i = 0; i < N; ++i) {
                if (key != fields[i].key) continue;
                // The older word is replaced before both the read and the bounds, so "normal"
                // reads and passes as "medium".
                const Json& value = current_word(key, it.value());
                if (auto f = fields[i].read(value, rec)) return f;
                // Bounds are looked at only once the value has read well, so a wrong type reports
                // the type and not a length.
                if (auto f = check_bounds(name, key, value)) return f;
                seen |= uint32_t{1} << i;
                break;
            }
        }
        // Missing fields are reported only after every given member has read, and in field order.
        // {} for CreateTagInput gives "missing field `user_id`".
        for (size_t i = 0; i < N; ++i) {
            if (fields[i].missing == Missing::fails && !(seen & (uint32_t{1} << i)))
                return decode::missing_field(fields[i].key);
        }
    } else if (v.is_array()) {
        // Element i fills field i, so each table's row order is its record's array form.
        for (size_t i = 0; i < N; ++i) {
            if (i < v.size()) {
                const Json& value = current_word(fields[i].key, v[i]);
                if (auto f = fields[i].read(value, rec)) return f;
                if (auto f = check_bounds(name, fields[i].key, value)) return f;
            } else if (fields[i].missing != Missing::defaults) {
                return "invalid length " + std::to_string(i) + ", expected struct " + name + " with " +
                       std::to_string(N) + " elements";
            }
        }
        // Extra elements are reported only after every field has read: ["u", "n", "x"] for
        // CreateTagInput gives "invalid length 3, expected fewer elements in array".
        if (v.size() > N) return "invalid length " + std::to_string(v.size()) + ", expected fewer elements in array";
    } else {
        // Any other JSON type fails, e.g. a string gives "invalid type: string \"x\", expected
        // struct CreateTagInput".
        return decode::invalid_type(v, std::string("struct ") + name);
    }
    out = std::move(rec);
    return std::nullopt;
}

}  // namespace

// ---- people side ----

Failure read_record(const Json& v, ListContactsParams& out) {
    using R = ListContactsParams;
    static const std::array<FieldSpec<R>, 7> fields{{
        FIELD(R, "user_id", user_id, fails),
        FIELD(R, "tag_id", tag_id, no_value),
        FIELD(R, "search", search, no_value),
        FIELD(R, "importance", importance, no_value),
        FIELD(R, "sort_by", sort_by, defaults),
        FIELD(R, "limit", limit, defaults),
        FIELD(R, "cursor", cursor, no_value),
    }};
    // limit is a defaults field, so it keeps 20 when left out in either form, and sort_by keeps
    // "last_interaction_at".
    return read_struct(v, out, "ListContactsParams", fields);
}

Failure read_record(const Json& v, CreateContactInput& out) {
    using R = CreateContactInput;
    static const std::array<FieldSpec<R>, 12> fields{{
        FIELD(R, "user_id", user_id, fails),
        FIELD(R, "nickname", nickname, fails),
        FIELD(R, "name", name, no_value),
        FIELD(R, "company", company, no_value),
        FIELD(R, "title", title, no_value),
        FIELD(R, "address", address, no_value),
        FIELD(R, "email", email, no_value),
        FIELD(R, "phone", phone, no_value),
        FIELD(R, "wechat", wechat, no_value),
        FIELD(R, "importance", importance, no_value),
        FIELD(R, "tag_ids", tag_ids, no_value),
        FIELD(R, "keep_in_touch_cadence_days", keep_in_touch_cadence_days, no_value),
    }};
    // The table's rows, not the struct, decide the array form; reordering rows changes which
    // element fills which member.
    return read_struct(v, out, "CreateContactInput", fields);
}

Failure read_record(const Json& v, UpdateContactInput& out) {
    using R = UpdateContactInput;
    static const std::array<FieldSpec<R>, 12> fields{{
        FIELD(R, "id", id, defaults),
        FIELD(R, "nickname", nickname, no_value),
        FIELD(R, "name", name, no_value),
        FIELD(R, "company", company, no_value),
        FIELD(R, "title", title, no_value),
        FIELD(R, "address", address, no_value),
        FIELD(R, "email", email, no_value),
        FIELD(R, "phone", phone, no_value),
        FIELD(R, "wechat", wechat, no_value),
        FIELD(R, "importance", importance, no_value),
        FIELD(R, "tag_ids", tag_ids, no_value),
        FIELD(R, "keep_in_touch_cadence_days", keep_in_touch_cadence_days, no_value),
    }};
    return read_struct(v, out, "UpdateContactInput", fields);
}

Failure read_record(const Json& v, CreateInteractionInput& out) {
    using R = CreateInteractionInput;
    static const std::array<FieldSpec<R>, 9> fields{{
        FIELD(R, "user_id", user_id, fails),
        FIELD(R, "contact_id", contact_id, no_value),
        FIELD(R, "action_id", action_id, no_value),
        FIELD(R, "event_id", event_id, no_value),
        FIELD(R, "occurred_at", occurred_at, fails),
        FIELD(R, "channel", channel, no_value),
        FIELD(R, "summary", summary, fails),
        FIELD(R, "source", source, defaults),
        FIELD(R, "source_ref", source_ref, no_value),
    }};
    return read_struct(v, out, "CreateInteractionInput", fields);
}

Failure read_record(const Json& v, UpdateInteractionInput& out) {
    using R = UpdateInteractionInput;
    static const std::array<FieldSpec<R>, 9> fields{{
        FIELD(R, "id", id, defaults),
        FIELD(R, "contact_id", contact_id, no_value),
        FIELD(R, "action_id", action_id, no_value),
        FIELD(R, "event_id", event_id, no_value),
        FIELD(R, "occurred_at", occurred_at, no_value),
        FIELD(R, "channel", channel, no_value),
        FIELD(R, "summary", summary, no_value),
        FIELD(R, "source", source, no_value),
        FIELD(R, "source_ref", source_ref, no_value),
    }};
    return read_struct(v, out, "UpdateInteractionInput", fields);
}

Failure read_record(const Json& v, CreateEventInput& out) {
    using R = CreateEventInput;
    static const std::array<FieldSpec<R>, 10> fields{{
        FIELD(R, "user_id", user_id, fails),
        FIELD(R, "title", title, fails),
        FIELD(R, "type", event_type, fails),
        FIELD(R, "start_at", start_at, fails),
        FIELD(R, "end_at", end_at, no_value),
        FIELD(R, "location", location, no_value),
        FIELD(R, "contact_id", contact_id, no_value),
        FIELD(R, "project_id", project_id, no_value),
        FIELD(R, "reminder_lead_minutes", reminder_lead_minutes, no_value),
        FIELD(R, "participant_contact_ids", participant_contact_ids, defaults),
    }};
    // participant_contact_ids may be left off the end of the array form; in the object form
    // defaults and no_value behave alike.
    return read_struct(v, out, "CreateEventInput", fields);
}

Failure read_record(const Json& v, UpdateEventInput& out) {
    using R = UpdateEventInput;
    static const std::array<FieldSpec<R>, 13> fields{{
        FIELD(R, "id", id, defaults),
        FIELD(R, "title", title, no_value),
        FIELD(R, "type", event_type, no_value),
        FIELD(R, "start_at", start_at, no_value),
        FIELD(R, "end_at", end_at, no_value),
        FIELD(R, "location", location, no_value),
        FIELD(R, "contact_id", contact_id, no_value),
        FIELD(R, "project_id", project_id, no_value),
        FIELD(R, "reminder_lead_minutes", reminder_lead_minutes, no_value),
        FIELD(R, "archived_at", archived_at, no_value),
        FIELD(R, "created_at", created_at, defaults),
        FIELD(R, "updated_at", updated_at, defaults),
        FIELD(R, "participant_contact_ids", participant_contact_ids, defaults),
    }};
    return read_struct(v, out, "UpdateEventInput", fields);
}

Failure read_record(const Json& v, CreateReminderInput& out) {
    using R = CreateReminderInput;
    static const std::array<FieldSpec<R>, 6> fields{{
        FIELD(R, "user_id", user_id, fails),
        FIELD(R, "contact_id", contact_id, no_value),
        FIELD(R, "event_id", event_id, no_value),
        FIELD(R, "trigger_at", trigger_at, fails),
        FIELD(R, "kind", kind, no_value),
        FIELD(R, "invitation_token", invitation_token, no_value),
    }};
    // kind accepts "time", "cadence" or a one-key map such as {"cadence": null}; left out or null,
    // it holds no value.
    return read_struct(v, out, "CreateReminderInput", fields);
}

Failure read_record(const Json& v, UpdateReminderInput& out) {
    using R = UpdateReminderInput;
    static const std::array<FieldSpec<R>, 5> fields{{
        FIELD(R, "id", id, defaults),
        FIELD(R, "trigger_at", trigger_at, no_value),
        FIELD(R, "kind", kind, no_value),
        FIELD(R, "dispatched", dispatched, no_value),
        FIELD(R, "dismissed", dismissed, no_value),
    }};
    return read_struct(v, out, "UpdateReminderInput", fields);
}

Failure read_record(const Json& v, ScheduleArgs& out) {
    using R = ScheduleArgs;
    static const std::array<FieldSpec<R>, 4> fields{{
        FIELD(R, "trigger_at", trigger_at, fails),
        FIELD(R, "title", title, fails),
        FIELD(R, "body", body, fails),
        FIELD(R, "tag", tag, fails),
    }};
    // All four are required, and title and body take the ScheduleArgs rows of the bound table
    // (2000 characters), not the general title and body bounds.
    return read_struct(v, out, "ScheduleArgs", fields);
}

// ---- work side ----

Failure read_record(const Json& v, CreateActionInput& out) {
    using R = CreateActionInput;
    static const std::array<FieldSpec<R>, 9> fields{{
        FIELD(R, "user_id", user_id, fails),
        FIELD(R, "title", title, fails),
        FIELD(R, "status", status, no_value),
        FIELD(R, "priority", priority, no_value),
        FIELD(R, "category", category, no_value),
        FIELD(R, "due_at", due_at, no_value),
        FIELD(R, "contact_id", contact_id, no_value),
        FIELD(R, "project_id", project_id, no_value),
        FIELD(R, "completed_at", completed_at, no_value),
    }};
    return read_struct(v, out, "CreateActionInput", fields);
}

Failure read_record(const Json& v, UpdateActionInput& out) {
    using R = UpdateActionInput;
    static const std::array<FieldSpec<R>, 10> fields{{
        FIELD(R, "id", id, defaults),
        FIELD(R, "title", title, no_value),
        FIELD(R, "status", status, no_value),
        FIELD(R, "priority", priority, no_value),
        FIELD(R, "category", category, no_value),
        FIELD(R, "due_at", due_at, no_value),
        FIELD(R, "contact_id", contact_id, no_value),
        FIELD(R, "project_id", project_id, no_value),
        FIELD(R, "completed_at", completed_at, no_value),
        FIELD(R, "archived_at", archived_at, no_value),
    }};
    return read_struct(v, out, "UpdateActionInput", fields);
}

Failure read_record(const Json& v, ListProjectsParams& out) {
    using R = ListProjectsParams;
    static const std::array<FieldSpec<R>, 6> fields{{
        FIELD(R, "user_id", user_id, fails),
        FIELD(R, "template", template_name, no_value),
        FIELD(R, "stage", stage, no_value),
        FIELD(R, "archived", archived, no_value),
        FIELD(R, "limit", limit, no_value),
        FIELD(R, "completed", completed, defaults),
    }};
    // completed may be left off the end of the array form, while limit, a no_value field, needs
    // its element.
    return read_struct(v, out, "ListProjectsParams", fields);
}

Failure read_record(const Json& v, CreateProjectInput& out) {
    using R = CreateProjectInput;
    static const std::array<FieldSpec<R>, 6> fields{{
        FIELD(R, "user_id", user_id, fails),
        FIELD(R, "title", title, fails),
        FIELD(R, "template", template_name, fails),
        FIELD(R, "start_at", start_at, no_value),
        FIELD(R, "due_at", due_at, no_value),
        FIELD(R, "stage", stage, no_value),
    }};
    return read_struct(v, out, "CreateProjectInput", fields);
}

Failure read_record(const Json& v, UpdateProjectInput& out) {
    using R = UpdateProjectInput;
    static const std::array<FieldSpec<R>, 7> fields{{
        FIELD(R, "id", id, defaults),
        FIELD(R, "title", title, no_value),
        FIELD(R, "stage", stage, no_value),
        FIELD(R, "start_at", start_at, no_value),
        FIELD(R, "due_at", due_at, no_value),
        FIELD(R, "completed_at", completed_at, no_value),
        FIELD(R, "archived_at", archived_at, no_value),
    }};
    return read_struct(v, out, "UpdateProjectInput", fields);
}

Failure read_record(const Json& v, AddProjectContactInput& out) {
    using R = AddProjectContactInput;
    static const std::array<FieldSpec<R>, 3> fields{{
        FIELD(R, "project_id", project_id, fails),
        FIELD(R, "contact_id", contact_id, fails),
        FIELD(R, "role", role, no_value),
    }};
    return read_struct(v, out, "AddProjectContactInput", fields);
}

Failure read_record(const Json& v, CreateTagInput& out) {
    using R = CreateTagInput;
    static const std::array<FieldSpec<R>, 2> fields{{
        FIELD(R, "user_id", user_id, fails),
        FIELD(R, "name", name, fails),
    }};
    return read_struct(v, out, "CreateTagInput", fields);
}

Failure read_record(const Json& v, UpdateTagInput& out) {
    using R = UpdateTagInput;
    static const std::array<FieldSpec<R>, 2> fields{{
        FIELD(R, "id", id, defaults),
        FIELD(R, "name", name, no_value),
    }};
    return read_struct(v, out, "UpdateTagInput", fields);
}

Failure read_record(const Json& v, CreateNoteInput& out) {
    using R = CreateNoteInput;
    static const std::array<FieldSpec<R>, 4> fields{{
        FIELD(R, "user_id", user_id, defaults),
        FIELD(R, "title", title, fails),
        FIELD(R, "body", body, fails),
        FIELD(R, "entity_links", entity_links, defaults),
    }};
    // user_id may be left out and stays "". entity_links left out is [], but null fails, because
    // its reader has no optional form.
    return read_struct(v, out, "CreateNoteInput", fields);
}

Failure read_record(const Json& v, UpdateNoteInput& out) {
    using R = UpdateNoteInput;
    // The trailing link list may be left off the array form as well.
    static const std::array<FieldSpec<R>, 6> fields{{
        FIELD(R, "user_id", user_id, defaults),
        FIELD(R, "id", id, defaults),
        FIELD(R, "title", title, no_value),
        FIELD(R, "body", body, no_value),
        FIELD(R, "entity_links", entity_links, defaults),
        FIELD(R, "base_body", base_body, defaults),
    }};
    // The array form puts entity_links fifth and base_body sixth, unlike the struct's order, so
    // either may be left off the end.
    return read_struct(v, out, "UpdateNoteInput", fields);
}

Failure read_record(const Json& v, GetNoteInput& out) {
    using R = GetNoteInput;
    static const std::array<FieldSpec<R>, 2> fields{{
        FIELD(R, "user_id", user_id, defaults),
        FIELD(R, "id", id, fails),
    }};
    // A one-element array fills user_id, not id, and then fails with "invalid length 1" because id
    // is required.
    return read_struct(v, out, "GetNoteInput", fields);
}

Failure read_record(const Json& v, DeleteNoteInput& out) {
    using R = DeleteNoteInput;
    static const std::array<FieldSpec<R>, 2> fields{{
        FIELD(R, "user_id", user_id, defaults),
        FIELD(R, "id", id, fails),
    }};
    return read_struct(v, out, "DeleteNoteInput", fields);
}

Failure read_record(const Json& v, ListNotesInput& out) {
    using R = ListNotesInput;
    static const std::array<FieldSpec<R>, 3> fields{{
        FIELD(R, "user_id", user_id, defaults),
        FIELD(R, "cursor", cursor, no_value),
        FIELD(R, "query", query, no_value),
    }};
    return read_struct(v, out, "ListNotesInput", fields);
}

Failure read_record(const Json& v, ListNoteEntitiesInput& out) {
    using R = ListNoteEntitiesInput;
    static const std::array<FieldSpec<R>, 2> fields{{
        FIELD(R, "user_id", user_id, defaults),
        FIELD(R, "note_id", note_id, fails),
    }};
    return read_struct(v, out, "ListNoteEntitiesInput", fields);
}

Failure read_record(const Json& v, ListNoteBacklinksInput& out) {
    using R = ListNoteBacklinksInput;
    static const std::array<FieldSpec<R>, 3> fields{{
        FIELD(R, "user_id", user_id, defaults),
        FIELD(R, "entity_type", entity_type, fails),
        FIELD(R, "entity_id", entity_id, fails),
    }};
    return read_struct(v, out, "ListNoteBacklinksInput", fields);
}

Failure read_record(const Json& v, EntityGraphInput& out) {
    using R = EntityGraphInput;
    static const std::array<FieldSpec<R>, 3> fields{{
        FIELD(R, "user_id", user_id, defaults),
        FIELD(R, "entity_type", entity_type, fails),
        FIELD(R, "entity_id", entity_id, fails),
    }};
    return read_struct(v, out, "EntityGraphInput", fields);
}

Failure read_record(const Json& v, NoteEntityLink& out) {
    using R = NoteEntityLink;
    static const std::array<FieldSpec<R>, 2> fields{{
        FIELD(R, "entity_type", entity_type, fails),
        FIELD(R, "entity_id", entity_id, fails),
    }};
    // No bound row names this record or these keys, so both texts get the short bound of 200 and
    // are named by their key.
    return read_struct(v, out, "NoteEntityLink", fields);
}

Failure read_record(const Json& v, ImportInput& out) {
    using R = ImportInput;
    static const std::array<FieldSpec<R>, 6> fields{{
        FIELD(R, "user_id", user_id, fails),
        FIELD(R, "path", path, fails),
        FIELD(R, "title", title, no_value),
        FIELD(R, "body", body, no_value),
        FIELD(R, "mode", mode, no_value),
        FIELD(R, "existing_note_id", existing_note_id, no_value),
    }};
    // path has its own bound of 4096 characters, title takes the general title bound of 500 and
    // body the note-body bound.
    return read_struct(v, out, "ImportInput", fields);
}

}  // namespace models
