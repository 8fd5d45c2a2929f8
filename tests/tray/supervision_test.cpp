// The engine state machine end to end: the real engine as the child, on a
// temporary HOME, with stand-in outside tools on PATH.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "history/latest_result.hpp"
#include "support/run_program.hpp"
#include "tray/app_paths.hpp"
#include "tray_fixture.hpp"

namespace kuzo::tray::test {
namespace {

// Runs the real engine as a child of the tray app and checks what the app makes of it: menu,
// status title, process state and timers. A started engine waits in its Homebrew step until the
// test opens the gate, which lets a test act in the middle of a run. The app notices that an
// engine has ended at an animation tick or at the next menu choice, so tests wait for the exit
// first and then cause one of these. Success means a latest result newer than the one noted at the
// start. Anything else gives the failure mark, except a run ended by "Стоп" or "Выход", which gets
// no verdict.
const std::vector<std::string> idle_menu{"Старт очистки",       "", "Статистика…", "Настройки…",
                                         "Запускать при входе", "", "О программе", "Выход"};

// While a run goes: "Стоп", then what it has removed (nothing here: the engine waits in its
// Homebrew step with nothing to delete).
std::vector<std::string> with_stop(std::string start) {
    return {std::move(start),      "Стоп", "Удалено: 0 Б", "",     "Статистика…", "Настройки…",
            "Запускать при входе", "",     "О программе",  "Выход"};
}

class Supervision : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        if (HasFatalFailure()) return;
        start_app();
    }

    // Chooses "Старт очистки" and returns the engine's process id.
    pid_t start_engine() {
        choose("Старт очистки");
        // A function that returns a value cannot use ASSERT, so a caller that depends on a live
        // engine has to check the returned id itself.
        EXPECT_GT(controller().run().pid(), 0);
        return controller().run().pid();
    }

    // One engine run to completion outside the app, so a latest result exists.
    std::int64_t earlier_run() {
        // The gate has to be open before the call, because run_engine waits for the engine to
        // finish.
        open_gate();
        const auto run = kuzo::test::run_engine({"clean", "--max", "--yes"},
                                                {.env = {{"PATH", tools().string()}}, .stdin_text = {}});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // Closes the gate again, so that the next engine the test starts waits in the middle of
        // its run.
        fs::remove(gate());
        const auto latest = history::read_latest_result();
        EXPECT_TRUE(latest.has_value());
        // 0 stands for "no result", which callers can tell from a real id by a check for more than
        // 0.
        return latest ? latest->id : 0;
    }

    // Gives the first scheduled timer with that selector, or nothing. A one-shot timer that has
    // fired is no longer in the list, so an empty answer can also mean that it is over.
    static std::optional<standin::TimerInfo> timer(std::string_view selector) {
        for (const auto& t : standin::timers()) {
            if (t.selector == selector) return t;
        }
        return std::nullopt;
    }
    static bool timer_scheduled(std::string_view selector) { return timer(selector).has_value(); }

    // Idle, with the line under the start item that says why the last run failed, if any.
    void expect_idle(std::string_view title, std::string_view failure = {}) {
        EXPECT_EQ(controller().run().pid(), -1);
        EXPECT_NE(controller().run().state(), EngineRun::State::paused);
        auto menu = idle_menu;
        // The reason goes in at position 1, right below the start item. An empty `failure` expects
        // the plain menu, so a leftover failure line would be caught too.
        if (!failure.empty()) menu.insert(menu.begin() + 1, "Очистка не удалась: " + std::string(failure));
        EXPECT_EQ(menu_titles(), menu);
        EXPECT_EQ(status_title(), title);
    }
};

TEST_F(Supervision, StartRunsTheEngineAndAnimatesTheTitle) {
    const auto before = earlier_run();
    const pid_t pid = start_engine();
    ASSERT_GT(pid, 0);
    // An engine that had died but was not yet waited for would still have its process id, as a
    // zombie in state Z.
    EXPECT_NE(process_state(pid), 'Z');
    // The id of the newest result before the run is the mark that the run has to pass to count as
    // a success.
    EXPECT_EQ(controller().run().last_result_id(), before);
    EXPECT_NE(controller().run().state(), EngineRun::State::paused);
    EXPECT_EQ(menu_titles(), with_stop("Пауза")) << "Стоп right under the start item";
    EXPECT_EQ(status_title(), "Kz ·");

    // The first tick shows the same dot as the start did, so the title does not change until the
    // second. The dot swells to ●, shrinks to nothing, and then beats once more only as far as •.
    const std::vector<std::string> cycle{"Kz ·", "Kz •", "Kz ●", "Kz •", "Kz ·", "Kz  ", "Kz ·", "Kz •", "Kz ·"};
    for (const auto& expected : cycle) {
        animation_tick();
        EXPECT_EQ(status_title(), expected);
    }
    EXPECT_EQ(controller().run().pid(), pid) << "still the same run";
}

TEST_F(Supervision, PauseStopsTheEngineAndResumeContinuesIt) {
    const pid_t pid = start_engine();
    // Two ticks bring the title to "Kz •", past the first entry, so that the restart after the
    // pause can be seen.
    animation_tick();
    animation_tick();

    choose("Пауза");
    // A signal takes effect some time after it is sent, so the state is read only once the stop
    // has happened.
    wait_for_stop(pid);
    // T is the state of a process stopped by a signal: the engine itself is halted, not just its
    // display.
    EXPECT_EQ(process_state(pid), 'T');
    EXPECT_EQ(controller().run().state(), EngineRun::State::paused);
    EXPECT_EQ(status_title(), "Kz Ⅱ");
    EXPECT_EQ(menu_titles(), with_stop("Продолжить"));
    animation_tick();
    EXPECT_EQ(status_title(), "Kz Ⅱ") << "a paused run is not animated";

    choose("Продолжить");
    wait_for_continue(pid);
    EXPECT_NE(process_state(pid), 'T');
    EXPECT_NE(controller().run().state(), EngineRun::State::paused);
    EXPECT_EQ(status_title(), "Kz ·");
    EXPECT_EQ(menu_titles(), with_stop("Пауза"));
    animation_tick();
    EXPECT_EQ(status_title(), "Kz ·") << "the animation starts again at its first entry";
    animation_tick();
    EXPECT_EQ(status_title(), "Kz •");
}

TEST_F(Supervision, StopEndsTheEngineWithoutAVerdict) {
    // The paused case needs its own pass, because a stopped process does not act on SIGTERM until
    // it is continued.
    for (const bool paused : {false, true}) {
        const pid_t pid = start_engine();
        if (paused) {
            choose("Пауза");
            wait_for_stop(pid);
        }
        choose("Стоп");
        // The gate was never opened, so the engine cannot have finished by itself.
        EXPECT_TRUE(process_gone(pid)) << "terminated and waited for; paused=" << paused;
        expect_idle("Kz");
        EXPECT_FALSE(controller().result_popup().window());
        EXPECT_FALSE(timer_scheduled("resetStatusIcon:"));
        // Longer than the 3 seconds a failure mark lasts, with idle ticks in between, so a late
        // verdict would show up here.
        standin::advance(4.0);
        EXPECT_EQ(status_title(), "Kz") << "no failure mark after a stop";
    }
    EXPECT_FALSE(history::read_latest_result().has_value()) << "the stopped runs never finished";
}

TEST_F(Supervision, ARunThatWritesANewerResultSucceeds) {
    const auto before = earlier_run();
    const pid_t pid = start_engine();
    open_gate();
    wait_for_exit(pid);
    // The engine has already exited, but the app learns of it only at the tick below, which also
    // reaps it.
    EXPECT_EQ(status_title(), "Kz ·") << "nothing is noticed before the tick";

    animation_tick();
    expect_idle("Kz ✓");
    const auto latest = history::read_latest_result();
    ASSERT_TRUE(latest.has_value());
    EXPECT_GT(latest->id, before);
    // Both runs were "clean --max --yes": no prompt, and the Homebrew step ran.
    const std::vector<std::string> brew{"brew autoremove", "brew cleanup --prune=all"};
    auto calls = tool_calls();
    std::erase_if(calls, [](const std::string& call) { return !call.starts_with("brew"); });
    // The log covers both the run outside the app and the app's own. The same pair twice in a row
    // shows that both ran the step with the same arguments.
    EXPECT_EQ(calls, (std::vector<std::string>{brew[0], brew[1], brew[0], brew[1]}));
    EXPECT_TRUE(process_gone(pid)) << "reaped";
    EXPECT_FALSE(timer_scheduled("resetStatusIcon:"));
    standin::advance(5.0);
    EXPECT_EQ(status_title(), "Kz ✓") << "kept until the popup is closed or another run starts";

    // Sends the popup's close action directly to the controller. This is what takes the check mark
    // away, since no timer does it for a success.
    appkit::send<void, id>(app_->controller.raw(), "closeResultPopup:", nullptr);
    EXPECT_EQ(status_title(), "Kz");
}

// Nothing newer than before the run: no result at all, or an earlier run's result left as it was.
TEST_F(Supervision, ARunWithoutANewerResultShowsTheFailureMarkForThreeSeconds) {
    const auto folder = home() / "Library/Application Support/Kuzo-Cleaner";
    const auto db = folder / "history.sqlite3";
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "with an earlier result" : "with no result");
        if (earlier) {
            // The first pass left a folder at this path, which has to go before the earlier run
            // can create its database.
            fs::remove(db);
            ASSERT_GT(earlier_run(), 0);
            // The -wal and -shm files belong to the deleted database and go with it. The latest
            // result is kept in a separate file, latest-result.json, so it survives this.
            // fs::remove accepts a name that does not exist.
            for (const char* file : {"history.sqlite3", "history.sqlite3-wal", "history.sqlite3-shm"}) {
                fs::remove(folder / file);
            }
        }
        // A folder where the history database should be: the engine cannot record the run.
        kuzo::test::make_dirs(db);
        // The gate stays closed: the engine fails on the history database and exits before it
        // would wait there.
        const pid_t pid = start_engine();
        wait_for_exit(pid);
        animation_tick();
        // The engine's error and its cause on one line, cut in the middle of the path.
        expect_idle("Kz !",
                    menu_line_text("open " + db.string() + ": Is a directory (os error 21)", menu_message_width));
        // In the second pass a result can still be read, but its id is not newer than the one
        // noted at the start, so it does not count.
        EXPECT_EQ(history::read_latest_result().has_value(), earlier);
        const auto reset = timer("resetStatusIcon:");
        ASSERT_TRUE(reset.has_value());
        EXPECT_FALSE(reset->repeats);
        EXPECT_DOUBLE_EQ(reset->interval, 3.0);
        EXPECT_EQ(reset->target, app_->controller.raw());
        EXPECT_EQ(reset->user_info, nullptr);

        // 2.9 and then 0.2 seconds put the two checks on either side of the 3.0 second timer.
        standin::advance(2.9);
        EXPECT_EQ(status_title(), "Kz !") << "idle ticks leave the mark alone";
        standin::advance(0.2);
        EXPECT_EQ(status_title(), "Kz");
        EXPECT_FALSE(timer_scheduled("resetStatusIcon:")) << "one-shot";
    }
}

// With no result to show, the app says on standard error why it found none.
TEST_F(Supervision, ARunThatLeftNoResultFileSaysWhy) {
    const auto folder = home() / "Library/Application Support/Kuzo-Cleaner";
    kuzo::test::make_dirs(folder / "history.sqlite3");
    // The engine has ended before the capture starts, so the captured text is what the tick below
    // writes.
    wait_for_exit(start_engine());
    ::testing::internal::CaptureStderr();
    animation_tick();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The whole text is compared: the file that was tried, then the system's reason as its cause.
    EXPECT_EQ(err, "Kuzo-Cleaner: read " + (folder / "latest-result.json").string() +
                       "\n\nCaused by:\n    No such file or directory (os error 2)\n");
    // The menu gives the engine's own error, about the database, while standard error names the
    // missing result file.
    expect_idle("Kz !",
                menu_line_text("open " + (folder / "history.sqlite3").string() + ": Is a directory (os error 21)",
                               menu_message_width));
}

TEST_F(Supervision, ARunStartedWithinTheThreeSecondsKeepsItsAnimation) {
    const auto db = home() / "Library/Application Support/Kuzo-Cleaner/history.sqlite3";
    // Makes the first run fail, which sets the reset timer that the rest of the test is about.
    kuzo::test::make_dirs(db);
    wait_for_exit(start_engine());
    animation_tick();
    ASSERT_EQ(status_title(), "Kz !");
    // Clears the way, so that the second run gets past the database and stays alive at the closed
    // gate.
    fs::remove(db);

    start_engine();
    // Starting a run does not cancel the earlier timer. It stays scheduled and has to be harmless
    // when it fires.
    const auto reset = timer("resetStatusIcon:");
    ASSERT_TRUE(reset.has_value());
    const double fires_at = reset->next_fire;
    // Stops 1 ms before the timer is due, so that the 2 ms step below contains its firing and the
    // title can be compared across it.
    standin::advance(fires_at - standin::now() - 1e-3);
    const std::string before_reset = status_title();
    EXPECT_NE(before_reset, "Kz !");
    standin::advance(2e-3);  // the reset fires; no animation tick falls in this span
    EXPECT_FALSE(timer_scheduled("resetStatusIcon:"));
    // The reset clears only a failure mark. Had it written the idle title regardless, the running
    // animation would have been interrupted.
    EXPECT_EQ(status_title(), before_reset);
}

TEST_F(Supervision, AnEarlierFailureTimerLeavesALaterVerdictAlone) {
    const auto db = home() / "Library/Application Support/Kuzo-Cleaner/history.sqlite3";
    kuzo::test::TempDir elsewhere;
    // A spawn failure first (its mark stays until the next start), then a success.
    for (const bool spawn_fails : {true, false}) {
        SCOPED_TRACE(spawn_fails ? "spawn failure" : "success");
        // Each pass begins with a failed run, so that a reset timer is pending when the second
        // verdict comes.
        kuzo::test::make_dirs(db);
        wait_for_exit(start_engine());
        animation_tick();
        ASSERT_EQ(status_title(), "Kz !");
        fs::remove(db);

        if (spawn_fails) {
            // The app looks for the engine beside its own executable. This folder has none, so the
            // next start fails at the spawn.
            set_executable(elsewhere.path() / "kuzo-cleaner-tray");
            ::testing::internal::CaptureStderr();
            choose("Старт очистки");
            ::testing::internal::GetCapturedStderr();
            // Points the app back to its real place, or the next pass could not start an engine
            // either.
            set_executable(bundle_executable());
        } else {
            open_gate();
            wait_for_exit(start_engine());
            animation_tick();
        }
        const std::string verdict = spawn_fails ? "Kz !" : "Kz ✓";
        ASSERT_EQ(status_title(), verdict);
        // 4 seconds takes the clock past the 3 second timer left by the first run, whose firing
        // must change neither verdict.
        standin::advance(4.0);
        EXPECT_EQ(status_title(), verdict) << "the earlier run's reset fired over it";
        // A popup belongs to a success only, so its presence has to be the opposite of
        // spawn_fails.
        EXPECT_EQ(!controller().result_popup().window(), spawn_fails);
    }
}

TEST_F(Supervision, ChoosingPauseAfterTheEngineEndedConcludesThatRunAndStartsANewOne) {
    const pid_t first = start_engine();
    open_gate();
    wait_for_exit(first);
    const auto first_result = history::read_latest_result();
    ASSERT_TRUE(first_result.has_value());

    choose("Пауза");  // the menu still says so: no tick has noticed the end
    ASSERT_GT(controller().run().pid(), 0);
    EXPECT_NE(controller().run().pid(), first);
    EXPECT_TRUE(process_gone(first));
    EXPECT_NE(controller().run().state(), EngineRun::State::paused);
    // The first run was concluded before the second took its starting mark, so the first run's
    // result cannot be taken for a success of the second.
    EXPECT_EQ(controller().run().last_result_id(), first_result->id);
    EXPECT_EQ(status_title(), "Kz ·");
    EXPECT_EQ(menu_titles(), with_stop("Пауза"));
}

TEST_F(Supervision, AnEngineKilledWhilePausedIsReapedAtTheNextTick) {
    const pid_t pid = start_engine();
    choose("Пауза");
    wait_for_stop(pid);
    ::kill(pid, SIGKILL);
    // SIGKILL ends even a stopped process, so there is no need to continue it first.
    wait_for_exit(pid);
    animation_tick();
    // The tick looks for an ended engine during a pause too. The 9 in the message is the number of
    // SIGKILL.
    expect_idle("Kz !", "движок остановлен сигналом 9");
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(Supervision, SpawnFailureLeavesTheFailureMark) {
    kuzo::test::TempDir elsewhere;
    set_executable(elsewhere.path() / "kuzo-cleaner-tray");  // no engine beside it; none on PATH
    ::testing::internal::CaptureStderr();
    choose("Старт очистки");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Standard error gets the full message, while the menu line checked next has its middle
    // replaced by an ellipsis to fit.
    EXPECT_EQ(err, "Kuzo-Cleaner: cannot start kuzo-cleaner-engine: No such file or directory (os error 2)\n");
    expect_idle("Kz !", "cannot start kuzo-cle…ne: No such file or directory (os error 2)");
    // Unlike a run that started and failed, a failed start sets no timer, so the mark stays until
    // another run begins.
    EXPECT_FALSE(timer_scheduled("resetStatusIcon:"));
    standin::advance(10.0);
    EXPECT_EQ(status_title(), "Kz !") << "no timer resets a spawn failure";
}

TEST_F(Supervision, WithoutAnEngineBesideTheAppTheOneOnPathRuns) {
    kuzo::test::TempDir elsewhere;
    set_executable(elsewhere.path() / "kuzo-cleaner-tray");
    // The tools folder is the PATH the app searches, so the link makes the engine available there
    // and nowhere beside the app.
    fs::create_symlink(KUZO_ENGINE_PATH, tools() / "kuzo-cleaner-engine");
    // Opened before the start, so the engine goes straight through its Homebrew step.
    open_gate();
    const pid_t pid = start_engine();
    wait_for_exit(pid);
    animation_tick();
    EXPECT_EQ(status_title(), "Kz ✓");
}

TEST_F(Supervision, QuitStopsTheEngineThenTerminates) {
    const pid_t pid = start_engine();
    choose("Выход");
    EXPECT_TRUE(process_gone(pid)) << "terminated and waited for before terminate:";
    const auto application = standin::application();
    EXPECT_EQ(application.terminate_calls, 1);
    EXPECT_EQ(application.last_terminate_sender, nullptr);
    expect_idle("Kz");
}

// terminate: ends the process inside exit(), with the controller never released: a window
// it still held would stay open to the end. So every window is closed and every field
// emptied before it.
TEST_F(Supervision, QuitClosesEveryWindowAndEmptiesTheFieldsBeforeTerminating) {
    // The launch window has to be open already, because it is one of the four windows that
    // quitting must close.
    ASSERT_TRUE(controller().launch().window()) << "the launch animation is still on screen";
    for (const char* item : {"Статистика…", "Настройки…", "О программе"}) choose(item);
    Controller& c = controller();
    std::vector<id> windows;
    // The result popup is left out because no run has ended, so its field is empty. It is still
    // checked with the others after the quit.
    for (const auto* field :
         {&c.launch().window(), &c.statistics().window(), &c.about_window().window(), &c.settings().window()}) {
        ASSERT_TRUE(*field);
        windows.push_back(field->raw());
        appkit::send<id>(windows.back(), "retain");  // to look at them after the fields let go
    }
    ASSERT_EQ(standin::windows_on_screen().size(), 4u);

    choose("Выход");
    const auto application = standin::application();
    EXPECT_EQ(application.terminate_calls, 1);
    // This number was taken at the moment of the terminate call, so it proves the order: the
    // windows were closed before it, not afterwards.
    EXPECT_EQ(application.windows_on_screen_at_terminate, 0u);
    EXPECT_FALSE(c.launch().image_view());
    for (const auto* field : {&c.launch().window(), &c.result_popup().window(), &c.statistics().window(),
                              &c.about_window().window(), &c.settings().window()}) {
        EXPECT_FALSE(*field);
    }
    for (id window : windows) {
        EXPECT_TRUE(standin::window_info(window).closed);
        // Two or more would mean that something in the app still holds the window. The release
        // below then gives up the test's own reference.
        EXPECT_EQ(standin::retain_count(window), 1u) << "only the test's own reference is left";
        appkit::send<void>(window, "release");
    }
}

}  // namespace
}  // namespace kuzo::tray::test
