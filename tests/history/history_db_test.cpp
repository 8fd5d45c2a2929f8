/*
 * Exercises HistoryDb on a real SQLite file inside a temporary home folder. Tests write through
 * HistoryDb and mostly read back over a second connection from raw(), so they see what was
 * committed rather than the writer's own state. They cover the schema and its upgrade from an
 * earlier file, the life of a cleanup run from begin to finish, entries written singly or as a
 * batch, concurrent openers and readers, and the errors of a failed open. Entries refer to a run
 * by id, so begin_cleanup has to come before add_cleanup_entry. The last test covers parent_path,
 * which supplies the parent stored with an entry.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "history/history_db.hpp"
#include "common/data_folder.hpp"
#include "support/earlier_history.hpp"
#include "support/temp_home.hpp"

namespace kuzo::history {
namespace {

namespace fs = std::filesystem;
using test::make_dirs;
using test::write_text;

// SQLite integers are signed 64-bit, so this is the largest value a column can hold and the one
// that larger unsigned inputs are clamped to.
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// open_or_create takes no path, so the paths built here must match the place where HistoryDb puts
// its file under the home folder.
class History : public test::TempHome {
protected:
    fs::path folder() const { return home() / "Library/Application Support/Kuzo-Cleaner"; }
    fs::path file() const { return folder() / "history.sqlite3"; }

    HistoryDb open_db() {
        auto db = HistoryDb::open_or_create();
        if (!db) ADD_FAILURE() << db.error().report();
        return std::move(*db);
    }

    // A second connection, as the other program would have.
    SQLite::Database raw() const { return SQLite::Database(file().string(), SQLite::OPEN_READWRITE); }

    // Sorting by `cid` gives the columns in table order, which lets tests check that added columns
    // come last.
    std::vector<std::string> run_columns() const {
        auto db = raw();
        SQLite::Statement q(db, "SELECT name FROM pragma_table_info('cleanup_runs') ORDER BY cid");
        std::vector<std::string> out;
        while (q.executeStep()) out.push_back(q.getColumn(0).getString());
        return out;
    }

    // The filter leaves out SQLite's internal objects, such as automatic indexes, so callers
    // compare just what the schema declares.
    std::vector<std::string> names(const char* type) const {
        auto db = raw();
        SQLite::Statement q(db,
                            "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' "
                            "ORDER BY name");
        q.bind(1, type);
        std::vector<std::string> out;
        while (q.executeStep()) out.push_back(q.getColumn(0).getString());
        return out;
    }

    // A valid entry that tests alter one field at a time. `path` is copied rather than moved
    // because the `parent_path` initializer after it still reads it.
    static CleanupEntry entry(std::int64_t run_id, std::string category, fs::path path) {
        return CleanupEntry{.run_id = run_id,
                            .category = std::move(category),
                            .path = path,
                            .parent_path = parent_path(path),
                            .kind = "file",
                            .bytes_before = 7,
                            .bytes_reclaimed = 7,
                            .action = "delete",
                            .rule = "age >= 3 days",
                            .result = "deleted",
                            .error = std::nullopt,
                            .held_path = std::nullopt};
    }
};

TEST_F(History, OpenCreatesFolderFileAndSchema) {
    ASSERT_FALSE(fs::exists(folder()));
    {
        HistoryDb db = open_db();
        SQLite::Database& c = db.connection();
        // These three settings belong to a connection and not to the file, so they have to be read
        // on the connection HistoryDb opened; raw() would show its own defaults.
        EXPECT_EQ(c.execAndGet("PRAGMA foreign_keys").getInt(), 1);
        EXPECT_EQ(c.execAndGet("PRAGMA busy_timeout").getInt(), 5000);
        EXPECT_EQ(c.execAndGet("PRAGMA synchronous").getInt(), 1);  // NORMAL
    }
    EXPECT_TRUE(fs::is_regular_file(file()));
    EXPECT_EQ(names("table"), (std::vector<std::string>{"cleanup_entries", "cleanup_runs", "meta", "storage_entries",
                                                        "storage_roots", "storage_snapshots"}));
    EXPECT_EQ(names("index"),
              (std::vector<std::string>{
                  "idx_cleanup_entries_category", "idx_cleanup_entries_path", "idx_cleanup_entries_run",
                  "idx_cleanup_runs_started", "idx_storage_entries_parent", "idx_storage_entries_size",
                  "idx_storage_entries_snapshot", "idx_storage_roots_root", "idx_storage_snapshots_scanned"}));
    auto c = raw();
    // Unlike the settings above, WAL mode is recorded in the file itself, so a fresh connection
    // sees it.
    EXPECT_EQ(c.execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(c.execAndGet("SELECT value FROM meta WHERE key = 'schema_version'").getString(), "3");
    EXPECT_EQ(c.execAndGet("SELECT typeof(value) FROM meta").getString(), "text");
    EXPECT_EQ(run_columns().back(), "held_until");
}

TEST_F(History, ReopenKeepsRowsAndRewritesSchemaVersion) {
    std::int64_t id = 0;
    {
        HistoryDb db = open_db();
        id = db.begin_cleanup(1, 2, 3, "max").value();
    }
    // Spoils the stored version so that the next open has something to restore. The temporary
    // connection closes at the end of this statement.
    raw().exec("UPDATE meta SET value = 'stale'");
    HistoryDb db = open_db();
    auto c = raw();
    EXPECT_EQ(c.execAndGet("SELECT value FROM meta WHERE key = 'schema_version'").getString(), "3");
    // One row means that the version was replaced in place, not added beside the stale one.
    EXPECT_EQ(c.execAndGet("SELECT COUNT(*) FROM meta").getInt(), 1);
    EXPECT_EQ(c.execAndGet("SELECT id FROM cleanup_runs").getInt64(), id);
}

TEST_F(History, RunsAreClampedTimedAndFinished) {
    HistoryDb db = open_db();
    // Taken before and after the two inserts, these bound `started_at` without relying on an exact
    // second.
    const std::int64_t before = now_seconds();
    // 1 << 63 is i64_max + 1, the smallest value that no longer fits, so the clamp is tested right
    // at its edge as well as at the far end.
    const auto first = db.begin_cleanup(u64_max, u64_max, (1ull << 63), "deep");
    const auto second = db.begin_cleanup(10, 20, 30, "standard");
    const std::int64_t after = now_seconds();
    ASSERT_TRUE(first && second);
    EXPECT_LT(*first, *second);

    auto c = raw();
    SQLite::Statement q(c,
                        "SELECT id, started_at, finished_at IS NULL, disk_total, free_before, free_after IS NULL, "
                        "discovered_bytes, reclaimed_bytes, mode, status FROM cleanup_runs ORDER BY id");
    ASSERT_TRUE(q.executeStep());
    EXPECT_GE(q.getColumn(1).getInt64(), before);
    EXPECT_LE(q.getColumn(1).getInt64(), after);
    EXPECT_EQ(q.getColumn(2).getInt(), 1);
    EXPECT_EQ(q.getColumn(3).getInt64(), i64_max);
    EXPECT_EQ(q.getColumn(4).getInt64(), i64_max);
    EXPECT_EQ(q.getColumn(5).getInt(), 1);
    EXPECT_EQ(q.getColumn(6).getInt64(), i64_max);
    EXPECT_EQ(q.getColumn(7).getInt64(), 0);
    EXPECT_EQ(q.getColumn(8).getString(), "deep");
    EXPECT_EQ(q.getColumn(9).getString(), "running");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(9).getString(), "running");
    q.reset();  // ends the read snapshot of this connection

    // The values from 5 to 10 are consecutive so that a loop can check them below; the two ends
    // and the last count test clamping when a run is finished.
    ASSERT_TRUE(db.finish_cleanup(*first, {u64_max, 5, 6, 7, 8, 9, 10, 300'000, u64_max}, RunStatus::stopped));
    // Finishing an id that matches no row is reported as success and leaves the existing runs
    // alone.
    EXPECT_TRUE(db.finish_cleanup(*second + 100, {1, 1, 1, 1, 1, 1, 1}, "completed"));  // no such run
    SQLite::Statement done(
        c,
        "SELECT finished_at, free_after, reclaimed_bytes, files_deleted, dirs_deleted, skipped, "
        "errors, duration_ms, status, files_removed, folders_removed FROM cleanup_runs WHERE id = ?1");
    done.bind(1, *first);
    ASSERT_TRUE(done.executeStep());
    EXPECT_GE(done.getColumn(0).getInt64(), before);
    EXPECT_EQ(done.getColumn(1).getInt64(), i64_max);
    // Columns 2 to 7 hold 5 to 10 in the order of the initializer, so two swapped columns would
    // show: column 2 is 5, column 7 is 10.
    for (int col = 2; col <= 7; ++col) EXPECT_EQ(done.getColumn(col).getInt64(), col + 3) << col;
    EXPECT_EQ(done.getColumn(8).getString(), "stopped");
    EXPECT_EQ(done.getColumn(9).getInt64(), 300'000);
    EXPECT_EQ(done.getColumn(10).getInt64(), i64_max);
    // An unfinished statement would keep this connection on its old snapshot, and the queries
    // below would miss the second finish.
    done.reset();
    // Without counts (a caller that made none) the columns stay NULL.
    ASSERT_TRUE(db.finish_cleanup(*second, {1, 1, 1, 1, 1, 1, 1}, "completed"));
    EXPECT_EQ(c.execAndGet("SELECT COUNT(*) FROM cleanup_runs WHERE files_removed IS NULL AND folders_removed IS NULL")
                  .getInt(),
              1);
    EXPECT_EQ(c.execAndGet("SELECT COUNT(*) FROM cleanup_runs WHERE status = 'running'").getInt(), 0);
}

// A history an earlier version wrote: read as it is where nothing may change, and given the new
// columns by the first open that may. Its runs keep their item counts and have no others.
TEST_F(History, AnEarlierVersionsFileGetsTheRemovedCountsWhenOpened) {
    // The earlier file must be in place before HistoryDb first opens, otherwise a new file with
    // the current columns would be created.
    make_dirs(folder());
    test::write_earlier_history(file());
    // Run twice, through the read-only connection before the upgrade and through a writable one
    // after it, to show that the old run reads the same both ways.
    const auto expect_old_run = [](HistoryDb& db) {
        const auto runs = read_runs(db.connection(), {.id = 1, .limit = 0}, RunForm::listed);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].files_deleted, 7u);
        EXPECT_EQ(runs[0].dirs_deleted, 2u);
        // Absent counts come back as empty, not 0, so an old run cannot be mistaken for one that
        // removed nothing. The JSON below keeps the difference by giving null.
        EXPECT_EQ(runs[0].files_removed, std::nullopt);
        EXPECT_EQ(runs[0].folders_removed, std::nullopt);
        EXPECT_EQ(runs[0].deleted_bytes, 690u) << "its entries' bytes";
        const auto json = run_json(runs[0], RunForm::latest_result);
        EXPECT_EQ(json["files_removed"], nullptr);
        EXPECT_EQ(json["folders_removed"], nullptr);
        EXPECT_EQ(json["deleted_bytes"], 690);
    };
    {
        // There are two layers to test: the outer one holds an error if the open failed, the inner
        // one is empty when there is no history. `**reader` needs both to be set.
        auto reader = HistoryDb::open_existing_read_only();
        ASSERT_TRUE(reader && *reader) << (reader ? "no history" : reader.error().report());
        expect_old_run(**reader);
        EXPECT_EQ(run_columns().size(), 15u) << "a reader changes nothing";
    }

    // The result is a temporary, so this connection is closed again before the columns are looked
    // at.
    ASSERT_TRUE(HistoryDb::open_or_create()) << "the first open that may write";
    const auto columns = run_columns();
    // The 15 earlier columns plus the three added at the end.
    ASSERT_EQ(columns.size(), 18u);
    EXPECT_EQ(std::vector<std::string>(columns.end() - 3, columns.end()),
              (std::vector<std::string>{"files_removed", "folders_removed", "held_until"}));
    EXPECT_EQ(raw().execAndGet("SELECT value FROM meta WHERE key = 'schema_version'").getString(), "3");

    // Opening once more shows that a file already upgraded is accepted and its old run left
    // unchanged.
    HistoryDb db = open_db();
    expect_old_run(db);
    const auto run = db.begin_cleanup(0, 0, 0, "max").value();
    // The item counts and the removed counts differ on purpose: 1 item can stand for 300,000
    // files, and each number must come back from its own column.
    ASSERT_TRUE(db.finish_cleanup(run,
                                  {.free_after = 0,
                                   .reclaimed_bytes = 0,
                                   .files_deleted = 1,
                                   .dirs_deleted = 1,
                                   .skipped = 0,
                                   .errors = 0,
                                   .duration_ms = 0,
                                   .files_removed = 300'000,
                                   .folders_removed = 1'200},
                                  "completed"));
    const auto runs = read_runs(db.connection(), {.id = run, .limit = 0}, RunForm::listed);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].files_removed, 300'000u);
    EXPECT_EQ(runs[0].folders_removed, 1'200u);
}

// Programs opening an earlier version's file at the same moment: each either adds the columns or
// finds them added, none fails for finding them added after it looked.
TEST_F(History, AnEarlierVersionsFileOpenedByManyAtOnce) {
    constexpr int openers = 12;
    for (int round = 0; round < 25; ++round) {
        // Each round needs a file without the new columns, since the first opener to succeed
        // upgrades it for good.
        fs::remove_all(folder());
        make_dirs(folder());
        test::write_earlier_history(file());
        // Holds every thread until all 12 have arrived, so that the opens overlap as closely as
        // possible.
        std::latch start(openers);
        std::atomic<int> opened = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < openers; ++i) {
            // Capturing by reference is sound because all threads are joined before the latch, the
            // counter and the vector go out of scope.
            threads.emplace_back([&] {
                start.arrive_and_wait();
                if (auto db = HistoryDb::open_or_create()) {
                    ++opened;
                } else {
                    // A failure in a thread is recorded without ending the test; the count checked
                    // after the joins is what stops it.
                    ADD_FAILURE() << db.error().report();
                }
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_EQ(opened, openers) << "round " << round;
        ASSERT_EQ(run_columns().size(), 18u);
    }
}

TEST_F(History, EntriesStoreLossyPathsNullsAndClamps) {
    HistoryDb db = open_db();
    const auto run = db.begin_cleanup(0, 0, 0, "max").value();

    // The bytes FF and FE cannot occur in UTF-8. Each one is stored as its own replacement
    // character, EF BF BD, while the valid Cyrillic category is kept as it is.
    CleanupEntry bad = entry(run, "Кэши", fs::path(std::string("/home/u/Library/Caches/a\xff\xfe b")));
    bad.bytes_before = u64_max;
    bad.result = "error";
    bad.error = "symlink refused";
    ASSERT_TRUE(db.add_cleanup_entry(bad));
    CleanupEntry top = entry(run, "Trash", "/");
    // The root has no parent, which has to reach the database as NULL and not as an empty string.
    ASSERT_FALSE(top.parent_path.has_value());
    ASSERT_TRUE(db.add_cleanup_entry(top));

    auto c = raw();
    SQLite::Statement q(c,
                        "SELECT category, path, parent_path, bytes_before, bytes_reclaimed, result, error "
                        "FROM cleanup_entries ORDER BY id");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), "Кэши");
    EXPECT_EQ(q.getColumn(1).getString(), "/home/u/Library/Caches/a\xEF\xBF\xBD\xEF\xBF\xBD b");
    EXPECT_EQ(q.getColumn(2).getString(), "/home/u/Library/Caches");
    EXPECT_EQ(q.getColumn(3).getInt64(), i64_max);
    EXPECT_EQ(q.getColumn(4).getInt64(), 7);
    EXPECT_EQ(q.getColumn(5).getString(), "error");
    EXPECT_EQ(q.getColumn(6).getString(), "symlink refused");
    ASSERT_TRUE(q.executeStep());
    EXPECT_TRUE(q.getColumn(2).isNull());
    EXPECT_TRUE(q.getColumn(6).isNull());
}

TEST_F(History, EntryOfUnknownRunFailsAndKeepsEarlierRows) {
    HistoryDb db = open_db();
    const auto run = db.begin_cleanup(0, 0, 0, "max").value();
    ASSERT_TRUE(db.add_cleanup_entry(entry(run, "Logs", "/x/a")));
    // Just one run exists, so `run + 1` refers to nothing. The insert is refused because HistoryDb
    // turns foreign keys on for its connection.
    const auto orphan = db.add_cleanup_entry(entry(run + 1, "Logs", "/x/b"));
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().message(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(raw().execAndGet("SELECT COUNT(*) FROM cleanup_entries").getInt(), 1);
}

TEST_F(History, EntriesWrittenTogetherAreAllKeptOrNone) {
    HistoryDb db = open_db();
    const auto run = db.begin_cleanup(0, 0, 0, "max").value();
    // An empty batch is a success, so callers need not check for one.
    ASSERT_TRUE(db.add_cleanup_entries({})) << "nothing to write";
    const std::vector<CleanupEntry> good = {entry(run, "Logs", "/x/a"), entry(run, "Logs", "/x/b")};
    ASSERT_TRUE(db.add_cleanup_entries(good));
    // The last one names no run: the two before it go with it.
    const std::vector<CleanupEntry> spoilt = {entry(run, "Logs", "/x/c"), entry(run, "Logs", "/x/d"),
                                              entry(run + 1, "Logs", "/x/e")};
    const auto written = db.add_cleanup_entries(spoilt);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "FOREIGN KEY constraint failed");
    // `/x/c` and `/x/d` were valid but are gone with the batch, while the earlier batch, committed
    // on its own, is untouched.
    EXPECT_EQ(raw().execAndGet("SELECT group_concat(path, ' ') FROM cleanup_entries").getString(), "/x/a /x/b");
    // The connection is usable afterwards.
    const auto after = db.add_cleanup_entries(std::vector<CleanupEntry>{entry(run, "Logs", "/x/f")});
    ASSERT_TRUE(after) << after.error().report();
    // Two from the first batch and one from the last, counted on another connection, so the last
    // batch really was committed.
    EXPECT_EQ(raw().execAndGet("SELECT COUNT(*) FROM cleanup_entries").getInt(), 3);
}

TEST_F(History, ReaderInATransactionDoesNotBlockWrites) {
    HistoryDb db = open_db();
    const auto run = db.begin_cleanup(0, 0, 0, "max").value();
    auto reader = raw();
    // A plain BEGIN takes no snapshot yet. The first SELECT below fixes it, so that query must
    // come before the write.
    SQLite::Transaction snapshot(reader);
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM cleanup_entries").getInt(), 0);
    ASSERT_TRUE(db.add_cleanup_entry(entry(run, "Logs", "/x/a")));
    // The write went through, yet the reader still sees 0: in WAL mode an open read transaction
    // keeps the state it started with until it ends.
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM cleanup_entries").getInt(), 0);
    snapshot.commit();
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM cleanup_entries").getInt(), 1);
}

// The three obstacles share one home folder, so each is removed before the next is put in place;
// the last stays for the read-only open.
TEST_F(History, OpenFailuresCarryTheirCause) {
    // The data folder cannot be created: a regular file sits where a folder must be.
    write_text(home() / "Library/Application Support", "not a folder");
    auto blocked = HistoryDb::open_or_create();
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "create " + folder().string());
    // The text of the system error is kept as a cause below the message, and the name of the
    // failing call is available separately.
    EXPECT_EQ(blocked.error().causes(), std::vector<std::string>{"Not a directory (os error 20)"});
    EXPECT_EQ(blocked.error().failed_call(), "mkdir");
    fs::remove(home() / "Library/Application Support");

    // A folder where the database file must be.
    make_dirs(file());
    auto folder_file = HistoryDb::open_or_create();
    ASSERT_FALSE(folder_file);
    EXPECT_EQ(folder_file.error().message(), "open " + file().string());
    EXPECT_EQ(folder_file.error().causes().size(), 1u);
    EXPECT_EQ(folder_file.error().os_error(), EISDIR);
    // Removes just the empty folder in the file's place; its parent stays, ready for the next
    // file.
    fs::remove(file());

    // A file that is not a database.
    write_text(file(), std::string(4096, 'x'));
    auto garbage = HistoryDb::open_or_create();
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().report(), "file is not a database");
    EXPECT_EQ(garbage.error().kind(), ErrorKind::database);
    // SQLite notices a missing header when it first reads the file. No system call has failed by
    // then, so the error carries a database code and an OS error of 0.
    EXPECT_EQ(garbage.error().database_code(), SQLITE_NOTADB);
    EXPECT_EQ(garbage.error().os_error(), 0);

    // Read-only, the same file fails the same way.
    auto read_only = HistoryDb::open_existing_read_only();
    ASSERT_FALSE(read_only);
    EXPECT_EQ(read_only.error().database_code(), SQLITE_NOTADB);
}

// Trailing slashes, doubled slashes and a final dot do not count as components: `/a/b/` gives
// `/a`, where std::filesystem's own parent_path would give `/a/b`. The root and the empty path
// have no parent.
TEST(ParentPath, DropsTheLastComponent) {
    const std::vector<std::pair<fs::path, std::optional<fs::path>>> cases = {
        {"/", std::nullopt},       {"//", std::nullopt},       {"", std::nullopt},
        {"/a", fs::path("/")},     {"/a/b", fs::path("/a")},   {"/a/b/", fs::path("/a")},
        {"/a//b", fs::path("/a")}, {"/a/b/.", fs::path("/a")}, {"/a/b c/d.txt", fs::path("/a/b c")},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(parent_path(path), expected) << path;
}

}  // namespace
}  // namespace kuzo::history
