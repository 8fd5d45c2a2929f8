#pragma once

// When the disk will be full if free space keeps falling as it has: from the free-space readings
// of finished cleanup runs (before and after each) and of storage snapshots.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/error.hpp"

namespace kuzo::history {

class HistoryDb;

struct FreeReading {
    std::int64_t at = 0;  // seconds since the Unix epoch
    std::uint64_t free = 0;
    std::uint64_t disk_total = 0;
    // What the reading's own run gave back (its free space after less before); 0 for the other
    // readings. Only a run's reading after its cleaning carries it.
    std::int64_t cleaned = 0;
    bool run = false;  // a cleanup run's, not a snapshot's
};

struct Forecast {
    std::uint64_t days_until_full = 0;
    std::uint64_t bytes_per_day = 0;  // how fast free space falls, cleanings left out
    std::size_t readings = 0;
    bool operator==(const Forecast&) const = default;
};

inline constexpr std::size_t forecast_min_readings = 4;
inline constexpr double forecast_min_span_days = 1.0;
inline constexpr double forecast_min_fit = 0.6;  // r² of the straight line through the readings
inline constexpr std::uint64_t forecast_max_days = 3650;

// The readings of the disk read last (the last run's, when there is one), with what each
// cleaning gave back added back, fitted by least squares; the current free space divided by
// the fall per day. None with too few readings, too short a span, a line that fits poorly, or
// free space that does not fall (or would last more than ten years).
std::optional<Forecast> forecast_from(std::vector<FreeReading> readings);

// The readings since `cut_off` (statistics_cut_off) in the history.
Result<std::vector<FreeReading>> free_readings(HistoryDb& db, std::int64_t cut_off);

}  // namespace kuzo::history
