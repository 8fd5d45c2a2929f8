/*
 * Runs the engine's clean command on files made under the test's home, then compares its output
 * with what is left on disk, in the history database and in the latest-result file. Each test sets
 * up its items first, runs the engine, and only then reads the records. Runs within one test share
 * the same home and history, so rows add up from one run to the next. Report positions are counted
 * from the start for the plan and from the end for the eight completion lines.
 */
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/clean_fixture.hpp"
#include "history/latest_result.hpp"

namespace kuzo::test {
namespace {

// An empty plan is still a full run: it prints the report, records a completed row and writes the
// latest result.
TEST_F(Clean, NothingToCleanStillFinishesTheRun) {
    const auto r = engine({"clean", "--yes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto l = report_lines(r.out);
    // Seven lines of plan and section heading plus the eight that expect_completion takes make 15.
    ASSERT_EQ(l.size(), 15u) << r.out;
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 7),
              (std::vector<std::string>{
                  "KUZO CLEANER — CLEAN PLAN", separator(), "Regular                                0 B", separator(),
                  "Direct known                           0 B", "", "===== FILE CLEANERS ====="}));
    expect_completion({l.begin() + 7, l.end()}, "0 B", 0);

    auto runs = history().runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, "completed");
    EXPECT_EQ(runs[0].mode, "standard");
    EXPECT_TRUE(runs[0].finished);
    // One sum covers three counters; it is zero when none of them counted anything.
    EXPECT_EQ(runs[0].files_deleted + runs[0].dirs_deleted + runs[0].errors, 0);
    EXPECT_TRUE(read_text(latest_file()).starts_with("{\"categories\":[],\"deleted_bytes\":0,\"dirs_deleted\":0,"));
    // The temporary name must be gone once the run has finished.
    EXPECT_FALSE(fs::exists(data_dir() / "latest-result.tmp"));

    // The result command prints the stored file byte for byte, adding just a line end.
    const auto result = engine({"result"});
    EXPECT_EQ(result.out, read_text(latest_file()) + "\n");
}

TEST_F(Clean, RemovesCandidatesAndRecordsEachItem) {
    const auto dir = old_item(".Trash/folder/inner.bin", 2048).parent_path();
    // old_item dates only the file it writes. The folder got a fresh time when the file was
    // created in it, so it is aged separately, afterwards.
    set_age(dir, 30 * day);
    const auto file = old_item("Library/Logs/app.log", 1024);

    const auto r = engine({"clean", "--yes", "-v", "--dev"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With -v each removal is printed directly under the heading, Trash before Logs. A removed
    // folder gives one line, with none for inner.bin.
    EXPECT_NE(r.out.find("===== FILE CLEANERS =====\nREMOVED " + dir.string() + "\nREMOVED " + file.string() + "\n"),
              std::string::npos)
        << r.out;
    const auto l = report_lines(r.out);
    // 2048 + 1024 = 3072 bytes, shown as 3 KiB; the same sum is expected in discovered_bytes
    // below.
    expect_completion({l.end() - 8, l.end()}, "3 KiB", 0);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_directory(home() / ".Trash"));  // the location itself stays

    auto h = history();
    const auto runs = h.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, "completed");
    EXPECT_EQ(runs[0].dirs_deleted, 1);
    EXPECT_EQ(runs[0].files_deleted, 1);
    EXPECT_EQ(runs[0].discovered_bytes, 3072);
    const auto entries = h.entries();
    // One entry for each top-level item: the folder with its 2048 bytes of content, and the log
    // file. Their order is that of the REMOVED lines.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].category, "Trash");
    EXPECT_EQ(entries[0].path, dir.string());
    EXPECT_EQ(entries[0].parent_path, (home() / ".Trash").string());
    EXPECT_EQ(entries[0].kind, "directory");
    EXPECT_EQ(entries[0].bytes_before, 2048);
    EXPECT_EQ(entries[0].bytes_reclaimed, 2048);
    EXPECT_EQ(entries[0].action, "delete");
    // The rule holds the category's own minimum age: 0 days for Trash here, 2 days for the log
    // below.
    EXPECT_EQ(entries[0].rule, "age >= 0 days");
    EXPECT_EQ(entries[0].result, "deleted");
    EXPECT_EQ(entries[0].error, std::nullopt);
    EXPECT_EQ(entries[1].kind, "file");
    EXPECT_EQ(entries[1].rule, "age >= 2 days");
}

TEST_F(Clean, RefusedCandidateIsRecordedAsAnErrorAndTheRunGoesOn) {
    // Library/Caches leads into Documents: its items resolve into protected user data.
    const auto precious = old_item("Documents/cache-like/thesis.tex", 4096);
    // The folder must be old enough, or it could be passed over for its age and the protection
    // would go untested.
    set_age(precious.parent_path(), 30 * day);
    // The link is made after the thesis exists, so the item is reached as
    // Library/Caches/cache-like but really lies in Documents.
    make_symlink(home() / "Documents", home() / "Library/Caches");
    const auto trash = old_item(".Trash/t", 10);

    const auto r = engine({"clean", "--yes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The message names the path as it was found under the caches, not the place it resolves to.
    const auto skipped = home() / "Library/Caches/cache-like";
    EXPECT_EQ(r.err, "SKIP " + skipped.string() + ": protected user data\n");
    EXPECT_TRUE(fs::exists(precious));
    EXPECT_FALSE(fs::exists(trash));
    const auto l = report_lines(r.out);
    // Only the 10 bytes from the Trash count as deleted; the refused 4096 appear as one failure.
    expect_completion({l.end() - 8, l.end()}, "10 B", 1);

    auto h = history();
    EXPECT_EQ(h.runs()[0].status, "completed_with_errors");
    EXPECT_EQ(h.runs()[0].errors, 1);
    // One refusal counts both as an error and as skipped, yet the exit code stays 0.
    EXPECT_EQ(h.runs()[0].skipped, 1);
    const auto entries = h.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].result, "error");
    // The refused item keeps its measured size, so the entry shows what was found as well as that
    // nothing was reclaimed.
    EXPECT_EQ(entries[0].bytes_before, 4096);
    EXPECT_EQ(entries[0].bytes_reclaimed, 0);
    EXPECT_EQ(entries[0].error, "protected user data");
    EXPECT_EQ(entries[1].result, "deleted");
}

TEST_F(Clean, OnlyAnExactYesContinues) {
    struct Case {
        std::optional<std::string> input;
        // Spaces around the word and a missing line end are accepted; lower case, extra letters,
        // an empty line and end of input cancel.
        bool proceeds;
    } cases[] = {{"yes\n", false}, {"", false}, {"\n", false}, {"YESS\n", false}, {" YES \n", true}, {"YES", true}};
    for (const auto& c : cases) {
        // Made anew on each pass, because an accepted answer deletes it and the cases share one
        // home.
        const auto item = old_item(".Trash/t", 10);
        const auto r = engine({"clean"}, c.input);
        const std::string label = testing::PrintToString(c.input);
        ASSERT_EQ(r.exit_code, 0) << label << r.err;
        EXPECT_NE(r.out.find("\nType YES to continue: "), std::string::npos) << label;
        if (c.proceeds) {
            EXPECT_FALSE(fs::exists(item)) << label;
            EXPECT_NE(r.out.find("KUZO CLEANER — COMPLETE"), std::string::npos) << label;
        } else {
            EXPECT_TRUE(fs::exists(item)) << label;
            // The answer comes through a pipe and is not echoed, so "Cancelled." follows the
            // prompt on the same line.
            EXPECT_TRUE(r.out.ends_with("Type YES to continue: Cancelled.\n")) << label << r.out;
        }
        // A cancelled run leaves no run behind that would show as unfinished for ever.
        for (const auto& run : history().runs()) EXPECT_EQ(run.status, "completed") << label;
        const auto result = engine({"result"});
        EXPECT_EQ(result.out.find("\"status\":\"running\""), std::string::npos) << label << result.out;
        EXPECT_EQ(engine({"history"}).out.find("unfinished"), std::string::npos) << label;
    }
    // Six cases, of which two go ahead: two runs with one item each. The four cancelled ones add
    // nothing.
    EXPECT_EQ(history().runs().size(), 2u);
    EXPECT_EQ(history().entries().size(), 2u);
}

// A user who reads the plan for a while before typing YES does not make the run any longer.
TEST_F(Clean, TheWaitForYesIsNotTheRunsDuration) {
    old_item(".Trash/t", 10);
    // The callback holds back the answer for two seconds while the engine is at its prompt.
    const auto r = engine_at_prompt({"clean"}, [] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto latest = history::parse_cleanup_result(read_text(latest_file()));
    ASSERT_TRUE(latest.has_value());
    // A duration that included the wait would be at least 2000 ms. The cleaning itself has one
    // small file to remove and must stay below that.
    EXPECT_LT(latest->duration_ms, 2000u);
}

// The counts a user reads as files and folders are every one removed, not the top-level items.
TEST_F(Clean, EveryFileAndFolderRemovedIsCounted) {
    // Six files of 10 bytes in three top-level items: the folders a and b and the file loose. The
    // folders keep their fresh times, which the Trash allows with its minimum age of 0 days.
    for (const char* file : {"a/1", "a/2", "a/sub/3", "a/sub/deeper/4", "b/5", "loose"})
        old_item(std::string(".Trash/") + file, 10);
    const auto r = engine({"clean", "--yes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto latest = nlohmann::json::parse(read_text(latest_file()));
    // Checked first because latest is const, and operator[] on a const JSON object needs the key
    // to exist.
    ASSERT_TRUE(latest.contains("files_removed") && latest.contains("folders_removed")) << latest.dump();
    EXPECT_EQ(latest["files_removed"], 6);
    EXPECT_EQ(latest["folders_removed"], 4);  // a, a/sub, a/sub/deeper and b
    // Only loose is a file among the top-level items; a and b are the two directories counted
    // next.
    EXPECT_EQ(latest["files_deleted"], 1);    // the items keep their own count
    EXPECT_EQ(latest["dirs_deleted"], 2);
    EXPECT_EQ(latest["deleted_bytes"], 60);
}

TEST_F(Clean, DryRunListsAndTouchesNothing) {
    const auto item = old_item(".Trash/t", 1536);
    write_file(home() / "Library/Application Support/MobileSync/Backup/d/f", 2048);
    // The tools are present and would succeed, so an empty call log later shows that the dry run
    // held back, not that there was nothing to call.
    tools().add_which({"brew", "xcrun"});
    tools().add_exit("docker", 0);
    tools().add_exit("brew", 0);

    const auto r = engine({"clean", "--deep", "--max", "--dry-run"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto l = lines(r.out);
    ASSERT_EQ(l.size(), 25u) << r.out;
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 4),
              (std::vector<std::string>{"KUZO CLEANER — CLEAN PLAN", separator(),
                                        "  Trash                           1.50 KiB  1 item",
                                        "Regular                           1.50 KiB"}));
    // The first ten lines are the plan's sections; the remaining 15 start at the direct total,
    // 1.50 + 2 = 3.50 KiB.
    const std::vector<std::string> listing(l.begin() + 10, l.end());
    EXPECT_EQ(listing,
              (std::vector<std::string>{
                  "Direct known                      3.50 KiB",
                  "",
                  "DRY RUN",
                  "DELETE      1.50 KiB  " + item.string(),
                  // Device backups are held for undo unless the run is told otherwise.
                  "HOLD 7d        2 KiB  " + (home() / "Library/Application Support/MobileSync/Backup").string(),
                  "RUN     brew autoremove",
                  "RUN     brew cleanup --prune=all",
                  "RUN     docker builder prune -af         if the Docker daemon answers",
                  "RUN     docker image prune -f            if the Docker daemon answers",
                  "RUN     docker container prune -f        if the Docker daemon answers",
                  "RUN     docker network prune -f          if the Docker daemon answers",
                  "RUN     xcrun simctl shutdown all        if the simulator tools are there",
                  "RUN     xcrun simctl delete unavailable  if the simulator tools are there",
                  "",
                  "Nothing was deleted.",
              }));
    EXPECT_EQ(r.out.find("Type YES"), std::string::npos);
    EXPECT_TRUE(fs::exists(item));
    // Not even the probes for Docker or the simulators are run, which is why those rows say "if".
    EXPECT_TRUE(tools().calls().empty());
    // Nothing recorded: no run that would show as unfinished for ever, and no data folder.
    EXPECT_FALSE(fs::exists(data_dir()));
    // With no recorded run, the result is an empty object.
    EXPECT_EQ(engine({"result"}).out, "{}\n");

    // Without --max no outside command would run, and none is named.
    const auto plain = engine({"clean", "--deep", "--dev", "--dry-run"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_TRUE(plain.out.ends_with("\nDRY RUN\nDELETE      1.50 KiB  " + item.string() + "\n\nNothing was deleted.\n"))
        << plain.out;
    EXPECT_TRUE(tools().calls().empty());
}

// With -v the plan lists every item, with its size and age, before the prompt.
TEST_F(Clean, VerbosePlanListsEveryItemBeforeThePrompt) {
    const auto trash = old_item(".Trash/t", 1536);
    const auto log = old_item("Library/Logs/a.log", 4096);
    const auto cache = old_item("Library/Caches/c", 1024);
    // The extra minute keeps the age clear of the three-day boundary, so it is shown as 3 days.
    set_age(cache, 3 * day + 60);
    const auto r = engine({"clean", "-v"}, "no\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto l = lines(r.out);
    ASSERT_EQ(l.size(), 19u) << r.out;
    // Categories are expected by falling size, 4, 1.50 and 1 KiB, in both the summary and the
    // listing; the files above were made in another order.
    EXPECT_EQ(l, (std::vector<std::string>{
                     "KUZO CLEANER — CLEAN PLAN",
                     separator(),
                     "  Logs                               4 KiB  1 item",
                     "  Trash                           1.50 KiB  1 item",
                     "  Application caches                 1 KiB  1 item",
                     "Regular                           6.50 KiB",
                     separator(),
                     "Direct known                      6.50 KiB",
                     "",
                     "Logs",
                     "       4 KiB    30 days  " + log.string(),
                     "",
                     "Trash",
                     "    1.50 KiB    30 days  " + trash.string(),
                     "",
                     "Application caches",
                     "       1 KiB     3 days  " + cache.string(),
                     "",
                     "Type YES to continue: Cancelled.",
                 }))
        << r.out;
    EXPECT_TRUE(fs::exists(trash) && fs::exists(log) && fs::exists(cache));
}

// Names from the Trash are shown escaped wherever they reach the terminal, and stored as they are.
TEST_F(Clean, HostileNamesCannotControlTheTerminal) {
    // A line feed that would forge a REMOVED line, an escape sequence closed by a bell, a carriage
    // return with a screen clear, and U+202E, which reverses the direction of the text after it.
    const std::vector<std::string> names = {"c\nREMOVED etc", "\x1B]52;c;aGk=\x07", "x\r\x1B[2J",
                                            "txt.\xE2\x80\xAEgpj"};
    for (const auto& n : names) old_item(".Trash/" + n, 10);
    // Line feeds pass, as they end the report's own lines; a forged one is caught by the counts
    // from listed.
    const auto no_controls = [](const std::string& text) {
        for (const char ch : text) {
            // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20, so
            // ordinary UTF-8 would be taken for control characters.
            const auto c = static_cast<unsigned char>(ch);
            if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
        }
        return text.find("\xE2\x80\xAE") == std::string::npos;
    };
    // Counts lines by their prefix. If the first name were printed raw, its second half would
    // start a line of its own and give five REMOVED lines instead of four.
    const auto listed = [&](const std::string& out, const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& l : lines(out)) n += l.starts_with(prefix);
        return n;
    };
    auto r = engine({"scan", "-v"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(no_controls(r.out)) << r.out;
    EXPECT_NE(r.out.find("/.Trash/c\\x0AREMOVED etc\n"), std::string::npos) << r.out;

    r = engine({"clean", "--dry-run"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(no_controls(r.out)) << r.out;
    EXPECT_EQ(listed(r.out, "DELETE "), names.size()) << r.out;

    quiet_tools();
    r = engine({"clean", "--yes", "-v"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(no_controls(r.out) && no_controls(r.err)) << r.out << r.err;
    EXPECT_EQ(listed(r.out, "REMOVED "), names.size()) << r.out;
    // Each control byte becomes a visible \x and two hex digits; the printable rest of the
    // sequence stays.
    EXPECT_NE(r.out.find("REMOVED " + (home() / ".Trash/x\\x0D\\x1B[2J").string() + "\n"), std::string::npos) << r.out;

    std::vector<std::string> stored;
    // None of the names holds a slash, so filename() returns each whole, control bytes included.
    for (const auto& e : history().entries()) stored.push_back(fs::path(e.path).filename().string());
    // Both lists are sorted because the order of the entries does not matter here.
    std::ranges::sort(stored);
    auto expected = names;
    std::ranges::sort(expected);
    EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace kuzo::test
