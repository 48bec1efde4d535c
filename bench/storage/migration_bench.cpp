// migration::run on an up-to-date file holding 100,000 contacts and 50,000
// actions: the cost every start pays once the schema is current.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "storage/db.hpp"
#include "storage/migration/migration.hpp"

namespace {

// The directory name joins the process id and a random number, so concurrent runs never share a
// file. All 150,000 inserts run in one transaction through two prepared statements, reset before
// each row's bind. Action ai points at contact ci, so the first 50,000 contacts each carry one
// action.
std::filesystem::path build_file() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("tandrel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    auto path = dir / "dev.db";
    auto db = db::Database::open_at(path.string());
    auto lock = (*db)->lock();
    auto& c = lock.conn();
    (void)c.exec("BEGIN");
    auto contact = c.prepare(
        "INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, created_at, updated_at) "
        "VALUES (?1, 'local-default', ?1, 'medium', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z', "
        "'2024-01-01T00:00:00.000Z')");
    for (int i = 0; i < 100000; ++i) {
        contact->reset();
        (void)contact->bind_all({"c" + std::to_string(i)});
        (void)contact->run();
    }
    auto action = c.prepare(
        "INSERT INTO Action (id, user_id, title, contact_id, created_at, updated_at) "
        "VALUES (?1, 'local-default', 'a', ?2, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')");
    for (int i = 0; i < 50000; ++i) {
        action->reset();
        (void)action->bind_all({"a" + std::to_string(i), "c" + std::to_string(i)});
        (void)action->run();
    }
    (void)c.exec("COMMIT");
    return path;
}

void BM_MigrationRunUpToDate(benchmark::State& state) {
    // The static is built once per process and reused by every run of the benchmark, so the large
    // insert stays outside all timing.
    static const auto path = build_file();
    // A separate connection is opened on the file, with WAL and foreign keys set before the loop.
    // Each iteration then migrates a file that is already current.
    auto conn = db::Connection::open_file(path.string());
    (void)conn->exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
    for (auto _ : state) {
        auto r = migration::run(*conn);
        if (!r) state.SkipWithError(r.error().to_text().c_str());
    }
}
BENCHMARK(BM_MigrationRunUpToDate)->Unit(benchmark::kMillisecond);

}  // namespace
