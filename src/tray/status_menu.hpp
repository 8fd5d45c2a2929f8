#pragma once

// The status item's button, its menu, and the titles that show the engine's state.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "appkit/objects.hpp"

namespace kuzo::tray {

inline constexpr std::string_view display_name = "KUZO Cleaner";
inline constexpr std::string_view subtitle = "Deep macOS Cleanup";
inline constexpr std::string_view menu_title = "Kuzo-Cleaner";

// The status item's title texts.
inline constexpr std::string_view title_idle = "Kz";
inline constexpr std::string_view title_running = "Kz ·";
inline constexpr std::string_view title_paused = "Kz Ⅱ";
inline constexpr std::string_view title_success = "Kz ✓";
inline constexpr std::string_view title_failure = "Kz !";

// The start item's titles.
inline constexpr std::string_view start_title_idle = "Старт очистки";
inline constexpr std::string_view start_title_running = "Пауза";
inline constexpr std::string_view start_title_paused = "Продолжить";

inline constexpr std::string_view login_item_title = "Запускать при входе";
inline constexpr std::string_view undo_item_title = "Вернуть последнюю очистку";

// The lines under the run's items.
inline constexpr std::string_view removed_line_prefix = "Удалено: ";
inline constexpr std::string_view failure_line_prefix = "Очистка не удалась: ";
inline constexpr std::string_view settings_line_prefix = "Не удалось прочитать настройки: ";
// Code points of a message on one of those lines: the menu is as wide as its widest line.
inline constexpr std::size_t menu_message_width = 64;

// One title per animation tick, in a cycle of eight.
std::string_view running_title(unsigned frame);

// A new menu item with the title, the action, no key equivalent, and `target`.
appkit::Retained<appkit::MenuItem> menu_item(std::string_view title, const char* action, id target);

class StatusMenu {
public:
    // Builds the menu, its items sending to `target` ("Стоп" and "Вернуть последнюю очистку"
    // are made but left out of the menu until they apply). Each item is enabled as set here,
    // not by what the target answers.
    void build(id target);
    // Takes the button that shows the title and opens the menu.
    void attach_button(appkit::Button button, id target);

    void set_text(std::string_view text);
    void set_start_title(std::string_view text);
    void set_stop_visible(bool visible);
    // The start item cannot be chosen while the engine does something else.
    void set_start_enabled(bool enabled);
    // "Вернуть последнюю очистку" under the run's items while the latest run holds items;
    // it can be chosen only when `enabled`.
    void set_undo_item(bool visible, bool enabled);
    // The disabled line at the top of the menu, with a separator under it; empty text
    // takes both out.
    void set_check_line(std::string_view text);
    // Disabled lines under the run's items: what the run under way has removed or why the
    // last one failed, and then a settings file that cannot be read. Empty text takes one out.
    void set_run_line(std::string_view text);
    void set_settings_line(std::string_view text);
    // The check mark of "Запускать при входе".
    void set_login_item_checked(bool checked);
    // Pops the menu up under the button.
    void pop_up() const;

    const appkit::Retained<appkit::Button>& button() const { return button_; }
    const appkit::Retained<appkit::Menu>& menu() const { return menu_; }
    const appkit::Retained<appkit::MenuItem>& start_item() const { return start_item_; }
    const appkit::Retained<appkit::MenuItem>& stop_item() const { return stop_item_; }
    const appkit::Retained<appkit::MenuItem>& check_item() const { return check_item_; }
    const appkit::Retained<appkit::MenuItem>& login_item() const { return login_item_; }
    const appkit::Retained<appkit::MenuItem>& undo_item() const { return undo_item_; }
    const appkit::Retained<appkit::MenuItem>& run_line() const { return run_line_.item; }
    const appkit::Retained<appkit::MenuItem>& settings_line() const { return settings_line_.item; }

private:
    struct Line {
        appkit::Retained<appkit::MenuItem> item;
        std::string text;
    };
    // Shows `text` on `line`, put in at `index` when it is not in the menu.
    void set_line(Line& line, std::string_view text, appkit::NSInteger index);
    // Where the next of the run's items goes: under the last of those present.
    appkit::NSInteger index_after(std::initializer_list<const appkit::Retained<appkit::MenuItem>*> items) const;

    appkit::Retained<appkit::Button> button_;
    appkit::Retained<appkit::Menu> menu_;
    appkit::Retained<appkit::MenuItem> start_item_;
    appkit::Retained<appkit::MenuItem> stop_item_;
    appkit::Retained<appkit::MenuItem> login_item_;
    appkit::Retained<appkit::MenuItem> undo_item_;
    appkit::Retained<appkit::MenuItem> check_item_;
    appkit::Retained<appkit::MenuItem> check_separator_;
    std::string check_text_;
    Line run_line_;
    Line settings_line_;
};

// Asks the system status bar for a variable-length item and attaches its button.
// The returned item keeps the button in the bar.
appkit::Retained<appkit::StatusItem> install_status_item(StatusMenu& status, id target);

// Where there is no system status bar: a small borderless window at the status
// level in the screen's top right corner, holding a button that does what the
// status item's does, with the status menu as the context menu of its content
// view. Call after StatusMenu::build.
appkit::Retained<appkit::Window> install_status_window(StatusMenu& status, id target);

}  // namespace kuzo::tray
