/*
 * Tests how JSON input is turned into command records and how failures are worded. Text is parsed
 * by json::parse or decode::parse_arguments, then read by models::read_record, which returns an
 * engaged optional holding the failure text and an empty one on success. Each expected text is
 * compared exactly. decode::describe renders the offending value inside those texts, and
 * dispatch::Args adds the command and key in front of them. Further tests cover what defaults fill
 * in, how an update tells an absent member from null, and the length and range bounds with their
 * field labels.
 */
#include "storage/inputs.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "commands/dispatch.hpp"

namespace {

using nlohmann::json;

// The failure text of reading `text` as T, or "ok".
template <class T>
std::string outcome(const char* text) {
    // A fresh record per call, so no earlier case can leave values behind.
    T rec;
    auto f = models::read_record(json::parse(text), rec);
    return f ? *f : "ok";
}

// Used only for input expected to read: a failure is still reported through EXPECT_FALSE, but the
// record is returned all the same so the checks after it run.
template <class T>
T decoded(const char* text) {
    T rec;
    auto f = models::read_record(json::parse(text), rec);
    EXPECT_FALSE(f) << text << " -> " << f.value_or("");
    return rec;
}

using FailFn = std::string (*)(const char*);

// Pairs each input with a reader bound to one record type, so a single table can mix many record
// types.
struct Case {
    FailFn read;
    const char* input;
    const char* want;
};

TEST(Inputs, DecodingTexts) {
    using namespace models;
    // Notable cases: a key spelled differently (userId) counts as missing, and unknown keys and a
    // null optional member are accepted. With a repeated key, the later value is the one judged,
    // as the nickname 7 case shows. An integer just past i64 is an invalid value, while one past
    // the u64 range arrives already as a float. An array one element longer than the record fails
    // with "fewer elements".
    const Case cases[] = {
        // required fields, in declaration order, after every value was read
        {outcome<CreateContactInput>, R"({})", "missing field `user_id`"},
        {outcome<CreateContactInput>, R"({"user_id":"u"})", "missing field `nickname`"},
        {outcome<CreateContactInput>, R"({"nickname":5})", "invalid type: integer `5`, expected a string"},
        {outcome<CreateContactInput>, R"({"userId":"u","nickname":"n"})", "missing field `user_id`"},
        {outcome<CreateContactInput>, R"({"user_id":"u","nickname":"n","extra":[{}],"name":null})", "ok"},
        // members are looked at in byte order of their keys: "email" before "nickname"
        {outcome<CreateContactInput>, R"({"nickname":1,"email":2})", "invalid type: integer `2`, expected a string"},
        {outcome<CreateContactInput>, R"({"user_id":"u","nickname":"n","nickname":7})",
         "invalid type: integer `7`, expected a string"},
        {outcome<CreateInteractionInput>, R"({"user_id":"u","summary":"s"})", "missing field `occurred_at`"},
        {outcome<CreateEventInput>, R"({"user_id":"u","title":"t","start_at":"s"})", "missing field `type`"},
        {outcome<CreateReminderInput>, R"({"user_id":"u"})", "missing field `trigger_at`"},
        // integers
        {outcome<ListContactsParams>, R"({"user_id":"u","limit":20.0})",
         "invalid type: floating point `20.0`, expected i64"},
        {outcome<ListContactsParams>, R"({"user_id":"u","limit":2.5})",
         "invalid type: floating point `2.5`, expected i64"},
        {outcome<ListContactsParams>, R"({"user_id":"u","limit":1e3})",
         "invalid type: floating point `1000.0`, expected i64"},
        {outcome<ListContactsParams>, R"({"user_id":"u","limit":null})", "invalid type: null, expected i64"},
        {outcome<ListContactsParams>, R"({"user_id":"u","limit":"20"})", R"(invalid type: string "20", expected i64)"},
        {outcome<ListContactsParams>, R"({"user_id":"u","limit":true})", "invalid type: boolean `true`, expected i64"},
        {outcome<ListContactsParams>, R"({"user_id":"u","sort_by":null})", "invalid type: null, expected a string"},
        {outcome<CreateContactInput>,
         R"({"user_id":"u","nickname":"n","keep_in_touch_cadence_days":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {outcome<CreateContactInput>,
         R"({"user_id":"u","nickname":"n","keep_in_touch_cadence_days":-9223372036854775808})", "ok"},
        {outcome<CreateContactInput>,
         R"({"user_id":"u","nickname":"n","keep_in_touch_cadence_days":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected i64"},
        // texts with a default take no null
        {outcome<UpdateEventInput>, R"({"created_at":null})", "invalid type: null, expected a string"},
        {outcome<UpdateEventInput>, R"({"end_at":null})", "ok"},
        {outcome<CreateInteractionInput>, R"({"source":null})", "invalid type: null, expected a string"},
        // lists
        {outcome<CreateContactInput>, R"({"user_id":"u","nickname":"n","tag_ids":"t1"})",
         R"(invalid type: string "t1", expected a sequence)"},
        {outcome<CreateContactInput>, R"({"user_id":"u","nickname":"n","tag_ids":["a",1]})",
         "invalid type: integer `1`, expected a string"},
        {outcome<UpdateReminderInput>, R"({"dismissed":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
        // reminder kinds
        {outcome<UpdateReminderInput>, R"({"kind":"Time"})", "unknown variant `Time`, expected `time` or `cadence`"},
        {outcome<UpdateReminderInput>, R"({"kind":"keep_in_touch"})",
         "unknown variant `keep_in_touch`, expected `time` or `cadence`"},
        {outcome<UpdateReminderInput>, R"({"kind":{"cadence":1}})", "invalid type: integer `1`, expected unit"},
        {outcome<UpdateReminderInput>, R"({"kind":{"daily":null}})",
         "unknown variant `daily`, expected `time` or `cadence`"},
        {outcome<UpdateReminderInput>, R"({"kind":{}})", "invalid value: map, expected map with a single key"},
        {outcome<UpdateReminderInput>, R"({"kind":{"time":null,"cadence":null}})",
         "invalid value: map, expected map with a single key"},
        {outcome<UpdateReminderInput>, R"({"kind":3})", "invalid type: integer `3`, expected string or map"},
        {outcome<UpdateReminderInput>, R"({"kind":["time"]})", "invalid type: sequence, expected string or map"},
        // not a record
        {outcome<CreateReminderInput>, R"(null)", "invalid type: null, expected struct CreateReminderInput"},
        {outcome<CreateContactInput>, R"("x\ny")",
         R"(invalid type: string "x\ny", expected struct CreateContactInput)"},
        {outcome<UpdateTagInput>, R"(-3)", "invalid type: integer `-3`, expected struct UpdateTagInput"},
        // array form
        {outcome<CreateContactInput>, R"([])", "invalid length 0, expected struct CreateContactInput with 12 elements"},
        {outcome<UpdateContactInput>, R"([])", "invalid length 1, expected struct UpdateContactInput with 12 elements"},
        {outcome<CreateContactInput>, R"(["u","n",null,null,null,null,null,null,null,null,null,null,null])",
         "invalid length 13, expected fewer elements in array"},
        {outcome<CreateContactInput>, R"(["u","n",null,null,null,null,null,null,null,null,null,null])", "ok"},
        {outcome<UpdateActionInput>, R"([])", "invalid length 1, expected struct UpdateActionInput with 10 elements"},
        {outcome<UpdateNoteInput>, R"([])", "invalid length 2, expected struct UpdateNoteInput with 6 elements"},
        {outcome<CreateNoteInput>, R"(["u","t"])", "invalid length 2, expected struct CreateNoteInput with 4 elements"},
        {outcome<CreateNoteInput>, R"(["u","t","b"])", "ok"},
        {outcome<UpdateNoteInput>, R"(["u","a1",null,null])", "ok"},
        {outcome<EntityGraphInput>, R"([])", "invalid length 1, expected struct EntityGraphInput with 3 elements"},
        {outcome<ListProjectsParams>, R"(["u",null,null,null])",
         "invalid length 4, expected struct ListProjectsParams with 6 elements"},
        {outcome<AddProjectContactInput>, R"(["p","c"])",
         "invalid length 2, expected struct AddProjectContactInput with 3 elements"},
        {outcome<ScheduleArgs>, R"(["t","a","b","c","d"])", "invalid length 5, expected fewer elements in array"},
        {outcome<ScheduleArgs>, R"({"trigger_at":"t","title":"a","body":"b"})", "missing field `tag`"},
        // the work side
        {outcome<CreateActionInput>, R"({"title":"x"})", "missing field `user_id`"},
        {outcome<CreateActionInput>, R"({"user_id":"u"})", "missing field `title`"},
        {outcome<CreateActionInput>, R"({"user_id":"u","title":"x","priority":3.0})",
         "invalid type: floating point `3.0`, expected i64"},
        {outcome<CreateActionInput>, R"({"user_id":"u","title":"x","priority":"2"})",
         R"(invalid type: string "2", expected i64)"},
        {outcome<CreateProjectInput>, R"({"user_id":"u","title":"t"})", "missing field `template`"},
        {outcome<CreateNoteInput>, R"({"title":"t","body":"b","entity_links":null})",
         "invalid type: null, expected a sequence"},
        {outcome<CreateNoteInput>, R"({"title":"t","body":"b","entity_links":[{"entity_type":"contact"}]})",
         "missing field `entity_id`"},
        {outcome<CreateNoteInput>, R"({"title":"t","body":"b","entity_links":[["contact","c1"],7]})",
         "invalid type: integer `7`, expected struct NoteEntityLink"},
        {outcome<GetNoteInput>, R"({"user_id":"u"})", "missing field `id`"},
        {outcome<ListNoteBacklinksInput>, R"({"entity_id":"e"})", "missing field `entity_type`"},
        {outcome<ListNoteEntitiesInput>, R"({})", "missing field `note_id`"},
        {outcome<ListNotesInput>, R"({})", "ok"},
        {outcome<UpdateProjectInput>, R"({})", "ok"},
        // words a stored field must hold to be read back: an importance of
        // its three, a time that is not a bare number
        {outcome<CreateContactInput>, R"({"user_id":"u","nickname":"n","importance":"5"})",
         "unknown variant `5`, expected one of `high`, `medium`, `low`"},
        {outcome<UpdateContactInput>, R"({"importance":"urgent"})",
         "unknown variant `urgent`, expected one of `high`, `medium`, `low`"},
        {outcome<UpdateContactInput>, R"({"importance":"low"})", "ok"},
        {outcome<CreateInteractionInput>, R"({"user_id":"u","occurred_at":"123","summary":"s"})",
         R"(invalid value: string "123", expected a time)"},
        {outcome<UpdateActionInput>, R"({"due_at":" 1.5e3 "})", R"(invalid value: string " 1.5e3 ", expected a time)"},
        {outcome<UpdateActionInput>, R"({"due_at":"2026-01-01T00:00:00.000Z"})", "ok"},
        {outcome<UpdateActionInput>, R"({"due_at":""})", "ok"},
    };
    // Each failure message carries the input so the failing row can be found in the table.
    for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.want) << c.input;
}

TEST(Inputs, DescribesStringsAsQuotedLiterals) {
    EXPECT_EQ(decode::describe(json::parse(R"("a\"b\\c\td\r\u0000\u0001中/")")),
              "string \"a\\\"b\\\\c\\td\\r\\0\\u{1}中/\"");
    EXPECT_EQ(decode::describe(json::parse("-7")), "integer `-7`");
    EXPECT_EQ(decode::describe(json::parse("{}")), "map");
    EXPECT_EQ(decode::describe(json::parse("[1]")), "sequence");
}

// A text built in code may hold ill-formed UTF-8 (the JSON reader never
// yields one).  Its bad bytes are copied as they are, and the quote, the
// backslash or the control character after them is still escaped.
TEST(Inputs, DescribesIllFormedTextsWithoutSwallowingEscapes) {
    struct Case {
        std::string text;
        std::string want;
    } cases[] = {
        {"ab\xFF", "ab\xFF"},
        {"x\xE4\xB8", "x\xE4\xB8"},
        {"\xC2\x85\xFF", "\\u{85}\xFF"},
        {"\xE2\x80\"", "\xE2\x80\\\""},
        {"\xC3\n", "\xC3\\n"},
        {"\xF0\x9F\x98\\", "\xF0\x9F\x98\\\\"},
        {"\xE4\x01", "\xE4\\u{1}"},
        {"\xF0\x82\x80\x8B", "\xF0\x82\x80\x8B"},  // an overlong U+200B is no character
    };
    // json(c.text) builds the string value directly, so bytes the parser would never produce reach
    // describe.
    for (const auto& c : cases) EXPECT_EQ(decode::describe(json(c.text)), "string \"" + c.want + "\"") << c.want;
}

TEST(Inputs, DefaultsAndValues) {
    // Absent members take their defaults: sort_by last_interaction_at, limit 20, and no cursor.
    auto p = decoded<models::ListContactsParams>(R"({"user_id":"u"})");
    EXPECT_EQ(p.sort_by, "last_interaction_at");
    EXPECT_EQ(p.limit, 20);
    EXPECT_FALSE(p.cursor);

    auto i = decoded<models::CreateInteractionInput>(R"({"user_id":"u","occurred_at":"o","summary":"s"})");
    EXPECT_EQ(i.source, "manual");

    // The JSON key type fills the member event_type.
    auto e = decoded<models::CreateEventInput>(R"({"user_id":"u","title":"t","type":"meeting","start_at":"s"})");
    EXPECT_EQ(e.event_type, "meeting");

    // With nothing given, id stays empty and every optional member stays unset.
    auto r = decoded<models::UpdateReminderInput>(R"({})");
    EXPECT_EQ(r.id, "");
    EXPECT_FALSE(r.kind || r.trigger_at || r.dispatched || r.dismissed);

    // The kind may also come as a single-key map whose value is null; {"cadence":null} reads as
    // ReminderKind::cadence.
    auto k = decoded<models::CreateReminderInput>(R"({"user_id":"u","trigger_at":"t","kind":{"cadence":null}})");
    EXPECT_EQ(k.kind, models::ReminderKind::cadence);

    // Empty texts and an empty list are kept as given, distinct from absence; tag_ids null reads
    // as no list at all.
    auto c = decoded<models::CreateContactInput>(R"({"user_id":"u","nickname":"","tag_ids":[],"email":""})");
    EXPECT_EQ(c.nickname, "");
    ASSERT_TRUE(c.tag_ids);
    EXPECT_TRUE(c.tag_ids->empty());
    EXPECT_EQ(c.email, std::optional<std::string>(""));
    EXPECT_FALSE(decoded<models::CreateContactInput>(R"({"user_id":"u","nickname":"n","tag_ids":null})").tag_ids);

    // Entity links accept the object form and the two-element array form. Repeated links are kept,
    // giving three entries. A missing user_id defaults to empty.
    auto n = decoded<models::CreateNoteInput>(
        R"({"title":"t","body":"b","entity_links":[{"entity_type":"contact","entity_id":"c1","label":"x"},["event","e1"],["event","e1"]]})");
    EXPECT_EQ(n.user_id, "");
    ASSERT_EQ(n.entity_links.size(), 3u);
    EXPECT_EQ(n.entity_links[0], (models::NoteEntityLink{"contact", "c1"}));
    EXPECT_EQ(n.entity_links[2], (models::NoteEntityLink{"event", "e1"}));

    // The array form with trailing nulls fills id from position two and leaves title, body and
    // entity_links unset. For entity_links, an empty list is a value and null is not.
    auto un = decoded<models::UpdateNoteInput>(R"(["u","a1",null,null])");
    EXPECT_EQ(un.id, "a1");
    EXPECT_FALSE(un.title || un.body || un.entity_links);
    EXPECT_TRUE(decoded<models::UpdateNoteInput>(R"({"entity_links":[]})").entity_links.has_value());
    EXPECT_FALSE(decoded<models::UpdateNoteInput>(R"({"entity_links":null})").entity_links.has_value());

    // The key template fills template_name. A null limit stays unset, and the caller's fallback
    // kDefaultProjectListLimit is 100.
    auto lp = decoded<models::ListProjectsParams>(R"({"user_id":"u","template":"sales","limit":null})");
    EXPECT_EQ(lp.template_name, std::optional<std::string>("sales"));
    EXPECT_EQ(lp.limit.value_or(models::kDefaultProjectListLimit), 100);
}

// Update inputs tell a member left out (keep), null (clear) and a value apart
// for every column that may hold NULL; required columns and lists keep on null.
TEST(Inputs, UpdateInputsKeepNullApartFromAbsent) {
    // Three records of one contact: the member left out, set to null, and given a value.
    auto left_out = decoded<models::UpdateContactInput>(R"({"id":"c1"})");
    auto cleared = decoded<models::UpdateContactInput>(
        R"({"id":"c1","email":null,"keep_in_touch_cadence_days":null,"nickname":null,"tag_ids":null})");
    auto given = decoded<models::UpdateContactInput>(R"({"id":"c1","email":"e","keep_in_touch_cadence_days":7})");
    EXPECT_TRUE(left_out.email.absent());
    EXPECT_TRUE(cleared.email.is_null());
    EXPECT_TRUE(given.email.has_value());
    EXPECT_EQ(given.email.value(), "e");
    EXPECT_TRUE(left_out.keep_in_touch_cadence_days.absent());
    EXPECT_TRUE(cleared.keep_in_touch_cadence_days.is_null());
    EXPECT_EQ(given.keep_in_touch_cadence_days.opt(), std::optional<int64_t>(7));
    // nickname and tag_ids are plain optionals, so null reads the same as leaving them out.
    EXPECT_FALSE(cleared.nickname);
    EXPECT_FALSE(cleared.tag_ids);

    auto ev = decoded<models::UpdateEventInput>(R"({"archived_at":null,"end_at":"x","title":null})");
    EXPECT_TRUE(ev.archived_at.is_null());
    EXPECT_TRUE(ev.end_at.has_value());
    EXPECT_TRUE(ev.location.absent());
    EXPECT_FALSE(ev.title);

    auto act = decoded<models::UpdateActionInput>(R"({"id":"a1","due_at":null,"category":""})");
    EXPECT_TRUE(act.due_at.is_null());
    EXPECT_EQ(act.category.opt(), std::optional<std::string>(""));
    EXPECT_TRUE(act.archived_at.absent());

    // The array form follows the same rule: a null in a clearable member's position clears it, and
    // a text sets it.
    auto arr = decoded<models::UpdateActionInput>(R"(["a1",null,null,null,null,"d",null,null,null,null])");
    EXPECT_TRUE(arr.category.is_null());
    EXPECT_EQ(arr.due_at.opt(), std::optional<std::string>("d"));

    // completed_at is a plain optional, so null drops it; archived_at and start_at are clearable,
    // so null clears them.
    auto proj = decoded<models::UpdateProjectInput>(R"({"completed_at":null,"archived_at":null,"start_at":null})");
    EXPECT_FALSE(proj.completed_at);
    EXPECT_TRUE(proj.archived_at.is_null());
    EXPECT_TRUE(proj.start_at.is_null());

    auto inter = decoded<models::UpdateInteractionInput>(R"({"channel":null,"summary":null})");
    EXPECT_TRUE(inter.channel.is_null());
    EXPECT_FALSE(inter.summary);
}

// Tag starts as keep/me. The missing name fails the read, and user_id still holds keep although u
// was read before the failure, so the record must be written only once the whole input reads.
TEST(Inputs, FailedDecodingLeavesTheRecordUnchanged) {
    models::CreateTagInput tag{"keep", "me"};
    EXPECT_TRUE(models::read_record(json::parse(R"({"user_id":"u"})"), tag));
    EXPECT_EQ(tag.user_id, "keep");
    EXPECT_EQ(tag.name, "me");
}

// The record is taken by value per call. Args puts the key and command before the record's own
// text; a missing key has its own text, and a null input goes on to the record reader.
TEST(Inputs, CommandArgumentTexts) {
    auto run = [](const char* command, const char* args_text, auto rec) {
        auto args = json::parse(args_text);
        dispatch::Args a(command, args);
        return a.input("input", rec) ? std::string("ok") : a.failure().error;
    };
    EXPECT_EQ(run("create_contact", R"({"input":{"user_id":"u"}})", models::CreateContactInput{}),
              "invalid args `input` for command `create_contact`: missing field `nickname`");
    EXPECT_EQ(run("update_reminder", R"({})", models::UpdateReminderInput{}),
              "invalid args `input` for command `update_reminder`: command update_reminder missing required key input");
    EXPECT_EQ(run("create_reminder", R"({"input":null})", models::CreateReminderInput{}),
              "invalid args `input` for command `create_reminder`: invalid type: null, expected struct "
              "CreateReminderInput");
    EXPECT_EQ(run("update_tag", R"({"input":{}})", models::UpdateTagInput{}), "ok");
}

// Texts are bounded far beyond what anyone types, at their edges, in both
// forms of a record; the failure names the field in the page's words and
// reaches the page as it stands.
TEST(Inputs, TextsAndTheCadenceAreBounded) {
    // Builds n copies of a three-byte character, so the bounds are counted in characters: 200 of
    // them, 600 bytes, still pass for nickname, and 201 fail.
    auto cjk = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += "字";
        return s;
    };
    auto run = [](const char* command, const json& args, auto rec) {
        dispatch::Args a(command, args);
        return a.input("input", rec) ? std::string("ok") : a.failure().error;
    };
    struct Case {
        std::string command, key;
        size_t max;
        std::string label;
    } cases[] = {
        {"create_contact", "nickname", 200, "昵称"},      {"create_contact", "name", 200, "姓名"},
        {"create_contact", "title", 200, "职位"},         {"create_contact", "address", 2000, "地址"},
        {"create_contact", "user_id", 200, "user_id"},    {"update_contact", "wechat", 200, "微信"},
        {"create_interaction", "summary", 20000, "摘要"}, {"create_note", "title", 500, "标题"},
        {"create_note", "body", 5000000, "正文"},         {"create_tag", "name", 200, "名称"},
    };
    // Holds the required members of all five record types, so only the key under test can fail;
    // each record ignores the keys it does not know.
    const json base = {{"user_id", "u"},
                       {"nickname", "n"},
                       {"contact_id", "c"},
                       {"summary", "s"},
                       {"occurred_at", "2026-01-01T00:00:00Z"},
                       {"title", "t"},
                       {"body", "b"},
                       {"name", "x"}};
    // Picks the record type from the command name; create_tag is the fallback.
    auto record_for = [&](const std::string& command, const json& input) -> std::string {
        json args = {{"input", input}};
        if (command == "create_contact") return run(command.c_str(), args, models::CreateContactInput{});
        if (command == "update_contact") return run(command.c_str(), args, models::UpdateContactInput{});
        if (command == "create_interaction") return run(command.c_str(), args, models::CreateInteractionInput{});
        if (command == "create_note") return run(command.c_str(), args, models::CreateNoteInput{});
        return run(command.c_str(), args, models::CreateTagInput{});
    };
    for (const auto& c : cases) {
        json at_edge = base, past = base;
        at_edge[c.key] = cjk(c.max);
        past[c.key] = cjk(c.max + 1);
        EXPECT_EQ(record_for(c.command, at_edge), "ok") << c.command << " " << c.key;
        // The expected text joins the field's label, the bound and the received count, for example
        // 200 and 201 for nickname.
        EXPECT_EQ(record_for(c.command, past), "「" + c.label + "」过长：最多 " + std::to_string(c.max) +
                                                   " 个字符（收到 " + std::to_string(c.max + 1) + " 个）")
            << c.command << " " << c.key;
    }
    // The array form, and an element of a list of texts.
    EXPECT_EQ(outcome<models::CreateTagInput>(("[\"u\", \"" + cjk(201) + "\"]").c_str()),
              "「名称」过长：最多 200 个字符（收到 201 个）");
    // Each element of tag_ids is bounded too; 201 ASCII characters are counted the same way as 201
    // wide ones.
    EXPECT_EQ(
        outcome<models::UpdateContactInput>(("{\"tag_ids\": [\"t1\", \"" + std::string(201, 'x') + "\"]}").c_str()),
        "「标签」过长：最多 200 个字符（收到 201 个）");
    // A wrong type is still found before a length, and a length before a missing field.
    EXPECT_EQ(outcome<models::CreateContactInput>(("{\"name\": \"" + cjk(201) + "\"}").c_str()),
              "「姓名」过长：最多 200 个字符（收到 201 个）");

    // The keep-in-touch cadence: up to ten years; below 1 keeps its meaning.
    struct Cadence {
        const char* value;
        const char* want;
    } cadences[] = {
        {"1", "ok"},
        {"3650", "ok"},
        {"0", "ok"},
        {"-5", "ok"},
        {"3651", "「保持联系间隔（天）」超出范围：应在 1 到 3650 之间（收到 3651）"},
        {"1000000000000", "「保持联系间隔（天）」超出范围：应在 1 到 3650 之间（收到 1000000000000）"},
        {"9223372036854775807", "「保持联系间隔（天）」超出范围：应在 1 到 3650 之间（收到 9223372036854775807）"},
        {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
    };
    // Create and update must agree. Values 0 and -5 pass because only values above 3650 are
    // refused here. The u64 maximum fails as an integer before any range check.
    for (const auto& c : cadences) {
        std::string create =
            std::string(R"({"user_id":"u","nickname":"n","keep_in_touch_cadence_days":)") + c.value + "}";
        std::string update = std::string(R"({"id":"c","keep_in_touch_cadence_days":)") + c.value + "}";
        EXPECT_EQ(outcome<models::CreateContactInput>(create.c_str()), c.want) << c.value;
        EXPECT_EQ(outcome<models::UpdateContactInput>(update.c_str()), c.want) << c.value;
    }
}

}  // namespace

namespace {

TEST(Inputs, DescribesValuesAsTheReaderDoes) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("a\"b\\c\td\r\n\u0000\u0001\u007f中/é")", "string \"a\\\"b\\\\c\\td\\r\\n\\0\\u{1}\\u{7f}中/é\""},
        {R"("a b\u00a0c\u3000d\u200be\u2028")", "string \"a b\\u{a0}c\\u{3000}d\\u{200b}e\\u{2028}\""},
        {R"("e\u0301 ❤\ufe0f \ue000")", "string \"e\\u{301} ❤\\u{fe0f} \\u{e000}\""},
        {"2.5", "floating point `2.5`"},
        {"3.0", "floating point `3.0`"},
        {"-1e-7", "floating point `-1e-7`"},
        {"-7", "integer `-7`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"true", "boolean `true`"},
        {"{}", "map"},
        {"[1]", "sequence"},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(decode::describe(json::parse(in)), want) << in;
    }
    // A very large float prints in exponent form, not as digits.
    EXPECT_EQ(decode::describe(json::parse("1.5e300")), "floating point `1.5e300`");
}

// Floats print plain from 1e-5 up to below 1e16 and in exponent form
// outside; the integer literal "-0" is read as the floating point -0.0.
TEST(Inputs, DescribesUnusualNumbersAsTheReaderDoes) {
    // parse_arguments is used because it reads "-0" as the float -0.0. Around the edges: 0.00001
    // prints plain, 0.0000099 becomes 9.9e-6, 9999999999999998.0 stays plain, 1e16 keeps exponent
    // form, and 1e3 prints 1000.0.
    const std::pair<const char*, const char*> cases[] = {
        {"1e-7", "1e-7"},
        {"-1e-7", "-1e-7"},
        {"0.00001", "0.00001"},
        {"0.000012345", "0.000012345"},
        {"0.0000099", "9.9e-6"},
        {"1e16", "1e16"},
        {"-1e16", "-1e16"},
        {"1000000000000000.0", "1000000000000000.0"},
        {"9999999999999998.0", "9999999999999998.0"},
        {"123456789012.5", "123456789012.5"},
        {"1.2345678901234567e20", "1.2345678901234567e20"},
        {"1.5e300", "1.5e300"},
        {"5e-324", "5e-324"},
        {"1.7976931348623157e308", "1.7976931348623157e308"},
        {"0.0", "0.0"},
        {"-0.0", "-0.0"},
        {"-0", "-0.0"},
        {"-0e0", "-0.0"},
        {"1e3", "1000.0"},
        {"0.1", "0.1"},
    };
    for (const auto& [in, want] : cases) {
        auto v = decode::parse_arguments(in);
        ASSERT_FALSE(v.is_discarded()) << in;
        EXPECT_EQ(decode::describe(v), std::string("floating point `") + want + "`") << in;
    }
}

// The argument text as the page or the driver sends it, through to the
// failure text of an integer member; "-0" is no integer, "0" and "-1" are.
TEST(Inputs, NegativeZeroIsNoInteger) {
    // Every spelling of negative zero as a number (-0, -0E2) reads as a float and fails the
    // integer limit. A "-0" inside a string stays text, and [-0][0] is not JSON at all.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"user_id":"u","limit":-0})", "invalid type: floating point `-0.0`, expected i64"},
        {R"({"user_id":"u","limit":[-0][0]})", "invalid JSON"},
        {R"({"user_id":"u","limit" : -0 , "offset":3})", "invalid type: floating point `-0.0`, expected i64"},
        {R"({"user_id":"u","limit":1e16})", "invalid type: floating point `1e16`, expected i64"},
        {R"({"user_id":"u","limit":1e-7})", "invalid type: floating point `1e-7`, expected i64"},
        {R"({"user_id":"u","limit":1e-0})", "invalid type: floating point `1.0`, expected i64"},
        {R"({"user_id":"u","limit":-0.5})", "invalid type: floating point `-0.5`, expected i64"},
        {R"({"user_id":"u","limit":-0E2})", "invalid type: floating point `-0.0`, expected i64"},
        {R"({"user_id":"u","limit":0})", "ok"},
        {R"({"user_id":"u","limit":-1})", "ok"},
        // "-0" inside a text is text
        {R"({"user_id":"-0","limit":0,"sort_by":"\"-0"})", "ok"},
        {R"({"user_id":"u","limit":"-0"})", R"(invalid type: string "-0", expected i64)"},
    };
    for (const auto& [in, want] : cases) {
        auto v = decode::parse_arguments(in);
        // A discarded parse means the text was not JSON; that case alone expects "invalid JSON".
        if (v.is_discarded()) {
            EXPECT_STREQ(want, "invalid JSON") << in;
            continue;
        }
        models::ListContactsParams rec;
        auto f = models::read_record(v, rec);
        EXPECT_EQ(f.value_or("ok"), want) << in;
    }
    // Texts keep their "-0" unchanged.
    auto v = decode::parse_arguments(R"(["-0", "a\"-0", -0, [-0]])");
    // Only bare numbers change: both strings keep their "-0", the third element is a float with
    // its sign bit set, and the -0 nested in an array is a float too.
    ASSERT_TRUE(v.is_array());
    EXPECT_EQ(v[0], "-0");
    EXPECT_EQ(v[1], "a\"-0");
    EXPECT_TRUE(v[2].is_number_float() && std::signbit(v[2].get<double>()));
    EXPECT_TRUE(v[3][0].is_number_float());
}

}  // namespace
