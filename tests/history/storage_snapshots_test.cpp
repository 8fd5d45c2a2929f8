#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <limits>

#include "history/forecast.hpp"
#include "history/history_db.hpp"
#include "history/storage_snapshots.hpp"
#include "support/temp_home.hpp"

namespace kuzo::history {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t day = 86400;

class Snapshots : public test::TempHome {
protected:
    // What every history these tests open stamps its runs and snapshots with.
    ManualClock clock_{now_seconds()};

    static StorageSnapshot snapshot(const std::string& root, std::uint64_t bytes, std::uint64_t free = 1000) {
        StorageSnapshot s{.disk_total = 5000, .disk_free = free, .duration_ms = 12, .entries = {}};
        s.entries.push_back({.path = root,
                             .parent_path = std::nullopt,
                             .kind = "directory",
                             .bytes = bytes,
                             .file_count = 3,
                             .directory_count = 1});
        s.entries.push_back({.path = root + "/a",
                             .parent_path = root,
                             .kind = "directory",
                             .bytes = bytes / 2,
                             .file_count = 2,
                             .directory_count = 0});
        s.entries.push_back({.path = root + "/a/f",
                             .parent_path = root + "/a",
                             .kind = "file",
                             .bytes = bytes / 2,
                             .file_count = 1,
                             .directory_count = 0});
        return s;
    }

    // A root and `rows - 1` folders in it.
    static StorageSnapshot wide(const std::string& root, std::size_t rows) {
        StorageSnapshot s = snapshot(root, rows);
        s.entries.resize(1);
        for (std::size_t i = 1; i < rows; ++i) {
            s.entries.push_back({.path = root + "/" + std::to_string(i),
                                 .parent_path = root,
                                 .kind = "directory",
                                 .bytes = i,
                                 .file_count = 0,
                                 .directory_count = 0});
        }
        return s;
    }

    std::vector<std::int64_t> kept_ids() {
        SQLite::Database db(file());
        SQLite::Statement q(db, "SELECT id FROM storage_snapshots ORDER BY id");
        std::vector<std::int64_t> out;
        while (q.executeStep()) out.push_back(q.getColumn(0).getInt64());
        return out;
    }

    std::string file() const { return (home() / "Library/Application Support/Kuzo-Cleaner/history.sqlite3").string(); }

    std::int64_t count(const char* table) {
        SQLite::Database db(file());
        return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
    }
};

TEST_F(Snapshots, WrittenInOneGoAndReadBack) {
    auto db = HistoryDb::open_or_create(clock_).value();
    clock_.set(1'700'000'000);
    StorageSnapshot s = snapshot("/r/bad\xFFname", std::numeric_limits<std::uint64_t>::max());
    const std::int64_t id = db.add_storage_snapshot(s).value();
    const auto headers = snapshots_of(db, "/r/bad\xFFname").value();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0], (SnapshotHeader{id, 1'700'000'000, 5000, 1000, 12}));
    // Its root is found by its bytes, not by the text other names share with it.
    EXPECT_TRUE(snapshots_of(db, "/r/bad\xEF\xBF\xBDname").value().empty());
    EXPECT_TRUE(snapshots_of(db, "/r/bad\xFEname").value().empty());
    const auto entries = snapshot_entries(db, id).value();
    ASSERT_EQ(entries.size(), 3u);
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(entries[0], (StoredEntry{"/r/bad\xEF\xBF\xBDname", std::nullopt, "directory", top, 3, 1}));
    EXPECT_EQ(entries[2].parent_path, "/r/bad\xEF\xBF\xBDname/a");
    EXPECT_EQ(entries[2].kind, "file");

    // A snapshot without its root first, or with two roots, is refused and leaves nothing.
    StorageSnapshot rootless = s;
    rootless.entries.erase(rootless.entries.begin());
    StorageSnapshot two_roots = s;
    two_roots.entries.push_back(s.entries.front());
    EXPECT_FALSE(db.add_storage_snapshot(rootless));
    EXPECT_FALSE(db.add_storage_snapshot(two_roots));
    EXPECT_EQ(count("storage_snapshots"), 1);
}

// Each root keeps its 50 newest; older ones go with their entries, other roots' stay.
TEST_F(Snapshots, KeepsTheFiftyNewestOfEachRoot) {
    auto db = HistoryDb::open_or_create(clock_).value();
    for (int i = 0; i < 3; ++i) {
        clock_.set(1'000 + i);
        db.add_storage_snapshot(snapshot("/other", 10)).value();
    }
    for (int i = 0; i < 53; ++i) {
        clock_.set(2'000 + i);
        db.add_storage_snapshot(snapshot("/root", static_cast<std::uint64_t>(i))).value();
    }
    const auto kept = snapshots_of(db, "/root").value();
    ASSERT_EQ(kept.size(), snapshots_kept_per_root);
    EXPECT_EQ(kept.front().scanned_at, 2'052);
    EXPECT_EQ(kept.back().scanned_at, 2'003);
    EXPECT_EQ(snapshots_of(db, "/other").value().size(), 3u);
    EXPECT_TRUE(snapshots_of(db, "/root/a").value().empty());  // a folder of it is no root
    EXPECT_EQ(count("storage_snapshots"), 53);
    EXPECT_EQ(count("storage_entries"), 53 * 3);
}

// All snapshots together keep at most `snapshot_entries_kept` entries: the oldest go first,
// whatever their root, and the one just written stays even when the clock says it is older.
TEST_F(Snapshots, KeepsAtMostTheCapOfEntriesInAll) {
    constexpr std::size_t rows = 5000;  // as wide as a snapshot gets
    const std::size_t fit = snapshot_entries_kept / rows;
    ASSERT_LT(fit + 5, snapshots_kept_per_root * 3);  // the cap per root keeps them all
    auto db = HistoryDb::open_or_create(clock_).value();
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < fit + 5; ++i) {
        clock_.set(static_cast<std::int64_t>(1'000 + i));
        ids.push_back(db.add_storage_snapshot(wide("/r" + std::to_string(i % 3), rows)).value());
    }
    EXPECT_EQ(kept_ids(), std::vector<std::int64_t>(ids.end() - static_cast<std::ptrdiff_t>(fit), ids.end()));
    EXPECT_EQ(count("storage_entries"), static_cast<std::int64_t>(fit * rows));
    EXPECT_EQ(count("storage_roots"), static_cast<std::int64_t>(fit));
    std::size_t of_r0 = 0;
    for (std::size_t i = 5; i < fit + 5; ++i) of_r0 += i % 3 == 0;
    EXPECT_EQ(snapshots_of(db, "/r0").value().size(), of_r0);

    clock_.set(10);
    const std::int64_t early = db.add_storage_snapshot(snapshot("/early", 1)).value();
    std::vector<std::int64_t> expected(ids.end() - static_cast<std::ptrdiff_t>(fit - 1), ids.end());
    expected.push_back(early);
    EXPECT_EQ(kept_ids(), expected);
    EXPECT_EQ(count("storage_entries"), static_cast<std::int64_t>((fit - 1) * rows + 3));
}

// Two folders whose names are not UTF-8 share their stored text; each keeps its own series.
TEST_F(Snapshots, NamesThatAreNotUtf8KeepTheirOwnSeries) {
    auto db = HistoryDb::open_or_create(clock_).value();
    const std::int64_t ff = db.add_storage_snapshot(snapshot("/h/\xFF", 1000)).value();
    const std::int64_t fe = db.add_storage_snapshot(snapshot("/h/\xFE", 900'000)).value();
    const std::int64_t ff_again = db.add_storage_snapshot(snapshot("/h/\xFF", 1000)).value();
    const auto ids = [&](std::string_view root) {
        const auto headers = snapshots_of(db, root).value();
        std::vector<std::int64_t> out;
        for (const SnapshotHeader& h : headers) out.push_back(h.id);
        return out;
    };
    EXPECT_EQ(ids("/h/\xFF"), (std::vector<std::int64_t>{ff_again, ff}));
    EXPECT_EQ(ids("/h/\xFE"), std::vector<std::int64_t>{fe});
    EXPECT_TRUE(ids("/h/\xEF\xBF\xBD").empty());
    // Each root keeps its own newest: the other one's snapshots never count against it.
    for (int i = 0; i < static_cast<int>(snapshots_kept_per_root); ++i) {
        db.add_storage_snapshot(snapshot("/h/\xFE", static_cast<std::uint64_t>(i))).value();
    }
    EXPECT_EQ(ids("/h/\xFF"), (std::vector<std::int64_t>{ff_again, ff}));
    EXPECT_EQ(ids("/h/\xFE").size(), snapshots_kept_per_root);
}

// A history written before snapshots were keyed by their roots' bytes: its snapshots of a root
// whose text is exact are found by that root, read-only or after a writer has keyed them; one
// whose text holds U+FFFD may be any of several folders, and is found by none.
TEST_F(Snapshots, AnOlderHistoryKeepsItsSnapshots) {
    std::vector<std::int64_t> valid;
    std::int64_t lossy = 0;
    {
        auto db = HistoryDb::open_or_create(clock_).value();
        clock_.set(1'000);
        valid.push_back(db.add_storage_snapshot(snapshot("/h/caf\xC3\xA9", 10)).value());
        clock_.set(2'000);
        valid.insert(valid.begin(), db.add_storage_snapshot(snapshot("/h/caf\xC3\xA9", 20)).value());
        lossy = db.add_storage_snapshot(snapshot("/h/\xFF", 30)).value();
    }
    SQLite::Database(file(), SQLite::OPEN_READWRITE).exec("DROP TABLE storage_roots");
    const auto ids = [](HistoryDb& db, std::string_view root) {
        const auto headers = snapshots_of(db, root).value();
        std::vector<std::int64_t> out;
        for (const SnapshotHeader& h : headers) out.push_back(h.id);
        return out;
    };
    {
        auto read_only = std::move(HistoryDb::open_existing_read_only(clock_).value().value());
        EXPECT_EQ(ids(read_only, "/h/caf\xC3\xA9"), valid);
        EXPECT_TRUE(ids(read_only, "/h/\xFF").empty());
        EXPECT_TRUE(ids(read_only, "/h/\xEF\xBF\xBD").empty());
    }
    auto db = HistoryDb::open_or_create(clock_).value();
    EXPECT_EQ(ids(db, "/h/caf\xC3\xA9"), valid);
    EXPECT_TRUE(ids(db, "/h/\xFF").empty());
    EXPECT_TRUE(ids(db, "/h/\xEF\xBF\xBD").empty());
    EXPECT_EQ(snapshot_entries(db, lossy).value().size(), 3u);  // still there, and readable
    clock_.set(3'000);
    const std::int64_t newer = db.add_storage_snapshot(snapshot("/h/caf\xC3\xA9", 40)).value();
    const std::int64_t ff = db.add_storage_snapshot(snapshot("/h/\xFF", 50)).value();
    EXPECT_EQ(ids(db, "/h/caf\xC3\xA9"), (std::vector<std::int64_t>{newer, valid[0], valid[1]}));
    EXPECT_EQ(ids(db, "/h/\xFF"), std::vector<std::int64_t>{ff});
    auto again = HistoryDb::open_or_create(clock_).value();  // keyed once: a second open adds nothing
    EXPECT_EQ(count("storage_roots"), 4);
}

TEST(Forecast, NeedsASteadyFall) {
    const auto reading = [](std::int64_t days, std::uint64_t free, std::uint64_t disk = 100'000) {
        return FreeReading{.at = 1'000'000 + days * day, .free = free, .disk_total = disk, .cleaned = 0, .run = false};
    };
    const auto after_clean = [&](std::int64_t days, std::uint64_t free, std::int64_t cleaned) {
        FreeReading r = reading(days, free);
        r.cleaned = cleaned;
        r.run = true;
        return r;
    };
    struct Case {
        const char* what;
        std::vector<FreeReading> readings;
        std::optional<Forecast> expected;
    } cases[] = {
        {"a steady fall of 1000 a day",
         {reading(0, 50'000), reading(1, 49'000), reading(2, 48'000), reading(3, 47'000)},
         Forecast{47, 1000, 4}},
        {"three readings are too few", {reading(0, 50'000), reading(1, 49'000), reading(2, 48'000)}, std::nullopt},
        {"free space that grows",
         {reading(0, 47'000), reading(1, 48'000), reading(2, 49'000), reading(3, 50'000)},
         std::nullopt},
        {"no change at all",
         {reading(0, 50'000), reading(1, 50'000), reading(2, 50'000), reading(3, 50'000)},
         std::nullopt},
        {"readings within a day",
         {reading(0, 50'000), reading(0, 49'000), reading(0, 48'000), reading(0, 47'000)},
         std::nullopt},
        {"noise, no trend",
         {reading(0, 50'000), reading(1, 40'000), reading(2, 52'000), reading(3, 41'000), reading(4, 50'500)},
         std::nullopt},
        // What a clean gave back is not growth: the fall before and after it goes on at 1000 a day.
        {"a fall with a cleaning between",
         {reading(0, 50'000), reading(1, 49'000), after_clean(1, 59'000, 10'000), reading(2, 58'000),
          reading(3, 57'000)},
         Forecast{57, 1000, 5}},
        {"another disk's readings left out",
         {reading(-1, 1, 7), reading(0, 50'000), reading(1, 49'000), reading(2, 48'000), reading(3, 47'000)},
         Forecast{47, 1000, 4}},
        // The disk is the last run's, though a snapshot of another one came later.
        {"the last run's disk",
         {after_clean(0, 50'000, 0), reading(1, 49'000), reading(2, 48'000), reading(3, 47'000), reading(4, 1, 7)},
         Forecast{47, 1000, 4}},
        {"more than ten years away",
         {reading(0, 50'000'000), reading(1, 49'999'999), reading(2, 49'999'998), reading(3, 49'999'997)},
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(forecast_from(c.readings), c.expected) << c.what;
}

// Each run gives a reading before and after it, with what it cleaned; each snapshot one.
TEST_F(Snapshots, ReadingsOfRunsAndSnapshotsInThePeriod) {
    auto db = HistoryDb::open_or_create(clock_).value();
    clock_.set(10 * day);
    const auto run = db.begin_cleanup(100'000, 40'000, 0, "max").value();
    clock_.set(10 * day + 60);
    db.finish_cleanup(run,
                      {.free_after = 45'000,
                       .reclaimed_bytes = 5'000,
                       .files_deleted = 0,
                       .dirs_deleted = 0,
                       .skipped = 0,
                       .errors = 0,
                       .duration_ms = 60'000},
                      "completed")
        .value();
    db.begin_cleanup(100'000, 1, 0, "max").value();  // still running: no reading
    clock_.set(11 * day);
    db.add_storage_snapshot(snapshot("/r", 10, 44'000)).value();
    clock_.set(2 * day);
    db.add_storage_snapshot(snapshot("/r", 10, 1)).value();  // before the period
    const auto readings = free_readings(db, 5 * day).value();
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[0].free, 40'000u);
    EXPECT_EQ(readings[0].cleaned, 0);
    EXPECT_EQ(readings[1].at, 10 * day + 60);
    EXPECT_EQ(readings[1].cleaned, 5'000);
    EXPECT_TRUE(readings[1].run);
    EXPECT_EQ(readings[2].free, 44'000u);
    EXPECT_FALSE(readings[2].run);
}

}  // namespace
}  // namespace kuzo::history
