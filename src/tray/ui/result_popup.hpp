#pragma once

// The dark popup that sums up a finished run, under the status item.

#include "appkit/objects.hpp"
#include "history/latest_result.hpp"
#include "tray/ui/window_slot.hpp"

namespace kuzo::tray::ui {

inline constexpr double result_popup_width = 560.0;
inline constexpr double result_popup_height = 620.0;
// Where the popup opens when the status button or its window is missing.
inline constexpr appkit::NSPoint result_popup_fallback_origin{900.0, 500.0};

// Errors, or any status but "completed", turn on the warning texts and tone.
bool result_warn(const history::RunRecord& result);

// Right edge 16 points right of the button's, top 10 points below its bottom
// (in screen coordinates), moved as little as needed to lie inside the visible
// frame of the button's screen (of the main screen without a button).
appkit::NSPoint result_popup_origin(appkit::Button status_button);

class ResultPopup {
public:
    // Its buttons send to `target`.
    explicit ResultPopup(id target) : target_(target) {}

    // Replaces any popup shown with one for `result`, under `status_button`; the
    // application is not activated and the popup is not made key.
    void open(const history::RunRecord& result, appkit::Button status_button);
    void close();

    const WindowSlot& window() const { return window_; }

private:
    id target_;
    WindowSlot window_;
};

}  // namespace kuzo::tray::ui
