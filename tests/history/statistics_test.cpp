/*
 * Checks the figures HistoryDb::statistics_snapshot draws from stored runs and their entries:
 * totals, free space, recent runs and categories. The fixture opens a history in a temporary home,
 * and its helpers insert rows with plain SQL, so a test can store old times, negative numbers or
 * NULLs. Snapshots are taken against a fixed `now`, which makes the edge of the period exact to
 * the second. One test writes from a second connection while a snapshot is being read. The cut-off
 * arithmetic is tested by itself at the end, without a database.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "history/history_db.hpp"
#include "history/statistics.hpp"
#include "support/temp_home.hpp"

namespace kuzo::history {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t day = 86400;
// A fixed time handed to the probe in place of the real clock, so that ages such as `now - 30 *
// day` mean the same at any run.
constexpr std::int64_t now = 1'700'000'000;

// The defaults describe a completed run one day old, well inside a period of 30 days. A test names
// only the fields it is about; an empty optional is stored as NULL.
struct StoredRun {
    std::int64_t started_at = now - day;
    std::string status = "completed";
    std::int64_t reclaimed = 0;
    std::int64_t free_before = 0;
    std::optional<std::int64_t> free_after{};
    std::int64_t errors = 0;
    std::int64_t files = 0;
    std::optional<std::int64_t> files_removed{};  // none: a run of an earlier version
    std::optional<std::int64_t> folders_removed{};
};

class Statistics : public test::TempHome {
protected:
    void SetUp() override {
        // The base class goes first: the temporary home has to be in place before a history is
        // opened in it.
        TempHome::SetUp();
        auto opened = HistoryDb::open_or_create();
        ASSERT_TRUE(opened.has_value()) << opened.error().report();
        db_.emplace(std::move(*opened));
    }

    fs::path file() const { return home() / "Library/Application Support/Kuzo-Cleaner/history.sqlite3"; }

    // Rows written as stored values, so that times and odd values are exact.
    static std::int64_t add_run(SQLite::Database& c, const StoredRun& r) {
        // The start time is bound to both time columns. The constants 1 and 2 for dirs_deleted and
        // skipped make those totals depend on the number of runs alone: four runs give 4 and 8.
        SQLite::Statement q(c,
                            "INSERT INTO cleanup_runs (started_at, finished_at, free_before, free_after, "
                            "reclaimed_bytes, files_deleted, dirs_deleted, skipped, errors, status, files_removed, "
                            "folders_removed) VALUES (?1, ?1, ?2, ?3, ?4, ?5, 1, 2, ?6, ?7, ?8, ?9)");
        q.bind(1, r.started_at);
        q.bind(2, r.free_before);
        if (r.free_after) {
            q.bind(3, *r.free_after);
        } else {
            // Binding an index without a value stores NULL, which is not the same as 0 in these
            // tests.
            q.bind(3);
        }
        q.bind(4, r.reclaimed);
        q.bind(5, r.files);
        q.bind(6, r.errors);
        q.bind(7, r.status);
        for (const auto& [index, count] : {std::pair{8, r.files_removed}, std::pair{9, r.folders_removed}}) {
            if (count) {
                q.bind(index, *count);
            } else {
                q.bind(index);
            }
        }
        q.exec();
        // The new row's id, needed by add_entry. It is kept per connection, so it has to be asked
        // of the one that did the insert.
        return c.getLastInsertRowid();
    }
    // Writes through the fixture's own connection; the static overload lets a test choose another
    // one.
    std::int64_t add_run(const StoredRun& r) { return add_run(db_->connection(), r); }

    // A failed entry keeps its size in bytes_before but reclaims 0 and has the result "error", so
    // it adds to a category's count and not to its bytes.
    static void add_entry(SQLite::Database& c, std::int64_t run, const std::string& category, std::int64_t bytes,
                          bool deleted = true) {
        SQLite::Statement q(c,
                            "INSERT INTO cleanup_entries (run_id, category, path, kind, bytes_before, "
                            "bytes_reclaimed, action, rule, result) "
                            "VALUES (?1, ?2, '/h/x', 'file', ?3, ?4, 'delete', 'age >= 1 days', ?5)");
        q.bind(1, run);
        q.bind(2, category);
        q.bind(3, bytes);
        q.bind(4, deleted ? bytes : 0);
        q.bind(5, deleted ? "deleted" : "error");
        q.exec();
    }
    void add_entry(std::int64_t run, const std::string& category, std::int64_t bytes, bool deleted = true) {
        add_entry(db_->connection(), run, category, bytes, deleted);
    }

    StatisticsSnapshot snapshot(std::optional<std::uint64_t> days = 30, StatisticsProbe probe = {}) {
        // A probe that brings its own time keeps it; otherwise the fixed one is used.
        if (!probe.now) probe.now = now;
        auto s = db_->statistics_snapshot(days, probe);
        if (!s) {
            // A fatal assertion cannot be used in a function that returns a value, so the failure
            // is recorded here and an empty snapshot is returned for the caller's checks to go on
            // with.
            ADD_FAILURE() << s.error().report();
            return {};
        }
        return *s;
    }

    // Empty until SetUp has opened the history, since there is nothing to hold before that.
    std::optional<HistoryDb> db_;
};

TEST_F(Statistics, EmptyHistoryGivesZerosAndEmptyLists) {
    EXPECT_EQ(snapshot(), StatisticsSnapshot{});
    EXPECT_EQ(snapshot(std::nullopt), StatisticsSnapshot{});
}

// A stopped run is a finished one. What was deleted is what the entries reclaimed, whatever
// free space did; every file and folder removed is summed over the runs that counted them.
TEST_F(Statistics, FinishedRunsOfThePeriodAreSummed) {
    const auto a = add_run({.started_at = now - 3 * day,
                            .reclaimed = 100,
                            .free_before = 1000,
                            .free_after = 1100,
                            .errors = 0,
                            .files = 4,
                            .files_removed = 3000,
                            .folders_removed = 40});
    const auto b = add_run({.started_at = now - day,
                            .status = "completed_with_errors",
                            .reclaimed = 50,
                            .free_before = 1050,
                            .free_after = 1090,
                            .errors = 2,
                            .files = 3,
                            .files_removed = 300,
                            .folders_removed = 4});
    // Free space fell by 20 during this run although its entry reclaimed 7, which tells the
    // measured figure from the deleted one.
    const auto c = add_run({.started_at = now - 2 * day,
                            .status = "stopped",
                            .reclaimed = 0,
                            .free_before = 1100,
                            .free_after = 1080,
                            .files = 1,
                            .files_removed = 5,
                            .folders_removed = 1});
    // Recorded by an earlier version: no counts of its own, and none made up for it.
    const auto d = add_run({.started_at = now - 4 * day, .free_before = 990, .free_after = 990});
    add_entry(a, "Logs", 60);
    add_entry(a, "Caches", 40);
    add_entry(b, "Logs", 50);
    add_entry(b, "Trash", 0, false);
    add_entry(b, "Trash", 0, false);
    add_entry(c, "Caches", 7);
    add_entry(d, "Caches", 3);

    const auto s = snapshot();
    // The two byte totals differ on purpose: the runs' own column gives 100 + 50 = 150, the
    // entries give 60 + 40 + 50 + 7 + 3 = 160.
    EXPECT_EQ(s.runs, 4u);
    EXPECT_EQ(s.reclaimed_bytes, 150u);
    EXPECT_EQ(s.deleted_bytes, 160u);
    EXPECT_EQ(s.files_deleted, 8u);
    EXPECT_EQ(s.dirs_deleted, 4u);
    EXPECT_EQ(s.files_removed, 3305u);
    EXPECT_EQ(s.folders_removed, 45u);
    EXPECT_EQ(s.skipped, 8u);
    EXPECT_EQ(s.errors, 2u);
    // Free space at the start is that of the oldest run, four days back; the current figure is
    // what the newest run left, one day back.
    EXPECT_EQ(s.free_at_start, 990u);
    EXPECT_EQ(s.free_now, 1090u);
    // Newest first, whatever the order of insertion. The second number is the sum of the run's
    // entries and the third its stored reclaimed_bytes: 7 and 0 for the stopped run.
    EXPECT_EQ(s.recent_runs,
              (std::vector<RunRecord>{statistics_run({now - day, 50, 50, 1050, 1090, 2, "completed_with_errors"}),
                                      statistics_run({now - 2 * day, 7, 0, 1100, 1080, 0, "stopped"}),
                                      statistics_run({now - 3 * day, 100, 100, 1000, 1100, 0, "completed"}),
                                      statistics_run({now - 4 * day, 3, 0, 990, 990, 0, "completed"})}));
    // A category whose entries all failed has no bytes but counts them.
    EXPECT_EQ(s.categories, (std::vector<StatisticsCategory>{{"Logs", 110, 2}, {"Caches", 50, 3}, {"Trash", 0, 2}}));

    // A period of only such runs has no counts at all rather than 0.
    db_->connection().exec("UPDATE cleanup_runs SET files_removed = NULL, folders_removed = NULL");
    const auto none = snapshot();
    EXPECT_EQ(none.files_removed, std::nullopt);
    EXPECT_EQ(none.folders_removed, std::nullopt);
    EXPECT_EQ(none.files_deleted, 8u);
}

TEST_F(Statistics, RunningRowsAreCountedNowhereNorTheirEntries) {
    const auto done = add_run({.started_at = now - 2 * day, .reclaimed = 10, .free_before = 500, .free_after = 510});
    add_entry(done, "Logs", 10);
    // Newest and oldest: they would change every figure if they counted.
    const auto open =
        add_run({.started_at = now - 1, .status = "running", .reclaimed = 999, .free_before = 7, .errors = 5});
    add_entry(open, "Logs", 999);
    add_entry(open, "Caches", 999);
    // Twenty days is inside the period, so only its status can keep this row from becoming
    // free_at_start.
    add_run({.started_at = now - 20 * day, .status = "running", .free_before = 3});

    const auto s = snapshot();
    EXPECT_EQ(s.runs, 1u);
    EXPECT_EQ(s.reclaimed_bytes, 10u);
    EXPECT_EQ(s.errors, 0u);
    // If running rows counted, this would be 3 from the oldest one, and free_now would be 7 from
    // the newest.
    EXPECT_EQ(s.free_at_start, 500u);
    EXPECT_EQ(s.free_now, 510u);
    ASSERT_EQ(s.recent_runs.size(), 1u);
    EXPECT_EQ(s.recent_runs[0].started_at, now - 2 * day);
    EXPECT_EQ(s.categories, (std::vector<StatisticsCategory>{{"Logs", 10, 1}}));
}

TEST_F(Statistics, ThePeriodStartsExactlyThirtyDaysBeforeNow) {
    // The first run lies on the cut-off itself, which belongs to the period; the second is one
    // second too old.
    const auto inside = add_run({.started_at = now - 30 * day, .reclaimed = 1, .free_before = 100});
    const auto outside = add_run({.started_at = now - 30 * day - 1, .reclaimed = 2, .free_before = 200});
    add_entry(inside, "In", 1);
    add_entry(outside, "Out", 2);

    const auto s = snapshot(30);
    EXPECT_EQ(s.runs, 1u);
    EXPECT_EQ(s.reclaimed_bytes, 1u);
    EXPECT_EQ(s.free_at_start, 100u);
    EXPECT_EQ(s.categories, (std::vector<StatisticsCategory>{{"In", 1, 1}}));

    // One second later the inside run has left the period too.
    EXPECT_EQ(snapshot(30, {.now = now + 1, .after_query = {}}).runs, 0u);
}

TEST_F(Statistics, WithoutDaysAllHistoryCountsIncludingTimeZero) {
    // Without days the cut-off is 0 and inclusive, so a run stored at time 0 is still counted.
    add_run({.started_at = 0, .reclaimed = 5, .free_before = 40});
    add_run({.started_at = now - 400 * day, .reclaimed = 6, .free_before = 50, .free_after = 60});
    const auto s = snapshot(std::nullopt);
    EXPECT_EQ(s.runs, 2u);
    EXPECT_EQ(s.reclaimed_bytes, 11u);
    EXPECT_EQ(s.free_at_start, 40u);
    EXPECT_EQ(s.free_now, 60u);
    // The newer of the two is 400 days old, so the same rows give nothing for 30 days.
    EXPECT_EQ(snapshot(30).runs, 0u);
}

TEST_F(Statistics, ListsAreCutToTwelveRunsAndEightCategories) {
    for (int i = 0; i < 13; ++i) {
        // Run 0 is the oldest; category i reclaims 100 + i bytes.
        const auto run = add_run({.started_at = now - (13 - i) * 3600, .reclaimed = 100 + i});
        // Nine categories are one more than the list holds, just as 13 runs are one more than the
        // run list holds.
        if (i < 9) add_entry(run, "cat-" + std::to_string(i), 100 + i);
    }
    const auto s = snapshot();
    EXPECT_EQ(s.runs, 13u) << "the totals still cover every run";
    ASSERT_EQ(s.recent_runs.size(), 12u);
    // The newest is run 12 with 100 + 12 bytes; the last one kept is run 1 with 101.
    EXPECT_EQ(s.recent_runs.front().reclaimed_bytes, 112u);
    EXPECT_EQ(s.recent_runs.back().reclaimed_bytes, 101u) << "the oldest is left out";
    ASSERT_EQ(s.categories.size(), 8u);
    // Categories are ordered by bytes, largest first: cat-8 has 108, and cat-0 with 100 falls off
    // the end.
    EXPECT_EQ(s.categories.front().category, "cat-8");
    EXPECT_EQ(s.categories.back().category, "cat-1") << "the smallest is left out";
}

TEST_F(Statistics, NullFreeAfterFallsBackToFreeBefore) {
    add_run({.started_at = now - 2 * day, .free_before = 300, .free_after = 350});
    add_run({.started_at = now - day, .free_before = 400});  // finished by another tool
    const auto s = snapshot();
    EXPECT_EQ(s.free_at_start, 300u);
    // The fallback stays within the newest run: its own 400 is used, not the 350 an older run
    // measured.
    EXPECT_EQ(s.free_now, 400u);
    EXPECT_EQ(s.recent_runs[0].free_after, 400u);
    EXPECT_EQ(s.recent_runs[1].free_after, 350u);
}

TEST_F(Statistics, SumsSaturateInsteadOfOverflowing) {
    // Stored values are clamped to the largest signed integer; their sum no longer fits one.
    for (int i = 0; i < 2; ++i) add_entry(add_run({.reclaimed = i64_max}), "Big", i64_max);
    auto s = snapshot();
    // Twice the largest signed value is 2^64 - 2, which still fits an unsigned 64-bit integer, so
    // this sum must be exact and not yet capped.
    EXPECT_EQ(s.reclaimed_bytes, u64_max - 1);
    EXPECT_EQ(s.categories.at(0).bytes, u64_max - 1);
    // The third such value takes the true sum past 2^64 - 1, and from there it stays at the
    // maximum instead of wrapping round.
    add_entry(add_run({.reclaimed = i64_max}), "Big", i64_max);
    s = snapshot();
    EXPECT_EQ(s.reclaimed_bytes, u64_max);
    EXPECT_EQ(s.categories.at(0).bytes, u64_max);
}

TEST_F(Statistics, NegativeStoredValuesReadAsZero) {
    add_run({.started_at = now - 2 * day, .reclaimed = 10, .free_before = -5, .free_after = 20});
    add_run({.started_at = now - day, .reclaimed = -7, .free_before = 30, .free_after = -1, .errors = -2});
    const auto s = snapshot();
    // The -7 turns to 0 before it is added; summed as stored, the total would be 3.
    EXPECT_EQ(s.reclaimed_bytes, 10u);
    EXPECT_EQ(s.errors, 0u);
    EXPECT_EQ(s.free_at_start, 0u);
    // A negative free_after is a stored value, not a missing one: it reads as 0 and does not fall
    // back to the 30 in free_before.
    EXPECT_EQ(s.free_now, 0u);
    EXPECT_EQ(s.recent_runs[0], statistics_run({now - day, 0, 0, 30, 0, 0, "completed"}));
}

TEST_F(Statistics, AStoredValueOfTheWrongTypeFailsTheWholeCall) {
    const auto run = add_run({.free_before = 5});
    add_entry(run, "Logs", 5);
    SQLite::Database& c = db_->connection();
    // SQLite lets an ordinary column hold text, a fraction or a blob. Each change spoils one
    // column, and the message has to name that column.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"UPDATE cleanup_runs SET free_before = 'lots'", "stored free_before is not an integer"},
        {"UPDATE cleanup_runs SET reclaimed_bytes = 'lots'", "stored reclaimed_bytes is not an integer"},
        {"UPDATE cleanup_runs SET errors = 1.5", "stored errors is not an integer"},
        {"UPDATE cleanup_runs SET started_at = started_at + 0.5", "stored started_at is not an integer"},
        {"UPDATE cleanup_entries SET bytes_reclaimed = x'00'", "stored bytes_reclaimed is not an integer"},
    };
    for (const auto& [change, message] : cases) {
        c.exec(change);
        // Called directly because the snapshot helper would turn the expected error into a test
        // failure.
        const auto s = db_->statistics_snapshot(30, {.now = now, .after_query = {}});
        ASSERT_FALSE(s.has_value()) << change;
        EXPECT_EQ(s.error().message(), message) << change;
        // The failed call left no transaction open behind it.
        EXPECT_NE(sqlite3_get_autocommit(c.getHandle()), 0);
        // The spoiled rows are replaced by good ones, so the next case meets only its own bad
        // value.
        c.exec("DELETE FROM cleanup_entries; DELETE FROM cleanup_runs;");
        add_entry(add_run({.free_before = 5}), "Logs", 5);
    }
    // After five failures and the last reset, the same connection still gives a snapshot.
    EXPECT_TRUE(db_->statistics_snapshot(30, {.now = now, .after_query = {}}).has_value());
}

TEST_F(Statistics, ARunFinishedByAnotherConnectionMidwayIsInNoFigureOrInAll) {
    const auto first =
        add_run({.started_at = now - 2 * day, .reclaimed = 100, .free_before = 1000, .free_after = 1100});
    add_entry(first, "Logs", 100);

    // The engine's connection finishes a newer run between every two queries.
    SQLite::Database engine(file().string(), SQLite::OPEN_READWRITE);
    // Waits up to five seconds for a lock held by the other connection instead of failing at once.
    engine.exec("PRAGMA busy_timeout = 5000");
    int committed = 0;
    // Writes go through the static overloads and so through `engine`. Each run starts one second
    // after the one before, which makes the latest commit the newest run.
    const auto finish_a_run = [&](int) {
        const auto run = add_run(
            engine, {.started_at = now - day + committed, .reclaimed = 500, .free_before = 1100, .free_after = 1600});
        add_entry(engine, run, "Caches", 500);
        ++committed;
    };
    const auto s = snapshot(30, {.now = now, .after_query = finish_a_run});
    // The hook ran five times, once after each query, so this number changes when a query is added
    // to the snapshot or taken from it.
    ASSERT_EQ(committed, 5) << "every commit went through while the snapshot was read";

    // Every figure shows the state before the first commit.
    EXPECT_EQ(s.runs, 1u);
    EXPECT_EQ(s.reclaimed_bytes, 100u);
    EXPECT_EQ(s.free_now, 1100u);
    EXPECT_EQ(s.recent_runs.size(), 1u);
    EXPECT_EQ(s.categories, (std::vector<StatisticsCategory>{{"Logs", 100, 1}}));

    // The next snapshot has all five, everywhere.
    const auto after = snapshot();
    EXPECT_EQ(after.runs, 6u);
    // The first run's 100 and five times 500.
    EXPECT_EQ(after.reclaimed_bytes, 2600u);
    EXPECT_EQ(after.free_now, 1600u);
    EXPECT_EQ(after.recent_runs.size(), 6u);
    EXPECT_EQ(after.categories, (std::vector<StatisticsCategory>{{"Caches", 2500, 5}, {"Logs", 100, 1}}));
}

TEST(StatisticsCutOff, SaturatesAtBothEnds) {
    struct Case {
        std::optional<std::uint64_t> days;
        std::int64_t now;
        std::int64_t cut_off;
    };
    // No days and 0 days are different: the first reaches back to time 0, the second starts at
    // `now`. A cut-off before time 0 is allowed, as the case of 30 days at 0 shows. The long day
    // count is the largest whose product with 86400 fits a signed 64-bit integer. At -10,
    // subtracting the capped product would pass the smallest integer, so the result stops there;
    // at 0 it ends one above it.
    const Case cases[] = {
        {std::nullopt, now, 0},
        {30, now, now - 30 * day},
        {0, now, now},
        {30, 0, -30 * day},
        {106'751'991'167'300, 0, -106'751'991'167'300 * day},  // just below the cap
        {std::uint64_t{1} << 60, now, now - i64_max},          // the product is capped
        {std::uint64_t{1} << 60, -10, i64_min},                // and the difference saturates
        {u64_max, 0, -i64_max},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statistics_cut_off(c.days, c.now), c.cut_off) << c.days.value_or(0) << " days at " << c.now;
    }
}

}  // namespace
}  // namespace kuzo::history
