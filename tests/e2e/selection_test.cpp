/*
 * Checks how --skip and --min-age change what scan and clean count, remove and run. The fixture
 * gives each kind of item its own size and puts stub tools on the path that log their calls, so a
 * wrong choice shows in the totals, the files left or the call log. The parameterised test takes
 * one set of --skip arguments through a scan, a real clean and a dry run in that order, and the
 * later steps rely on the earlier ones. The other tests cover places shared by two categories,
 * ages, rejected arguments and the help text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <map>

#include "e2e/engine_fixture.hpp"
#include "e2e/history_reader.hpp"

namespace kuzo::test {
namespace {

constexpr std::int64_t day = 86400;

// Lines of `scan --max` and `clean --max` that a skipped step leaves out.
const std::vector<std::string> step_lines = {
    "\nMobileSync backups ",
    "\nHomebrew                  available\n",
    "\nDocker                    available\n",
    "\nXcode/simctl              available\n",
    "\nALL MobileSync backups ",
    "\n===== MOBILESYNC =====\n",
    "\nHomebrew                  managed cleanup\n",
    "\n===== HOMEBREW =====\n",
    "\nDocker                    cache/images/containers/networks\n",
    "\n===== DOCKER =====\n",
    "\nXcode unavailable sims    cleanup\n",
    "\n===== XCODE =====\n",
    "\nDocker volumes            PROTECTED\n",
    "\nSPECIAL CLEANERS\n",
};
const std::vector<std::string> scan_calls = {"which brew", "docker info", "which xcrun", "xcode-select -p"};
// The order matters, since the tests compare the whole list. A clean does not call "which brew",
// unlike a scan; "docker info", "which xcrun" and "xcode-select -p" only ask whether a tool is
// usable.
const std::vector<std::string> clean_calls = {"brew autoremove",
                                              "brew cleanup --prune=all",
                                              "docker info",
                                              "docker builder prune -af",
                                              "docker image prune -f",
                                              "docker container prune -f",
                                              "docker network prune -f",
                                              "which xcrun",
                                              "xcode-select -p",
                                              "xcrun simctl shutdown all",
                                              "xcrun simctl delete unavailable"};

// Works on a copy and keeps the order of what remains. Strings in gone that are not in all are
// ignored, so a single list of missing calls can serve both scan and clean.
std::vector<std::string> without(std::vector<std::string> all, const std::vector<std::string>& gone) {
    std::erase_if(all, [&](const std::string& s) { return std::ranges::find(gone, s) != gone.end(); });
    return all;
}

// A figure line as it stands inside the output.
std::string figure(const std::string& label, const std::string& value) {
    // The value is right-aligned in 16 columns: "15 KiB" gets 10 spaces before it. A value longer
    // than 16 characters would wrap the unsigned subtraction. The newlines on both sides make the
    // match cover a full line.
    return "\n" + label + std::string(16 - value.size(), ' ') + value + "\n";
}
std::string kib(int n) { return n == 0 ? "0 B" : std::to_string(n) + " KiB"; }

constexpr const char* backup_item = "Library/Application Support/MobileSync/Backup/device/Manifest.db";

class Selection : public EngineTest {
protected:
    // One item per kind of name, each size a power of two in KiB so that the
    // totals say which were counted: Trash 1, Logs 2, pip 4, uv 8 (two rows),
    // device backups 16.
    void SetUp() override {
        EngineTest::SetUp();
        item(".Trash/t", 1024);
        item("Library/Logs/l.log", 2048);
        item("Library/Caches/pip/p", 4096);
        item("Library/Caches/uv/u", 4096);
        item(".cache/uv/v", 4096);
        // Not aged like the others: the cases expect --max to count and remove the backup even
        // though it was just written.
        write_file(home() / backup_item, 16 * 1024);
        tools().add_which({"brew", "xcrun"});
        for (const char* tool : {"brew", "docker", "xcrun", "xcode-select"}) tools().add_exit(tool, 0);
    }

    // Thirty days is more than any minimum age these tests ask for, so an item made here is kept
    // only if it is skipped or its age is set again.
    void item(const std::string& rel, std::uint64_t size) {
        write_file(home() / rel, size);
        set_age(home() / rel, 30 * day);
    }
};

// One set of --skip arguments and what it must change. The lists name what is missing compared
// with a run that skips nothing, so an empty list means that everything is still there.
struct SkipCase {
    std::vector<std::string> args;
    std::vector<std::string> kept;  // relative to home
    // The "Regular" figure, which leaves out the 16 KiB of device backups. Nothing skipped gives 1
    // + 2 + 4 + 8 = 15; skipping uv leaves 15 - 8 = 7.
    int regular_kib;
    std::vector<std::string> lines_gone;
    // Covers the calls of both scan and clean.
    std::vector<std::string> calls_gone;
    // A line the clean must print in place of one that is gone, such as the Docker line without
    // "images". Empty means no such check.
    std::string extra_line = {};
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of SkipCase.
// Failures then show the arguments instead of raw bytes.
void PrintTo(const SkipCase& c, std::ostream* os) { *os << testing::PrintToString(c.args); }

// "none", or the skipped names in letters and digits: "pipcache_PipCache".
std::string case_name(const testing::TestParamInfo<SkipCase>& info) {
    std::string name;
    // The arguments are pairs of "--skip" and a name, so the names are at the odd positions.
    // GoogleTest accepts only letters, digits and underscores in a test name and needs each name
    // to be unique in the suite.
    for (std::size_t i = 1; i < info.param.args.size(); i += 2) {
        if (!name.empty()) name += '_';
        for (const char ch : info.param.args[i]) {
            if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
        }
    }
    return name.empty() ? "none" : name;
}

class SkipCases : public Selection, public testing::WithParamInterface<SkipCase> {};

TEST_P(SkipCases, AreNeitherCountedNorCleaned) {
    const SkipCase& c = GetParam();
    // A skipped backup is listed in kept, and then its 16 KiB leave the known total as well. With
    // uv skipped the total is 7 + 16 = 23; with MobileSync skipped it is 15 + 0 = 15.
    const bool backups_counted = std::ranges::find(c.kept, backup_item) == c.kept.end();
    const int known_kib = c.regular_kib + (backups_counted ? 16 : 0);

    std::vector<std::string> scan_args = {"scan", "--max"};
    scan_args.insert(scan_args.end(), c.args.begin(), c.args.end());
    const auto scan = engine(scan_args);
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    EXPECT_NE(scan.out.find(figure("Regular                   ", kib(c.regular_kib))), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find(figure("Known direct total        ", kib(known_kib))), std::string::npos) << scan.out;
    EXPECT_EQ(tools().calls(), without(scan_calls, c.calls_gone));

    std::vector<std::string> clean_args = {"clean", "--max", "--yes"};
    clean_args.insert(clean_args.end(), c.args.begin(), c.args.end());
    // The call log goes on growing through the test, so the calls made by the clean begin after
    // those of the scan.
    const std::size_t probes = tools().calls().size();
    const auto clean = engine(clean_args);
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    EXPECT_NE(clean.out.find(figure("Regular                   ", kib(c.regular_kib))), std::string::npos) << clean.out;
    EXPECT_NE(clean.out.find(figure("Direct known              ", kib(known_kib))), std::string::npos) << clean.out;
    const auto calls = tools().calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(probes), calls.end()),
              without(clean_calls, c.calls_gone));

    // The dry run names, in order, just the commands that this clean started.
    std::vector<std::string> dry_args = {"clean", "--max", "--dry-run"};
    dry_args.insert(dry_args.end(), c.args.begin(), c.args.end());
    const auto dry = engine(dry_args);
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    std::vector<std::string> would_run;
    // The command starts after the 8 characters of "RUN" and its padding and ends before the next
    // double space. Without a double space the rest of the line is taken.
    for (const auto& line : lines(dry.out)) {
        if (line.starts_with("RUN     ")) would_run.push_back(line.substr(8, line.find("  ", 8) - 8));
    }
    // The three probes are taken out as well, because a dry run lists only the commands that would
    // change something.
    EXPECT_EQ(would_run,
              without(without(clean_calls, c.calls_gone), {"docker info", "which xcrun", "xcode-select -p"}));
    EXPECT_EQ(tools().calls(), calls) << "a dry run asks no tool";
    EXPECT_TRUE(dry.out.ends_with("\nNothing was deleted.\n")) << dry.out;

    for (const auto& line : step_lines) {
        const bool gone = std::ranges::find(c.lines_gone, line) != c.lines_gone.end();
        // Checked both ways: a line listed as gone must be in neither output, and any other line
        // must be in at least one of them.
        EXPECT_EQ((scan.out + clean.out).find(line) == std::string::npos, gone) << line;
    }
    if (!c.extra_line.empty()) {
        EXPECT_NE(clean.out.find(c.extra_line), std::string::npos) << clean.out;
    }

    for (const std::string rel : {".Trash/t", "Library/Logs/l.log", "Library/Caches/pip/p", "Library/Caches/uv/u",
                                  ".cache/uv/v", backup_item}) {
        // The clean has run by now, so a file is there only if its category was skipped. This also
        // catches a skip that spares too much.
        const bool kept = std::ranges::find(c.kept, rel) != c.kept.end();
        EXPECT_EQ(fs::exists(home() / rel), kept) << rel;
    }
    HistoryReader h(data_dir() / "history.sqlite3");
    // The history counts the device backups too: with nothing skipped, 31 KiB or 31744 bytes.
    EXPECT_EQ(h.runs().back().discovered_bytes, known_kib * 1024);
}

// The numbers index step_lines, so a line added in the middle of that list shifts the cases after
// it. Names match in any letter case and by short key or full name; pip given in both forms is
// taken off once, 15 - 4 = 11. Skipping one Docker step keeps the heading and the other Docker
// commands, while skipping Docker as a whole also drops its probe.
INSTANTIATE_TEST_SUITE_P(
    EachKindOfName, SkipCases,
    testing::Values(
        SkipCase{{}, {}, 15, {}, {}}, SkipCase{{"--skip", "Trash"}, {".Trash/t"}, 14, {}, {}},
        SkipCase{{"--skip", "LOGS"}, {"Library/Logs/l.log"}, 13, {}, {}},
        SkipCase{{"--skip", "uv cache"}, {"Library/Caches/uv/u", ".cache/uv/v"}, 7, {}, {}},
        SkipCase{{"--skip", "pip", "--skip", "Pip Cache"}, {"Library/Caches/pip/p"}, 11, {}, {}},
        SkipCase{{"--skip", "MobileSync"}, {backup_item}, 15, {step_lines[0], step_lines[4], step_lines[5]}, {}},
        SkipCase{{"--skip", "homebrew"},
                 {},
                 15,
                 {step_lines[1], step_lines[6], step_lines[7]},
                 {"which brew", "brew autoremove", "brew cleanup --prune=all"}},
        SkipCase{{"--skip", "brew-cleanup"}, {}, 15, {}, {"brew cleanup --prune=all"}},
        SkipCase{{"--skip", "Docker"},
                 {},
                 15,
                 {step_lines[2], step_lines[8], step_lines[9], step_lines[12]},
                 {"docker info", "docker builder prune -af", "docker image prune -f", "docker container prune -f",
                  "docker network prune -f"}},
        SkipCase{{"--skip", "docker-images"},
                 {},
                 15,
                 {step_lines[8]},
                 {"docker image prune -f"},
                 "\nDocker                    cache/containers/networks\n"},
        SkipCase{{"--skip", "Xcode simulators"},
                 {},
                 15,
                 {step_lines[3], step_lines[10], step_lines[11]},
                 {"which xcrun", "xcode-select -p", "xcrun simctl shutdown all", "xcrun simctl delete unavailable"}},
        // With no outside step left, no heading stands over an empty list.
        SkipCase{{"--skip", "Homebrew", "--skip", "Docker", "--skip", "Xcode simulators"},
                 {},
                 15,
                 {step_lines[1], step_lines[2], step_lines[3], step_lines[6], step_lines[7], step_lines[8],
                  step_lines[9], step_lines[10], step_lines[11], step_lines[12], step_lines[13]},
                 [] {
                     // Every command of the clean goes, and "which brew" is added because only the
                     // scan calls it.
                     auto every_call = clean_calls;
                     every_call.push_back("which brew");
                     return every_call;
                 }()}),
    case_name);

TEST_F(Selection, ASkippedCacheInsideAnotherLocationStaysWithIt) {
    // pip's folder is also an entry of "Application caches", old enough to go.
    set_age(home() / "Library/Caches/pip", 30 * day);
    // With this age the uv folder could also go whole as an entry of "Application caches". That it
    // is still there after the clean shows that its own category handled it.
    set_age(home() / "Library/Caches/uv", 30 * day);
    const auto r = engine({"clean", "--dev", "--yes", "-v", "--skip", "pip cache"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(home() / "Library/Caches/pip/p"));
    // uv's cache, selected by --dev, is cleaned as its own category, not taken whole.
    EXPECT_FALSE(fs::exists(home() / "Library/Caches/uv/u"));
    EXPECT_TRUE(fs::exists(home() / "Library/Caches/uv"));
    // The search text is the start of any path below pip too, so this also rules out a removal
    // reported for a file inside it.
    EXPECT_EQ(r.out.find("REMOVED " + (home() / "Library/Caches/pip").string()), std::string::npos) << r.out;
}

TEST_F(Selection, MinAgeReplacesTheCatalogueAgeAndItsRuleText) {
    // Just over three days, so the log fails a minimum of 4 and passes a minimum of 3; the extra
    // minute keeps it clear of the limit.
    set_age(home() / "Library/Logs/l.log", 3 * day + 60);
    set_age(home() / ".Trash/t", 0);
    // The log is too young for 4 days and the new Trash item too young for 1, so nothing is left
    // to count and the figure reads "0 B".
    auto r = engine({"scan", "-v", "--min-age", "logs=4", "--min-age", "Trash=1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(figure("Regular                   ", kib(0))), std::string::npos) << r.out;

    // Both "uv cache" rows follow one --min-age.
    set_age(home() / ".cache/uv/v", 2 * day);
    // Giving Logs twice is accepted here because both values are 3; two different values are a
    // usage error. The names also differ in case from the catalogue's.
    r = engine({"clean", "--dev", "--yes", "--min-age", "logs=3", "--min-age", "UV cache=5", "--min-age", "Logs=3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(home() / "Library/Logs/l.log"));
    // At 2 days old this file is under the 5 days, while the one in the other uv folder is 30 days
    // old and goes.
    EXPECT_TRUE(fs::exists(home() / ".cache/uv/v"));
    EXPECT_FALSE(fs::exists(home() / "Library/Caches/uv/u"));
    HistoryReader h(data_dir() / "history.sqlite3");
    std::map<std::string, std::string> rules;
    // Later entries of a category overwrite earlier ones, so this holds one rule for each. pip was
    // given no --min-age and shows the catalogue's own rule.
    for (const auto& e : h.entries()) rules[e.category] = e.rule;
    EXPECT_EQ(rules["Logs"], "age >= 3 days");
    EXPECT_EQ(rules["uv cache"], "age >= 5 days");
    EXPECT_EQ(rules["pip cache"], "age >= 0 days");
}

// uv's second folder linked to pip's: one place two categories reach. Its items are cleaned once,
// under the stricter of the two ages, whichever category has it.
TEST_F(Selection, APlaceTwoCategoriesReachFollowsTheStricterAge) {
    // The real folder has to go first, since the link takes its name.
    fs::remove_all(home() / ".cache/uv");
    make_symlink(home() / "Library/Caches/pip", home() / ".cache/uv");
    // Each round gives 5 days to one category and leaves the other at its catalogue age, so the
    // result cannot depend on which of them comes first.
    for (const char* stricter : {"pip cache", "uv cache"}) {
        SCOPED_TRACE(stricter);
        // Clears the history of the previous round, so the entries read below belong to this
        // round. The old file is written again because that round removed it.
        fs::remove_all(data_dir());
        item("Library/Caches/pip/p", 4096);
        write_file(home() / "Library/Caches/pip/young", 1024);
        // Three days is under the 5 given on the command line, so this file must stay even though
        // the other category reaches it too.
        set_age(home() / "Library/Caches/pip/young", 3 * day);
        const auto r = engine({"clean", "--dev", "--yes", "--min-age", std::string(stricter) + "=5"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::exists(home() / "Library/Caches/pip/young")) << r.out;
        EXPECT_FALSE(fs::exists(home() / "Library/Caches/pip/p"));
        std::vector<std::string> shared;
        for (const auto& e : HistoryReader(data_dir() / "history.sqlite3").entries()) {
            const std::string name = fs::path(e.path).filename();
            if (name == "p" || name == "young") shared.push_back(name + " " + e.category + ", " + e.rule);
        }
        // Exactly one entry: the old file is recorded once, though two paths lead to it, and under
        // the category that has the 5 days. The young file must not appear at all.
        EXPECT_EQ(shared, std::vector<std::string>{"p " + std::string(stricter) + ", age >= 5 days"});
    }
}

TEST_F(Selection, BadNamesAndDaysAreUsageErrorsThatTouchNothing) {
    // The key lists of both options begin this way, but only the one for --skip ends with
    // step_keys. The one for --min-age ends at gradle, as outside steps have no age to set.
    const std::string skip_keys = "\nKeys: trash, caches, logs, ";
    const std::string step_keys = ", docker-networks, simulators\n";
    // Each text in said must appear on stderr and none of those in unsaid may. The long number is
    // 2 to the power of 64, one more than an unsigned 64-bit integer holds; if it wrapped to 0,
    // the minimum age would vanish instead of being refused.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> said, unsaid;
    } cases[] = {
        {{"scan", "--skip", "npmm"},
         {"--skip: unknown name \"npmm\"; did you mean \"npm\"?" + skip_keys, step_keys},
         {}},
        {{"scan", "--skip", "Nope"}, {"--skip: unknown name \"Nope\"\nKeys: ", step_keys}, {"did you mean"}},
        {{"clean", "--yes", "--skip", "Trash", "--skip", "Cache"}, {"did you mean \"caches\"?", step_keys}, {}},
        {{"clean", "--yes", "--skip"}, {"--skip"}, {"Keys:"}},
        {{"clean", "--yes", "--min-age", "Homebrew=3"}, {"\"Homebrew\" has no minimum age", ", gradle\n"}, {"brew,"}},
        {{"clean", "--yes", "--min-age", "iPhone / iPad=3"}, {"has no minimum age", skip_keys}, {}},
        {{"clean", "--yes", "--min-age", "Lgos=3"}, {"did you mean \"logs\"?", ", gradle\n"}, {"simulators"}},
        {{"clean", "--yes", "--min-age", "Logs"}, {"expected NAME=DAYS"}, {"Keys:"}},
        {{"clean", "--yes", "--min-age", "Logs=7d"}, {"\"Logs=7d\": DAYS must be a whole number"}, {"Keys:"}},
        {{"clean", "--yes", "--min-age", "logs="}, {"DAYS must be"}, {"Keys:"}},
        {{"clean", "--yes", "--min-age", "Logs=-1"}, {"DAYS must be"}, {"Keys:"}},
        {{"clean", "--yes", "--min-age", "Logs=1.5"}, {"DAYS must be"}, {"Keys:"}},
        {{"clean", "--yes", "--min-age", "Logs=+2"}, {"DAYS must be"}, {"Keys:"}},
        {{"clean", "--yes", "--min-age", "Logs=18446744073709551616"}, {"DAYS must be"}, {"Keys:"}},
        {{"clean", "--yes", "--min-age", "Logs=3", "--min-age", "LOGS=4"}, {"given twice"}, {"Keys:"}},
    };
    for (const auto& c : cases) {
        const auto r = engine(c.args);
        EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
        for (const auto& text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
        for (const auto& text : c.unsaid) EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    }
    // Several cases are real cleans with --yes, so these checks show that the arguments are
    // refused before any file, history or tool is touched.
    EXPECT_FALSE(fs::exists(data_dir()));
    EXPECT_TRUE(fs::exists(home() / ".Trash/t"));
    EXPECT_TRUE(tools().calls().empty());
}

TEST_F(Selection, HelpListsBothOptions) {
    // Asks once through the --help flag and once through the help command, so both ways and both
    // commands are covered.
    for (const auto& args : {std::vector<std::string>{"scan", "--help"}, std::vector<std::string>{"help", "clean"}}) {
        const auto r = engine(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("--skip NAME"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--min-age NAME=DAYS"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace kuzo::test
