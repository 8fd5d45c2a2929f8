// Pause, resume and stop act on the run's whole process group; a run that cannot
// start shows the failure mark until the app's clock has moved on.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/processes.hpp"
#include "ui_fixture.hpp"

namespace kuzo::ui_test {
namespace {

using kuzo::test::eventually;

// Starts a run from the menu and follows the engine and its helper by their process ids, so a
// signal that reached only one of them fails the test. start_run() has to come first, since both()
// and the later checks read the ids it stores.
class RunControl : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A fatal failure in the base SetUp only returns from it, so the app is not started after
        // one.
        if (!HasFatalFailure()) start_app();
    }

    void start_run() {
        choose("Старт очистки");
        engine_ = engine_pid();
        helper_ = helper_pid();
        ASSERT_GT(engine_, 0);
        ASSERT_GT(helper_, 0);
    }

    bool both(char state) const { return process_state(engine_) == state && process_state(helper_) == state; }

    pid_t engine_ = -1;
    pid_t helper_ = -1;
};

TEST_F(RunControl, PauseHoldsTheWholeRunAndResumeLetsItGo) {
    start_run();
    EXPECT_EQ(menu_titles()[0], "Пауза");
    EXPECT_EQ(menu_titles()[1], "Стоп");

    choose("Пауза");
    EXPECT_TRUE(eventually([&] { return both('T'); })) << process_state(engine_) << process_state(helper_);
    EXPECT_EQ(status_title(), "Kz Ⅱ");
    EXPECT_EQ(menu_titles()[0], "Продолжить");

    choose("Продолжить");
    // A resumed process may be running or sleeping, so the check is only that neither is still in
    // 'T', the stopped state.
    EXPECT_TRUE(eventually([&] { return process_state(engine_) != 'T' && process_state(helper_) != 'T'; }));
    EXPECT_EQ(menu_titles()[0], "Пауза");
    EXPECT_NE(status_title(), "Kz Ⅱ");
}

TEST_F(RunControl, StopEndsTheRunsWholeProcessGroup) {
    start_run();
    choose("Стоп");
    EXPECT_TRUE(eventually([&] { return process_ended(engine_) && process_ended(helper_); }))
        << process_state(engine_) << process_state(helper_);
    EXPECT_EQ(status_title(), "Kz");
    EXPECT_EQ(menu_titles().front(), "Старт очистки");
    EXPECT_EQ(std::ranges::count(menu_titles(), "Стоп"), 0);
}

TEST_F(RunControl, StopEndsAPausedRunToo) {
    start_run();
    choose("Пауза");
    ASSERT_TRUE(eventually([&] { return both('T'); }));
    choose("Стоп");
    EXPECT_TRUE(eventually([&] { return process_ended(engine_) && process_ended(helper_); }))
        << process_state(engine_) << process_state(helper_);
}

TEST_F(RunControl, UnreadableSettingsShowTheFailureMarkForThreeSecondsOfTheAppsClock) {
    // Cut-off JSON, written after the app has started, so the load that fails is the one made on
    // choosing the item.
    kuzo::test::write_text(data_folder() / "settings.json", "{");
    ::testing::internal::CaptureStderr();
    choose("Старт очистки");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("settings load failed: "), std::string::npos) << err;
    EXPECT_EQ(status_title(), "Kz !");
    EXPECT_FALSE(fs::exists(record() / "args")) << "no run starts";
    spin(0.4);
    EXPECT_EQ(status_title(), "Kz !") << "before its time";
    // Only 0.4 s of real time has passed and the wait below allows 1.5 s more; 1.9 s is short of
    // three, so the mark can go only because the app's clock was moved.
    advance_clock(3.0);
    EXPECT_TRUE(spin_until([&] { return status_title() == "Kz"; }, 1.5)) << status_title();
}

}  // namespace
}  // namespace kuzo::ui_test
