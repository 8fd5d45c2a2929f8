// "Статистика…": the statistics window, built once from the history and then
// brought back as it was.

#include <fmt/format.h>

#include <cstdio>

#include "history/history_db.hpp"
#include "tray/controller.hpp"
#include "tray/ui/statistics.hpp"

namespace kuzo::tray {

namespace {

// Read-only: the window never waits for a writer (the engine may be paused mid-write)
// and never changes the history.
Result<history::StatisticsSnapshot> load_statistics() {
    auto db = history::HistoryDb::open_for_reading();
    if (!db) return fail(std::move(db.error()));
    return db->statistics_snapshot(ui::statistics_days);
}

// The error and its causes on one line.
std::string one_line(const Error& error) {
    std::string text = error.message();
    for (const auto& cause : error.causes()) text += ": " + cause;
    return text;
}

}  // namespace

void Controller::open_statistics() {
    // Reused as first built, also after a title-bar close: its figures are not refreshed.
    if (statistics_window) {
        bring_forward(*statistics_window);
        return;
    }
    const auto snapshot = load_statistics();
    if (!snapshot) {
        fmt::print(stderr, "statistics load failed: {}\n", one_line(snapshot.error()));
        std::fflush(stderr);
        return;
    }
    auto window = ui::make_statistics_window(*snapshot);
    bring_forward(*window);
    statistics_window = std::move(window);
}

}  // namespace kuzo::tray
