#pragma once

// The dark popup that sums up a finished run, under the status item.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "appkit/objects.hpp"
#include "history/latest_result.hpp"
#include "tray/app_paths.hpp"
#include "tray/ui/window_slot.hpp"

namespace kuzo::tray::ui {

inline constexpr double result_popup_width = 560.0;
inline constexpr double result_popup_height = 620.0;
// Where the popup opens when the status button or its window is missing.
inline constexpr appkit::NSPoint result_popup_fallback_origin{900.0, 500.0};

// Errors, or any status but "completed", turn on the warning texts and tone.
bool result_warn(const history::RunRecord& result);

// "Можно вернуть до 11.01 10:00: 40.2 ГБ" while the run holds items; empty otherwise.
std::string held_line_text(const history::RunRecord& result);

inline constexpr std::string_view undo_button_title = "Вернуть";
inline constexpr std::string_view purge_button_title = "Удалить сейчас";

// Right edge 16 points right of the button's, top 10 points below its bottom
// (in screen coordinates), moved as little as needed to lie inside the visible
// frame of the button's screen (of the main screen without a button).
appkit::NSPoint result_popup_origin(appkit::Button status_button);

class ResultPopup {
public:
    // Its buttons send to `target`; the artwork is the bundle's of `app`.
    ResultPopup(id target, const AppLocation& app) : target_(target), app_(&app) {}

    // Replaces any popup shown with one for `result`, under `status_button`; the
    // application is not activated and the popup is not made key. A run that holds items
    // gets "Вернуть" and "Удалить сейчас" beside the other two buttons.
    void open(const history::RunRecord& result, appkit::Button status_button);
    void close();

    const WindowSlot& window() const { return window_; }
    // The run shown, while the popup is open.
    std::optional<std::int64_t> run_id() const;
    // "Вернуть" and "Удалить сейчас" can be pressed only when `enabled`.
    void set_held_buttons_enabled(bool enabled);

private:
    id target_;
    const AppLocation* app_;
    WindowSlot window_;
    std::int64_t run_id_ = 0;
    // In the window the slot holds, so alive while it is; nil without them.
    appkit::Button undo_button_;
    appkit::Button purge_button_;
};

}  // namespace kuzo::tray::ui
