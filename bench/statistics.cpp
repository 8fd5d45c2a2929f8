// BM_StatisticsSnapshot: the statistics window's read over a long history, five
// years of daily runs with 1,000 entries each, in a temporary HOME.

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tree/removal.hpp"
#include "history/history_db.hpp"
#include "history/statistics.hpp"

namespace {

namespace fs = std::filesystem;

// 1826 daily runs, which at 1000 entries each make 1,826,000 entries.
constexpr std::int64_t days_of_history = 5 * 365 + 1;
constexpr int entries_per_run = 1000;
constexpr const char* categories[] = {
    "Кэши приложений", "Логи",   "Корзина",  "Xcode DerivedData", "npm",           "pip",
    "Cargo",           "Gradle", "Homebrew", "Временные файлы",   "iPhone / iPad", "Docker"};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "kuzo-bench: %s\n", what.c_str());
    // std::exit still destroys statics, so a failure after the history is built restores HOME and
    // removes the temporary folder.
    std::exit(1);
}

// A temporary HOME holding the history; the real one is never touched.
class HistoryHome {
public:
    HistoryHome() {
        std::string templ = (fs::temp_directory_path() / "kuzo-bench-history-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) fail("mkdtemp");
        root_ = templ;
        // The old value is copied before setenv replaces it. With no HOME set, saved_ stays empty
        // and the destructor unsets the variable again. The switch has to come before fill(),
        // which opens the history.
        if (const char* home = std::getenv("HOME")) saved_ = home;
        ::setenv("HOME", root_.c_str(), 1);
        fill();
    }
    ~HistoryHome() {
        if (saved_) {
            ::setenv("HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        (void)kuzo::tree::remove(root_);
    }

    std::int64_t now() const { return now_; }

private:
    void fill() {
        auto db = kuzo::history::HistoryDb::open_or_create();
        if (!db) fail(db.error().report());
        SQLite::Database& c = db->connection();
        now_ = kuzo::history::now_seconds();
        // One transaction for all rows spares SQLite a commit per insert; leaving without commit()
        // would roll everything back.
        SQLite::Transaction all(c);
        // One bound value feeds several columns: ?1 gives the start and an end 60 seconds later,
        // matching the 60000 ms, and ?3 is also the gain in free space.
        SQLite::Statement run(c,
                              "INSERT INTO cleanup_runs (started_at, finished_at, disk_total, free_before, "
                              "free_after, discovered_bytes, reclaimed_bytes, files_deleted, dirs_deleted, "
                              "skipped, errors, duration_ms, mode, status) "
                              "VALUES (?1, ?1 + 60, 500000000000, ?2, ?2 + ?3, ?3, ?3, 900, 100, 5, ?4, 60000, "
                              "'max', ?5)");
        SQLite::Statement entry(c,
                                "INSERT INTO cleanup_entries (run_id, category, path, parent_path, kind, "
                                "bytes_before, bytes_reclaimed, action, rule, result, error) "
                                "VALUES (?1, ?2, ?3, '/Users/u/Library/Caches', 'file', ?4, ?4, 'delete', "
                                "'age >= 3 days', 'deleted', NULL)");
        for (std::int64_t day = days_of_history; day >= 1; --day) {
            // The factor runs from 1 to 97: day 30 gives 31 * 4,096,000 = 126,976,000 bytes. It is
            // independent of the entries, whose sizes add up to 6994 * 4096 on every day.
            const std::int64_t reclaimed = 1000 * (day % 97 + 1) * 4096;
            // The extra hour puts day 30's run 2,588,400 seconds before now_, an hour inside
            // thirty days, while day 31's falls 23 hours outside. BM_StatisticsSnapshot counts on
            // exactly 30 runs.
            run.bind(1, now_ - day * 86400 + 3600);
            run.bind(2, 100'000'000'000 + day * 1'000'000);
            run.bind(3, reclaimed);
            run.bind(4, day % 7 == 0 ? 2 : 0);
            run.bind(5, day % 7 == 0 ? "completed_with_errors" : "completed");
            run.exec();
            run.reset();
            // Read before the entries go in, as each of those inserts changes the last rowid.
            const std::int64_t id = c.getLastInsertRowid();
            for (int i = 0; i < entries_per_run; ++i) {
                entry.bind(1, id);
                // 7 and 12 share no factor, so twelve entries in a row cover all twelve
                // categories, and the day shifts the start: day 1 begins with indexes 1, 8, 3.
                entry.bind(2, categories[(i * 7 + day) % std::size(categories)]);
                entry.bind(3, "/Users/u/Library/Caches/app-" + std::to_string(id) + "/item-" + std::to_string(i));
                entry.bind(4, static_cast<std::int64_t>(4096 * (i % 13 + 1)));
                entry.exec();
                entry.reset();
            }
        }
        all.commit();
    }

    fs::path root_;
    std::optional<std::string> saved_;
    std::int64_t now_ = 0;
};

// Filled on the first call and kept until exit, so the benchmarks share one history and HOME stays
// switched between them.
HistoryHome& history_home() {
    static HistoryHome home;
    return home;
}

// The 30-day snapshot on an open handle.
void BM_StatisticsSnapshot(benchmark::State& state) {
    // Relies on make_history having switched HOME already; this open comes before the function's
    // own call of history_home().
    auto db = kuzo::history::HistoryDb::open_or_create();
    if (!db) fail(db.error().report());
    const kuzo::history::StatisticsProbe at{.now = history_home().now(), .after_query = {}};
    for (auto _ : state) {
        auto snapshot = db->statistics_snapshot(30, at);
        // A wrong window or an empty history stops the program here instead of yielding a
        // meaningless time.
        if (!snapshot || snapshot->runs != 30 || snapshot->categories.size() != 8) fail("unexpected snapshot");
        benchmark::DoNotOptimize(snapshot);
    }
}

// What one build of the statistics window reads: open, snapshot, close.
void BM_StatisticsOpenAndSnapshot(benchmark::State& state) {
    const kuzo::history::StatisticsProbe at{.now = history_home().now(), .after_query = {}};
    for (auto _ : state) {
        auto db = kuzo::history::HistoryDb::open_or_create();
        if (!db) fail(db.error().report());
        // db is destroyed at the end of each iteration, so closing is timed as well.
        benchmark::DoNotOptimize(db->statistics_snapshot(30, at));
    }
}

// All history: every one of the 1.8 million entries is grouped (not used by the app).
void BM_StatisticsAllHistory(benchmark::State& state) {
    auto db = kuzo::history::HistoryDb::open_or_create();
    if (!db) fail(db.error().report());
    for (auto _ : state) benchmark::DoNotOptimize(db->statistics_snapshot(std::nullopt));
}

// Runs as the Setup hook, before the benchmark function and outside its timing, so filling the
// history is not measured.
void make_history(const benchmark::State&) { (void)history_home(); }

BENCHMARK(BM_StatisticsSnapshot)->Setup(make_history)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsOpenAndSnapshot)->Setup(make_history)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsAllHistory)->Setup(make_history)->Unit(benchmark::kMillisecond);

}  // namespace
