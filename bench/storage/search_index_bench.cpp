// The one-time build of the text-search index on an existing file of
// 100,000 contacts (nickname, name, company, e-mail and phone each filled),
// as the first start of this program on an older file does it, and the
// database's growth in size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "storage/db.hpp"
#include "storage/search_index.hpp"

namespace {

constexpr int kContacts = 100000;

// The fixture owns a temporary directory and a database filled with kContacts contacts, and
// deletes both when destroyed.
struct ContactFile {
    std::filesystem::path dir;
    std::shared_ptr<db::Database> database;

    ContactFile() {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() /
              ("tandrel-index-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        auto opened = db::Database::open_at((dir / "dev.db").string());
        // A constructor cannot return a Result, so a failed open is thrown instead.
        if (!opened) throw std::runtime_error(opened.error().to_text());
        database = *opened;
        auto lock = database->lock();
        auto& c = lock.conn();
        // The fixed seed gives every run the same rows.
        std::mt19937_64 rng(5);
        const char* family = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何林罗高";
        const char* given = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平";
        (void)c.exec("BEGIN");
        auto ins = c.prepare(
            "INSERT INTO Contact (id, user_id, nickname, name, company, email, phone, importance, "
            "last_interaction_at, created_at, updated_at) VALUES (?1, 'local-default', ?2, ?3, ?4, ?5, ?6, "
            "'medium', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
        for (int i = 0; i < kContacts; ++i) {
            // With 20 family and 20 given characters there are only 400 nicknames, so many
            // contacts share one.
            std::string nick = std::string(family + 3 * (rng() % 20), 3) + std::string(given + 3 * (rng() % 20), 3);
            std::string n = std::to_string(i);
            ins->reset();
            (void)ins->bind_all({"c" + n, nick, "Person " + n, "Company " + std::to_string(rng() % 5000),
                                 "person" + n + "@example.com",
                                 "+86 138 " + std::to_string(10000000 + rng() % 90000000)});
            (void)ins->run();
        }
        (void)c.exec("COMMIT");
    }
    ~ContactFile() {
        // The database handle is dropped before the directory is removed.
        database.reset();
        std::filesystem::remove_all(dir);
    }

    // Bytes in use: the file's pages less its free ones.
    int64_t used_bytes() {
        auto lock = database->lock();
        auto& c = lock.conn();
        // Used space is (page_count − freelist_count) × page_size. For example, 1000 pages with
        // 100 free at 4096 bytes gives 3,686,400.
        return (*c.query_int("PRAGMA page_count") - *c.query_int("PRAGMA freelist_count")) *
               *c.query_int("PRAGMA page_size");
    }
};

void BM_SearchIndexBuild100kContacts(benchmark::State& state) {
    ContactFile file;  // built before timing
    int64_t without = 0, with = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto lock = file.database->lock();
            // Dropping the index untimed makes each timed ensure build it from scratch.
            if (!search_index::drop(lock.conn())) state.SkipWithError("drop failed");
        }
        // "without" is measured after the drop, while the index is absent.
        without = file.used_bytes();
        state.ResumeTiming();
        // Taking the lock is counted in the timed build.
        auto lock = file.database->lock();
        auto r = search_index::ensure(lock.conn());
        if (!r) state.SkipWithError(r.error().to_text().c_str());
    }
    // "with" is measured once, after the last build.
    with = file.used_bytes();
    state.counters["db_MB_without_index"] = static_cast<double>(without) / 1048576.0;
    state.counters["db_MB_with_index"] = static_cast<double>(with) / 1048576.0;
    // For example, 40 MB without and 52 MB with gives 30.
    state.counters["growth_pct"] = 100.0 * static_cast<double>(with - without) / static_cast<double>(without);
}
// A fixed three iterations, since each one rebuilds the index over 100,000 rows.
BENCHMARK(BM_SearchIndexBuild100kContacts)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
