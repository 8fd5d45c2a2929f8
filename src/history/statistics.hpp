#pragma once

// Aggregates of finished runs over a period, for the statistics window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kuzo::history {

struct StatisticsRun {
    std::int64_t started_at = 0;  // as stored
    std::uint64_t reclaimed_bytes = 0;
    std::uint64_t free_before = 0;
    std::uint64_t free_after = 0;  // free_before when the stored value is NULL
    std::uint64_t errors = 0;
    bool operator==(const StatisticsRun&) const = default;
};

struct StatisticsCategory {
    std::string category;
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;  // deleted and failed alike
    bool operator==(const StatisticsCategory&) const = default;
};

struct StatisticsSnapshot {
    std::uint64_t runs = 0;
    std::uint64_t reclaimed_bytes = 0;
    std::uint64_t files_deleted = 0;
    std::uint64_t dirs_deleted = 0;
    std::uint64_t skipped = 0;
    std::uint64_t errors = 0;
    std::uint64_t free_at_start = 0;
    std::uint64_t free_now = 0;
    std::vector<StatisticsRun> recent_runs;       // newest first
    std::vector<StatisticsCategory> categories;  // largest first
    bool operator==(const StatisticsSnapshot&) const = default;
};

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
