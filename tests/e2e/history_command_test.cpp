/*
 * Runs the engine as a separate program and checks the exit code, output and error text of its
 * commands that read the cleanup history. A test first puts a known history in the data folder,
 * mostly through record_runs, whose database handle closes before read starts the engine. Expected
 * values are either literal text worked out from the recorded numbers or what the history library
 * reads from the same database. Run times hang on t0, so the expected dates are built from it too.
 * Several tests also check that reading leaves the data folder as it was, or that bad input is
 * refused with nothing on standard output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <ctime>
#include <nlohmann/json.hpp>
#include <pwd.h>

#include "e2e/engine_fixture.hpp"
#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "history/statistics.hpp"
#include "support/earlier_history.hpp"
#include "support/processes.hpp"

namespace kuzo::test {
namespace {

using nlohmann::json;

class HistoryCommand : public EngineTest {
protected:
    // Local times are UTC so that the dates in the text are known.
    ProgramRun read(std::vector<std::string> args, bool as_other_user = false) {
        // Only these three variables are set here: the test's own home leads the engine to the
        // test's data folder, and the fixed zone makes its local times equal to what utc() prints.
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = tools().path_env();
        o.env["TZ"] = "UTC";
        // A test process that is not root is already bound by the folder's mode bits, so
        // as_other_user changes nothing for it and the engine runs directly.
        if (!as_other_user || ::geteuid() != 0) return run_engine(args, o);
        // Root is not held back by a read-only folder: the engine runs as "nobody".
        const passwd* nobody = ::getpwnam("nobody");
        // An empty result, not an error, comes back without such an account; a test that passes
        // as_other_user has to skip itself beforehand, as ReadsAReadOnlyDataFolder does.
        if (nobody == nullptr) return {};
        // The options go in front, with the engine's path last among them, so setpriv takes what
        // follows as the engine's own arguments. Clearing the groups matters as much as the two
        // ids: root's supplementary groups could otherwise still open the folder.
        args.insert(args.begin(), {"--reuid=" + std::to_string(nobody->pw_uid),
                                   "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", engine_path()});
        return run_program("/usr/bin/setpriv", args, o);
    }

    // Builds the expected date text from the same timestamp that was recorded, with gmtime_r to
    // match the engine's TZ of UTC.
    static std::string utc(std::int64_t t, const char* format = "%Y-%m-%d %H:%M") {
        const auto s = static_cast<std::time_t>(t);
        std::tm tm{};
        ::gmtime_r(&s, &tm);
        // The longest format used here, with seconds, gives 19 characters and a terminator, well
        // within 32.
        char text[32];
        std::strftime(text, sizeof text, format, &tm);
        return text;
    }

    // Makes one entry whose outcome follows from error alone: without it the entry is "deleted"
    // and reclaims all its bytes, with it the entry is "error" and reclaims 0. A failed entry of
    // 4096 bytes therefore still shows 4 KiB before and adds nothing to the deleted sum.
    static history::CleanupEntry entry(std::int64_t run, std::string category, std::string path, std::uint64_t bytes,
                                       std::optional<std::string> error = std::nullopt) {
        // The path is copied and not moved, because parent_path reads it again in the next
        // initializer.
        return history::CleanupEntry{.run_id = run,
                                     .category = std::move(category),
                                     .path = path,
                                     .parent_path = history::parent_path(path),
                                     .kind = "directory",
                                     .bytes_before = bytes,
                                     .bytes_reclaimed = error ? 0 : bytes,
                                     .action = "delete",
                                     .rule = "age >= 1 days",
                                     .result = error ? "error" : "deleted",
                                     .error = error,
                                     .held_path = std::nullopt};
    }

    // Run 1, 40 days old, recorded without the counts of what was removed inside items; runs 2 and
    // 3, finished `t0` and an hour later (3 stopped, with free space grown for other reasons);
    // run 4, left "running".
    void record_runs() {
        // The clock is declared before the database that is opened with it, so it outlives the
        // handle.
        history::ManualClock clock(t0);
        auto db = history::HistoryDb::open_or_create(clock).value();
        // Each run starts and finishes at one clock reading, since the clock moves only between
        // runs. The durations shown later therefore come from the milliseconds given to
        // finish_cleanup, not from the two times.
        const auto at = [&clock](std::int64_t t) { clock.set(t); };
        at(t0 - 40 * 86400);
        const auto r1 = db.begin_cleanup(1000, 100, 50, "max").value();
        db.add_cleanup_entry(entry(r1, "Trash", "/old", 50)).value();
        // The last two counts are left out here, which is what makes this run show dashes for
        // files and folders removed. The 1200 is its duration in milliseconds.
        db.finish_cleanup(r1, {150, 50, 1, 0, 0, 0, 1200}, "completed").value();
        at(t0);
        const auto r2 = db.begin_cleanup(1000, 200, 3072, "standard").value();
        db.add_cleanup_entry(entry(r2, "Application caches", "/h/Library/Caches/a", 2048)).value();
        db.add_cleanup_entry(entry(r2, "Trash", "/h/.Trash/b", 1024)).value();
        // Two folders were deleted as items, while 300000 files and 1250 folders went inside them;
        // the two pairs of counts are kept apart all the way to the output. Free space goes from
        // 200 to 3272, the 3072 reclaimed.
        db.finish_cleanup(r2, {3272, 3072, 0, 2, 0, 0, 850, 300'000, 1'250}, "completed").value();
        at(t0 + 3600);
        const auto r3 = db.begin_cleanup(1000, 3272, 4096, "deep").value();
        // The path holds an escape sequence on purpose, to see that the text output prints it
        // escaped and the JSON output keeps it intact.
        db.add_cleanup_entry(entry(r3, "Logs", "/h/Library/Logs/c\x1b[2J", 4096, "Permission denied (os error 13)"))
            .value();
        // Free space rose from 3272 to 4296, so 1024 bytes count as reclaimed although the only
        // entry failed and nothing was deleted.
        db.finish_cleanup(r3, {4296, 1024, 0, 0, 0, 1, 61'500, 0, 0}, history::RunStatus::stopped).value();
        at(t0 + 7200);
        // No finish_cleanup follows, so this run keeps the status "running" and has no finish
        // time.
        db.begin_cleanup(1000, 3272, 10, "max").value();
    }

    // Five days back puts runs 2 to 4 inside the default 30 days of the statistics, while run 1,
    // another 40 days earlier, falls 45 days back and outside them.
    const std::int64_t t0 = history::now_seconds() - 5 * 86400;
};

// With no data folder and with an empty history alike: no runs, and nothing created.
TEST_F(HistoryCommand, NoRunsWithoutAHistoryOrInAnEmptyOne) {
    // The removed counts are null, not 0, even with no runs: null stands for "not counted", which
    // the text output shows as a dash. The forecast is null as well.
    const json zero = {{"runs", 0},
                       {"deleted_bytes", 0},
                       {"reclaimed_bytes", 0},
                       {"files_removed", nullptr},
                       {"folders_removed", nullptr},
                       {"files_deleted", 0},
                       {"dirs_deleted", 0},
                       {"skipped", 0},
                       {"errors", 0},
                       {"free_at_start", 0},
                       {"free_now", 0},
                       {"recent_runs", json::array()},
                       {"categories", json::array()},
                       {"forecast", nullptr}};
    // The order matters: the first round must find no data folder, and the second creates the
    // database and leaves it there.
    for (const bool database : {false, true}) {
        // The handle is a temporary, closed at the end of this statement, so the engine finds a
        // database that no one else holds open.
        if (database) history::HistoryDb::open_or_create().value();
        const auto list = read({"history"});
        EXPECT_EQ(list.exit_code, 0) << list.err;
        EXPECT_EQ(list.out, "No cleanup runs recorded.\n");
        EXPECT_EQ(read({"history", "--json"}).out, "[]\n");
        const auto stats = read({"stats", "--json", "--days", "0"});
        EXPECT_EQ(stats.exit_code, 0) << stats.err;
        EXPECT_EQ(json::parse(stats.out), zero);
        const auto text = read({"stats"});
        EXPECT_NE(text.out.find("Runs                                    0\n"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("No runs in this period."), std::string::npos);
        // Asking for JSON does not change how a missing run is reported: plain text on standard
        // error, nothing on standard output.
        for (const char* json_flag : {"", "--json"}) {
            std::vector<std::string> args = {"history", "7"};
            if (*json_flag) args.push_back(json_flag);
            const auto missing = read(args);
            EXPECT_EQ(missing.exit_code, 1);
            EXPECT_EQ(missing.out, "");
            EXPECT_EQ(missing.err, "Error: no run 7\n");
        }
        // Checked after all the commands of the round, so a folder created by any one of them
        // shows up. In the second round the folder exists because the test made it.
        EXPECT_EQ(fs::exists(data_dir()), database);
        if (!database) {
            EXPECT_FALSE(fs::exists(home() / "Library"));
        }
    }
}

TEST_F(HistoryCommand, ListsNewestFirstWithUnfinishedRuns) {
    record_runs();
    const auto r = read({"history"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto l = lines(r.out);
    // One header line and four runs; the indexes below rely on this, so a wrong count ends the
    // test here.
    ASSERT_EQ(l.size(), 5u) << r.out;
    // What was deleted (the entries) beside what free space did; every file and folder removed,
    // and a dash where the run did not count them.
    EXPECT_EQ(
        l[0],
        "    ID  STARTED           MODE      STATUS                      DELETED     RECLAIMED    FILES  FOLDERS  "
        "ERRORS      DURATION");
    // An unfinished run has no duration, and its removed counts are unknown, hence three dashes.
    // Its deleted and reclaimed sums are a plain 0 B, and the stored status "running" is shown as
    // "unfinished".
    EXPECT_EQ(l[1],
              "     4  " + utc(t0 + 7200) +
                  "  max       unfinished                      0 B           0 B        \u2014        \u2014       "
                  "0             \u2014");
    // Deleted and reclaimed differ here: the failed entry gives 0 B, while free space rose by 1024
    // bytes. The zeros under files and folders are real counts, not dashes, and 61500 ms is cut to
    // 1 min 01 s.
    EXPECT_EQ(l[2], "     3  " + utc(t0 + 3600) +
                        "  deep      stopped                         0 B         1 KiB        0        0       1    1 "
                        "min 01 s");
    // 2048 and 1024 bytes of entries make the 3 KiB deleted. The files and folders columns show
    // the 300000 and 1250 removed inside the items, not the two folders that were the items.
    EXPECT_EQ(l[3], "     2  " + utc(t0) +
                        "  standard  completed                     3 KiB         3 KiB   300000     1250       0       "
                        " 850 ms");
    EXPECT_EQ(l[4],
              "     1  " + utc(t0 - 40 * 86400) +
                  "  max       completed                      50 B          50 B        \u2014        \u2014       "
                  "0         1.2 s");

    // A limit keeps the newest runs, so 2 gives runs 4 and 3. A limit of 0 means no limit and
    // lists the same as no option at all.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::int64_t> ids;
    } cases[] = {{{"--limit", "2"}, {4, 3}}, {{"--limit", "0"}, {4, 3, 2, 1}}, {{}, {4, 3, 2, 1}}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"history", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto listed = read(args);
        ASSERT_EQ(listed.exit_code, 0) << listed.err;
        std::vector<std::int64_t> ids;
        for (const json& run : json::parse(listed.out)) ids.push_back(run["id"]);
        EXPECT_EQ(ids, c.ids) << testing::PrintToString(c.args);
    }
    // A negative limit is a usage error with exit code 2, unlike a run that does not exist, which
    // gives 1.
    EXPECT_EQ(read({"history", "--limit", "-1"}).exit_code, 2);
}

// Each listed run is what latest-result.json would hold for it (plus its mode) and reads back.
TEST_F(HistoryCommand, JsonRoundTripsThroughTheLatestResultRules) {
    record_runs();
    const auto r = read({"history", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json runs = json::parse(r.out);
    ASSERT_EQ(runs.size(), 4u);
    auto db = history::HistoryDb::open_or_create().value();
    // The list is newest first, so runs[0] is run 4, the same run that latest_result_json
    // describes. The mode is the one field the list adds, and it has to go before the two can be
    // equal.
    json latest = runs[0];
    EXPECT_EQ(latest["mode"], "max");
    latest.erase("mode");
    EXPECT_EQ(latest, json::parse(history::latest_result_json(db).value()));
    EXPECT_EQ(runs[0]["finished_at"], nullptr);
    EXPECT_EQ(runs[0]["status"], "running");
    // Includes the unfinished run and the one without removed counts, so the parser has to accept
    // their nulls too.
    for (const json& run : runs) {
        const auto parsed = history::parse_cleanup_result(run.dump());
        ASSERT_TRUE(parsed.has_value()) << run;
        EXPECT_EQ(parsed->id, run["id"].get<std::int64_t>());
        EXPECT_EQ(parsed->free_after, run["free_after"].get<std::uint64_t>());
    }
    // runs[2] is run 2. The "files" of a category count its entries, whatever their kind: both
    // entries are directories, and each category still reports 1.
    EXPECT_EQ(runs[2]["categories"],
              json::parse(R"([{"bytes":2048,"category":"Application caches","errors":0,"files":1},
                                                    {"bytes":1024,"category":"Trash","errors":0,"files":1}])"));

    const auto one = read({"history", "3", "--json"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    json detail = json::parse(one.out);
    // The raw string needs its own delimiter because the error text contains a closing parenthesis
    // followed by a quote, which would end a plain one. The escape character of the path arrives
    // as a JSON escape, so the path reads back unchanged.
    EXPECT_EQ(detail["entries"], json::parse(R"j([{"action":"delete","bytes_before":4096,"bytes_reclaimed":0,
        "category":"Logs","error":"Permission denied (os error 13)","kind":"directory",
        "path":"/h/Library/Logs/c\u001b[2J","result":"error","rule":"age >= 1 days"}])j"));
    // Without its entries, the detail of run 3 must equal its element in the list, so the two
    // commands cannot drift apart field by field.
    detail.erase("entries");
    EXPECT_EQ(detail, runs[1]);
}

TEST_F(HistoryCommand, ShowsOneRunWithItsEntries) {
    record_runs();
    const auto r = read({"history", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Both times are t0 + 3600 because record_runs does not move the clock between the start and
    // the finish. Seconds are shown here, though not in the list.
    EXPECT_TRUE(r.out.starts_with("RUN 3\n" + separator() + "\nStarted           " +
                                  utc(t0 + 3600, "%Y-%m-%d %H:%M:%S") + "\nFinished          " +
                                  utc(t0 + 3600, "%Y-%m-%d %H:%M:%S") + "\n"))
        << r.out;
    // The entry line shows 4 KiB before and 0 B reclaimed, with the error on a line of its own.
    // The escape character is printed as the four characters \x1B, so a file name cannot send
    // commands to the terminal.
    for (const char* expected : {"Status            stopped\n", "Errors            1\n",
                                 "Deleted           0 B\nReclaimed         1 KiB\n"
                                 "Removed           0 files, 0 folders\nItems deleted     0 files, 0 folders\n",
                                 "  error    delete  directory         4 KiB           0 B  Logs                    "
                                 "age >= 1 days     /h/Library/Logs/c\\x1B[2J\n"
                                 "           error: Permission denied (os error 13)\n"}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    }
    const auto running = read({"history", "4"});
    EXPECT_NE(running.out.find("Finished          \u2014\nMode              max\nStatus            unfinished\n"),
              std::string::npos)
        << running.out;
    EXPECT_NE(running.out.find("No entries."), std::string::npos);
    EXPECT_NE(running.out.find("Removed           \u2014\n"), std::string::npos) << "nothing counted yet";
    // "Removed" counts everything that went, inside the items as well, while "Items deleted"
    // counts only the items themselves: 1250 folders against 2.
    EXPECT_NE(read({"history", "2"})
                  .out.find("Removed           300000 files, 1250 folders\n"
                            "Items deleted     0 files, 2 folders\n"),
              std::string::npos);
}

// The same snapshot as the statistics window's, over 30 days by default or all history.
TEST_F(HistoryCommand, StatsMatchTheSnapshot) {
    record_runs();
    auto db = history::HistoryDb::open_or_create().value();
    // Without --days the command has to match a snapshot over 30 days; with 0 it has to match one
    // without any bound, which the library takes as an empty optional.
    for (const auto& [args, days] :
         {std::pair{std::vector<std::string>{"stats", "--json"}, std::optional<std::uint64_t>(30)},
          std::pair{std::vector<std::string>{"stats", "--json", "--days", "0"}, std::optional<std::uint64_t>()}}) {
        const auto r = read(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const json doc = json::parse(r.out);
        // Keeps null apart from 0, so that a count that was never made does not compare equal to a
        // count of nothing.
        const auto count = [](const json& v) {
            return v.is_null() ? std::nullopt : std::optional<std::uint64_t>(v.get<std::uint64_t>());
        };
        // The snapshot is rebuilt from the command's JSON and compared as a whole below, so a
        // field printed from the wrong value fails the test. The two lists are filled in
        // afterwards.
        history::StatisticsSnapshot s{.runs = doc["runs"],
                                      .reclaimed_bytes = doc["reclaimed_bytes"],
                                      .deleted_bytes = doc["deleted_bytes"],
                                      .files_deleted = doc["files_deleted"],
                                      .dirs_deleted = doc["dirs_deleted"],
                                      .files_removed = count(doc["files_removed"]),
                                      .folders_removed = count(doc["folders_removed"]),
                                      .skipped = doc["skipped"],
                                      .errors = doc["errors"],
                                      .free_at_start = doc["free_at_start"],
                                      .free_now = doc["free_now"],
                                      .recent_runs = {},
                                      .categories = {}};
        for (const json& run : doc["recent_runs"]) {
            // The field count is fixed so that a field added to the output cannot pass unnoticed:
            // it would not be copied below, and the comparison would say nothing about it.
            ASSERT_EQ(run.size(), 7u);
            s.recent_runs.push_back(history::statistics_run({.started_at = run["started_at"],
                                                             .deleted_bytes = run["deleted_bytes"],
                                                             .reclaimed_bytes = run["reclaimed_bytes"],
                                                             .free_before = run["free_before"],
                                                             .free_after = run["free_after"],
                                                             .errors = run["errors"],
                                                             .status = run["status"].get<std::string>()}));
        }
        for (const json& c : doc["categories"]) {
            ASSERT_EQ(c.size(), 3u);
            s.categories.push_back({c["category"], c["bytes"], c["entries"]});
        }
        EXPECT_EQ(s, db.statistics_snapshot(days).value()) << r.out;
        // Runs 2 and 3 lie within 30 days; the whole history adds run 1.
        EXPECT_EQ(s.runs, days ? 2u : 3u);  // the unfinished run counts nowhere
    }
    const auto text = read({"stats"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    // The sums are those of runs 2 and 3: 3072 + 0 deleted, 3072 + 1024 reclaimed. Free space
    // starts at run 2's 200 bytes and ends at run 3's 4296, which is 4.20 KiB. Bars have 20 cells
    // scaled to the largest category, so Trash with 1024 of 2048 bytes fills 10.
    for (const std::string& expected : std::vector<std::string>{
             std::string("KUZO CLEANER STATISTICS — last 30 days\n"),
             // The stopped run counts as a finished one.
             std::string("Runs                                    2\n"
                         "Deleted                             3 KiB\n"
                         "Reclaimed                           4 KiB\n"
                         "Files removed                      300000\n"
                         "Folders removed                      1250\n"
                         "Items deleted                           2\n"),
             "Free at start                       200 B\nFree now                         4.20 KiB\n",
             "  " + utc(t0 + 3600) + "           0 B deleted  free 3.20 KiB \u2192 4.20 KiB  1 error\n",
             "  " + utc(t0) + "         3 KiB deleted  free 200 B \u2192 3.20 KiB  0 errors\n",
             std::string("  Logs                   ░░░░░░░░░░░░░░░░░░░░          0 B  1 entry\n"),
             std::string("  Application caches     ████████████████████        2 KiB  1 entry\n"),
             std::string("  Trash                  ██████████░░░░░░░░░░        1 KiB  1 entry\n")}) {
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    }
}

// An earlier version's history reads as it is, and the readers leave it as it is: its run keeps
// its item counts and has no counts of every file and folder removed, nor any made up.
TEST_F(HistoryCommand, AnEarlierVersionsHistoryReadsWithoutTheRemovedCounts) {
    make_dirs(data_dir());
    const fs::path file = data_dir() / "history.sqlite3";
    write_earlier_history(file);
    // Counts the table's columns over a fresh read-only connection each time. A reader that
    // upgraded the table by adding the missing columns would raise the number.
    const auto columns = [&] {
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT COUNT(*) FROM pragma_table_info('cleanup_runs')").getInt();
    };
    const int before = columns();

    // The run was completed and has its sums, but both removed columns show dashes instead of a 0
    // that was never counted.
    const auto list = read({"history"});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    EXPECT_NE(list.out.find("  completed                     690 B      1.07 KiB        \u2014        \u2014       0"),
              std::string::npos)
        << list.out;
    const auto detail = read({"history", "1"});
    EXPECT_NE(detail.out.find("Deleted           690 B\nReclaimed         1.07 KiB\nRemoved           \u2014\n"
                              "Items deleted     7 files, 2 folders\n"),
              std::string::npos)
        << detail.out;
    const json run = json::parse(read({"history", "--json"}).out).at(0);
    EXPECT_EQ(run["files_removed"], nullptr);
    EXPECT_EQ(run["folders_removed"], nullptr);
    EXPECT_EQ(run["files_deleted"], 7);
    EXPECT_EQ(run["deleted_bytes"], 690);
    json latest = run;
    latest.erase("mode");
    // The result command describes the same single run, so it must agree with the list once the
    // mode is taken out.
    EXPECT_EQ(json::parse(read({"result"}).out), latest);

    const json stats = json::parse(read({"stats", "--json"}).out);
    EXPECT_EQ(stats["files_removed"], nullptr);
    EXPECT_EQ(stats["deleted_bytes"], 690);
    EXPECT_EQ(stats["files_deleted"], 7);
    const auto text = read({"stats"}).out;
    // The 7 files and 2 folders deleted as items are added up to 9, while the removed counts stay
    // unknown instead of borrowing those numbers.
    EXPECT_NE(
        text.find("Files removed                           \u2014\nFolders removed                         \u2014\n"
                  "Items deleted                           9\n"),
        std::string::npos)
        << text;
    // Compared last, after list, detail, result and statistics have all opened the file.
    EXPECT_EQ(columns(), before) << "the readers changed nothing";
}

// Opening a FIFO to read waits for a writer. Every command refuses it at once, a clean before it
// asks or deletes anything.
TEST_F(HistoryCommand, AFifoAsTheHistoryIsRefusedAtOnce) {
    make_dirs(data_dir());
    const fs::path file = data_dir() / "history.sqlite3";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Something that clean could delete, so that its refusal can be told from having nothing to
    // do.
    write_file(home() / ".Trash/old", 10);
    const std::vector<std::vector<std::string>> commands = {
        {"history"}, {"history", "1"}, {"history", "--json"}, {"stats"}, {"stats", "--json"}, {"result"}, {"clean"}};
    // Each command runs twice: first in the background with a time limit, since a hanging engine
    // would otherwise hang the test, and then through read, which waits for the end and collects
    // the output.
    for (const auto& args : commands) {
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = tools().path_env();
        const pid_t pid = start_program(engine_path(), args, o);
        int status = 0;
        // WNOHANG makes each poll return at once, and the result equals pid only when the engine
        // has ended and been reaped.
        const bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        // A hanging engine is killed and reaped before the assertion below leaves the test, so no
        // process stays behind.
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended) << testing::PrintToString(args) << " waits on the FIFO";
        const auto r = read(args);
        EXPECT_EQ(r.exit_code, 1) << testing::PrintToString(args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(args);
        EXPECT_EQ(r.err, "Error: open " + file.string() + "\n\nCaused by:\n    not a regular file\n");
    }
    // The clean among the commands stopped before it deleted anything.
    EXPECT_TRUE(fs::exists(home() / ".Trash/old"));
}

// Numbers are plain decimal: the parser alone would read "010" as octal and "0x10" as hex, and
// bring a number past its range back to the bound.
TEST_F(HistoryCommand, NumbersArePlainDecimalWithinTheirRange) {
    record_runs();
    // The leading zero is dropped and the number read as ten, where octal would have looked for
    // run 8. The run's absence is the expected answer, because the message names the number that
    // was understood.
    EXPECT_EQ(read({"history", "010"}).err, "Error: no run 10\n");
    EXPECT_EQ(json::parse(read({"history", "003", "--json"}).out)["id"], 3);
    EXPECT_EQ(json::parse(read({"history", "--json", "--limit", "0002"}).out).size(), 2u);
    EXPECT_TRUE(read({"stats", "--days", "010"}).out.starts_with("KUZO CLEANER STATISTICS — last 10 days\n"));

    // Run ids start at 1, while limits and days start at 0, which has a meaning of its own there:
    // no limit, or all history. Both end at the largest signed 64-bit number.
    const std::string run_ids = "ID: expected a whole number from 1 to 9223372036854775807, got ";
    const std::string counts = ": expected a whole number from 0 to 9223372036854775807, got ";
    // Each message quotes the argument as typed, with control characters escaped.
    // 9223372036854775808 is one past the upper bound and must be refused, not brought back to it.
    // The "--" ends the options, so that -3 arrives as an ID and not as an unknown flag.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"history", "0x3"}, run_ids + "\"0x3\""},
        {{"history", "9223372036854775808"}, run_ids + "\"9223372036854775808\""},
        {{"history", "99999999999999999999999"}, run_ids + "\"99999999999999999999999\""},
        {{"history", "0"}, run_ids + "\"0\""},
        {{"history", "+3"}, run_ids + "\"+3\""},
        {{"history", "--", "-3"}, run_ids + "\"-3\""},
        {{"history", "3.0"}, run_ids + "\"3.0\""},
        {{"history", " 3"}, run_ids + "\" 3\""},
        {{"history", "3\x1b[2J"}, run_ids + "\"3\\x1B[2J\""},
        {{"history", "--limit", "0x2"}, "--limit" + counts + "\"0x2\""},
        {{"history", "--limit", "1e3"}, "--limit" + counts + "\"1e3\""},
        {{"history", "--limit", "-1"}, "--limit" + counts + "\"-1\""},
        {{"stats", "--days", "0x10"}, "--days" + counts + "\"0x10\""},
        {{"stats", "--days", "0b1"}, "--days" + counts + "\"0b1\""},
        {{"stats", "--days", "9223372036854775808"}, "--days" + counts + "\"9223372036854775808\""},
        {{"stats", "--days", "-1"}, "--days" + counts + "\"-1\""},
        {{"stats", "--days", ""}, "--days" + counts + "\"\""},
    };
    // The whole error text is compared, so a bad number gives this one message and the hint, and
    // no part of a listing.
    for (const auto& c : cases) {
        const auto r = read(c.args);
        EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.message + "\nRun with --help for more information.\n") << testing::PrintToString(c.args);
    }
}

// A folder the reader cannot write: everything still reads, `result` too, and nothing appears in it.
TEST_F(HistoryCommand, ReadsAReadOnlyDataFolder) {
    if (::geteuid() == 0 && ::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no unprivileged account to run as";
    record_runs();
    ::chmod(home().c_str(), 0755);
    // Sorted because a directory iterator gives no order to rely on, and the two listings are
    // compared as they are.
    const auto before = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data_dir())) names.push_back(e.path().filename());
        std::ranges::sort(names);
        return names;
    };
    const auto files = before();
    // The writer's log files are gone; its space reserve stays.
    ASSERT_EQ(files, (std::vector<std::string>{"history.sqlite3", "space-reserve"}));
    // Everyone may still list and enter the folder, but no file can be created or removed in it.
    ASSERT_EQ(::chmod(data_dir().c_str(), 0555), 0);
    const std::vector<std::vector<std::string>> commands = {{"history", "--json"},
                                                            {"history", "3", "--json"},
                                                            {"stats", "--json", "--days", "0"},
                                                            {"history"},
                                                            {"stats"},
                                                            {"result"}};
    std::vector<ProgramRun> shut;
    // Failures in this loop do not end the test, so the folder's write permission is always put
    // back below and the cleanup can remove it.
    for (const auto& args : commands) {
        shut.push_back(read(args, true));
        EXPECT_EQ(shut.back().exit_code, 0) << shut.back().err;
    }
    EXPECT_EQ(before(), files);
    ::chmod(data_dir().c_str(), 0755);
    // The same commands now run as the test's own user on a writable folder; equal output shows
    // that the read-only runs left nothing out.
    for (std::size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(shut[i].out, read(commands[i]).out);
    // Equal outputs could both be empty lists, so one of them is checked for all four runs.
    EXPECT_EQ(json::parse(shut[0].out).size(), 4u);
}

}  // namespace
}  // namespace kuzo::test
