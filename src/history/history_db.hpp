#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "history/run_record.hpp"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace kuzo::history {

struct StatisticsSnapshot;
struct StatisticsProbe;
struct StorageSnapshot;

// Where a history reads the time it stamps on runs and snapshots and counts days back from.
class Clock {
public:
    // Seconds since the Unix epoch.
    virtual std::int64_t now_seconds() const = 0;

protected:
    ~Clock() = default;
};

// The system clock (now_seconds below): what every history opened without a clock reads.
const Clock& system_clock();

// Reads what it was last set to: for tools that write a made-up history, and for tests.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t seconds) : seconds_(seconds) {}
    void set(std::int64_t seconds) { seconds_ = seconds; }
    std::int64_t now_seconds() const override { return seconds_; }

private:
    std::int64_t seconds_;
};

// The history handle: one SQLite connection, closed when dropped. It reads the time from the
// clock it was opened with, which must outlive it.
class HistoryDb {
public:
    // Creates the data folder, the file and the schema when missing, and the space
    // reserve (space_reserve.hpp) when there is room for it.
    static Result<HistoryDb> open_or_create(const Clock& clock = system_clock());
    // For readers that must change nothing: never creates the folder, the file or the schema, and
    // works in a read-only folder. Nothing when there is no history yet (no file, or no runs table).
    static Result<std::optional<HistoryDb>> open_existing_read_only(const Clock& clock = system_clock());

    // For readers that must never wait for a writer or change anything (the statistics
    // window): an existing database is opened read-only, also in a read-only folder. Only
    // a missing one takes open_or_create()'s create path.
    static Result<HistoryDb> open_read_only_or_create(const Clock& clock = system_clock());

    HistoryDb(HistoryDb&&) noexcept;
    HistoryDb& operator=(HistoryDb&&) noexcept;
    HistoryDb(const HistoryDb&) = delete;
    HistoryDb& operator=(const HistoryDb&) = delete;
    ~HistoryDb();

    // Inserts a "running" run and returns its id.
    Result<std::int64_t> begin_cleanup(std::uint64_t disk_total, std::uint64_t free_before,
                                       std::uint64_t discovered_bytes, const Named<RunMode>& mode);
    Result<void> add_cleanup_entry(const CleanupEntry& entry);
    // In one transaction: every entry is in the history once this returns, or none is.
    Result<void> add_cleanup_entries(std::span<const CleanupEntry> entries);
    // An id that matches no run updates nothing and is not an error.
    Result<void> finish_cleanup(std::int64_t run_id, const CleanupTotals& totals, const Named<RunStatus>& status);
    // Until when (seconds since the epoch) the run holds items for undo.
    Result<void> set_held_until(std::int64_t run_id, std::int64_t until);
    // What became of the run's item held at `held_path`: restored, or deleted (its bytes then
    // count as removed). Nothing happens to an item no longer held or never recorded.
    Result<void> settle_held_entry(std::int64_t run_id, const std::filesystem::path& held_path,
                                   const Named<EntryResult>& result);

    // Aggregates of the finished runs that started within the last `days`
    // (all history without a number), read in one transaction so that every
    // figure comes from the same state of the database (statistics.cpp).
    Result<StatisticsSnapshot> statistics_snapshot(std::optional<std::uint64_t> days);
    Result<StatisticsSnapshot> statistics_snapshot(std::optional<std::uint64_t> days, const StatisticsProbe& probe);

    // In one transaction, stamped with the clock: the snapshot and its entries, then every
    // snapshot of the same root but the newest `snapshots_kept_per_root` goes, and the oldest of
    // any root until all keep at most `snapshot_entries_kept` entries (storage_snapshots.cpp).
    // Returns the snapshot's id.
    Result<std::int64_t> add_storage_snapshot(const StorageSnapshot& snapshot);

    // For the readers of this module (latest result, statistics).
    SQLite::Database& connection() { return *db_; }

private:
    HistoryDb(std::unique_ptr<SQLite::Database> db, std::filesystem::path folder, const Clock& clock);

    // Runs `write`; when it fails for lack of space and the reserve was there to release,
    // releases it and runs `write` once more. Throws what the last attempt threw.
    template <class Write>
    auto with_room(Write write) -> decltype(write());
    // The same, for writers defined in other files of this module.
    void write_with_room(const std::function<void()>& write);
    // Binds and runs the prepared insert; throws what SQLite reports.
    void insert_entry(const CleanupEntry& entry);

    std::unique_ptr<SQLite::Database> db_;
    std::filesystem::path folder_;  // the data folder; empty for a read-only handle
    const Clock* clock_;
    bool released_reserve_ = false;
    // Prepared once: a run adds one entry per item. Declared after db_ so that it goes first.
    std::unique_ptr<SQLite::Statement> add_entry_;
};

// The path without its last component (trailing separators ignored); none for "/" or an empty path.
std::optional<std::filesystem::path> parent_path(const std::filesystem::path& path);

// Seconds since the Unix epoch from the system clock; 0 when the clock reads earlier.
std::int64_t now_seconds();

}  // namespace kuzo::history
