#pragma once

// The statistics window's drawing: its sizes, bars and layout.

#include <cstdint>
#include <string>
#include <string_view>

#include "appkit/objects.hpp"
#include "history/statistics.hpp"

namespace kuzo::tray::ui {

inline constexpr std::uint64_t statistics_days = 30;
// 1023 Б, 1.5 КБ, 1.0 МБ: steps of 1024, one decimal for КБ and МБ, two above.
std::string human_bytes(std::uint64_t bytes);

// A determinate bar from 0 to max(maximum, 1) showing `value`, added to `parent`.
appkit::ProgressIndicator statistics_progress(appkit::View parent, double x, double y, double width, double height,
                                              double value, double maximum);

// The window for this snapshot, built but not yet shown.
appkit::Retained<appkit::Window> make_statistics_window(const history::StatisticsSnapshot& snapshot);

}  // namespace kuzo::tray::ui
