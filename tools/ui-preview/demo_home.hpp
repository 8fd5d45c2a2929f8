#pragma once

// A made-up home folder for pictures: a few weeks of cleanup runs in the
// history, written through the history library as the engine writes them.

#include <cstdint>
#include <filesystem>

#include "common/error.hpp"

namespace kuzo::preview {

enum class DemoEnding {
    normal,       // the latest run cleaned without errors
    with_errors,  // the history stops at the run that had errors
    held,         // the latest run holds the device backups for undo, 7 days
};

// Fills `home` (which must exist) with the history and the latest-result file;
// the runs are placed on the four weeks before `now` (seconds since the epoch).
// HOME is pointed at `home` meanwhile and restored afterwards.
Result<void> make_demo_home(const std::filesystem::path& home, std::int64_t now, DemoEnding ending);

}  // namespace kuzo::preview
