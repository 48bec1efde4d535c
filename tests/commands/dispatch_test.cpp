/*
 * Checks the dispatcher's lookup by name, the failure texts its argument reader produces, and the
 * headless driver's line protocol. Names must match exactly, and an unknown name is echoed
 * verbatim in the not-found text. Each reader failure names the key and the command, followed by a
 * type or value message. Optional readers treat null like a missing key. The driver test sends a
 * short script and compares its whole output line by line.
 */
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace {

using testsupport::run_driver;
using testsupport::TempHome;

TEST(Dispatch, NamesMatchExactly) {
    for (const char* name : {"get_local_User", "get_local_user ", "get_local_use", "list_archive",
                             "recognize_voice_local", "convert_sibling_md_path"})
        EXPECT_EQ(dispatch::find(name), nullptr) << name;
    EXPECT_NE(dispatch::find("get_local_user"), nullptr);
    // The name is quoted as given, so its trailing space shows as two spaces before "not found".
    EXPECT_EQ(dispatch::not_found_text("get_local_user "), "Command get_local_user  not found");
}

TEST(Dispatch, ArgumentFailureTexts) {
    struct Case {
        const char* args;
        const char* want;
    } cases[] = {
        {R"({})", "invalid args `id` for command `get_contact`: command get_contact missing required key id"},
        {R"({"id":null})", "invalid args `id` for command `get_contact`: invalid type: null, expected a string"},
        {R"({"id":5})", "invalid args `id` for command `get_contact`: invalid type: integer `5`, expected a string"},
        {R"([1])", "invalid args `id` for command `get_contact`: command get_contact missing required key id"},
    };
    for (const auto& c : cases) {
        auto args = nlohmann::json::parse(c.args);
        dispatch::Args a("get_contact", args);
        std::string id;
        EXPECT_FALSE(a.text("id", id));
        EXPECT_EQ(a.failure().error, c.want) << c.args;
    }
}

TEST(Dispatch, OptionalArgumentsTakeNullAsAbsent) {
    auto args = nlohmann::json::parse(R"({"limit":null,"flag":true,"f":2.5,"big":9223372036854775808})");
    dispatch::Args a("list_actions", args);
    std::optional<int64_t> limit = 3;
    EXPECT_TRUE(a.opt_int("limit", limit));
    // Null empties an optional that already held 3, the same as a missing key does below.
    EXPECT_FALSE(limit.has_value());
    std::optional<int64_t> missing = 3;
    EXPECT_TRUE(a.opt_int("nothing", missing));
    EXPECT_FALSE(missing.has_value());
    std::optional<bool> flag;
    EXPECT_TRUE(a.opt_bool("flag", flag));
    EXPECT_EQ(flag, true);
    std::optional<int64_t> f;
    EXPECT_FALSE(a.opt_int("f", f));
    EXPECT_EQ(a.failure().error,
              "invalid args `f` for command `list_actions`: invalid type: floating point `2.5`, expected i64");
    // A fresh reader is used, so the failure checked is the one for "big" alone.
    dispatch::Args b("list_actions", args);
    EXPECT_FALSE(b.opt_int("big", f));
    EXPECT_EQ(b.failure().error,
              "invalid args `big` for command `list_actions`: invalid value: integer `9223372036854775808`, "
              "expected i64");
}

TEST(Driver, ProtocolEndToEnd) {
    TempHome home;
    int status = -1;
    // A line with no arguments and a line with an extra unread key both succeed; "@sleep 1" is a
    // directive and gets no answer line, so five lines yield four answers.
    std::string out = run_driver(home.path(),
                                 "get_startup_info\n"
                                 "no_such_command {}\n"
                                 "get_startup_info {\"x\":1}\n"
                                 "@sleep 1\n"
                                 "get_startup_info {not json\n",
                                 &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
              "{\"ok\":{\"server_ready\":true,\"error\":null,\"problem\":null,\"path\":null,\"error_log\":null}}\n"
              "{\"err\":\"Command no_such_command not found\"}\n"
              "{\"ok\":{\"server_ready\":true,\"error\":null,\"problem\":null,\"path\":null,\"error_log\":null}}\n"
              "{\"err\":\"invalid JSON arguments\"}\n");
    // Running the driver on a fresh home creates boot.log in its data folder.
    EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "boot.log"));
}

}  // namespace
