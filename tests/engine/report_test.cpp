/*
 * Pins the exact wording and column layout of the texts shown to the user: progress line, sizes,
 * plan, item lists, dry run, completion report and exit status. Each test builds plain values by
 * hand, passes them to a formatting function and compares the result, mostly with a full literal,
 * so a single moved space fails. Sample items come from one helper that returns a new vector on
 * each call, so the tests share no state and can run in any order. Some expected texts are partly
 * built with separator_line or size_line, so a change to those functions moves both sides of the
 * comparison.
 */
#include <gtest/gtest.h>

#include "cli/clean_text.hpp"
#include "cli/item_text.hpp"
#include "plan/options.hpp"
#include "clean/process.hpp"
#include "output/progress.hpp"
#include "output/report_text.hpp"
#include "output/size_text.hpp"

namespace kuzo::output {
namespace {

// The line never reaches the terminal's last column (that would wrap it and break the erasing);
// a long path keeps its end.
TEST(ProgressLineText, FitsTheTerminalAndKeepsTheEndOfLongPaths) {
    // The usable width is columns - 1, counted in characters, so the two-byte é takes one.
    // "Measuring  12 files  0 B  " is 26 wide: at 34 columns 33 are usable, which leaves 7 for the
    // ellipsis and "es/kéy". At 28 only 1 would be left, so the location goes together with its
    // two spaces. At 13 the counters themselves are cut after 12 characters.
    struct Case {
        std::uint64_t files;
        const char* location;
        std::size_t columns;
        const char* text;
    } cases[] = {
        {1, "/h/.Trash/a", 80, "Measuring  1 file  0 B  /h/.Trash/a"},
        {12, "/h/Library/Caches/k\u00e9y", 80, "Measuring  12 files  0 B  /h/Library/Caches/k\u00e9y"},
        {12, "/h/Library/Caches/k\u00e9y", 34, "Measuring  12 files  0 B  \u2026es/k\u00e9y"},
        {12, "/h/Library/Caches/k\u00e9y", 32, "Measuring  12 files  0 B  \u2026/k\u00e9y"},
        {12, "/h/Library/Caches/k\u00e9y", 28, "Measuring  12 files  0 B"},
        {12, "", 80, "Measuring  12 files  0 B"},
        {12, "/h", 13, "Measuring  1"},
    };
    for (const auto& c : cases) {
        // The 0 is the byte count, which appears as "0 B" in the expected texts.
        const std::string text = progress::line_text("Measuring", c.files, 0, c.location, c.columns);
        EXPECT_EQ(text, c.text) << c.columns;
    }
}

// An exact multiple of the unit prints without decimals, anything else with two. 1.2 GiB is cut to
// 1288490188 whole bytes by the cast, slightly under 1.2, and rounding brings it back to 1.20. The
// double nearest to 2^64 - 1 is 2^64, which is exactly 16 EiB.
TEST(SizeText, PowersOf1024WithNoneOrTwoDecimals) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KiB"},
        {1536, "1.50 KiB"},
        {1048576, "1 MiB"},
        {5ull << 30, "5 GiB"},
        {static_cast<std::uint64_t>(1.2 * 1073741824.0), "1.20 GiB"},
        {1048575, "1024.00 KiB"},  // the division stops below 1024, rounding comes after
        {1152, "1.12 KiB"},        // 1.125: tie rounded to even
        {1408, "1.38 KiB"},        // 1.375: tie rounded to even (up)
        {18446744073709551615ull, "16 EiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(ReportText, FiguresAlignOnCharactersNotBytes) {
    EXPECT_EQ(figure_line("Free                     ", "1.50 KiB"), "Free                             1.50 KiB\n");
    // A value longer than the field is printed whole.
    EXPECT_EQ(figure_line("X ", "12345678901234567"), "X 12345678901234567\n");
    // Three Cyrillic letters take six bytes in UTF-8. Padding by size() would find the text
    // already wider than 5 and add nothing; counting characters adds two spaces.
    EXPECT_EQ(pad_right("Кэш", 5), "Кэш  ");
    EXPECT_EQ(pad_left("Кэш", 5), "  Кэш");
    // The line is 44 characters of three UTF-8 bytes each plus the newline, 133 bytes in all.
    EXPECT_EQ(separator_line().size(), 44u * 3u + 1u);
    // A byte that is not valid UTF-8 is shown as U+FFFD, the three bytes EF BF BD, so a file name
    // with broken encoding still gives printable text.
    EXPECT_EQ(display_path("/tmp/a\xFF"), "/tmp/a\xEF\xBF\xBD");
}

TEST(RunMode, MaxThenDeepThenStandard) {
    EXPECT_EQ(plan::run_mode({.deep = true, .max = true}), "max");
    EXPECT_EQ(plan::run_mode({.deep = true}), "deep");
    // Options other than max and deep do not change the mode's name.
    EXPECT_EQ(plan::run_mode({.dev = true, .verbose = true}), "standard");
}

// Items of three categories; Trash and Logs hold as much, so catalogue order decides.
std::vector<plan::Candidate> some_items() {
    // The modification time is set after construction because it lies inside a timespec; only
    // whole seconds matter to these tests.
    const auto item = [](const char* path, std::string_view category, std::uint64_t bytes, std::time_t mtime) {
        plan::Candidate c{path, "", category, bytes, 0};
        c.mtime.tv_sec = mtime;
        return c;
    };
    constexpr std::time_t day = 86400;
    // Largest first, as collect gives them.
    return {item("/h/Library/Caches/big", "Application caches", 3u << 20, 1000 * day),
            item("/h/Library/Logs/l.log", "Logs", 1536, 1000 * day - 3600),
            item("/h/.Trash/x", "Trash", 1536, 1001 * day),
            item("/h/Library/Caches/small", "Application caches", 1024, 1010 * day + 5)};
}

TEST(ConsoleReport, PlanWithAndWithoutMax) {
    // Without max, the MobileSync, Homebrew, Docker and Xcode lines are all absent, and an empty
    // candidate list gives no category lines.
    EXPECT_EQ(
        cli::plan_text({.regular_bytes = 0, .mobile_bytes = 0, .discovered_bytes = 0, .max = false, .candidates = {}}),
        "KUZO CLEANER — CLEAN PLAN\n" + separator_line() + "Regular                                0 B\n" +
            separator_line() + "Direct known                           0 B\n");
    const auto items = some_items();
    // Application caches adds up 3145728 + 1024 = 3146752 bytes, not a whole number of MiB, hence
    // "3.00 MiB" here, while the big item alone prints as "3 MiB" in the item list.
    EXPECT_EQ(cli::plan_text({.regular_bytes = 3148800,
                              .mobile_bytes = 0,
                              .discovered_bytes = 3148800,
                              .max = true,
                              .candidates = items}),
              "KUZO CLEANER — CLEAN PLAN\n" + separator_line() +
                  "  Application caches              3.00 MiB  2 items\n"
                  "  Trash                           1.50 KiB  1 item\n"
                  "  Logs                            1.50 KiB  1 item\n"
                  "Regular                           3.00 MiB\n"
                  "ALL MobileSync backups                 0 B\n"
                  "Homebrew                  managed cleanup\n"
                  "Docker                    cache/images/containers/networks\n"
                  "Docker volumes            PROTECTED\n"
                  "Xcode unavailable sims    cleanup\n" +
                  separator_line() + "Direct known                      3.00 MiB\n");
}

TEST(ConsoleReport, ItemsAreGroupedByCategoryWithTheirAge) {
    const auto items = some_items();
    // Ages are whole days, rounded down. The log is 10 days and 3603 seconds old and shows 10; the
    // Trash item is 9 days and 3 seconds old and shows 9. The small cache is dated 2 seconds after
    // this clock and must show 0, not a negative or wrapped number.
    EXPECT_EQ(cli::item_lines(items, 1010 * 86400 + 3),
              "\nApplication caches\n"
              "       3 MiB    10 days  /h/Library/Caches/big\n"
              "       1 KiB     0 days  /h/Library/Caches/small\n"  // a time in the future
              "\nTrash\n"
              "    1.50 KiB     9 days  /h/.Trash/x\n"
              "\nLogs\n"
              "    1.50 KiB    10 days  /h/Library/Logs/l.log\n");
    // No items means no text at all, not even the leading blank line.
    EXPECT_EQ(cli::item_lines({}, 0), "");
    // A hundred items: the count column is as wide as the widest count.
    std::vector<plan::Candidate> many(100, some_items()[2]);
    // Index 2 is the Trash item and index 1 the log, 1536 bytes each: 100 of them make 150 KiB and
    // two make 3 KiB.
    many.push_back(some_items()[1]);
    many.push_back(some_items()[1]);
    EXPECT_EQ(cli::category_lines(many),
              "  Trash                            150 KiB  100 items\n"
              "  Logs                               3 KiB    2 items\n");
}

TEST(ConsoleReport, CompletionReportPutsTheCountOneColumnFurtherRight) {
    const std::string text = cli::completion_text(
        {.free_before = 1024, .free_after = 1536, .deleted_bytes = 512, .reclaimed_bytes = 512, .failures = 0});
    // Free space grew by exactly the 512 bytes deleted, so no note stands between the last two
    // lines.
    EXPECT_EQ(text, "\nKUZO CLEANER — COMPLETE\n" + separator_line() +
                        "Free before                         1 KiB\n"
                        "Free after                       1.50 KiB\n"
                        "Direct deleted estimate             512 B\n"
                        "Actually reclaimed                  512 B\n"
                        "Failed/skipped                           0\n");
}

// Free space that moved more than a tenth away from what was deleted gets a note under it.
TEST(ConsoleReport, CompletionReportNotesFreeSpaceThatMovedForOtherReasons) {
    struct Case {
        std::uint64_t deleted, reclaimed;
        bool note;
    };
    // The limit is a tenth of the deleted bytes, and a difference equal to it gives no note: 1000
    // against 1100 passes, 1101 does not. With nothing deleted the limit is 0, so one byte is
    // enough. The last case sits exactly on the limit at the top of the 64-bit range, where a
    // comparison that multiplied either figure by ten would overflow.
    const Case cases[] = {
        {0, 0, false},         {1000, 1000, false}, {1000, 1100, false}, {1000, 900, false},
        {1000, 1101, true},    {1000, 899, true},   {0, 1, true},        {102400, 0, true},
        {0, 1138166333, true}, {19, 20, false},     {19, 21, true},      {~0ull, ~0ull - (~0ull / 10), false},
    };
    for (const Case& c : cases) {
        const std::string text = cli::completion_text(
            {.free_before = 0, .free_after = 0, .deleted_bytes = c.deleted, .reclaimed_bytes = c.reclaimed});
        const std::string reclaimed = size_line("Actually reclaimed       ", c.reclaimed);
        const auto at = text.find(reclaimed);
        ASSERT_NE(at, std::string::npos) << text;
        const std::string after = text.substr(at + reclaimed.size());
        // The note has to come directly after the reclaimed line and directly before
        // Failed/skipped; finding it elsewhere in the report would not do.
        EXPECT_EQ(after.starts_with("  (the disk's free space also changed for other reasons)\nFailed/skipped"), c.note)
            << c.deleted << " deleted, " << c.reclaimed << " reclaimed:\n"
            << text;
    }
}

TEST(ConsoleReport, DryRunNamesEachOutsideCommandItWouldRun) {
    std::vector<plan::Candidate> cs{{"/h/.Trash/a", "/h/.Trash", "Trash", 1536, 0}};
    const std::string head = "\nDRY RUN\nDELETE      1.50 KiB  /h/.Trash/a\n";
    const std::string tail = "\nNothing was deleted.\n";
    // A skip entry may name a single step or a whole group: below, "brew-autoremove" leaves brew
    // cleanup in place, while "docker" removes all four docker commands.
    const auto skipping = [](std::vector<std::string> skip) { return plan::Selection::parse(skip, {}).value(); };
    // A size of 0 for /h/B drops its DELETE line. The flag after it controls the RUN lines
    // separately, as the next two calls show.
    EXPECT_EQ(cli::dry_run_text(cs, "/h/B", 0, false, {}), head + tail);
    EXPECT_EQ(cli::dry_run_text(cs, "/h/B", 2048, false, {}), head + "DELETE         2 KiB  /h/B\n" + tail);
    EXPECT_EQ(cli::dry_run_text(cs, "/h/B", 2048, true, {}),
              head +
                  "DELETE         2 KiB  /h/B\n"
                  "RUN     brew autoremove\n"
                  "RUN     brew cleanup --prune=all\n"
                  "RUN     docker builder prune -af         if the Docker daemon answers\n"
                  "RUN     docker image prune -f            if the Docker daemon answers\n"
                  "RUN     docker container prune -f        if the Docker daemon answers\n"
                  "RUN     docker network prune -f          if the Docker daemon answers\n"
                  "RUN     xcrun simctl shutdown all        if the simulator tools are there\n"
                  "RUN     xcrun simctl delete unavailable  if the simulator tools are there\n" +
                  tail);
    // A skipped step is not named.
    EXPECT_EQ(cli::dry_run_text({}, "/h/B", 0, true, skipping({"brew-autoremove", "docker", "Xcode simulators"})),
              "\nDRY RUN\nRUN     brew cleanup --prune=all\n" + tail);
}

TEST(ConsoleReport, PlanLeavesOutWhatIsSkipped) {
    const auto selection = [](std::vector<std::string> skip) { return plan::Selection::parse(skip, {}).value(); };
    const auto plan = [&](std::vector<std::string> skip) {
        return cli::plan_text({.regular_bytes = 0,
                               .mobile_bytes = 0,
                               .discovered_bytes = 0,
                               .max = true,
                               .selection = selection(std::move(skip)),
                               .candidates = {}});
    };
    // Skipping the whole group also removes the "Docker volumes" line; skipping only the images,
    // as in the next check, keeps it.
    EXPECT_EQ(plan({"Docker"}).find("Docker"), std::string::npos) << plan({"Docker"});
    EXPECT_NE(plan({"Docker images"}).find("Docker volumes            PROTECTED\n"), std::string::npos);
    // With all four groups skipped, a max plan reads the same as an empty plan without max.
    EXPECT_EQ(plan({"Homebrew", "Docker", "Xcode simulators", "iPhone / iPad"}),
              "KUZO CLEANER — CLEAN PLAN\n" + separator_line() + "Regular                                0 B\n" +
                  separator_line() + "Direct known                           0 B\n");
}

// The exited flag decides whether code or signal is reported; the field left out of each
// initializer keeps its default.
TEST(ExitStatus, DescribesExitCodesAndSignals) {
    EXPECT_EQ((clean::ExitStatus{.exited = true, .code = 1}).describe(), "exit status: 1");
    EXPECT_EQ((clean::ExitStatus{.exited = false, .signal = 9}).describe(), "signal: 9 (SIGKILL)");
}

}  // namespace
}  // namespace kuzo::output
