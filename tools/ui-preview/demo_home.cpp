#include "tools/ui-preview/demo_home.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "tools/ui-preview/home_override.hpp"

namespace kuzo::preview {

namespace {

constexpr std::uint64_t gib = 1ULL << 30;
constexpr std::uint64_t mib = 1ULL << 20;
constexpr std::uint64_t disk_total = 494 * gib;

struct DemoCategory {
    const char* name;
    const char* folder;  // under the home
    std::uint64_t typical_bytes;
    int fewest_items = 2, most_items = 6;  // per run
};

// Names as the engine's catalogue writes them.
constexpr DemoCategory demo_categories[] = {
    {"Xcode DerivedData", "Library/Developer/Xcode/DerivedData", 2600 * mib},
    {"Application caches", "Library/Caches", 900 * mib},
    {"npm cache", ".npm/_cacache", 420 * mib},
    // A few large downloads at a time, so the counts read in more than one Russian form.
    {"Trash", ".Trash", 650 * mib, 1, 2},
    {"Docker build cache", "Library/Containers/com.docker.docker", 1400 * mib},
    {"Logs", "Library/Logs", 60 * mib},
    {"pip cache", "Library/Caches/pip", 180 * mib},
    {"Gradle cache", ".gradle/caches", 760 * mib},
};

// A small fixed generator: the same history every time.
struct Dice {
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    std::uint64_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    }
    // Uniform in [low, high].
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + next() % (high - low + 1); }
};

struct DemoRun {
    int days_ago;
    int hour;
    bool with_errors;
};

// Every day or two over the last four weeks; the one with errors a week back.
constexpr DemoRun demo_runs[] = {
    {26, 10, false}, {24, 19, false}, {23, 9, false},  {21, 14, false}, {19, 11, false}, {17, 20, false},
    {16, 8, false},  {14, 13, false}, {12, 18, false}, {10, 9, false},  {8, 16, false},  {7, 11, true},
    {5, 10, false},  {4, 21, false},  {2, 15, false},  {1, 9, false},   {0, 0, false},
};

constexpr std::uint64_t demo_backup_bytes = 38 * gib + 410 * mib;
constexpr std::int64_t backup_hold_seconds = 7 * 86400;

// The device backups a run held instead of emptying them, as the engine records them.
history::CleanupEntry held_backups(const std::filesystem::path& home, std::int64_t run_id) {
    history::CleanupEntry entry;
    entry.run_id = run_id;
    entry.category = "iPhone / iPad";
    entry.path = home / "Library/Application Support/MobileSync/Backup";
    entry.parent_path = entry.path.parent_path();
    entry.kind = "directory";
    entry.bytes_before = demo_backup_bytes;
    entry.bytes_reclaimed = 0;
    entry.action = "hold";
    entry.rule = "hold local device backups for 7 days";
    entry.result = "held";
    entry.held_path = home / "Library/Application Support/Kuzo-Cleaner/held" / std::to_string(run_id) / "1";
    return entry;
}

// `clock` is the one `db` was opened with: the run is stamped with the times it is set to here.
Result<void> write_run(history::HistoryDb& db, history::ManualClock& clock, const std::filesystem::path& home,
                       std::int64_t started, const DemoRun& run, bool hold_backups, std::uint64_t& free_space,
                       Dice& dice) {
    struct Planned {
        const DemoCategory* category;
        std::uint64_t bytes;
        int items;
        int failures;
    };
    std::vector<Planned> plan;
    std::uint64_t discovered = 0;
    for (const auto& category : demo_categories) {
        // Not every category has something every time.
        if (dice.between(0, 9) < 3) continue;
        const std::uint64_t bytes = category.typical_bytes / 4 + dice.between(0, category.typical_bytes);
        const int items = static_cast<int>(dice.between(static_cast<std::uint64_t>(category.fewest_items),
                                                        static_cast<std::uint64_t>(category.most_items)));
        plan.push_back({&category, bytes, items, 0});
        discovered += bytes;
    }
    if (run.with_errors && !plan.empty()) plan.front().failures = 3;
    // Some of what was found is too young or in use and stays.
    discovered += discovered / dice.between(6, 20);

    clock.set(started);
    auto id = db.begin_cleanup(disk_total, free_space, discovered, "clean");
    if (!id) return fail(std::move(id.error()));

    std::uint64_t deleted = 0, files = 0, dirs = 0, files_removed = 0, folders_removed = 0, errors = 0;
    for (const auto& p : plan) {
        const std::uint64_t share = p.bytes / static_cast<std::uint64_t>(p.items);
        for (int i = 0; i < p.items; ++i) {
            history::CleanupEntry entry;
            entry.run_id = *id;
            entry.category = p.category->name;
            const std::filesystem::path parent = home / p.category->folder;
            entry.path = parent / ("item-" + std::to_string(i));
            entry.parent_path = parent;
            const bool failed = i < p.failures;
            const bool is_file = i % 3 == 2;
            entry.kind = is_file ? "file" : "directory";
            entry.bytes_before = share;
            entry.bytes_reclaimed = failed ? 0 : share;
            entry.action = "delete";
            entry.rule = "age>=0";
            entry.result = failed ? "error" : "deleted";
            if (failed) entry.error = "Operation not permitted";
            if (auto added = db.add_cleanup_entry(entry); !added) return fail(std::move(added.error()));
            if (failed) {
                ++errors;
                continue;
            }
            deleted += share;
            (is_file ? files : dirs) += 1;
            // What a deleted folder held is removed with it.
            files_removed += is_file ? 1 : dice.between(40, 900);
            folders_removed += is_file ? 0 : 1 + dice.between(3, 60);
        }
    }
    // Other programs write while the run deletes: free space grows by a little less.
    const std::uint64_t free_after = free_space + deleted - deleted / dice.between(12, 40);
    // Runs take seconds; the popup's duration column is sized for that.
    const std::uint64_t duration_ms = dice.between(4000, 58000);
    const std::uint64_t skipped = dice.between(0, 12);
    clock.set(started + static_cast<std::int64_t>(duration_ms / 1000));
    const history::CleanupTotals totals{.free_after = free_after,
                                        .reclaimed_bytes = free_after - free_space,
                                        .files_deleted = files,
                                        .dirs_deleted = dirs,
                                        .skipped = skipped,
                                        .errors = errors,
                                        .duration_ms = duration_ms,
                                        .files_removed = files_removed,
                                        .folders_removed = folders_removed};
    if (hold_backups) {
        if (auto added = db.add_cleanup_entry(held_backups(home, *id)); !added) return fail(std::move(added.error()));
        if (auto set = db.set_held_until(*id, started + backup_hold_seconds); !set) return fail(std::move(set.error()));
    }
    if (auto done = db.finish_cleanup(*id, totals, "completed"); !done) return fail(std::move(done.error()));
    // Between runs the disk fills up again by a little less than was freed.
    free_space = free_after - deleted * 3 / 4;
    return {};
}

// What a check finds today: a few old caches, of their apparent length (sparse, so they
// take no room here).
Result<void> write_cache_files(const std::filesystem::path& home, std::int64_t now) {
    struct CacheFile {
        const char* path;
        std::uint64_t bytes;
    };
    constexpr CacheFile files[] = {
        {"Library/Caches/com.example.Photos/thumbnails.db", 2300 * mib},
        {"Library/Caches/com.example.Music/artwork.cache", 1400 * mib},
        {".npm/_cacache/content-v2/blob", 1624 * mib},
    };
    for (const auto& file : files) {
        const auto path = home / file.path;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return fail("create " + path.parent_path().string() + ": " + ec.message());
        { std::ofstream(path, std::ios::binary); }
        std::filesystem::resize_file(path, file.bytes, ec);
        if (ec) return fail("size " + path.string() + ": " + ec.message());
        const timespec month_ago{.tv_sec = now - 30 * 86400, .tv_nsec = 0};
        const timespec times[2] = {month_ago, month_ago};
        for (const auto& dated : {path, path.parent_path()}) {
            if (::utimensat(AT_FDCWD, dated.c_str(), times, 0) != 0) return fail("date " + dated.string());
        }
    }
    return {};
}

}  // namespace

Result<void> make_demo_home(const std::filesystem::path& home, std::int64_t now, DemoEnding ending) {
    const HomeOverride override_home(home);
    history::ManualClock clock(now);
    auto db = history::HistoryDb::open_or_create(clock);
    if (!db) return fail(std::move(db.error()));

    Dice dice;
    std::uint64_t free_space = 61 * gib + 312 * mib;
    const std::int64_t midnight = now - now % 86400;
    for (const auto& run : demo_runs) {
        // Counted from the last midnight, so pictures made on one day are alike;
        // the newest run is the evening before.
        const std::int64_t started =
            run.days_ago == 0 ? midnight - 3 * 3600 : midnight - run.days_ago * std::int64_t{86400} + run.hour * 3600;
        const bool hold_backups = ending == DemoEnding::held && &run == &demo_runs[std::size(demo_runs) - 1];
        if (auto written = write_run(*db, clock, home, started, run, hold_backups, free_space, dice); !written)
            return written;
        if (ending == DemoEnding::with_errors && run.with_errors) break;
    }
    if (auto written = write_cache_files(home, now); !written) return written;
    return history::write_latest_result();
}

}  // namespace kuzo::preview
