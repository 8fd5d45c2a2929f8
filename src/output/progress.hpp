#pragma once

// One line on a terminal's standard error that says how far a long measuring
// or deleting run has come. Nothing is shown, and the counters cost nothing,
// when standard error is not a terminal.

#include <cstdint>
#include <mutex>
#include <string_view>

#include "tree/progress_hook.hpp"

namespace kuzo::output::progress {

// Shows the line, redrawn at most ten times a second, for its lifetime, and
// erases it at the end. `action` starts the line ("Measuring", "Deleting").
class Line {
public:
    explicit Line(std::string_view action);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

private:
    bool owner_ = false;
};

// Erases the line if it is shown; hold the lock while writing anything else
// so that the line is not drawn in the middle of it.
std::unique_lock<std::mutex> quiet();

// The text of the line for a terminal `columns` wide (exposed for tests).
std::string line_text(std::string_view action, std::uint64_t files, std::uint64_t bytes, std::string_view location,
                      std::size_t columns);

}  // namespace kuzo::output::progress
