#pragma once

// Past runs for the engine's `history` command.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace kuzo::history {

class HistoryDb;

// An array of the runs as run_objects gives them, newest first; all of them when `limit` is 0.
Result<nlohmann::json> run_list(HistoryDb& db, std::size_t limit);

// The run as run_objects gives it plus its "entries" in the order they were recorded;
// nothing when no run has this id.
Result<std::optional<nlohmann::json>> run_detail(HistoryDb& db, std::int64_t id);

}  // namespace kuzo::history
