#pragma once

// The settings window's rows: one table both builds the window and maps a control's tag back
// to the field it edits, so a row and its field cannot drift apart.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "appkit/types.hpp"
#include "tray/config/settings.hpp"

namespace kuzo::tray::ui {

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

// The row of this kind with this tag, or nullptr when there is none.
const SettingsRow* settings_row(SettingsRowKind kind, appkit::NSInteger tag);

// The field of the check box or day-count field with this tag, or nullptr
// when no row of that kind has the tag.
bool* check_box_field(config::settings::Settings& settings, appkit::NSInteger tag);
config::settings::Days* day_count_field(config::settings::Settings& settings, appkit::NSInteger tag);

// The number a day-count field holds when it is a whole number in the row's range (spaces
// around it allowed); nothing otherwise.
std::optional<config::settings::Days> day_count_value(const SettingsRow& row, std::string_view text);
// "Число дней: от 1 до 3650", shown under the rows while a field's text was refused.
std::string day_count_hint(const SettingsRow& row);

}  // namespace kuzo::tray::ui
