// "Старт очистки" turns the settings into the engine's arguments: first with a
// stand-in engine that records them, then with the real one on a temporary home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tray/app_paths.hpp"
#include "tray/config/config.hpp"
#include "tray/config/engine_arguments.hpp"
#include "tray/ui/settings_window.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

using appkit::NSInteger;
using config::Settings;
using ui::SettingsRowKind;

// Checks how stored settings become the engine's command line and what a run then does to the
// files. RecordedArguments puts a script in the engine's place, starts a run from the menu for
// each set of settings and compares the words the script wrote down. RealEngine runs the true
// engine on old sample files and looks at which of them are left. In both, settings reach the run
// through the settings file, so they have to be stored before the start item is chosen. The
// expected lists share one order: these three words, then what the settings select, then the two
// holds.
const std::vector<std::string> fixed = {"clean", "--max", "--yes"};

// A run's arguments: the fixed three, `selection`, and the hold for undo last.
std::vector<std::string> run_args(const std::vector<std::string>& selection = {}, const char* hold = "0",
                                  const char* backups = "7") {
    std::vector<std::string> args = fixed;
    args.insert(args.end(), selection.begin(), selection.end());
    for (const char* arg : {"--hold", hold, "--hold-backups", backups}) args.emplace_back(arg);
    return args;
}

// Gives each name its own flag: {"Logs", "Trash"} becomes --skip Logs --skip Trash. An empty list
// gives no words at all, which is what a box without effect expects.
std::vector<std::string> skipping(const std::vector<std::string>& names) {
    std::vector<std::string> args;
    for (const auto& name : names) {
        args.push_back("--skip");
        args.push_back(name);
    }
    return args;
}

class RunSettings : public TrayTest {
protected:
    fs::path settings_file() const { return home() / "Library/Application Support/Kuzo-Cleaner/settings.json"; }

    // Chooses "Старт очистки" and lets the tick after the engine's exit conclude the run.
    void start_and_wait() {
        choose("Старт очистки");
        // Stops here when no engine was started, so the wait below is not handed the pid -1 that
        // stands for no run.
        ASSERT_GT(controller().run().pid(), 0);
        wait_for_exit(controller().run().pid());
        animation_tick();
    }
};

// The app's own start action, with an engine beside it that only writes down its arguments.
class RecordedArguments : public RunSettings {
protected:
    void SetUp() override {
        RunSettings::SetUp();
        if (HasFatalFailure()) return;
        // The engine is found beside the app's executable, so the script goes into the same folder
        // as the path given to set_executable. Both are in place before the app starts.
        const auto engine = bundle_.path() / "kuzo-cleaner-engine";
        // The checks between runs scan; only a run's arguments are written down.
        kuzo::test::write_text(
            engine, "#!/bin/sh\n[ \"$1\" = clean ] || exit 0\nprintf '%s\\n' \"$@\" > '" + record().string() + "'\n");
        ::chmod(engine.c_str(), 0755);
        set_executable(bundle_.path() / "kuzo-cleaner-tray");
        start_app();
    }

    fs::path record() const { return bundle_.path() / "arguments"; }

    // The arguments of one run with these settings stored.
    std::vector<std::string> arguments_for(const std::optional<Settings>& settings) {
        // With no settings given, nothing is written, and the run sees whatever the settings file
        // holds at that moment, or its absence.
        if (settings) {
            EXPECT_TRUE(config::save(*settings).has_value());
        }
        // Removes the words of the run before. Otherwise a run that recorded nothing would pass
        // with the old list.
        fs::remove(record());
        start_and_wait();
        std::vector<std::string> args;
        std::ifstream in(record());
        // The script prints one argument to a line, so a name with a space, such as "Application
        // caches", comes back as one word.
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return args;
    }

private:
    kuzo::test::TempDir bundle_;
};

TEST_F(RecordedArguments, DefaultsStartExactlyCleanMaxYesHoldingOnlyTheBackups) {
    const std::vector<std::string> defaults{"clean", "--max", "--yes", "--hold", "0", "--hold-backups", "7"};
    // Must come first: the later call with Settings{} saves a file, after which the missing-file
    // case could no longer be seen.
    EXPECT_EQ(arguments_for(std::nullopt), defaults) << "no settings file";
    EXPECT_FALSE(fs::exists(settings_file())) << "a missing file means the defaults; a run writes none";
    EXPECT_EQ(arguments_for(Settings{}), defaults);
}

// Both holds are always given: a backup hold with no general one deletes everything else at
// once, and a general hold with the box off holds everything but the backups.
TEST(HoldArguments, TheTwoSettingsBecomeHoldAndHoldBackups) {
    struct Case {
        config::settings::Days days;
        bool hold_backups;
        std::vector<std::string> args;
    };
    // The day count goes to --hold and is capped at 365, so both 366 and the largest 64-bit value
    // give 365. The check box decides --hold-backups alone, 7 when on and 0 when off, whatever the
    // day count is.
    const Case cases[] = {
        {0, true, {"--hold", "0", "--hold-backups", "7"}},
        {5, false, {"--hold", "5", "--hold-backups", "0"}},
        {0, false, {"--hold", "0", "--hold-backups", "0"}},
        {30, true, {"--hold", "30", "--hold-backups", "7"}},
        {365, true, {"--hold", "365", "--hold-backups", "7"}},
        // A hand-edited file: the engine takes a year at most.
        {366, false, {"--hold", "365", "--hold-backups", "0"}},
        {18446744073709551615u, true, {"--hold", "365", "--hold-backups", "7"}},
    };
    for (const Case& c : cases) {
        Settings s;
        s.behavior.hold_for_undo_days = c.days;
        s.mobile.hold_backups = c.hold_backups;
        EXPECT_EQ(config::hold_arguments(s), c.args) << c.days << " " << c.hold_backups;
        std::vector<std::string> run = config::engine_arguments(s);
        // Guards the end() - 4 below, which would be undefined on a shorter list.
        ASSERT_GE(run.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(run.end() - 4, run.end()), c.args) << "last in a run";
        for (const auto& arg : config::check_arguments(s)) EXPECT_FALSE(arg.starts_with("--hold")) << "scan takes none";
    }
}

TEST_F(RecordedArguments, EachBoxOffSkipsWhatItNames) {
    // Boxes not listed here are stored only and change nothing.
    const std::map<NSInteger, std::vector<std::string>> acting = {
        {1, {"Trash"}},
        {2, {"Application caches", "AppSupport caches"}},
        {4, {"Logs"}},
        {5, {"Crash reports"}},
        {20, {"Xcode DerivedData"}},
        {21, {"Xcode SourcePackages"}},
        {22, {"Xcode simulators"}},
        {23, {"Cargo cache", "Cargo sources", "Cargo git cache"}},
        {24, {"npm cache"}},
        {25, {"npx cache"}},
        {26, {"pnpm cache"}},
        {27, {"Yarn cache"}},
        {28, {"pip cache"}},
        {29, {"uv cache"}},
        {30, {"Gradle cache"}},
        {31, {"CocoaPods cache"}},
        {44, {"CoreML cache"}},
        {50, {"Homebrew"}},
        {51, {"Homebrew autoremove"}},
        {52, {"Homebrew cleanup"}},
        {53, {"Homebrew cleanup"}},
        {54, {"Homebrew cleanup"}},
        {60, {"Docker"}},
        {61, {"Docker build cache"}},
        {62, {"Docker images"}},
        {63, {"Docker containers"}},
        {64, {"Docker networks"}},
        {80, {"iPhone / iPad"}},
    };
    // An unticked browser keeps its cache folders from "Application caches".
    const std::map<NSInteger, std::vector<std::string>> kept = {
        {10, {"Google/Chrome"}}, {11, {"com.operasoftware.Opera"}},     {12, {"Firefox", "org.mozilla.firefox"}},
        {13, {"Chromium"}},      {14, {"BraveSoftware/Brave-Browser"}}, {15, {"Arc", "company.thebrowser.Browser"}},
    };
    // Walks the rows the settings window really shows, not the maps. A new check box is thus
    // tested too, and is expected to change nothing until it is entered above.
    for (const auto& row : ui::settings_rows()) {
        if (row.kind != SettingsRowKind::check_box) continue;
        // Fresh defaults for each row, so exactly one box differs and its effect is not mixed with
        // that of the row before.
        Settings s;
        row.flag(s) = false;
        const auto found = acting.find(row.tag);
        std::vector<std::string> selection =
            skipping(found == acting.end() ? std::vector<std::string>{} : found->second);
        // A browser adds a flag pair for each of its folders: tag 12 gives --keep
        // ~/Library/Caches/Firefox and then --keep ~/Library/Caches/org.mozilla.firefox. The tilde
        // is passed on as it is, not expanded by the app.
        if (const auto browser = kept.find(row.tag); browser != kept.end()) {
            for (const auto& folder : browser->second) {
                selection.push_back("--keep");
                selection.push_back("~/Library/Caches/" + folder);
            }
        }
        // "Хранить копии 7 дней перед удалением" off: the backups go at once.
        const char* backups = row.tag == 81 ? "0" : "7";
        EXPECT_EQ(arguments_for(s), run_args(selection, "0", backups)) << "box " << row.tag << " " << row.text;
    }
    Settings s;
    // This setting has no row in the window, so the loop above never reaches it.
    s.docker.volumes_protected = false;
    EXPECT_EQ(arguments_for(s), run_args()) << "no control, and nothing the engine would prune";
}

TEST_F(RecordedArguments, ChangedDayCountsSetTheMinimumAge) {
    const std::map<NSInteger, std::string> acting = {
        {1002, "Logs=9"}, {1003, "Xcode SourcePackages=9"}, {1004, "Gradle cache=9"}};
    for (const auto& row : ui::settings_rows()) {
        if (row.kind != SettingsRowKind::day_count) continue;
        Settings s;
        // The field is set to 9 so that it differs from its default: the three listed counts then
        // yield a flag such as --min-age Logs=9, while a count left at its default yields none.
        row.days(s) = 9;
        std::vector<std::string> selection;
        if (const auto found = acting.find(row.tag); found != acting.end()) {
            selection.push_back("--min-age");
            selection.push_back(found->second);
        }
        // "Хранить удалённое для отмены".
        const char* hold = row.tag == 1006 ? "9" : "0";
        EXPECT_EQ(arguments_for(s), run_args(selection, hold)) << "field " << row.tag;
    }
    // Several changes at once fix the order, skips before ages. Logs is given an age although it
    // is skipped, 0 is passed on as a real value, and the largest 64-bit number goes through
    // whole, unlike the hold, which is capped.
    Settings s;
    s.macos.logs = false;
    s.macos.logs_min_age_days = 0;
    s.development.gradle_min_age_days = 18446744073709551615u;
    EXPECT_EQ(arguments_for(s),
              run_args({"--skip", "Logs", "--min-age", "Logs=0", "--min-age", "Gradle cache=18446744073709551615"}));
}

TEST_F(RecordedArguments, UnreadableSettingsStartNothing) {
    for (const bool folder : {false, true}) {
        // remove_all, as the second round has to clear the plain file left by the first before it
        // can make a folder of the same name.
        fs::remove_all(settings_file());
        if (folder) {
            // A folder at that path makes the read itself fail, while the text in the other round
            // is read and then refused by the parser. The two report different first words, "Read"
            // and "Parse".
            fs::create_directories(settings_file());
        } else {
            kuzo::test::write_text(settings_file(), "{\"macos\": {}}");
        }
        ::testing::internal::CaptureStderr();
        choose("Старт очистки");
        EXPECT_EQ(
            ::testing::internal::GetCapturedStderr(),
            std::string("settings load failed: ") + (folder ? "Read " : "Parse ") + settings_file().string() + "\n");
        EXPECT_EQ(controller().run().pid(), -1);
        EXPECT_EQ(start_title(), "Старт очистки");
        EXPECT_EQ(status_title(), "Kz !");
        standin::advance(3.1);
        EXPECT_EQ(status_title(), "Kz") << "the failure mark of a failed run";
        EXPECT_FALSE(fs::exists(record())) << "no engine was started";
    }
}

// The real engine beside the app, on the temporary home.
class RealEngine : public RunSettings {
protected:
    // Settings the app finds at start-up, so its first disk check reads them too.
    virtual void before_start() {}

    // The order matters: before_start stores settings while the app is not yet running, and its
    // failure is checked separately because an ASSERT in it returns only from there. The gate is
    // opened in advance so that runs do not stop at their Homebrew step.
    void SetUp() override {
        RunSettings::SetUp();
        if (HasFatalFailure()) return;
        before_start();
        if (HasFatalFailure()) return;
        start_app_past_launch();
        open_gate();
        for (const char* rel : {".Trash/old-download", "Library/Logs/old.log"}) {
            kuzo::test::write_file(home() / rel, 4096);
            // Thirty days old, so that the default settings clean both samples. A test that finds
            // one still there can put it down to its own settings.
            kuzo::test::set_age(home() / rel, 30 * 86400);
        }
    }
};

TEST_F(RealEngine, AnUntickedBoxLeavesItsCategoryUntouched) {
    choose("Настройки…");
    const auto window = standin::window_info(controller().settings().window().raw());
    const auto* trash = standin::find_view_with_text(window.content, "Корзина");
    ASSERT_NE(trash, nullptr);
    // Nothing here calls save: pressing the box has to store the change itself, as the run reads
    // its settings from the file.
    ASSERT_TRUE(standin::press_button(trash->view));

    start_and_wait();
    EXPECT_EQ(status_title(), "Kz ✓");
    EXPECT_TRUE(fs::exists(home() / ".Trash/old-download"));
    // The log has to be gone, or the surviving trash could just mean that the run did nothing.
    EXPECT_FALSE(fs::exists(home() / "Library/Logs/old.log"));
}

TEST_F(RealEngine, AnUntickedBrowserKeepsItsCachesAndTheOthersAreCleaned) {
    const fs::path chrome = home() / "Library/Caches/Google/Chrome/Default/Cache/data_1";
    const fs::path firefox = home() / "Library/Caches/Firefox/Profiles/x.default/cache2/entry";
    const fs::path other = home() / "Library/Caches/com.example.app/blob";
    for (const fs::path& p : {chrome, firefox, other}) {
        kuzo::test::write_file(p, 4096);
        kuzo::test::set_age(p, 30 * 86400);
        // Creating an entry renews the time of the folder that holds it, so the parents are aged
        // after the write, from the innermost up to Library/Caches. That shared folder is renewed
        // when the next path is created under it, and is aged again in that round.
        for (fs::path dir = p.parent_path(); dir != home() / "Library"; dir = dir.parent_path()) {
            kuzo::test::set_age(dir, 30 * 86400);
        }
    }
    Settings s;
    s.browsers.chrome = false;
    ASSERT_TRUE(config::save(s).has_value());

    start_and_wait();
    EXPECT_EQ(status_title(), "Kz ✓");
    EXPECT_TRUE(fs::exists(chrome)) << "Chrome is unticked";
    EXPECT_FALSE(fs::exists(firefox)) << "Firefox is ticked";
    EXPECT_FALSE(fs::exists(other));
}

// Written before start-up: the check the app runs at start must not probe the tools either.
class EveryBoxOff : public RealEngine {
protected:
    // Called by SetUp before the app starts, so the check at start-up already finds these
    // settings.
    void before_start() override {
        Settings s;
        for (const auto& row : ui::settings_rows()) {
            if (row.kind == SettingsRowKind::check_box) row.flag(s) = false;
            // Changing the day counts too gives the engine ages for categories it is also told to
            // skip, Logs among them, and it has to accept both together.
            if (row.kind == SettingsRowKind::day_count) row.days(s) = 3;
        }
        ASSERT_TRUE(config::save(s).has_value());
    }
};

TEST_F(EveryBoxOff, IsARunThatCleansNothing) {
    start_and_wait();
    EXPECT_EQ(status_title(), "Kz ✓") << "the engine took every name it was given";
    EXPECT_TRUE(fs::exists(home() / ".Trash/old-download"));
    EXPECT_TRUE(fs::exists(home() / "Library/Logs/old.log"));
    // Covers the check at start-up as well as the run. Comparing with an empty list, rather than
    // testing for emptiness, prints the unexpected calls when it fails.
    EXPECT_EQ(tool_calls(), std::vector<std::string>{}) << "no outside tool was run";
}

}  // namespace
}  // namespace kuzo::tray::test

namespace kuzo::tray::test {
namespace {

// The app passes no path of its own: the engine reads the keep list in the data folder.
TEST_F(RealEngine, TheKeepListHoldsForARunFromTheMenu) {
    const fs::path playwright = home() / "Library/Caches/ms-playwright/chromium/chrome";
    const fs::path mine = home() / ".Trash/keep-me";
    for (const fs::path& p : {playwright, mine}) {
        kuzo::test::write_file(p, 4096);
        kuzo::test::set_age(p, 30 * 86400);
    }
    // Writing the file inside gave this folder a fresh time. It is made old as well, so that only
    // the keep list can be what spares it.
    kuzo::test::set_age(home() / "Library/Caches/ms-playwright", 30 * 86400);
    // One entry names a single file and the other a folder, which has to cover the file two levels
    // below it. Both start with ~/, which the engine resolves against the temporary home.
    kuzo::test::write_text(home() / "Library/Application Support/Kuzo-Cleaner/keep-list.txt",
                           "~/.Trash/keep-me\n~/Library/Caches/ms-playwright\n");

    start_and_wait();
    EXPECT_EQ(status_title(), "Kz ✓");
    EXPECT_TRUE(fs::exists(playwright));
    EXPECT_TRUE(fs::exists(mine));
    // The sample from SetUp lies beside the kept file in the same folder and is gone, so the list
    // spares single entries and not the whole category.
    EXPECT_FALSE(fs::exists(home() / ".Trash/old-download"));
}

}  // namespace
}  // namespace kuzo::tray::test
