#pragma once

// "Статистика…": the last thirty days of the history, built once and then brought
// back as it was.

#include <cstdint>

#include "appkit/objects.hpp"
#include "history/statistics.hpp"
#include "tray/ui/window_slot.hpp"

namespace kuzo::tray::ui {

inline constexpr std::uint64_t statistics_days = 30;

// The window for this snapshot, built but not yet shown.
appkit::Retained<appkit::Window> make_statistics_window(const history::StatisticsSnapshot& snapshot);

class StatisticsWindow {
public:
    // Reads the history and shows the window; a window already built is only brought
    // forward, also after a title-bar close (its figures are not refreshed). A history
    // that cannot be read is reported on standard error and shows nothing.
    void open();
    void close();

    const WindowSlot& window() const { return window_; }

private:
    WindowSlot window_;
};

}  // namespace kuzo::tray::ui
