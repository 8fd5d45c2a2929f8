#pragma once

// The settings window: one scrolling column of check boxes and day-count
// fields under section headings, with "По умолчанию" and "Закрыть" below.
// One table of rows both builds the window and maps a control's tag back
// to the field it edits, so a row and its field cannot drift apart.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appkit/objects.hpp"
#include "tray/config/settings.hpp"
#include "tray/ui/window_slot.hpp"

namespace kuzo::tray::ui {

inline constexpr std::string_view settings_window_title = "Настройки KUZO Cleaner";

enum class SettingsRowKind {
    heading,           // a bold section title
    check_box,         // edits `flag`
    locked_check_box,  // always checked, edits nothing
    day_count,         // "старше [n] дней" (or its own caption before the field), edits `days`
    note,              // body text bound to nothing
    aside,             // a short grey note on what the controls beside it do
};

struct SettingsRow {
    SettingsRowKind kind;
    // A day count's caption before its field; empty for "старше".
    std::string_view text = {};
    appkit::NSInteger tag = 0;
    bool& (*flag)(config::settings::Settings&) = nullptr;
    config::settings::Days& (*days)(config::settings::Settings&) = nullptr;
    appkit::CGFloat x = 0;
    appkit::CGFloat y = 0;
    appkit::CGFloat width = 0;  // for a day count, its caption's (none for "старше")
    // What a day count stores: a whole number in this range. Anything else (nothing, letters,
    // a sign, more) is refused and the field shows the stored value again.
    config::settings::Days min_days = 1;
    config::settings::Days max_days = 3650;
    // False for a control the engine has no counterpart for: shown disabled,
    // with an aside that says so; its field is still in the file.
    bool acts = true;
};

// Every row of the document view, in the order it is added.
std::span<const SettingsRow> settings_rows();

// The field of the check box or day-count field with this tag, or nullptr
// when no row of that kind has the tag.
bool* check_box_field(config::settings::Settings& settings, appkit::NSInteger tag);
config::settings::Days* day_count_field(config::settings::Settings& settings, appkit::NSInteger tag);

// The number a day-count field holds when it is a whole number in the row's range (spaces
// around it allowed); nothing otherwise.
std::optional<config::settings::Days> day_count_value(const SettingsRow& row, std::string_view text);
// "Число дней: от 1 до 3650", shown under the rows while a field's text was refused.
std::string day_count_hint(const SettingsRow& row);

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
