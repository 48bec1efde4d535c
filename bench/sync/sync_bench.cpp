// Push of 20,000 changed contacts and pull of 20,000 changed notes against
// the fake service on loopback: the client's rows per second (the service
// answers from prepared texts, so the time is the client's), the text
// index's catch-up after the pull, and local saves while one pulled page
// of 100,000 rows is written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "business/contact.hpp"
#include "storage/db.hpp"
#include "storage/search_index.hpp"
#include "support/fake_service.hpp"
#include "sync/account.hpp"
#include "sync/apply.hpp"
#include "sync/config.hpp"
#include "sync/pull.hpp"
#include "sync/push.hpp"
#include "util/uuid.hpp"

namespace {

constexpr int kRows = 20000;

struct BenchDb {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tandrel-sync-bench-" + uuid::v4());
    db::Connection conn;
    BenchDb() {
        std::filesystem::create_directories(dir);
        std::string path = (dir / "dev.db").string();
        if (!db::Database::open_at(path).ok()) std::abort();
        auto opened = cloud_sync::account::open_db(path);
        if (!opened) std::abort();
        conn = std::move(*opened);
    }
    ~BenchDb() { std::filesystem::remove_all(dir); }
};

void BM_PushChangedRows(benchmark::State& state) {
    BenchDb b;
    (void)b.conn.exec("BEGIN");
    for (int i = 0; i < kRows; ++i) {
        std::string id = "c" + std::to_string(i);
        auto ins = b.conn.execute(
            "INSERT INTO Contact (id, user_id, name, company, email, phone, importance, created_at, updated_at) "
            "VALUES (?1, 'local-default', ?2, 'Acme', ?3, '+86 138 0000 0000', 2, "
            "'2024-01-01T00:00:00.000Z', '2024-05-01T00:00:00.000Z')",
            {id, "Name " + id, id + "@example.com"});
        if (!ins) {
            state.SkipWithError(ins.error().to_text().c_str());
            return;
        }
    }
    (void)b.conn.exec("COMMIT");
    testsupport::FakeService svc;
    svc.on("POST", "/api/sync/push", [](const testsupport::RecordedRequest&) {
        return testsupport::FakeAnswer{200, R"({"accepted":[],"conflicts":[],"server_revision":1})"};
    });
    for (auto _ : state) {
        (void)cloud_sync::config::set(b.conn, "last_pushed_at", "");
        cloud_sync::SyncResult result;
        auto r = cloud_sync::push_all(b.conn, svc.base_url(), "tok", "acct", "dev", result, "2099-01-01T00:00:00.000Z");
        if (!r) state.SkipWithError(r.error().to_text().c_str());
        if (result.pushed == 0 && svc.requests().size() < 40) state.SkipWithError("push incomplete");
        svc.clear_requests();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PushChangedRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pass's push over 20,000 contacts the service already holds, nothing
// changed since: what every background pass over a year of data costs.
void BM_PushNothingChanged(benchmark::State& state) {
    BenchDb b;
    (void)b.conn.exec("BEGIN");
    for (int i = 0; i < kRows; ++i) {
        std::string id = "c" + std::to_string(i);
        auto ins = b.conn.execute(
            "INSERT INTO Contact (id, user_id, name, company, email, phone, importance, created_at, updated_at) "
            "VALUES (?1, 'local-default', ?2, 'Acme', ?3, '+86 138 0000 0000', 2, "
            "'2024-01-01T00:00:00.000Z', '2024-05-01T00:00:00.000Z')",
            {id, "Name " + id, id + "@example.com"});
        if (!ins) {
            state.SkipWithError(ins.error().to_text().c_str());
            return;
        }
    }
    (void)b.conn.exec("COMMIT");
    testsupport::FakeService svc;
    svc.on("POST", "/api/sync/push", [](const testsupport::RecordedRequest& req) {
        nlohmann::json accepted = nlohmann::json::array();
        const nlohmann::json body = nlohmann::json::parse(req.body);
        for (const auto& e : body["entities"])
            for (const auto& row : e["rows"]) accepted.push_back(row["id"]);
        return testsupport::FakeAnswer{
            200, nlohmann::json{{"accepted", accepted}, {"conflicts", nlohmann::json::array()}, {"server_revision", 1}}
                     .dump()};
    });
    {
        cloud_sync::SyncResult first;
        auto r = cloud_sync::push_all(b.conn, svc.base_url(), "tok", "acct", "dev", first, "2099-01-01T00:00:00.000Z");
        if (!r || first.pushed < static_cast<uint64_t>(kRows)) {
            state.SkipWithError("first push incomplete");
            return;
        }
        svc.clear_requests();
    }
    for (auto _ : state) {
        cloud_sync::SyncResult result;
        auto r = cloud_sync::push_all(b.conn, svc.base_url(), "tok", "acct", "dev", result, "2099-01-01T00:00:00.000Z");
        if (!r) state.SkipWithError(r.error().to_text().c_str());
        if (!svc.requests().empty()) state.SkipWithError("rows the service holds went out again");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PushNothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// A note body of about 300 characters of mixed words and numbers, different
// for every row.
std::string varied_body(int n) {
    static const char* kWords[] = {"meeting", "follow-up", "project", "联系",     "会议",   "合同",
                                   "budget",  "review",    "客户",    "proposal", "design", "schedule"};
    std::string out;
    uint32_t x = static_cast<uint32_t>(n) * 2654435761u;
    while (out.size() < 300) {
        x = x * 1103515245u + 12345u;
        out += kWords[(x >> 16) % 12];
        out += ' ';
        out += std::to_string(x % 1000);
        out += ' ';
    }
    return out;
}

double process_cpu_now_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// 100 pages of 200 changed notes, as the service sends them.
std::vector<std::string> note_pages(bool varied) {
    std::vector<std::string> pages;
    for (int p = 0; p < kRows / 200; ++p) {
        nlohmann::json rows = nlohmann::json::array();
        for (int i = 0; i < 200; ++i) {
            int n = p * 200 + i;
            std::string id = "n" + std::to_string(n);
            rows.push_back({{"kind", "note"},
                            {"op", "UPDATE"},
                            {"row_id", id},
                            {"revision", n + 1},
                            {"data",
                             {{"id", id},
                              {"user_id", "acct"},
                              {"title", "Note " + id},
                              {"body", varied ? varied_body(n) : std::string(300, 'x')},
                              {"created_at", "2024-01-01T00:00:00.000Z"},
                              {"updated_at", "2024-05-01T00:00:00.000Z"},
                              {"server_revision", n + 1}}}});
        }
        pages.push_back(
            nlohmann::json{{"rows", rows}, {"has_more", p + 1 < kRows / 200}, {"latest_revision", (p + 1) * 200}}
                .dump());
    }
    return pages;
}

// The fake service answering the pages by the since_revision asked for.
struct PullService {
    std::vector<std::string> pages;
    testsupport::FakeService svc;
    explicit PullService(bool varied) : pages(note_pages(varied)) {
        svc.on("POST", "/api/sync/pull", [this](const testsupport::RecordedRequest& req) {
            auto since = nlohmann::json::parse(req.body)["since_revision"].get<int64_t>();
            return testsupport::FakeAnswer{200, pages.at(static_cast<size_t>(since / 200))};
        });
    }
    // The whole pull into the file; false (and the benchmark skipped) when
    // it did not take every row.
    bool pull_into(benchmark::State& state, db::Connection& conn) {
        cloud_sync::SyncResult result;
        // All 100 pages in one pull: a pass's own bounds would end it sooner.
        cloud_sync::PullBounds whole;
        whole.pages = 1000;
        whole.rows = 1000000;
        whole.time = std::chrono::hours(1);
        auto r = cloud_sync::pull_all(conn, svc.base_url(), "tok", result, {}, nullptr, whole);
        if (!r || result.pulled != static_cast<uint64_t>(kRows)) {
            state.SkipWithError("pull incomplete");
            return false;
        }
        return true;
    }
};

// Pulls 20,000 changed notes, 100 pages of 200, into a fresh file each
// time (the file is made outside the timing).  The text index is brought
// up to date after the pull, outside the timing too: BM_PullCatchUp times it.
// The reported CPU time is the benchmark thread's; the page requests run
// on a thread of their own, so process_cpu_ms gives the whole process's
// CPU time per pull (the client's threads and the fake service's).
void pull_notes(benchmark::State& state, bool varied) {
    PullService service(varied);
    double process_cpu_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<BenchDb>();
        const double cpu_before = process_cpu_now_ms();
        state.ResumeTiming();
        if (!service.pull_into(state, b->conn)) break;
        state.PauseTiming();
        process_cpu_ms += process_cpu_now_ms() - cpu_before;
        b.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    if (state.iterations() > 0) state.counters["process_cpu_ms"] = process_cpu_ms / double(state.iterations());
}

void BM_PullRows(benchmark::State& state) { pull_notes(state, false); }
BENCHMARK(BM_PullRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pull with a different body for every note (the text index holds
// far more distinct terms for real text).
void BM_PullVariedNotes(benchmark::State& state) { pull_notes(state, true); }
BENCHMARK(BM_PullVariedNotes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The catch-up after a pull of 20,000 notes of varied text (arg 1) or of
// one repeated letter (arg 0): indexing every pulled row in batches of 500.
void BM_PullCatchUp(benchmark::State& state) {
    PullService service(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<BenchDb>();
        if (!service.pull_into(state, b->conn)) break;
        state.ResumeTiming();
        auto indexed = search_index::catch_up(b->conn);
        if (!indexed || *indexed != kRows) {
            state.SkipWithError("catch-up incomplete");
            break;
        }
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PullCatchUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pulled page of 100,000 notes (a first pull of a large account, or a
// service that ignores the page size) is written while the user saves a
// contact every 50 ms on the program's own connection: as the pull writes
// it (arg 0), and in one transaction (arg 1, for comparison).  Reported: the
// page's time, and each save's wait from its start to its commit (the
// longest and the median), and how many failed.  The time of the
// benchmark itself is the page's.
void BM_SaveWhileLargePageApplies(benchmark::State& state) {
    constexpr int kPageRows = 100000;
    std::vector<cloud_sync::api::ChangeRow> page;
    page.reserve(kPageRows);
    for (int n = 0; n < kPageRows; ++n) {
        std::string id = "n" + std::to_string(n);
        page.push_back({"note", "INSERT", id,
                        nlohmann::json{{"id", id},
                                       {"title", "Note " + id},
                                       {"body", varied_body(n)},
                                       {"created_at", "2024-01-01T00:00:00.000Z"},
                                       {"updated_at", "2024-05-01T00:00:00.000Z"}},
                        n + 1, std::nullopt});
    }
    std::vector<double> waits_ms;
    int failed = 0;
    double page_s = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<BenchDb>();
        auto app = db::Database::open_at((b->dir / "dev.db").string());
        if (!app) {
            state.SkipWithError(app.error().to_text().c_str());
            break;
        }
        std::atomic<bool> done{false};
        std::thread saver([&] {
            int i = 0;
            while (!done.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                models::CreateContactInput in;
                in.user_id = "local-default";
                in.nickname = "Saved " + std::to_string(i++);
                const auto t0 = std::chrono::steady_clock::now();
                auto locked = (*app)->lock();
                auto saved = business::contact::create(locked.conn(), in);
                const auto t1 = std::chrono::steady_clock::now();
                if (!saved) ++failed;
                waits_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        cloud_sync::SyncResult result;
        Result<void> r = success();
        if (state.range(0) == 0) {
            r = cloud_sync::apply_page(b->conn, page, kPageRows, true, result);
        } else {
            // For comparison: the whole page in one transaction.
            r = b->conn.exec("BEGIN IMMEDIATE");
            for (size_t n = 0; r && n < page.size(); ++n) {
                r = cloud_sync::apply_change(b->conn, page[n], cloud_sync::kLocalUserId);
                if (r) ++result.pulled;
            }
            if (r) r = b->conn.exec("COMMIT");
        }
        page_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        done = true;
        saver.join();
        if (!r || result.pulled != static_cast<uint64_t>(kPageRows)) state.SkipWithError("page incomplete");
        app->reset();
        b.reset();
        state.ResumeTiming();
    }
    std::sort(waits_ms.begin(), waits_ms.end());
    state.counters["page_s"] = page_s / double(std::max<int64_t>(1, state.iterations()));
    state.counters["saves"] = double(waits_ms.size());
    state.counters["saves_failed"] = failed;
    state.counters["save_median_ms"] = waits_ms.empty() ? 0 : waits_ms[waits_ms.size() / 2];
    state.counters["save_max_ms"] = waits_ms.empty() ? 0 : waits_ms.back();
}
BENCHMARK(BM_SaveWhileLargePageApplies)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
