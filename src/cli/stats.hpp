#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>

#include "common/error.hpp"

namespace kuzo::cli {

struct StatsOpts {
    std::uint64_t days = 30;  // 0: all history
    bool json = false;
};

// Adds `stats [--days N] [--json]` to the command line.
CLI::App* add_stats_command(CLI::App& app, StatsOpts& opts);

// The statistics window's figures. Only reads: a missing history is no runs.
Result<void> run_stats(const StatsOpts& opts);

}  // namespace kuzo::cli
