// A save that merges two long, widely changed texts leaves the data file
// free for other saves while it works out the merge, and loses neither
// text.  In the plain build: what it watches is how long the file is held,
// which the sanitizers' slower merge would only stretch.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "business/note.hpp"
#include "business/work_fixture.hpp"

namespace {

class NoteSaveHold : public worktest::WorkDb {};

// Lines "第 i 行：…" with `mark` on every line whose number has `parity`.
std::string lines(size_t count, const std::string& mark, int parity) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += "第 " + std::to_string(i) + " 行：这一行写的是一段普通的笔记文字";
        if (parity >= 0 && static_cast<int>(i % 2) == parity) out += mark;
        out += '\n';
    }
    return out;
}

TEST_F(NoteSaveHold, AWideMergeOfTwoLongTextsLeavesOtherSavesFree) {
    // About 2.6 million characters each; one device changed every even line,
    // the other every odd one.
    const size_t n = 100'000;
    const std::string base = lines(n, "", -1);
    const std::string stored = lines(n, "（甲改）", 0);
    const std::string typed = lines(n, "（乙改）", 1);

    auto created = ok("create_note", R"({"input":{"user_id":"local-default","title":"长笔记","body":""}})");
    auto other = ok("create_note", R"({"input":{"user_id":"local-default","title":"另一条","body":""}})");
    const std::string id = created.value("id", "");
    const std::string other_id = other.value("id", "");
    exec("UPDATE Note SET body = ?1 WHERE id = ?2", {stored, id});
    release();

    std::atomic<bool> merging_done{false};
    std::vector<std::string> failures;
    int saves = 0;
    std::thread other_saves([&] {
        auto c = db::Connection::open_file((home_.path() / "work.db").string());
        ASSERT_TRUE(c.ok()) << c.error().to_text();
        ASSERT_TRUE(c->execute("PRAGMA foreign_keys = ON", {}).ok());
        // At least one save, and saves for as long as the merge runs.
        do {
            models::UpdateNoteInput in;
            in.user_id = worktest::kUser;
            in.id = other_id;
            in.body = "第 " + std::to_string(saves) + " 次保存";
            auto r = business::note::update(*c, worktest::kUser, other_id, in);
            if (!r.ok()) failures.push_back(r.error().to_text());
            ++saves;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (!merging_done.load());
    });

    models::UpdateNoteInput in;
    in.user_id = worktest::kUser;
    in.id = id;
    in.body = typed;
    in.base_body = base;
    business::note::SaveMerge told;
    auto saved = business::note::update(conn(), worktest::kUser, id, in, &told);
    merging_done = true;
    other_saves.join();

    ASSERT_TRUE(saved.ok()) << saved.error().to_text();
    ASSERT_TRUE(saved->has_value());
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << saves
                                  << " other saves failed, first: " << (failures.empty() ? "" : failures.front());
    EXPECT_GT(saves, 0);
    // Neither device's edit is dropped: every changed line of both stands in
    // the note, or the text that could not join it is a note of its own.
    const std::string& body = (**saved).body;
    const std::string apart =
        told.kept_apart ? text("SELECT body FROM Note WHERE id = ?1", {told.kept_apart->id}).value_or("") : "";
    for (size_t i : {size_t{0}, size_t{1}, n / 2, n / 2 + 1, n - 2, n - 1}) {
        const std::string line_stored =
            "第 " + std::to_string(i) + " 行：这一行写的是一段普通的笔记文字" + (i % 2 == 0 ? "（甲改）" : "");
        const std::string line_typed =
            "第 " + std::to_string(i) + " 行：这一行写的是一段普通的笔记文字" + (i % 2 == 1 ? "（乙改）" : "");
        EXPECT_TRUE(body.find(line_typed + "\n") != std::string::npos) << "typed line " << i;
        EXPECT_TRUE(body.find(line_stored + "\n") != std::string::npos ||
                    apart.find(line_stored + "\n") != std::string::npos)
            << "stored line " << i;
    }
}

}  // namespace
