#pragma once

// Past runs for the engine's `history` command.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/error.hpp"
#include "history/run_record.hpp"

namespace kuzo::history {

class HistoryDb;

// The runs with their modes, newest first; all of them when `limit` is 0.
Result<std::vector<RunRecord>> run_list(HistoryDb& db, std::size_t limit);

// The run with its mode and its entries in the order they were recorded; nothing when no run has this id.
Result<std::optional<RunRecord>> run_detail(HistoryDb& db, std::int64_t id);

}  // namespace kuzo::history
