// The status window and its menu: what each item opens, the launch animation, and Quit.

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>

#include "support/processes.hpp"
#include "ui_fixture.hpp"

namespace kuzo::ui_test {
namespace {

namespace api = appkit::api;
using appkit::send;

const std::vector<std::string> idle_menu{"Старт очистки",       "", "Статистика…", "Настройки…",
                                         "Запускать при входе", "", "О программе", "Выход"};

class Menu : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (!HasFatalFailure()) start_app();
    }

    // Starts a run, then chooses "Выход" from inside the event loop, where a click on it
    // lands (terminate: ends the app from there).
    void run_then_quit() {
        choose("Старт очистки");
        engine_pid();
        auto quitter = appkit::ClassBuilder("kuzo_ui_test::QuitLater", appkit::cls("NSObject"))
                           .method<void, id>("fire:", &quit_later)
                           .finish();
        if (!quitter) std::exit(4);
        current = this;
        const id target = send(send(*quitter, api::object_alloc), api::object_init);
        appkit::Timer::schedule(0.1, target, appkit::sel("fire:"), nullptr, false);
        appkit::Application::shared().run();
        std::exit(3);
    }

    static void quit_later(id, SEL, id) { current->choose("Выход"); }
    static inline Menu* current = nullptr;
};

TEST_F(Menu, TheStatusWindowShowsTheIdleTitleAndTheMenu) {
    const id window = status_window();
    ASSERT_NE(window, nullptr) << "no borderless window at the status level";
    EXPECT_EQ(send(window, api::window_style_mask), appkit::style_mask::borderless);
    EXPECT_EQ(status_title(), "Kz");
    EXPECT_EQ(menu_titles(), idle_menu);
}

TEST_F(Menu, EachItemOpensItsWindow) {
    struct Case {
        const char* item;
        const char* window_title;
        const char* text_inside;
    };
    // The statistics window needs a history to show.
    kuzo::test::make_dirs(data_folder());
    for (const Case& c :
         {Case{"Статистика…", "KUZO Cleaner · Статистика", "ПОСЛЕДНИЕ ОЧИСТКИ"},
          Case{"Настройки…", "Настройки KUZO Cleaner", "Корзина"}, Case{"О программе", "KUZO Cleaner", "Готово"}}) {
        choose(c.item);
        id opened = nullptr;
        for (id window : visible_windows()) {
            if (window == status_window()) continue;
            const auto all = texts(content_view(window));
            if (std::ranges::find(all, c.text_inside) != all.end()) opened = window;
        }
        ASSERT_NE(opened, nullptr) << c.item << " opened no window showing " << c.text_inside;
        EXPECT_EQ(appkit::String(send(opened, api::window_title)).utf8(), c.window_title) << c.item;
    }
}

TEST_F(Menu, DoneClosesTheAboutWindow) {
    choose("О программе");
    const auto about = [&]() -> id {
        for (id window : visible_windows()) {
            if (window != status_window() && button_titled(content_view(window), "Готово") != nullptr) return window;
        }
        return nullptr;
    };
    const id window = about();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(text_after(content_view(window), "KUZO CLEANER"), "<none>");
    send(button_titled(content_view(window), "Готово"), api::control_perform_click, nullptr);
    EXPECT_EQ(about(), nullptr);
}

// The launch animation plays its frames on the run loop's timer, then its window goes.
TEST_F(Menu, TheLaunchAnimationPlaysThenItsWindowGoes) {
    const auto launch = [&]() -> id {
        for (id window : visible_windows()) {
            const appkit::NSRect frame = send(window, api::window_frame);
            if (frame.size.width == 680 && frame.size.height == 680) return window;
        }
        return nullptr;
    };
    ASSERT_NE(launch(), nullptr) << "no launch window";
    EXPECT_TRUE(spin_until([&] { return launch() == nullptr; }, 30.0));
}

TEST_F(Menu, QuitStopsTheRunAndEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_then_quit(), ::testing::ExitedWithCode(0), "");
    // The child's engine recorded its ids where this test's record is.
    const pid_t engine = engine_pid();
    const pid_t helper = helper_pid();
    ASSERT_GT(engine, 0);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(kuzo::test::eventually([&] { return process_ended(engine) && process_ended(helper); }))
        << "the run outlived the app";
}

}  // namespace
}  // namespace kuzo::ui_test
