#pragma once

// The settings window: one scrolling column of check boxes and day-count
// fields under section headings, with "По умолчанию" and "Закрыть" below.
// One table of rows both builds the window and maps a control's tag back
// to the field it edits, so a row and its field cannot drift apart.

#include <span>
#include <string_view>

#include "appkit/objects.hpp"
#include "tray/config/settings.hpp"

namespace kuzo::tray::ui {

inline constexpr std::string_view settings_window_title = "Настройки KUZO Cleaner";

enum class SettingsRowKind {
    heading,           // a bold section title
    check_box,         // edits `flag`
    locked_check_box,  // always checked, edits nothing
    day_count,         // "старше [n] дней", edits `days`
    note,              // body text bound to nothing
};

struct SettingsRow {
    SettingsRowKind kind;
    std::string_view text = {};  // empty for day counts
    appkit::NSInteger tag = 0;
    bool& (*flag)(config::settings::Settings&) = nullptr;
    config::settings::Days& (*days)(config::settings::Settings&) = nullptr;
    appkit::CGFloat x = 0;
    appkit::CGFloat y = 0;
    appkit::CGFloat width = 0;  // unused for day counts
};

// Every row of the document view, in the order it is added.
std::span<const SettingsRow> settings_rows();

// The field of the check box or day-count field with this tag, or nullptr
// when no row of that kind has the tag.
bool* check_box_field(config::settings::Settings& settings, appkit::NSInteger tag);
config::settings::Days* day_count_field(config::settings::Settings& settings, appkit::NSInteger tag);

// The window, built from the file (from the defaults when it cannot be loaded),
// its controls sending their actions to `target`; not yet shown.
appkit::Retained<appkit::Window> make_settings_window(id target);

}  // namespace kuzo::tray::ui
