#pragma once

// The settings window: one scrolling column of check boxes and day-count
// fields under section headings, with "По умолчанию" and "Закрыть" below,
// built from the rows of settings_rows.hpp.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appkit/objects.hpp"
#include "tray/config/settings.hpp"
#include "tray/ui/settings_rows.hpp"
#include "tray/ui/window_slot.hpp"

namespace kuzo::tray::ui {

inline constexpr std::string_view settings_window_title = "Настройки KUZO Cleaner";

class SettingsWindow {
public:
    // Its controls send their actions to `target`.
    explicit SettingsWindow(id target) : target_(target) {}

    // Builds the window from the file (from the defaults when it cannot be loaded) and
    // shows it; a window already built is only brought forward.
    void open();
    // Stores what the day fields hold first: a typed value counts however editing ends.
    void close();
    // The title bar's close button: the same storing, and the window stays in its slot.
    void will_close();

    // The controls' actions. Every change is a whole load, change and save of the file;
    // the controls are found by their tags alone.
    void toggle(id check_box);
    void age_changed(id field);
    // The range hint under the rows; empty while nothing was refused.
    const appkit::Retained<appkit::TextField>& hint() const { return hint_; }
    // Saves the defaults, then builds the window anew from them.
    void reset_defaults();

    const WindowSlot& window() const { return window_; }
    // Called after each change the window stored.
    void on_changed(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    // Stores the field's value when it differs from the file's; returns false (and shows the
    // stored value and the hint) when its text is refused.
    void store_day_field(appkit::TextField field);
    // Closes the window without storing anything.
    void drop();

    id target_;
    std::function<void()> changed_;
    WindowSlot window_;
    // The window's day fields, each with the text it was last given, and its hint, while it
    // is built.
    struct DayField {
        appkit::Retained<appkit::TextField> field;
        std::string shown;
    };
    std::vector<DayField> day_fields_;
    appkit::Retained<appkit::TextField> hint_;
};

}  // namespace kuzo::tray::ui
