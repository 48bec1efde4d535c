// What a hostile service may send in a pull, and what the program does
// with it: a change nested a million levels deep (beyond any stack), texts
// beyond the bounds of local input.  Each such change is refused into the
// conflict list with its reason; the changes around it apply; nothing
// crashes, and the next pass and the next start go on.
#include <gtest/gtest.h>

#include "support/hostile_service.hpp"
#include "sync/pull.hpp"
#include "sync_fixture.hpp"

namespace {

using nlohmann::json;

class HostilePull : public ::testing::Test {
protected:
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};
    testsupport::HostileService svc;
    cloud_sync::SyncResult result;

    Result<void> pull() { return cloud_sync::pull_all(db.conn, svc.base_url(), "tok", result); }

    void add(const std::string& kind, const std::string& id, json data, const std::string& op = "INSERT") {
        data["id"] = id;
        svc.add_change({{"kind", kind}, {"op", op}, {"row_id", id}, {"data", std::move(data)}});
    }
    // The conflict log, as "kind|row_id|reason" lines.
    std::vector<std::string> logged() {
        std::vector<std::string> out;
        auto st = db.conn.prepare("SELECT kind || '|' || row_id || '|' || reason FROM SyncConflicts ORDER BY id");
        EXPECT_TRUE(st.ok());
        while (st && *st->step()) out.push_back(st->text_at(0).value_or(""));
        return out;
    }
};

json contact(const std::string& nickname) {
    return {{"nickname", nickname}, {"importance", "low"}, {"created_at", "t"}, {"updated_at", "t"}};
}

// A JSON text of arrays nested `levels` deep.
std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(HostilePull, ADeeplyNestedChangeIsRefusedAndTheOthersApply) {
    {
        // The page as text: building the deep member as a value would itself
        // recurse.
        testsupport::FakeService raw;
        std::string page =
            R"({"rows":[)"
            R"({"kind":"contact","op":"INSERT","row_id":"before","revision":1,"data":)" +
            json(contact("Ann")).dump().insert(1, R"("id":"before",)") +
            R"(},{"kind":"note","op":"INSERT","row_id":"deep","revision":2,"data":{"id":"deep","title":)" +
            nested(1000000) +
            R"(,"body":"","created_at":"t","updated_at":"t"}},)"
            R"({"kind":"contact","op":"INSERT","row_id":"after","revision":3,"data":)" +
            json(contact("Bo")).dump().insert(1, R"("id":"after",)") + R"(}],"has_more":false,"latest_revision":3})";
        raw.on("POST", "/api/sync/pull", [&](const testsupport::RecordedRequest&) {
            return testsupport::FakeAnswer{200, page, "application/json", 0, {}};
        });
        testing::internal::CaptureStderr();
        auto r = cloud_sync::pull_all(db.conn, raw.base_url(), "tok", result);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.ok()) << r.error().to_text();
        EXPECT_NE(err.find("[sync] apply note deep refused: nested deeper than 64 levels"), std::string::npos) << err;
    }
    EXPECT_EQ(result.pulled, 2u);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE id IN ('before', 'after')"), 2);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 0);
    EXPECT_EQ(db.state("last_pulled_revision"), "3");
    ASSERT_EQ(result.refused_pulls.size(), 1u);
    EXPECT_EQ(result.conflicts, 1u);
    EXPECT_EQ(logged(), (std::vector<std::string>{"note|deep|pulled change refused: nested deeper than 64 levels"}));
}

// Each pulled text is held to the bound of the same field of local input;
// the reason names the field as the page does.  A text at the bound
// applies (counted in characters, not bytes).
TEST_F(HostilePull, PulledRowsObeyTheBoundsOfLocalInput) {
    std::string han;
    for (int i = 0; i < 200; ++i) han += "\xE5\xBC\xA0";  // 张
    struct Case {
        std::string kind, id;
        json data;
        std::string reason;  // empty: applies
    } cases[] = {
        {"contact", "c-huge", contact(std::string(19'000'000, 'n')),
         "「昵称」过长：最多 200 个字符（收到 19000000 个）"},
        {"contact", "c-200", contact(han), ""},
        {"contact",
         "c-title",
         {{"nickname", "x"},
          {"title", std::string(201, 't')},
          {"importance", "low"},
          {"created_at", "t"},
          {"updated_at", "t"}},
         "「职位」过长：最多 200 个字符（收到 201 个）"},
        {"note",
         "n-title",
         {{"title", std::string(501, 't')}, {"body", ""}, {"created_at", "t"}, {"updated_at", "t"}},
         "「标题」过长：最多 500 个字符（收到 501 个）"},
        {"note",
         "n-body",
         {{"title", "t"}, {"body", std::string(5'000'000, 'b')}, {"created_at", "t"}, {"updated_at", "t"}},
         ""},
        {"interaction",
         "i-long",
         {{"summary", std::string(20'001, 's')}, {"occurred_at", "t"}, {"created_at", "t"}},
         "「摘要」过长：最多 20000 个字符（收到 20001 个）"},
        {"event",
         "e-type",
         {{"title", "e"},
          {"event_type", std::string(201, 'm')},
          {"start_at", "t"},
          {"created_at", "t"},
          {"updated_at", "t"}},
         "「type」过长：最多 200 个字符（收到 201 个）"},
        // A value of another type is refused as the command inputs refuse it.
        {"tag",
         "t-list",
         {{"name", json::array({std::string(300, 'x')})}, {"color", "#fff"}},
         "`name`: invalid type: sequence, expected a string"},
        {"setting",
         "s-value",
         {{"key", "k"}, {"value", std::string(5'000'001, 'v')}, {"updated_at", "t"}},
         "「设置内容」过长：最多 5000000 个字符（收到 5000001 个）"},
        {"contact", std::string(201, 'i'), contact("x"), "「id」过长：最多 200 个字符（收到 201 个）"},
    };
    for (const auto& c : cases) add(c.kind, c.id, c.data);
    testing::internal::CaptureStderr();
    auto r = pull();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    std::vector<std::string> expected;
    size_t applies = 0;
    for (const auto& c : cases) {
        if (c.reason.empty()) {
            ++applies;
            continue;
        }
        expected.push_back(c.kind + "|" + c.id + "|pulled change refused: " + c.reason);
    }
    EXPECT_EQ(logged(), expected);
    EXPECT_EQ(result.pulled, applies);
    EXPECT_EQ(result.refused_pulls.size(), expected.size());
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE id = 'c-200'"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note WHERE id = 'n-body'"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE length(nickname) > 200"), 0);
    EXPECT_EQ(db.state("last_pulled_revision"), std::to_string(std::size(cases)));
    // The log keeps to one short line per refusal.
    EXPECT_LT(err.size(), 20'000u);
}

}  // namespace
