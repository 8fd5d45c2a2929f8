#pragma once

#include <cstdint>

namespace kuzo::clean {

// What a clean run has done so far; every update saturates.
struct RunCounters {
    std::uint64_t deleted_bytes = 0;
    std::uint64_t files_deleted = 0;  // items
    std::uint64_t dirs_deleted = 0;   // items
    std::uint64_t failures = 0;
    // Every file and folder removed, inside items too.
    std::uint64_t files_removed = 0;
    std::uint64_t folders_removed = 0;
    // Moved into the held folder for undo instead.
    std::uint64_t held_items = 0;
    std::uint64_t held_bytes = 0;
};

}  // namespace kuzo::clean
