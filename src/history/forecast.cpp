/*
 * Estimates when the disk fills by fitting a straight line to past free space. `free_readings`
 * gathers up to two readings per run and one per snapshot into a single vector, runs first, so it
 * is not in time order overall. `forecast_from` takes its own copy, sorts it, narrows it to one
 * disk, cancels the effect of cleanings and only then fits. Its early returns also guard the
 * arithmetic that follows them.
 */
#include "history/forecast.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "history/guarded.hpp"
#include "history/history_db.hpp"
#include "history/typed_row.hpp"

namespace kuzo::history {
namespace {

constexpr double seconds_per_day = 86400.0;

// Subtracts the smaller value from the larger, so the unsigned difference cannot wrap, and caps it
// so that the signed cast and negation cannot overflow: 100 then 70 gives -30.
std::int64_t gain(std::uint64_t before, std::uint64_t after) {
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (after >= before) return static_cast<std::int64_t>(std::min(after - before, top));
    return -static_cast<std::int64_t>(std::min(before - after, top));
}

}  // namespace

std::optional<Forecast> forecast_from(std::vector<FreeReading> readings) {
    if (readings.empty()) return std::nullopt;
    // Runs come with their start before their end; the sort keeps that order within a second.
    std::ranges::stable_sort(readings, {}, &FreeReading::at);
    std::uint64_t disk = readings.back().disk_total;
    // In time order the last run wins, so a later snapshot of another disk does not change the
    // choice.
    for (const FreeReading& r : readings) {
        if (r.run) disk = r.disk_total;
    }
    // Dropped before the sum below, so that cleanings on another disk do not shift this one's
    // line.
    std::erase_if(readings, [&](const FreeReading& r) { return r.disk_total != disk; });
    if (readings.size() < forecast_min_readings) return std::nullopt;

    // Free space as if no cleaning had happened: what each run gave back comes off from then on.
    std::vector<double> x, y;
    // With 100 free before a run and 150 after it, `cleaned` becomes 50 and both readings give
    // 100; a later reading of 140 gives 90, a fall of 10.
    double cleaned = 0.0;
    const std::int64_t first = readings.front().at;
    for (const FreeReading& r : readings) {
        cleaned += static_cast<double>(r.cleaned);
        x.push_back(static_cast<double>(r.at - first) / seconds_per_day);
        y.push_back(static_cast<double>(r.free) - cleaned);
    }
    if (x.back() - x.front() < forecast_min_span_days) return std::nullopt;
    const double n = static_cast<double>(x.size());
    double mean_x = 0.0, mean_y = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mean_x += x[i] / n;
        mean_y += y[i] / n;
    }
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - mean_x) * (x[i] - mean_x);
        syy += (y[i] - mean_y) * (y[i] - mean_y);
        sxy += (x[i] - mean_x) * (y[i] - mean_y);
    }
    // Identical values leave `syy` at zero, which would divide by zero in the fit test below.
    if (sxx <= 0.0 || syy <= 0.0) return std::nullopt;
    const double slope = sxy / sxx;  // bytes a day
    if (slope >= 0.0 || sxy * sxy / (sxx * syy) < forecast_min_fit) return std::nullopt;
    // Uses the real free space, not the adjusted one: 300 left at a slope of -10 a day gives 30
    // days.
    const double days = static_cast<double>(readings.back().free) / -slope;
    if (days > static_cast<double>(forecast_max_days)) return std::nullopt;
    return Forecast{.days_until_full = static_cast<std::uint64_t>(std::llround(days)),
                    .bytes_per_day = static_cast<std::uint64_t>(std::llround(-slope)),
                    .readings = readings.size()};
}

Result<std::vector<FreeReading>> free_readings(HistoryDb& db, std::int64_t cut_off) {
    return guarded([&] {
        std::vector<FreeReading> out;
        SQLite::Statement runs(db.connection(),
                               "SELECT started_at, finished_at, free_before, free_after, disk_total FROM cleanup_runs "
                               "WHERE started_at >= ?1 AND status != 'running' ORDER BY started_at, id");
        runs.bind(1, cut_off);
        while (runs.executeStep()) {
            const Row row(runs);
            const std::uint64_t disk = non_negative(row.integer(4, "disk_total"));
            const std::uint64_t before = non_negative(row.integer(2, "free_before"));
            out.push_back(
                {.at = row.integer(0, "started_at"), .free = before, .disk_total = disk, .cleaned = 0, .run = true});
            const auto finished = row.nullable_integer(1, "finished_at");
            const auto after = row.nullable_integer(3, "free_after");
            // Without an end time or end figure, the run still counts through its reading at the
            // start.
            if (!finished || !after) continue;
            out.push_back({.at = *finished,
                           .free = non_negative(*after),
                           .disk_total = disk,
                           .cleaned = gain(before, non_negative(*after)),
                           .run = true});
        }
        // Needs no ORDER BY, because `forecast_from` sorts by time.
        SQLite::Statement snapshots(
            db.connection(), "SELECT scanned_at, disk_free, disk_total FROM storage_snapshots WHERE scanned_at >= ?1");
        snapshots.bind(1, cut_off);
        while (snapshots.executeStep()) {
            const Row row(snapshots);
            out.push_back({.at = row.integer(0, "scanned_at"),
                           .free = non_negative(row.integer(1, "disk_free")),
                           .disk_total = non_negative(row.integer(2, "disk_total")),
                           .cleaned = 0,
                           .run = false});
        }
        return out;
    });
}

}  // namespace kuzo::history
