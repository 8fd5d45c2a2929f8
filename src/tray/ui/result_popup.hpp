#pragma once

// The dark popup that sums up a finished run, under the status item.

#include <cstdint>
#include <string>

#include "appkit/objects.hpp"
#include "history/latest_result.hpp"

namespace kuzo::tray::ui {

inline constexpr double result_popup_width = 560.0;
inline constexpr double result_popup_height = 620.0;
// Where the popup opens when the status button or its window is missing.
inline constexpr appkit::NSPoint result_popup_fallback_origin{900.0, 500.0};

// Errors, or any status but "completed", turn on the warning texts and tone.
bool result_warn(const history::CleanupResult& result);

// "59 сек", "2 мин 5 сек".
std::string duration_text(std::uint64_t duration_ms);

// Right edge 16 points right of the button's, top 10 points below its bottom
// (in screen coordinates); never moved back onto the screen.
appkit::NSPoint result_popup_origin(appkit::Button status_button);

// The popup window, built but not yet shown; its buttons target `target`.
appkit::Retained<appkit::Window> make_result_popup(const history::CleanupResult& result, id target,
                                                   appkit::NSPoint origin);

}  // namespace kuzo::tray::ui
