#pragma once

// What a run under way has removed so far, read by the app while it runs: read-only, never
// waiting for the engine that writes it.

#include <cstdint>
#include <optional>

#include "common/error.hpp"

namespace kuzo::history {

// The largest run id the history holds (0 with no history yet). Ids only grow, so a run begun
// later has a larger one.
Result<std::int64_t> newest_run_id();

// The bytes of every entry so far of the newest run still running whose id is above
// `after_id`; nothing while no such run has begun (a run that ended is not "so far").
Result<std::optional<std::uint64_t>> removed_by_running_run(std::int64_t after_id);

}  // namespace kuzo::history
