// Rows made by the dispatcher's binder: each argument read from its key by
// the reader of its parameter's type, in the operation's order; the first
// failure answers and the operation does not run; the result answered as
// its JSON, null or its failure.  And the rows that must not compile.
#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "commands/people_app.hpp"
#include "storage/inputs.hpp"

namespace {

// An operation is bound only with one text key per further parameter,
// a reader for each parameter's type, and the connection first exactly
// when the row holds the lock.
template <class Op, class... Key>
concept Locks = requires(Op op, Key... key) {
    dispatch::locked("x", op, key...);
};
template <class Op, class... Key>
concept Calls = requires(Op op, Key... key) {
    dispatch::call("x", op, key...);
};

using ById = Result<void> (*)(db::Connection&, const std::string&);
using ByRecord = Result<void> (*)(db::Connection&, const models::CreateTagInput&);
using ByNumber = Result<void> (*)(db::Connection&, int64_t);
using ByFlag = Result<void> (*)(db::Connection&, bool);
using ByTexts = Result<void> (*)(db::Connection&, const std::vector<std::string>&);
using FromDatabase = Result<void> (*)(db::Database&, const std::string&);
using FromApp = Result<void> (*)(platform::App&, std::optional<int64_t>);

// A list of texts is read from one key as well as a single text or a record, so each of these
// operations binds with exactly one key.
static_assert(Locks<ById, const char*> && Locks<ByRecord, const char*> && Locks<ByTexts, const char*>);
static_assert(!Locks<ById> && !Locks<ById, const char*, const char*>, "one key per argument");
static_assert(!Locks<ById, int>, "a key is a text");
// Compare test_bound_repeat below, whose std::optional<int64_t> parameter binds with its key
// "times".
static_assert(!Locks<ByNumber, const char*> && !Locks<ByFlag, const char*>,
              "a number or a flag is read only as an optional one");
// An operation that takes db::Connection& is only ever handed the connection by locked, never by
// call.
static_assert(!Calls<ById, const char*> && !Calls<ByRecord, const char*>, "the connection only under the lock");
// Operations taking db::Database& or platform::App& bind through call, and locked rejects them.
static_assert(Calls<FromDatabase, const char*> && Calls<FromApp, const char*>);
static_assert(!Locks<FromDatabase, const char*> && !Locks<FromApp, const char*>);

// Each operation below adds one before doing anything else, so a case compares the count before
// and after to tell whether the operation ran or was refused at decoding.
int ran = 0;

// Test-only operations that the loop below calls by name, one per kind of reader: text with
// optional integer, optional text, list of texts, and a record.
const dispatch::Registrar kRows{
    dispatch::locked(
        "test_bound_repeat",
        [](db::Connection& conn, const std::string& text, std::optional<int64_t> times) {
            ++ran;
            // When "times" is absent or null the count falls back to SELECT 1, so
            // {"text":"ab","times":null} gives "ab" and "times":3 gives "ababab".
            auto one = conn.query_int("SELECT 1");
            if (!one) return Result<std::string>(one.error());
            std::string out;
            for (int64_t i = 0; i < times.value_or(*one); ++i) out += text;
            return Result<std::string>(out);
        },
        "text", "times"),
    dispatch::call(
        "test_bound_maybe",
        [](platform::App&, const std::optional<std::string>& text) {
            ++ran;
            // The optional is returned as it came, so an absent key is answered as JSON null.
            return text;
        },
        "text"),
    dispatch::call(
        "test_bound_names",
        [](const std::vector<std::string>& names) -> Result<void> {
            ++ran;
            // This failure comes from the operation, not the binder: the case with an empty list
            // both runs and fails with "no names".
            if (names.empty()) return Error::message("no names");
            return success();
        },
        "names"),
    dispatch::locked(
        "test_bound_tag",
        [](db::Connection&, const models::CreateTagInput& input) -> Result<std::string> {
            ++ran;
            // The name passes through unchanged, including the non-ASCII "朋友", and is answered as
            // a JSON string.
            return input.name;
        },
        "input"),
};

class BoundRows : public peopletest::PeopleApp {};

TEST_F(BoundRows, ReadInOrderAndRunOnlyWhenEveryArgumentReads) {
    models::CreateTagInput unused;
    // The record reader is asked directly for its failure on the JSON value 5, so the expected
    // text follows that reader instead of being written out here.
    auto record_failure = models::read_record(nlohmann::json(5), unused);
    ASSERT_TRUE(record_failure.has_value());
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        const char* answer;  // the JSON answer, or the failure text
        bool runs;
    };
    // The binder prefixes a reader's failure with the key and the command, as in the other failure
    // rows.
    const std::string record_text = "invalid args `input` for command `test_bound_tag`: " + *record_failure;
    // Rows with both text and times wrong show the order: {"text":5,"times":2.5} fails naming
    // text, and times is reported only once text reads.
    const Case cases[] = {
        {"test_bound_repeat", R"({"text":"ab","times":3})", true, R"("ababab")", true},
        {"test_bound_repeat", R"({"text":"ab","times":null})", true, R"("ab")", true},
        {"test_bound_repeat", R"({"times":2.5})", false,
         "invalid args `text` for command `test_bound_repeat`: command test_bound_repeat missing required key text",
         false},
        {"test_bound_repeat", R"({"text":5,"times":2.5})", false,
         "invalid args `text` for command `test_bound_repeat`: invalid type: integer `5`, expected a string", false},
        {"test_bound_repeat", R"({"text":"ab","times":2.5})", false,
         "invalid args `times` for command `test_bound_repeat`: invalid type: floating point `2.5`, expected i64",
         false},
        {"test_bound_maybe", R"({})", true, "null", true},
        {"test_bound_maybe", R"({"text":"x"})", true, R"("x")", true},
        {"test_bound_names", R"({"names":["a"]})", true, "null", true},
        {"test_bound_names", R"({"names":[]})", false, "no names", true},
        {"test_bound_tag", R"({"input":{"user_id":"u","name":"朋友"}})", true, R"("朋友")", true},
        {"test_bound_tag", R"({"input":5})", false, record_text.c_str(), false},
    };
    for (const auto& c : cases) {
        int before = ran;
        auto out = call(c.name, c.args);
        EXPECT_EQ(out.ok, c.ok) << c.name << " " << c.args << ": " << out.error;
        // A success is compared as its dumped JSON, a failure as its error text.
        EXPECT_EQ(out.ok ? out.value.dump() : out.error, c.answer) << c.name << " " << c.args;
        // Rows that fail at decoding expect zero runs; an operation's own failure still expects
        // one.
        EXPECT_EQ(ran - before, c.runs ? 1 : 0) << c.name << " " << c.args;
    }
}

}  // namespace
