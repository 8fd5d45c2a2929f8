#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/error.hpp"

namespace kuzo::cli {

// A snapshot holds at most this many folders, plus the largest files (at most `top_limit`).
inline constexpr std::size_t snapshot_folder_limit = 4000;
inline constexpr std::size_t top_limit = 1000;
inline constexpr std::size_t depth_limit = 64;

struct AnalyzeOpts {
    std::optional<std::string> path;  // the home folder when not given
    std::size_t top = 20;
    std::size_t depth = 3;
    bool json = false;
    bool no_record = false;
    bool changes = false;
    std::optional<std::uint64_t> since;  // days
};

// Adds `analyze [PATH] [--top N] [--depth D] [--json] [--no-record] [--changes [--since DAYS]]`.
CLI::App* add_analyze_command(CLI::App& app, AnalyzeOpts& opts);

// Where the space of a folder tree went, recorded as a snapshot unless `no_record`; with
// `changes`, what changed between two recorded snapshots instead, without walking anything.
Result<void> run_analyze(const AnalyzeOpts& opts);

}  // namespace kuzo::cli
