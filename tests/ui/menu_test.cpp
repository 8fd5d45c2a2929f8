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

// The menu's rows as a window shows them, top to bottom: titles, and "—" for separators.
std::vector<std::string> rows_of(id view) {
    std::vector<std::string> rows;
    const id subviews = send(view, api::view_subviews);
    for (appkit::NSUInteger i = 0; i < send(subviews, api::array_count); ++i) {
        const id sub = send(subviews, api::array_object_at, i);
        if (send(sub, api::object_is_kind_of_class, appkit::cls("NSBox")) != appkit::no) {
            rows.emplace_back("—");
        } else if (send(sub, api::object_is_kind_of_class, appkit::cls("NSButton")) != appkit::no) {
            rows.push_back(appkit::String(send(sub, api::button_title)).utf8());
        }
        for (auto& row : rows_of(sub)) rows.push_back(std::move(row));
    }
    return rows;
}

// A click on the status window opens the menu under it, inside the visible screen, with its
// separators drawn as lines; the menu stays open after the release, until an item is chosen
// or the status window is clicked again, and opens again on the next click.
TEST_F(Menu, AClickOpensTheMenuUnderTheStatusWindowAndItStaysOpen) {
    // Where menus pop up at a place (a Mac), the click runs the platform's own menu, which
    // tracks the mouse until it is dismissed.
    if (class_getInstanceMethod(appkit::cls("NSMenu"), appkit::sel(api::menu_pop_up_positioning.message.selector)) !=
        nullptr) {
        GTEST_SKIP() << "the platform pops its menus up itself";
    }
    const id bar = status_window();
    ASSERT_NE(bar, nullptr);
    const appkit::NSRect bar_frame = send(bar, api::window_frame);
    const appkit::NSPoint on_button{bar_frame.size.width / 2, bar_frame.size.height / 2};
    kuzo::test::make_dirs(data_folder());

    for (int use = 1; use <= 2; ++use) {
        SCOPED_TRACE("use " + std::to_string(use));
        click(bar, on_button);
        spin(0.3);
        const id menu = open_menu_window();
        ASSERT_NE(menu, nullptr) << "no menu open after the click";
        const std::vector<std::string> expected{"Старт очистки",       "—", "Статистика…", "Настройки…",
                                                "Запускать при входе", "—", "О программе", "Выход"};
        auto rows = rows_of(content_view(menu));
        // The check line and its separator, when a check has answered, come first.
        if (rows.size() == expected.size() + 2) rows.erase(rows.begin(), rows.begin() + 2);
        EXPECT_EQ(rows, expected);

        const appkit::NSRect frame = send(menu, api::window_frame);
        const appkit::NSRect visible = send(send(api::screen_main), api::screen_visible_frame);
        EXPECT_LE(frame.origin.y + frame.size.height, bar_frame.origin.y) << "the menu covers the status window";
        EXPECT_TRUE(inside(frame, visible)) << "the menu runs off the visible screen";
        EXPECT_DOUBLE_EQ(frame.origin.x + frame.size.width, bar_frame.origin.x + bar_frame.size.width);

        if (use == 1) {
            // Chosen with a click, an item does what it names and the menu goes.
            const id about = button_titled(content_view(menu), "О программе");
            ASSERT_NE(about, nullptr);
            // The rows lie in a view that fills the window.
            const appkit::NSRect row = send(about, api::view_frame);
            click(menu, {row.origin.x + 20, row.origin.y + row.size.height / 2});
            EXPECT_EQ(open_menu_window(), nullptr) << "the menu stayed open after its item was chosen";
            EXPECT_NE(window_titled("KUZO Cleaner"), nullptr);
            bool about_open = false;
            for (id window : visible_windows()) {
                about_open = about_open || button_titled(content_view(window), "Готово") != nullptr;
            }
            EXPECT_TRUE(about_open) << "choosing \"О программе\" opened no about window";
        } else {
            // A second click on the status window closes it, as a menu bar's item does.
            click(bar, on_button);
            EXPECT_EQ(open_menu_window(), nullptr);
        }
    }
}

// An open menu follows the run: what it has removed while it goes, then why it failed.
TEST_F(Menu, TheOpenMenuFollowsTheRun) {
    if (class_getInstanceMethod(appkit::cls("NSMenu"), appkit::sel(api::menu_pop_up_positioning.message.selector)) !=
        nullptr) {
        GTEST_SKIP() << "the platform pops its menus up itself";
    }
    choose("Старт очистки");
    engine_pid();
    const id bar = status_window();
    ASSERT_NE(bar, nullptr);
    const appkit::NSRect bar_frame = send(bar, api::window_frame);
    click(bar, {bar_frame.size.width / 2, bar_frame.size.height / 2});
    spin(0.3);
    const id menu = open_menu_window();
    ASSERT_NE(menu, nullptr);
    auto rows = rows_of(content_view(menu));
    const auto stop = std::ranges::find(rows, "Стоп");
    ASSERT_NE(stop, rows.end());
    EXPECT_EQ(*(stop + 1), "Удалено: 0 Б");

    // It ends with no result of its own while the menu stays open: the line says so, with
    // the last words of the engine (here its shell's).
    finish_engine();
    EXPECT_TRUE(spin_until([&] {
        const auto now = rows_of(content_view(menu));
        return std::ranges::any_of(now, [](const std::string& row) { return row.starts_with("Очистка не удалась: "); });
    })) << "the open menu kept the old line";
    EXPECT_EQ(open_menu_window(), menu);
}

// A right click on the status window opens the statistics, as on the status item, and no menu.
TEST_F(Menu, ARightClickOpensTheStatistics) {
    kuzo::test::make_dirs(data_folder());
    const id bar = status_window();
    ASSERT_NE(bar, nullptr);
    const appkit::NSRect bar_frame = send(bar, api::window_frame);
    click(bar, {bar_frame.size.width / 2, bar_frame.size.height / 2}, true);
    spin(0.2);
    EXPECT_NE(window_titled("KUZO Cleaner · Статистика"), nullptr);
    EXPECT_EQ(open_menu_window(), nullptr);
}

// The app has no Dock icon, so no application icon either where the platform would show one.
TEST_F(Menu, NoApplicationIconIsShown) {
    send(appkit::Application::shared().get(), api::application_finish_launching);
    spin(0.2);
    for (id window : visible_windows()) {
        EXPECT_NE(appkit::class_name(window), "NSIconWindow") << "an application icon is on the screen";
    }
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
