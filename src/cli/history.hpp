#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/error.hpp"

namespace kuzo::cli {

struct HistoryOpts {
    std::optional<std::int64_t> id;
    std::size_t limit = 20;  // 0: every run
    bool json = false;
};

// Adds `history [ID] [--limit N] [--json]` to the command line.
CLI::App* add_history_command(CLI::App& app, HistoryOpts& opts);

// Lists past runs, or shows one with its entries. Only reads: a missing history is no runs.
Result<void> run_history(const HistoryOpts& opts);

}  // namespace kuzo::cli
