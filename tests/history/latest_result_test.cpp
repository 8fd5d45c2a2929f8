/*
 * Follows a cleanup run from the history database to the JSON file and back. Runs and entries are
 * stored, latest_result_json() turns the newest run into text, write_latest_result() puts that
 * text in the data folder, and read_latest_result() gives it back as fields. The file tests share
 * one temporary home, use plain SQL to set stored values directly, and check that a failed write
 * keeps the previous file and leaves no temporary one. The parser tests need no files: they build
 * small documents from a common set of fields and change one thing at a time.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/stat.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "support/temp_home.hpp"

namespace kuzo::history {
namespace {

namespace fs = std::filesystem;
using test::make_dirs;
using test::read_text;
using test::write_text;

// The functions under test take no path, so folder() and json_file() must name the places they
// find by themselves under home().
class LatestResult : public test::TempHome {
protected:
    fs::path folder() const { return home() / "Library/Application Support/Kuzo-Cleaner"; }
    fs::path json_file() const { return folder() / "latest-result.json"; }

    // Temporary files of the writer left in the data folder.
    int temporaries() const {
        int n = 0;
        // Each match adds true as 1. The iterator throws if the folder does not exist, so this is
        // for use once something has created it.
        for (const auto& e : fs::directory_iterator(folder()))
            n += e.path().filename().string().starts_with("latest-result.tmp");
        return n;
    }

    // Opening also creates the folder and history.sqlite3, which sql() needs. The caller owns the
    // handle, and the connection lasts as long as it does.
    HistoryDb open_db() {
        auto db = HistoryDb::open_or_create();
        if (!db) ADD_FAILURE() << db.error().report();
        return std::move(*db);
    }

    // ok sets three fields together: a deleted entry reclaims all its bytes and has no error,
    // while a failed one reclaims 0 and carries "boom". The ASSERT leaves only this helper, so the
    // calling test continues after a failure.
    void add(HistoryDb& db, std::int64_t run, const std::string& category, std::uint64_t bytes, bool ok) {
        const CleanupEntry e{.run_id = run,
                             .category = category,
                             .path = "/h/Library/Caches/x",
                             .parent_path = fs::path("/h/Library/Caches"),
                             .kind = "file",
                             .bytes_before = bytes,
                             .bytes_reclaimed = ok ? bytes : 0,
                             .action = "delete",
                             .rule = "age >= 1 days",
                             .result = ok ? "deleted" : "error",
                             .error = ok ? std::nullopt : std::optional<std::string>("boom"),
                             .held_path = std::nullopt};
        ASSERT_TRUE(db.add_cleanup_entry(e));
    }

    // Stored values set directly, as another tool might.
    void sql(const std::string& statement) {
        // Without OPEN_CREATE this throws when there is no database, so open_db() has to come
        // first. The connection is separate from the HistoryDb handle, and its change is committed
        // before the next read.
        SQLite::Database c((folder() / "history.sqlite3").string(), SQLite::OPEN_READWRITE);
        c.exec(statement);
    }

    // An error is recorded as a test failure and gives empty text, so the caller's comparison
    // fails as well instead of reading a result that is not there.
    std::string json_text() {
        auto text = latest_result_json();
        if (!text) {
            ADD_FAILURE() << text.error().report();
            return {};
        }
        return *text;
    }
};

TEST_F(LatestResult, EmptyHistoryIsTwoBracesAndReadsAsNothing) {
    EXPECT_EQ(json_text(), "{}");
    ASSERT_TRUE(write_latest_result());
    EXPECT_EQ(read_text(json_file()), "{}");
    // The file is valid JSON but lacks the required fields, so the parser refuses it: a history
    // without runs looks to the reader like having no result.
    EXPECT_FALSE(read_latest_result().has_value());
}

TEST_F(LatestResult, FinishedRunExactText) {
    HistoryDb db = open_db();
    const auto run = db.begin_cleanup(500, 100, 40, "max").value();
    // The three Logs entries become one category: 4 + 6 = 10 bytes and 2 files, with the failed 9
    // counted only as 1 error.
    add(db, run, "Logs", 4, true);
    add(db, run, "Logs", 6, true);
    add(db, run, "Logs", 9, false);
    // The name mixes what JSON must escape (quote, backslash, newline, control byte) with letters
    // outside ASCII, which are expected to stay as they are. Its 20 bytes put it before Logs,
    // since the largest category comes first.
    add(db, run, "Кэш \"q\" \\ \n\x01", 20, true);
    // Free space grew by more than the entries reclaimed (another program freed some meanwhile).
    ASSERT_TRUE(db.finish_cleanup(run, {130, 1030, 2, 1, 0, 1, 1234, 5000, 40}, RunStatus::stopped));
    // Both times come from the clock and would differ at each run of the test, so they are fixed
    // before the exact comparison. Only one run exists, so no WHERE is needed.
    sql("UPDATE cleanup_runs SET started_at = 1700000000, finished_at = 1700000002");

    // Keys are in alphabetical order without spaces. deleted_bytes is added up from the entries,
    // 20 + 10 = 30, while reclaimed_bytes and files_deleted are the figures given to
    // finish_cleanup(): 1030 and 2, although three entries were deleted.
    EXPECT_EQ(json_text(),
              "{\"categories\":["
              "{\"bytes\":20,\"category\":\"Кэш \\\"q\\\" \\\\ \\n\\u0001\",\"errors\":0,\"files\":1},"
              "{\"bytes\":10,\"category\":\"Logs\",\"errors\":1,\"files\":2}],"
              "\"deleted_bytes\":30,\"dirs_deleted\":1,\"discovered_bytes\":40,\"disk_total\":500,"
              "\"duration_ms\":1234,\"errors\":1,\"files_deleted\":2,\"files_removed\":5000,"
              "\"finished_at\":1700000002,\"folders_removed\":40,\"free_after\":130,\"free_before\":100,\"held_bytes\":"
              "0,\"held_until\":null,\"id\":" +
                  std::to_string(run) +
                  ",\"reclaimed_bytes\":1030,\"skipped\":0,\"started_at\":1700000000,"
                  "\"status\":\"stopped\"}");

    ASSERT_TRUE(write_latest_result());
    EXPECT_EQ(read_text(json_file()), json_text());
    EXPECT_EQ(temporaries(), 0);
    const auto back = read_latest_result();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->id, run);
    EXPECT_EQ(back->free_before, 100u);
    EXPECT_EQ(back->free_after, 130u);
    EXPECT_EQ(back->discovered_bytes, 40u);
    EXPECT_EQ(back->reclaimed_bytes, 1030u);
    EXPECT_EQ(back->deleted_bytes, 30u);
    EXPECT_EQ(back->files_deleted, 2u);
    EXPECT_EQ(back->dirs_deleted, 1u);
    EXPECT_EQ(back->files_removed, 5000u);
    EXPECT_EQ(back->folders_removed, 40u);
    EXPECT_EQ(back->errors, 1u);
    EXPECT_EQ(back->duration_ms, 1234u);
    EXPECT_EQ(back->status.value(), RunStatus::stopped);
    ASSERT_EQ(back->categories.size(), 2u);
    // Reading undoes the escapes, so the name comes back byte for byte as it was added.
    EXPECT_EQ(back->categories[0].category, "Кэш \"q\" \\ \n\x01");
    EXPECT_EQ(back->categories[0].bytes, 20u);
    EXPECT_EQ(back->categories[1].category, "Logs");
}

TEST_F(LatestResult, OpenRunIsReportedAsItIs) {
    HistoryDb db = open_db();
    ASSERT_TRUE(db.begin_cleanup(1, 2, 3, "max"));
    const auto latest = db.begin_cleanup(500, 77, 3, "max").value();
    // Both runs now have the same start time, and the one begun last is still the one reported.
    // Its free_after repeats the 77 of free_before, which matters because the reader refuses a
    // document without that number.
    sql("UPDATE cleanup_runs SET started_at = 5");
    EXPECT_EQ(
        json_text(),
        "{\"categories\":[],\"deleted_bytes\":0,\"dirs_deleted\":0,\"discovered_bytes\":3,\"disk_total\":500,"
        "\"duration_ms\":0,\"errors\":0,\"files_deleted\":0,\"files_removed\":null,\"finished_at\":null,"
        "\"folders_removed\":null,\"free_after\":77,\"free_before\":77,\"held_bytes\":0,\"held_until\":null,\"id\":" +
            std::to_string(latest) + ",\"reclaimed_bytes\":0,\"skipped\":0,\"started_at\":5,\"status\":\"running\"}");
    ASSERT_TRUE(write_latest_result());
    const auto back = read_latest_result();
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->categories.empty());
    EXPECT_EQ(back->status, "running");
}

TEST_F(LatestResult, NegativeStoredValuesAreZeroExceptSignedFields) {
    { HistoryDb db = open_db(); }
    // id, started_at and finished_at are signed and keep their values. The other figures are
    // unsigned in the result, and the parser refuses a minus sign there, so writing -1 as it is
    // stored would make the file unreadable.
    sql("INSERT INTO cleanup_runs (id, started_at, finished_at, disk_total, free_before, free_after, "
        "discovered_bytes, reclaimed_bytes, files_deleted, dirs_deleted, skipped, errors, duration_ms, status, "
        "files_removed, folders_removed) "
        "VALUES (-7, -3, -2, -1, -1, NULL, -1, -1, -1, -1, -1, -1, -1, 'completed', -1, -1)");
    // The entry belongs to the run through run_id -7. Its -50 bytes show as 0, but it still counts
    // as one deleted file.
    sql("INSERT INTO cleanup_entries (run_id, category, path, kind, bytes_reclaimed, action, rule, result) "
        "VALUES (-7, 'Logs', '/x', 'file', -50, 'delete', 'r', 'deleted')");
    EXPECT_EQ(json_text(),
              "{\"categories\":[{\"bytes\":0,\"category\":\"Logs\",\"errors\":0,\"files\":1}],"
              "\"deleted_bytes\":0,\"dirs_deleted\":0,\"discovered_bytes\":0,\"disk_total\":0,\"duration_ms\":0,"
              "\"errors\":0,\"files_deleted\":0,\"files_removed\":0,\"finished_at\":-2,\"folders_removed\":0,"
              "\"free_after\":0,\"free_before\":0,\"held_bytes\":0,\"held_until\":null,"
              "\"id\":-7,\"reclaimed_bytes\":0,\"skipped\":0,\"started_at\":-3,\"status\":\"completed\"}");
}

TEST_F(LatestResult, LargestStoredValuesAndInvalidTextSurvive) {
    HistoryDb db = open_db();
    // ~0ull is 18446744073709551615, more than SQLite's signed 64-bit integers can hold, so
    // 9223372036854775807 is what appears in the text.
    const auto run = db.begin_cleanup(~0ull, ~0ull, ~0ull, "max").value();
    add(db, run, std::string("bad \xff name"), 3, true);
    ASSERT_TRUE(db.finish_cleanup(run, {~0ull, ~0ull, 0, 0, 0, 0, 0}, "completed"));
    // Another tool may have stored bytes that are not UTF-8.
    sql("UPDATE cleanup_runs SET status = CAST(X'6F6BFF' AS TEXT)");
    const std::string text = json_text();
    EXPECT_NE(text.find("\"free_before\":9223372036854775807"), std::string::npos) << text;
    // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, written EF BF BD, which keeps
    // the document valid; the parser refuses a raw FF.
    EXPECT_NE(text.find("\"category\":\"bad \xEF\xBF\xBD name\""), std::string::npos) << text;
    // The CAST above matters: it stores the bytes as text. A plain blob in this column is an
    // error, as WrongStoredTypesAreErrors shows.
    EXPECT_NE(text.find("\"status\":\"ok\xEF\xBF\xBD\""), std::string::npos) << text;
}

// Category sums past the signed 64-bit range (sparse files can get there) saturate;
// sums within it stay exact, also where a double could not hold them.
TEST_F(LatestResult, CategorySumsSaturateAndStayExact) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* category;
        // One entry is inserted for each value; an empty list leaves the category to the failed
        // entry added further down.
        std::vector<std::int64_t> stored;
        // The expected sum, clamped to 0..top at the end and not row by row. Mixed shows it: min +
        // top = -1, and 7 more gives 6, whereas raising min to 0 first would end at top. Odd gives
        // 2^54 + 1, which a double would round to 2^54.
        std::uint64_t bytes;
    } cases[] = {
        {"Trash", {5'000'000'000'000'000'000, 5'000'000'000'000'000'000, 9'200'000'000'000'000'000}, top},
        {"Full", {top, top, top, top}, top},
        {"Edge", {top - 1, 1}, top},
        {"Below", {top, -1}, top - 1},
        {"Odd", {(1ll << 53) + 1, 1ll << 53}, (1ull << 54) + 1},
        {"Even", {1ll << 54}, 1ull << 54},
        {"Negative", {min, min, -1}, 0},
        {"Mixed", {min, top, 7}, 6},
        {"Failed", {}, 0},
    };
    HistoryDb db = open_db();
    const auto run = db.begin_cleanup(1, 2, 3, "max").value();
    for (const auto& c : cases) {
        for (const auto v : c.stored) {
            // Plain SQL is used because add() takes unsigned byte counts, while several of these
            // values are negative.
            sql(
                fmt::format("INSERT INTO cleanup_entries (run_id, category, path, kind, bytes_reclaimed, action, "
                            "rule, result) VALUES ({}, '{}', '/x', 'file', {}, 'delete', 'r', 'deleted')",
                            run, c.category, v));
        }
    }
    // Failed has nothing but this error entry and no reclaimed bytes, yet it must still be listed,
    // with a sum of 0.
    sql(
        fmt::format("INSERT INTO cleanup_entries (run_id, category, path, kind, action, rule, result, error) "
                    "VALUES ({}, 'Failed', '/x', 'file', 'delete', 'r', 'error', 'boom')",
                    run));
    ASSERT_TRUE(db.finish_cleanup(run, {1, ~0ull, 3, 0, 0, 0, 1}, "completed"));

    ASSERT_TRUE(write_latest_result());
    const auto back = read_latest_result();
    ASSERT_TRUE(back.has_value()) << read_text(json_file());
    std::map<std::string, std::uint64_t> sums;
    // The map sorts by name, so the order of the file is kept separately for the check below.
    std::vector<std::uint64_t> order;
    for (const auto& c : back->categories) {
        sums[c.category] = c.bytes;
        order.push_back(c.bytes);
    }
    for (const auto& c : cases) EXPECT_EQ(sums[c.category], c.bytes) << c.category;
    // Needed beside the sums: looking up an absent name in the map gives 0, which would pass for
    // Negative and Failed.
    EXPECT_EQ(back->categories.size(), std::size(cases));
    // Equal neighbours are allowed, as Trash, Full and Edge all stand at top.
    EXPECT_TRUE(std::ranges::is_sorted(order, std::greater<>{})) << read_text(json_file());
    // Odd must come directly before Even although they differ by 1 in about 1.8e16; compared as
    // doubles they would tie.
    const auto odd = std::ranges::find(back->categories, "Odd", &RunCategory::category);
    ASSERT_NE(odd, back->categories.end());
    EXPECT_EQ(std::next(odd)->category, "Even") << "2^54 + 1 sorts before 2^54";
    EXPECT_EQ(back->deleted_bytes, static_cast<std::uint64_t>(top)) << "the categories together, saturated";
}

TEST_F(LatestResult, WrongStoredTypesAreErrors) {
    // SQLite column types are preferences and not checks: an INTEGER column keeps 'many' as text
    // and 1.5 as a real. Reading has to refuse such values instead of converting them.
    const std::vector<std::string> updates = {
        "UPDATE cleanup_runs SET skipped = 'many'",      "UPDATE cleanup_runs SET free_before = 1.5",
        "UPDATE cleanup_runs SET finished_at = 'soon'",  "UPDATE cleanup_runs SET free_after = X'01'",
        "UPDATE cleanup_runs SET status = X'6F6B'",      "UPDATE cleanup_entries SET bytes_reclaimed = 2.5",
        "UPDATE cleanup_runs SET files_removed = 'all'",
    };
    for (const std::string& update : updates) {
        // Each pass starts from an empty history, so the wrong value of the pass before cannot
        // cause the failure expected in this one.
        fs::remove_all(folder());
        HistoryDb db = open_db();
        const auto run = db.begin_cleanup(1, 2, 3, "max").value();
        add(db, run, "Logs", 4, true);
        ASSERT_TRUE(db.finish_cleanup(run, {1, 1, 1, 1, 1, 1, 1}, "completed"));
        ASSERT_TRUE(write_latest_result());
        const std::string previous = read_text(json_file());

        sql(update);
        EXPECT_FALSE(latest_result_json()) << update;
        EXPECT_FALSE(write_latest_result()) << update;
        // The text could not be built, so the good file written before the update has to be still
        // in place.
        EXPECT_EQ(read_text(json_file()), previous) << update;
    }
}

TEST_F(LatestResult, NullStartTimeFromAnotherSchemaIsAnError) {
    // A table made earlier by another tool is kept as it is by the schema's IF NOT EXISTS.
    make_dirs(folder());
    {
        // Unlike sql(), this needs OPEN_CREATE: no HistoryDb has been opened, so the table below
        // is in place before the schema is applied.
        SQLite::Database c((folder() / "history.sqlite3").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // started_at has no NOT NULL here, which lets the NULL in. The table also lacks
        // files_removed and folders_removed, yet the error has to be about started_at.
        c.exec(
            "CREATE TABLE cleanup_runs (id INTEGER PRIMARY KEY AUTOINCREMENT, started_at INTEGER, "
            "finished_at INTEGER, disk_total INTEGER, free_before INTEGER, free_after INTEGER, "
            "discovered_bytes INTEGER, reclaimed_bytes INTEGER, files_deleted INTEGER, dirs_deleted INTEGER, "
            "skipped INTEGER, errors INTEGER, duration_ms INTEGER, mode TEXT, status TEXT)");
        // The other figures are valid zeros. finished_at and free_after are left NULL too, but
        // those are accepted in the tests above, so started_at is the only value at fault.
        c.exec(
            "INSERT INTO cleanup_runs (started_at, disk_total, free_before, discovered_bytes, reclaimed_bytes, "
            "files_deleted, dirs_deleted, skipped, errors, duration_ms, status) "
            "VALUES (NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'completed')");
    }
    const auto r = latest_result_json();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("started_at"), std::string::npos) << r.error().message();
}

TEST_F(LatestResult, FailedWritesLeaveThePreviousFile) {
    HistoryDb db = open_db();
    const auto first = db.begin_cleanup(1, 2, 3, "max").value();
    ASSERT_TRUE(db.finish_cleanup(first, {1, 1, 1, 1, 1, 1, 1}, "completed"));
    ASSERT_TRUE(write_latest_result());
    const std::string previous = read_text(json_file());
    // A newer run makes the next good text differ from the previous one. Without it, an unchanged
    // file would not prove that a write had failed.
    ASSERT_TRUE(db.begin_cleanup(9, 9, 9, "max"));

    // The history cannot be read: no file is touched.
    const fs::path history = folder() / "history.sqlite3";
    // Moving the database away is not enough: a history that does not exist counts as empty and
    // would be written as {}. The folder put at its name makes the opening itself fail.
    fs::rename(history, folder() / "saved.sqlite3");
    make_dirs(history);
    EXPECT_FALSE(write_latest_result());
    EXPECT_EQ(read_text(json_file()), previous);
    EXPECT_EQ(temporaries(), 0);
    fs::remove(history);
    fs::rename(folder() / "saved.sqlite3", history);

    // The rename fails: the temporary file is removed and the target left as it is.
    fs::rename(json_file(), folder() / "kept.json");
    // A file cannot be renamed onto a folder. The folder inside it shows afterwards that the
    // target was not emptied or replaced either.
    make_dirs(json_file() / "inside");
    EXPECT_FALSE(write_latest_result());
    EXPECT_TRUE(fs::is_directory(json_file() / "inside"));
    EXPECT_EQ(temporaries(), 0);
    fs::remove_all(json_file());
    fs::rename(folder() / "kept.json", json_file());

    ASSERT_TRUE(write_latest_result());
    // With everything back in place the write succeeds and describes the second run, so the two
    // failures came from the planted folders.
    EXPECT_NE(read_text(json_file()), previous);
    EXPECT_EQ(temporaries(), 0);
}

TEST_F(LatestResult, FolderThatCannotBeCreatedIsAnOsError) {
    // A plain file stands where a parent folder is needed, so creating anything below it fails
    // with ENOTDIR, number 20.
    write_text(home() / "Library/Application Support", "not a folder");
    const auto r = write_latest_result();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Not a directory (os error 20)");
    EXPECT_FALSE(read_latest_result().has_value());
}

TEST_F(LatestResult, ReaderReturnsNothingForBadFiles) {
    EXPECT_FALSE(read_latest_result().has_value());  // missing
    make_dirs(json_file());
    EXPECT_FALSE(read_latest_result().has_value());  // a folder
    // remove() works here because the folder is empty; the name has to be free before a file can
    // be written there.
    fs::remove(json_file());
    write_text(json_file(), "{\"id\":1,");
    EXPECT_FALSE(read_latest_result().has_value());  // cut short
}

// The app prints why it found no result: the file read, then what went wrong with it.
TEST_F(LatestResult, ReaderNamesTheFileAndTheReason) {
    struct Case {
        const char* name;
        // Makes the bad object at json_file(), starting from a data folder that has been removed.
        // The first case does nothing, so even the folder is absent.
        std::function<void()> make;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"missing", [] {}, "No such file or directory (os error 2)"},
        {"a folder", [&] { make_dirs(json_file()); }, "Is a directory (os error 21)"},
        {"a FIFO",
         [&] {
             make_dirs(folder());
             // Opening a FIFO for reading normally waits for a writer. No child process guards
             // this test, so a reader that waited would hang it.
             ASSERT_EQ(::mkfifo(json_file().c_str(), 0600), 0);
         },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        c.make();
        const auto r = read_latest_result();
        ASSERT_FALSE(r.has_value());
        // The outer message names the file and the reason is its single cause, so a caller can
        // print either or both.
        EXPECT_EQ(r.error().message(), "read " + json_file().string());
        EXPECT_EQ(r.error().causes(), std::vector<std::string>{c.cause});
    }
}

// The numbers run from 1 to 9, each used once, so two fields swapped by the parser would show.
// status has to stay last: without() below has a branch for it.
const std::string fields_after_id =
    "\"free_before\":1,\"free_after\":2,\"discovered_bytes\":3,\"reclaimed_bytes\":4,\"files_deleted\":5,"
    "\"dirs_deleted\":6,\"skipped\":7,\"errors\":8,\"duration_ms\":9,\"status\":\"completed\"";

// Both arguments go in as raw JSON, so id can be of a wrong type, and extra must bring its own
// leading comma.
std::string doc(const std::string& id, const std::string& extra) {
    return "{\"id\":" + id + "," + fields_after_id + extra + "}";
}

TEST(ParseCleanupResult, AcceptsWhatTheModelAllows) {
    // These are the outer edges of the model: id at both ends of the signed range, category bytes
    // at the top of the unsigned one, optional keys null or absent, unknown keys ignored, and
    // white space around the document. Category B shows that files and errors may be left out.
    const std::vector<std::string> accepted = {
        doc("1", ""),
        doc("-9223372036854775808", ",\"started_at\":-1,\"finished_at\":null,\"disk_total\":0"),
        doc("9223372036854775807", ",\"extra\":{\"nested\":[1,2,{\"a\":1}]}"),
        doc("1",
            ",\"categories\":[{\"category\":\"A\",\"bytes\":18446744073709551615,\"files\":1,\"errors\":0},"
            "{\"category\":\"B\",\"bytes\":0}]"),
        fmt::format(" {}\n", doc("1", ",\"categories\":[]")),
    };
    for (const std::string& text : accepted) EXPECT_TRUE(parse_cleanup_result(text)) << text;

    // The tests from here on pick documents by position: 3 is the one with two categories, 1 has
    // the smallest id, 0 has no categories. A new entry in the list above belongs at its end.
    const auto r = parse_cleanup_result(accepted[3]).value();
    EXPECT_EQ(r.id, 1);
    EXPECT_EQ(r.free_before, 1u);
    EXPECT_EQ(r.free_after, 2u);
    EXPECT_EQ(r.discovered_bytes, 3u);
    EXPECT_EQ(r.reclaimed_bytes, 4u);
    EXPECT_EQ(r.files_deleted, 5u);
    EXPECT_EQ(r.dirs_deleted, 6u);
    EXPECT_EQ(r.skipped, 7u);
    EXPECT_EQ(r.errors, 8u);
    EXPECT_EQ(r.duration_ms, 9u);
    EXPECT_EQ(r.status, "completed");
    ASSERT_EQ(r.categories.size(), 2u);
    EXPECT_EQ(r.categories[0].category, "A");
    EXPECT_EQ(r.categories[0].bytes, 18446744073709551615u);
    EXPECT_EQ(parse_cleanup_result(accepted[1])->id, std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(parse_cleanup_result(accepted[0])->categories.empty());
}

// An earlier engine's file has neither the total of what was deleted nor the removed counts: the
// total is its categories', and the counts are none. A later one's carries them, null for none.
TEST(ParseCleanupResult, WhatWasDeletedAndRemoved) {
    // The sum is 5 + 7 = 12, unlike the 100 written below, so the checks can tell a computed total
    // from one that was read.
    const std::string categories =
        ",\"categories\":[{\"category\":\"A\",\"bytes\":5},{\"category\":\"B\",\"bytes\":7}]";
    const auto earlier = parse_cleanup_result(doc("1", categories)).value();
    EXPECT_EQ(earlier.deleted_bytes, 12u);
    EXPECT_EQ(earlier.files_removed, std::nullopt);
    EXPECT_EQ(earlier.folders_removed, std::nullopt);

    const auto later =
        parse_cleanup_result(
            doc("1", categories + ",\"deleted_bytes\":100,\"files_removed\":300000,\"folders_removed\":null"))
            .value();
    EXPECT_EQ(later.deleted_bytes, 100u) << "as written, not the categories' sum";
    EXPECT_EQ(later.files_removed, 300000u);
    EXPECT_EQ(later.folders_removed, std::nullopt);
    // With neither a total nor categories, the sum of nothing is 0.
    EXPECT_EQ(parse_cleanup_result(doc("1", "")).value().deleted_bytes, 0u);

    // Optional does not mean unchecked. null stands for none in the two counts only; for
    // deleted_bytes it is refused, and a key given twice fails even with equal values.
    for (const char* bad :
         {",\"deleted_bytes\":-1", ",\"deleted_bytes\":null", ",\"files_removed\":-3", ",\"folders_removed\":1.5",
          ",\"files_removed\":\"7\"", ",\"files_removed\":1,\"files_removed\":1"}) {
        EXPECT_FALSE(parse_cleanup_result(doc("1", bad))) << bad;
    }
}

// What of the run is still held for undo, and until when; an earlier engine's file holds nothing.
TEST(ParseCleanupResult, WhatIsHeldForUndo) {
    struct Case {
        const char* extra;
        std::uint64_t held_bytes;
        std::optional<std::int64_t> held_until;
    };
    // Leaving the keys out and writing 0 with null must read the same. The last size is above 32
    // bits, so a narrower field would lose part of it.
    const Case cases[] = {
        {"", 0, std::nullopt},
        {",\"held_bytes\":0,\"held_until\":null", 0, std::nullopt},
        {",\"held_bytes\":43164893184,\"held_until\":1736589600", 43164893184u, 1736589600},
    };
    for (const Case& c : cases) {
        const auto r = parse_cleanup_result(doc("1", c.extra));
        ASSERT_TRUE(r) << c.extra;
        EXPECT_EQ(r->held_bytes, c.held_bytes) << c.extra;
        EXPECT_EQ(r->held_until, c.held_until) << c.extra;
    }
    // 9223372036854775808 is one past the largest signed 64-bit value, the type of held_until.
    for (const char* bad : {",\"held_bytes\":-1", ",\"held_bytes\":\"1\"", ",\"held_until\":1.5",
                            ",\"held_until\":9223372036854775808", ",\"held_bytes\":1,\"held_bytes\":1"}) {
        EXPECT_FALSE(parse_cleanup_result(doc("1", bad))) << bad;
    }
}

TEST(ParseCleanupResult, RejectsWhatTheModelForbids) {
    // Replaces the value after the key up to the next comma or brace, so "errors":8 becomes
    // "errors":-1. This relies on no value in the base document containing either character.
    auto with = [](const std::string& key, const std::string& value) {
        std::string text = doc("1", "");
        const std::string needle = "\"" + key + "\":";
        const auto at = text.find(needle) + needle.size();
        const auto end = text.find_first_of(",}", at);
        return text.replace(at, end - at, value);
    };
    // Cuts out a key with its value and one comma, so the rest stays valid JSON and only the
    // absent field can be the reason for refusal.
    auto without = [](const std::string& key) {
        std::string text = doc("1", "");
        auto at = text.find("\"" + key + "\":");
        auto end = text.find_first_of(",}", at);
        // A field in the middle takes the comma after it: for id, "id":1, goes and the next key
        // follows the opening brace.
        if (text[end] == ',') {
            ++end;
        } else {
            --at;  // the last field: drop the comma before it
        }
        return text.erase(at, end - at);
    };
    // doc("1", "") alone is accepted, so each document built from it fails through its one change.
    // 1.0 and 1e3 are whole in value but not written as integers. 18446744073709551616 is one past
    // the unsigned range, and the two long ids are one past either end of the signed one.
    const std::vector<std::string> rejected = {
        "{}",
        "[]",
        "",
        "null",
        doc("1", ","),
        with("errors", "-1"),
        with("skipped", "1.5"),
        with("skipped", "1.0"),
        with("skipped", "1e3"),
        with("free_before", "null"),
        with("free_after", "\"2\""),
        with("duration_ms", "18446744073709551616"),
        with("status", "null"),
        with("status", "3"),
        without("status"),
        without("free_after"),
        without("id"),
        doc("9223372036854775808", ""),
        doc("-9223372036854775809", ""),
        doc("1.5", ""),
        doc("\"1\"", ""),
        doc("1", ",\"categories\":null"),
        doc("1", ",\"categories\":{}"),
        doc("1", ",\"categories\":[1]"),
        doc("1", ",\"categories\":[{\"category\":\"A\",\"bytes\":1.5}]"),
        doc("1", ",\"categories\":[{\"category\":\"A\",\"bytes\":-1}]"),
        doc("1", ",\"categories\":[{\"category\":\"A\"}]"),
        doc("1", ",\"categories\":[{\"bytes\":1}]"),
        doc("1", ",\"status\":\"again\""),
        doc("1", ",\"categories\":[{\"category\":\"A\",\"bytes\":1,\"bytes\":2}]"),
        doc("1", ",\"extra\":{\"a\":1,\"b\":{\"c\":1,\"c\":2}}"),
        doc("1", ",\"extra\":1,\"extra\":1"),
        doc("1", "") + "x",
        "{\"id\":1," + fields_after_id + ",\"categories\":[{\"category\":\"\xff\",\"bytes\":1}]}",
    };
    for (const std::string& text : rejected) EXPECT_FALSE(parse_cleanup_result(text)) << text;
    // The same key in sibling objects is not a duplicate.
    EXPECT_TRUE(parse_cleanup_result(doc(
        "1",
        ",\"categories\":[{\"category\":\"A\",\"bytes\":1},{\"category\":\"B\",\"bytes\":2}],\"x\":{\"bytes\":1}")));
}

}  // namespace
}  // namespace kuzo::history
