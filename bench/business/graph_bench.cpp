// "entity_graph" around a contact with 500 linked notes: the data set of the
// graph page's benchmark in the real web view (five contacts, 500 notes each
// linked to all five, and one note of about 1 MB besides), made through the
// dispatcher as the headless driver makes it.  Timed three ways: building
// the graph alone, the dispatcher's answer, and the answer turned into the
// text the shell hands the page.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/shell_bridge.hpp"
#include "business/graph.hpp"
#include "commands/dispatch.hpp"
#include "storage/db.hpp"
#include "util/platform.hpp"
#include "util/uuid.hpp"

namespace {

constexpr const char* kUser = "local-default";
constexpr int kContacts = 5;
constexpr int kLinkedNotes = 500;

struct NotesWorld {
    std::filesystem::path dir;
    platform::App app;
    std::string hub;  // the first contact

    NotesWorld() {
        dir = std::filesystem::temp_directory_path() / ("tandrel-graph-bench-" + uuid::v4());
        auto folder = dir / "com.tandrel.desktop";
        std::filesystem::create_directories(folder);
        auto opened = db::Database::open_at((folder / "dev.db").string());
        if (!opened) throw std::runtime_error(opened.error().to_text());
        app.database = *opened;

        nlohmann::json links = nlohmann::json::array();
        for (int i = 0; i < kContacts; ++i) {
            auto made = call("create_contact",
                             {{"input", {{"user_id", kUser}, {"nickname", "图谱中心 " + std::to_string(i)}}}});
            std::string id = made.value["id"].get<std::string>();
            if (i == 0) hub = id;
            links.push_back({{"entity_type", "contact"}, {"entity_id", id}});
        }
        std::string big;
        for (int n = 1; big.size() < 1048576; ++n)
            big +=
                "## 第 " + std::to_string(n) + " 节\n\n这是一段正文，包含 **加粗** 和 [[老王]]。\n\n- [ ] 待办事项\n\n";
        (void)call(
            "create_note",
            {{"input",
              {{"user_id", kUser}, {"title", "大笔记"}, {"body", big}, {"entity_links", nlohmann::json::array()}}}});
        for (int i = 0; i < kLinkedNotes; ++i) {
            char title[32];
            std::snprintf(title, sizeof title, "关联笔记 %03d", i);
            (void)call("create_note", {{"input",
                                        {{"user_id", kUser},
                                         {"title", title},
                                         {"body", "正文 " + std::to_string(i)},
                                         {"entity_links", links}}}});
        }
    }
    ~NotesWorld() {
        app.database.reset();
        std::filesystem::remove_all(dir);
    }

    dispatch::Outcome call(const char* name, const nlohmann::json& args) {
        dispatch::Outcome out;
        bool answered = false;
        dispatch::dispatch(app, name, args, [&](const dispatch::Outcome& o) {
            out = o;
            answered = true;
        });
        if (!answered || !out.ok) throw std::runtime_error(std::string(name) + ": " + out.error);
        return out;
    }

    nlohmann::json graph_args() const {
        return {{"input", {{"user_id", kUser}, {"entity_type", "contact"}, {"entity_id", hub}}}};
    }
};

NotesWorld& notes_world() {
    static NotesWorld w;
    return w;
}

// The business function alone: statements and the response's records.
void BM_EntityGraphLinkedNotesBuild(benchmark::State& state) {
    auto& w = notes_world();
    size_t nodes = 0;
    for (auto _ : state) {
        auto locked = w.app.database->lock();
        auto g = business::graph::entity_graph(locked.conn(), kUser, "contact", w.hub);
        if (!g || !*g) {
            state.SkipWithError("entity_graph failed");
            return;
        }
        nodes = (*g)->nodes.size();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_EntityGraphLinkedNotesBuild)->Unit(benchmark::kMillisecond);

// Through the dispatcher to the text the shell answers the page with.
void BM_EntityGraphLinkedNotesReply(benchmark::State& state) {
    auto& w = notes_world();
    const auto args = w.graph_args();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text;
        dispatch::dispatch(w.app, "entity_graph", args, [&](const dispatch::Outcome& o) {
            text = o.ok ? shell_bridge::ok_text(o.value) : shell_bridge::err_text(o.error);
        });
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EntityGraphLinkedNotesReply)->Unit(benchmark::kMillisecond);

}  // namespace
