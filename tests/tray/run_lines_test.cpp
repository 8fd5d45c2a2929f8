// The lines under the start item: what the run under way has removed, why the last run
// failed, and a settings file that cannot be read. The real engine runs on a temporary HOME.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <string>

#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "tray/engine_errors.hpp"
#include "tray/ui/texts.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

using kuzo::test::eventually;

// Drives the tray app against its engine and checks the two text lines that its status menu can
// hold, one for the run and one for the settings. The helpers look a line up by its menu item and
// return its title, so a test compares plain strings. A typical path is to start a run, wait until
// it sits in its Homebrew step, look at the menu, open the gate, wait for the exit and let one
// animation tick conclude the run. That tick is needed: the tests look for the outcome only after
// it. The settings, the engine's error text and the history database are shared through the data
// folder under the temporary HOME.
class RunLines : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the app would be started on a half-built fixture.
        if (HasFatalFailure()) return;
        start_app_past_launch();
    }

    fs::path data() const { return home() / "Library/Application Support/Kuzo-Cleaner"; }

    // The title of a line of the menu, "" while it is not in it; a line cannot be chosen.
    std::string line(const appkit::Retained<appkit::MenuItem>& item) {
        if (!item) return {};
        for (const auto& i : standin::menu_info(controller().status().menu().raw()).items) {
            // Matched by pointer, not by title, so two items with the same text cannot be
            // confused.
            if (i.item != item.raw()) continue;
            EXPECT_FALSE(i.enabled) << i.title;
            return i.title;
        }
        // Differs from the null case above: an item that exists but is not in the menu is a
        // failure, while no item at all is simply an empty line.
        ADD_FAILURE() << "a line the menu does not hold";
        return {};
    }
    std::string run_line() { return line(controller().status().run_line()); }
    std::string settings_line() { return line(controller().status().settings_line()); }

    void open_menu() { ASSERT_TRUE(standin::click_status_button(appkit::event_type::left_mouse_down)); }

    // Starts a run and waits until it has removed what it will and sits in its Homebrew step.
    pid_t start_until_brew() {
        choose("Старт очистки");
        const pid_t pid = controller().run().pid();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. Callers get the pid even when the wait below fails.
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(eventually([&] {
            for (const auto& call : tool_calls()) {
                if (call.starts_with("brew")) return true;
            }
            return false;
        })) << "the engine never reached its Homebrew step";
        return pid;
    }
};

TEST_F(RunLines, AFailedRunSaysWhatTheEngineSaidUntilTheNextRun) {
    const fs::path keep_list = data() / "keep-list.txt";
    kuzo::test::write_text(keep_list, "relative/path\n");
    choose("Старт очистки");
    wait_for_exit(controller().run().pid());
    animation_tick();
    ASSERT_EQ(status_title(), "Kz !");
    // The engine prints an error and its cause as separate paragraphs, and the menu joins them
    // with ": ". The expected title goes through the same menu_line_text and width as the real
    // one, so the test holds however long the temporary path is.
    const std::string said = "Read " + keep_list.string() + ": line 1: not an absolute path (start it with / or ~/)";
    EXPECT_EQ(run_line(), "Очистка не удалась: " + menu_line_text(said, menu_message_width));
    EXPECT_EQ(menu_titles()[1], run_line()) << "right under the start item";
    // All of it, with the cause, is in the data folder.
    const std::string kept = kuzo::test::read_text(data() / engine_errors_file_name);
    EXPECT_NE(kept.find("Error: Read " + keep_list.string() + "\n\nCaused by:\n    line 1: not an absolute path"),
              std::string::npos)
        << kept;
    struct stat st {};
    ASSERT_EQ(::stat((data() / engine_errors_file_name).c_str(), &st), 0);
    // The mask leaves only the permission bits: the owner may read and write, group and others get
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    standin::advance(10.0);
    EXPECT_EQ(run_line().rfind("Очистка не удалась: ", 0), 0u) << "it stays when the mark goes";

    // The broken list has to go first, or the second run would fail on it before it reached
    // Homebrew.
    fs::remove(keep_list);
    start_until_brew();
    EXPECT_EQ(run_line(), "Удалено: 0 Б") << "a new run forgets the old failure";
    EXPECT_EQ(kuzo::test::read_text(data() / engine_errors_file_name), "") << "and starts the file anew";
    // Until here the run is held in its Homebrew step, and the wait for its exit relies on this
    // release.
    open_gate();
    wait_for_exit(controller().run().pid());
    animation_tick();
    EXPECT_EQ(status_title(), "Kz ✓");
    EXPECT_EQ(run_line(), "") << "a run with a result of its own leaves no line";
}

TEST_F(RunLines, AnEngineThatSaysALotKeepsOnlyItsNewestWordsAndItsError) {
    kuzo::test::TempDir bin;
    const fs::path engine = bin.path() / "talkative-engine";
    const fs::path go = bin.path() / "go";
    // Two megabytes of lines, a wait, then an error with its cause.
    kuzo::test::write_text(engine,
                           "#!/bin/sh\n/usr/bin/yes 'what the engine said while it ran' | /usr/bin/head -n 60000 >&2\n"
                           "while [ ! -e '" +
                               go.string() +
                               "' ]; do /bin/sleep 0.01; done\n"
                               "printf 'Error: out of luck\\n\\nCaused by:\\n    the cause\\n' >&2\nexit 1\n");
    fs::permissions(engine, fs::perms::owner_all);
    ASSERT_TRUE(controller().run().start(engine.string(), {}).has_value());
    const fs::path file = data() / engine_errors_file_name;
    // Each line is 33 characters and a newline, so 60000 lines make 2,040,000 bytes. Waiting for
    // all of them means the script is done with its flood and writes nothing more until the "go"
    // file appears, so the size checked after the tick cannot grow in between.
    ASSERT_TRUE(eventually([&] { return fs::file_size(file) >= 60000u * 34; }));

    animation_tick();
    EXPECT_LE(fs::file_size(file), engine_errors_kept) << "cut while the run goes";
    kuzo::test::write_text(go, "");
    wait_for_exit(controller().run().pid());
    animation_tick();
    // The "Error: " prefix is dropped and the cause follows the message after a colon.
    EXPECT_EQ(run_line(), "Очистка не удалась: out of luck: the cause");
    const std::string kept = kuzo::test::read_text(file);
    // The limit is checked again because the error text was added after the first cut. The ending
    // below also shows that this late text follows directly on the lines that were kept.
    EXPECT_LE(kept.size(), engine_errors_kept);
    EXPECT_TRUE(kept.starts_with("what the engine said while it ran\n")) << "from a line start";
    EXPECT_TRUE(kept.ends_with("what the engine said while it ran\nError: out of luck\n\nCaused by:\n    the cause\n"));
}

TEST_F(RunLines, UnreadableSettingsSaySoAndTheRunThatCannotFollowThemToo) {
    const fs::path settings = data() / "settings.json";
    // Valid JSON, yet the load fails with a Parse error: an empty object is not taken as the
    // defaults, unlike a missing file at the end of this test.
    kuzo::test::write_text(settings, "{}");
    open_menu();
    const std::string shown = settings_line();
    EXPECT_EQ(shown.rfind("Не удалось прочитать настройки: Parse ", 0), 0u) << shown;
    standin::dismiss_menu();

    ::testing::internal::CaptureStderr();
    choose("Старт очистки");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(controller().run().pid(), -1) << "nothing starts without its settings";
    EXPECT_EQ(run_line().rfind("Очистка не удалась: Parse ", 0), 0u) << run_line();
    // Index 0 is the start item and index 1 the run line, so with both lines shown the settings
    // line comes third.
    EXPECT_EQ(menu_titles()[2], settings_line()) << "the settings line under the run's";

    fs::remove(settings);
    open_menu();
    EXPECT_EQ(settings_line(), "") << "a missing file is the defaults";
}

// A run that died without finishing leaves a "running" row: its figures are not this run's.
TEST_F(RunLines, WhatTheRunHasRemovedIsReadWhileTheMenuIsOpen) {
    std::int64_t stale = 0;
    {
        auto db = history::HistoryDb::open_or_create();
        ASSERT_TRUE(db.has_value()) << db.error().report();
        // Left as "running" with a 5,000,000,000 byte entry below. If the menu took its figures
        // from just any running row, the line would show that amount instead of "0 Б" for the
        // engine that has recorded nothing.
        db->connection().exec("INSERT INTO cleanup_runs (started_at, status) VALUES (1, 'running')");
        stale = db->connection().getLastInsertRowid();
        SQLite::Statement q(db->connection(),
                            "INSERT INTO cleanup_entries (run_id, category, path, kind, bytes_reclaimed, action, rule, "
                            "result) VALUES (?1, 'Trash', '/h/x', 'file', 5000000000, 'delete', 'r', 'deleted')");
        q.bind(1, stale);
        q.exec();
    }
    {
        // An engine that has not begun its run yet has removed nothing.
        kuzo::test::TempDir bin;
        const fs::path engine = bin.path() / "slow-engine";
        kuzo::test::write_text(engine, "#!/bin/sh\nwhile :; do /bin/sleep 0.01; done\n");
        fs::permissions(engine, fs::perms::owner_all);
        ASSERT_TRUE(controller().run().start(engine.string(), {}).has_value());
        open_menu();
        EXPECT_EQ(run_line(), "Удалено: 0 Б");
        choose("Стоп");
    }
    for (int i = 0; i < 3; ++i) {
        const fs::path old = home() / ".Trash" / kuzo::test::numbered("old", i);
        kuzo::test::write_file(old, 1u << 20);
        // Set after the write, because writing gives the file a fresh modification time.
        kuzo::test::set_age(old, 400 * 86400);
    }
    // An open menu runs the event loop in its tracking mode, where a timer registered for the
    // default mode alone does not fire.
    EXPECT_TRUE(std::ranges::any_of(standin::timers(), [](const auto& t) {
        return t.selector == "animationTick:" && t.fires_while_tracking;
    })) << "the animation goes on while the menu is tracked";

    start_until_brew();
    EXPECT_EQ(run_line(), "Удалено: 0 Б") << "not read while the menu is closed";
    open_menu();
    // Kept for later: how much the engine removed is known only from the final result, so this and
    // the next two titles are compared at the end.
    const std::string removed = run_line();
    EXPECT_NE(removed, "Удалено: 0 Б");

    // More recorded while the menu stays open shows at the next tick, and not once it closed.
    std::int64_t running = 0;
    {
        auto db = history::HistoryDb::open_or_create();
        ASSERT_TRUE(db.has_value());
        SQLite::Statement newest(db->connection(), "SELECT MAX(id) FROM cleanup_runs");
        ASSERT_TRUE(newest.executeStep());
        running = newest.getColumn(0).getInt64();
        // Makes sure the newest row belongs to the run under way, so that the entries added below
        // are not booked on the stale one.
        ASSERT_GT(running, stale);
    }
    const auto add = [&](std::int64_t bytes) {
        auto db = history::HistoryDb::open_or_create();
        SQLite::Statement q(db->connection(),
                            "INSERT INTO cleanup_entries (run_id, category, path, kind, bytes_reclaimed, action, rule, "
                            "result) VALUES (?1, 'Trash', '/h/y', 'file', ?2, 'delete', 'r', 'deleted')");
        q.bind(1, running);
        q.bind(2, bytes);
        q.exec();
    };
    add(2'000'000'000);
    animation_tick();
    const std::string grown = run_line();
    standin::dismiss_menu();
    // Three more gigabytes while the menu is closed: the tick must leave the title as it was, and
    // only opening the menu again brings it to five.
    add(3'000'000'000);
    animation_tick();
    EXPECT_EQ(run_line(), grown);
    open_menu();
    const std::string reopened = run_line();
    standin::dismiss_menu();

    open_gate();
    wait_for_exit(controller().run().pid());
    animation_tick();
    const auto latest = history::read_latest_result();
    ASSERT_TRUE(latest.has_value());
    // These are the 2,000,000,000 and 3,000,000,000 bytes added by the test, which the result
    // counts with the engine's own. The stale run's equal amount is stored under another run id
    // and has no part in it.
    EXPECT_EQ(latest->id, running);
    // What the engine removed, not the stale run's, then with what was added.
    const std::uint64_t by_engine = latest->deleted_bytes - 5'000'000'000;
    EXPECT_GT(by_engine, 0u);
    EXPECT_EQ(removed, "Удалено: " + ui::short_bytes_text(by_engine));
    EXPECT_EQ(grown, "Удалено: " + ui::short_bytes_text(by_engine + 2'000'000'000));
    EXPECT_EQ(reopened, "Удалено: " + ui::short_bytes_text(by_engine + 5'000'000'000));
    EXPECT_EQ(run_line(), "");
}

}  // namespace
}  // namespace kuzo::tray::test
