// "Старт очистки" runs the engine to its end; the popup then shows the run's figures
// from the latest-result file the engine wrote.

#include <gtest/gtest.h>

#include <algorithm>

#include "tray/ui/texts.hpp"
#include "ui_fixture.hpp"

namespace kuzo::ui_test {
namespace {

namespace api = appkit::api;
using appkit::send;

std::string fixture(const char* name) {
    return kuzo::test::read_text(fs::path(KUZO_SOURCE_DIR) / "tests/ui/fixtures" / name);
}

class ResultPopup : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (!HasFatalFailure()) start_app();
    }

    // Starts a run, lets it finish, and waits for the popup that shows `heading`.
    id run_to_popup(const char* result_file, const char* heading) {
        return run_to_popup_of(fixture(result_file), heading);
    }
    id run_to_popup_of(const std::string& result, const char* heading) {
        engine_result(result);
        choose("Старт очистки");
        EXPECT_EQ(menu_titles().front(), "Пауза");
        EXPECT_GT(engine_pid(), 0);
        finish_engine();
        id popup = nullptr;
        spin_until([&] {
            for (id window : visible_windows()) {
                const auto all = texts(content_view(window));
                if (std::ranges::find(all, heading) != all.end()) popup = window;
            }
            return popup != nullptr;
        });
        return popup;
    }
};

TEST_F(ResultPopup, StartEndsInThePopupOfTheFinishedRun) {
    const id popup = run_to_popup("latest-result.json", "ОЧИСТКА ЗАВЕРШЕНА");
    ASSERT_NE(popup, nullptr) << "no popup after the run";
    const id content = content_view(popup);
    EXPECT_EQ(text_after(content, "ОЧИСТКА ЗАВЕРШЕНА"), "Очистка завершена успешно");
    EXPECT_EQ(text_after(content, "БЫЛО"), "100.00 GB");
    EXPECT_EQ(text_after(content, "СТАЛО"), "104.00 GB");
    // What the run removed; free space, which grew by more, beside it.
    EXPECT_EQ(text_after(content, "ОСВОБОЖДЕНО"), "3.00 GB");
    EXPECT_EQ(text_after(content, "3.00 GB"), "свободное место: +4.00 GB");
    EXPECT_EQ(text_after(content, "ЭФФЕКТИВНОСТЬ"), "3.00 GB / 4.00 GB");
    // Every file and folder removed, not the items.
    EXPECT_EQ(text_after(content, "ФАЙЛЫ"), "301200");
    EXPECT_EQ(text_after(content, "КАТАЛОГИ"), "4500");
    EXPECT_EQ(text_after(content, "ПРОПУЩЕНО"), "6");
    EXPECT_EQ(text_after(content, "ОШИБКИ"), "0");
    EXPECT_EQ(text_after(content, "ВРЕМЯ"), "2 мин 5 сек");
    // The categories with bytes, in the file's order; the empty one is left out.
    EXPECT_EQ(text_after(content, "БОЛЬШЕ ВСЕГО ОЧИЩЕНО"), "Кэши приложений");
    EXPECT_EQ(text_after(content, "Кэши приложений"), "2.00 GB");
    EXPECT_EQ(text_after(content, "2.00 GB"), "Логи");
    EXPECT_EQ(text_after(content, "Логи"), "1.00 GB");
    EXPECT_EQ(text_after(content, "Корзина"), "<none>");

    EXPECT_EQ(status_title(), "Kz ✓");
    EXPECT_EQ(menu_titles().front(), "Старт очистки");
    EXPECT_EQ(std::ranges::count(menu_titles(), "Стоп"), 0);

    // Under the status window, its right edge 16 points right of the status button's, but
    // no further than the visible screen, which the whole popup lies in.
    const appkit::NSRect bar = send(status_window(), api::window_frame);
    const appkit::NSRect frame = send(popup, api::window_frame);
    const appkit::NSRect visible = send(send(api::screen_main), api::screen_visible_frame);
    EXPECT_DOUBLE_EQ(frame.origin.y + frame.size.height, bar.origin.y - 10);
    EXPECT_DOUBLE_EQ(frame.origin.x + frame.size.width,
                     std::min(bar.origin.x + bar.size.width + 16, visible.origin.x + visible.size.width));
    EXPECT_TRUE(inside(frame, visible)) << "the popup runs off the visible screen";

    send(button_titled(content, "Закрыть"), api::control_perform_click, nullptr);
    const auto windows = visible_windows();
    EXPECT_EQ(std::ranges::count(windows, popup), 0);
    EXPECT_EQ(status_title(), "Kz");
}

TEST_F(ResultPopup, ARunWithErrorsEndsInTheWarningPopup) {
    const id popup = run_to_popup("latest-result-errors.json", "ЗАВЕРШЕНО С ЗАМЕЧАНИЯМИ");
    ASSERT_NE(popup, nullptr) << "no warning popup after the run";
    const id content = content_view(popup);
    EXPECT_EQ(text_after(content, "ЗАВЕРШЕНО С ЗАМЕЧАНИЯМИ"), "Не всё удалось удалить — детали сохранены в статистике");
    EXPECT_EQ(text_after(content, "ОШИБКИ"), "2");
    // An earlier engine's file: what was removed is its categories' sum, and it has no counts of
    // what was removed inside items.
    EXPECT_EQ(text_after(content, "ОСВОБОЖДЕНО"), "5.0 MB");
    EXPECT_EQ(text_after(content, "5.0 MB"), "ЭФФЕКТИВНОСТЬ");
    EXPECT_EQ(text_after(content, "ФАЙЛЫ"), "—");
}

// "Стоп": the engine records what it removed until then, and the app shows it.
TEST_F(ResultPopup, AStopEndsInThePopupOfWhatTheStoppedRunRemoved) {
    std::string stopped = fixture("latest-result.json");
    const std::string completed = "\"status\":\"completed\"";
    stopped.replace(stopped.find(completed), completed.size(), "\"status\":\"stopped\"");
    engine_stopped_result(stopped);
    choose("Старт очистки");
    ASSERT_GT(engine_pid(), 0);
    choose("Стоп");
    id popup = nullptr;
    spin_until([&] {
        for (id window : visible_windows()) {
            const auto all = texts(content_view(window));
            if (std::ranges::find(all, "ОЧИСТКА ОСТАНОВЛЕНА") != all.end()) popup = window;
        }
        return popup != nullptr;
    });
    ASSERT_NE(popup, nullptr) << "no popup after the stop";
    const id content = content_view(popup);
    EXPECT_EQ(text_after(content, "ОЧИСТКА ОСТАНОВЛЕНА"),
              "Остановлена до завершения — удалённое сохранено в статистике");
    EXPECT_EQ(text_after(content, "ОСВОБОЖДЕНО"), "3.00 GB");
    EXPECT_EQ(text_after(content, "ФАЙЛЫ"), "301200");
    EXPECT_EQ(status_title(), "Kz");
    EXPECT_EQ(menu_titles().front(), "Старт очистки");
}

// A run that held items: the popup says until when and how much, and "Вернуть" has the engine
// put that run back; the popup and the menu then show the run as it is.
TEST_F(ResultPopup, ARunThatHeldItemsIsPutBackFromThePopup) {
    const std::string completed = fixture("latest-result.json");
    std::string held = completed;
    held.insert(held.find("\"id\":"), "\"held_bytes\":43164893184,\"held_until\":1736589600,");
    std::string after = completed;
    after.insert(after.find("\"id\":"), "\"held_bytes\":0,\"held_until\":null,");
    engine_held_result(after);

    const id popup = run_to_popup_of(held, "ОЧИСТКА ЗАВЕРШЕНА");
    ASSERT_NE(popup, nullptr) << "no popup after the run";
    const std::string line = "Можно вернуть до " + tray::ui::local_day_time_text(1736589600) + ": 40.2 ГБ";
    const auto shown = texts(content_view(popup));
    EXPECT_NE(std::ranges::find(shown, line), shown.end()) << line;
    EXPECT_NE(button_titled(content_view(popup), "Удалить сейчас"), nullptr);
    EXPECT_EQ(std::ranges::count(menu_titles(), "Вернуть последнюю очистку"), 1);

    const id undo = button_titled(content_view(popup), "Вернуть");
    ASSERT_NE(undo, nullptr);
    send(undo, api::control_perform_click, nullptr);
    // The popup is built again once the engine is done.
    id updated = nullptr;
    EXPECT_TRUE(spin_until([&] {
        for (id window : visible_windows()) {
            const auto all = texts(content_view(window));
            if (std::ranges::find(all, "ОЧИСТКА ЗАВЕРШЕНА") != all.end() &&
                button_titled(content_view(window), "Вернуть") == nullptr) {
                updated = window;
            }
        }
        return updated != nullptr;
    })) << "the popup still offers to put the run back";
    EXPECT_EQ(held_arguments(), (std::vector<std::string>{"undo", "5"}));
    ASSERT_NE(updated, nullptr);
    const auto now_shown = texts(content_view(updated));
    EXPECT_EQ(std::ranges::find(now_shown, line), now_shown.end());
    EXPECT_EQ(std::ranges::count(menu_titles(), "Вернуть последнюю очистку"), 0);
    EXPECT_EQ(std::ranges::count_if(visible_windows(),
                                    [](id window) {
                                        const auto all = texts(content_view(window));
                                        return std::ranges::find(all, "ОЧИСТКА ЗАВЕРШЕНА") != all.end();
                                    }),
              1)
        << "one popup on the screen";
}

TEST_F(ResultPopup, ItsStatisticsButtonOpensTheStatisticsWindow) {
    kuzo::test::make_dirs(data_folder());
    const id popup = run_to_popup("latest-result.json", "ОЧИСТКА ЗАВЕРШЕНА");
    ASSERT_NE(popup, nullptr);
    send(button_titled(content_view(popup), "Статистика…"), api::control_perform_click, nullptr);
    EXPECT_NE(window_titled("KUZO Cleaner · Статистика"), nullptr);
}

}  // namespace
}  // namespace kuzo::ui_test
