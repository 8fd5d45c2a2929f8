#pragma once

// Aggregates of finished runs over a period, for the statistics window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/run_record.hpp"

namespace kuzo::history {

struct StatisticsCategory {
    std::string category;
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;  // deleted and failed alike
    bool operator==(const StatisticsCategory&) const = default;
};

struct StatisticsSnapshot {
    std::uint64_t runs = 0;
    std::uint64_t reclaimed_bytes = 0;  // the runs' changes in free space
    std::uint64_t deleted_bytes = 0;    // what the runs' entries reclaimed
    std::uint64_t files_deleted = 0;    // items
    std::uint64_t dirs_deleted = 0;
    // Every file and folder removed, over the runs that counted them; none when no run did.
    std::optional<std::uint64_t> files_removed = std::nullopt;
    std::optional<std::uint64_t> folders_removed = std::nullopt;
    std::uint64_t skipped = 0;
    std::uint64_t errors = 0;
    std::uint64_t free_at_start = 0;
    std::uint64_t free_now = 0;
    // Newest first: when, what was deleted and reclaimed, free before and after, errors, status.
    std::vector<RunRecord> recent_runs;
    std::vector<StatisticsCategory> categories;  // largest first
    bool operator==(const StatisticsSnapshot&) const = default;
};

// A run as the statistics list it: the other figures stay 0.
struct ListedRun {
    std::int64_t started_at = 0;
    std::uint64_t deleted_bytes = 0;
    std::uint64_t reclaimed_bytes = 0;
    std::uint64_t free_before = 0;
    std::uint64_t free_after = 0;
    std::uint64_t errors = 0;
    Named<RunStatus> status = RunStatus::completed;
};
RunRecord statistics_run(const ListedRun& listed);

inline constexpr std::size_t statistics_recent_limit = 12;
inline constexpr std::size_t statistics_category_limit = 8;

// now − days × 86400, the product capped at the largest signed value and the
// difference saturating at the smallest; 0 (all history) without a number of days.
std::int64_t statistics_cut_off(std::optional<std::uint64_t> days, std::int64_t now);

// Test hooks of statistics_snapshot: the clock, and a call after each query
// (numbered 1 to 5) while the read transaction is still open.
struct StatisticsProbe {
    std::optional<std::int64_t> now;
    std::function<void(int query)> after_query;
};

}  // namespace kuzo::history
