/*
 * Turns byte counts, durations and optional counts into display text, taking unit names and digit
 * counts from tables the caller passes in. Sizes are rounded by the formatter, while durations are
 * cut down by integer division.
 */
#include "common/unit_text.hpp"

#include <fmt/format.h>

#include <cmath>

namespace kuzo {

std::string size_in_units(std::uint64_t bytes, const SizeUnits& units) {
    auto value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Stops at the last name, so a larger value just grows in that unit; 1536 becomes 1.5 after
    // one step.
    while (value >= 1024.0 && unit + 1 < units.names.size()) {
        value /= 1024.0;
        ++unit;
    }
    // A unit past the end of `decimals` gets none, so a shorter table is not read out of range.
    const int decimals = unit == 0 || unit >= units.decimals.size() ? 0 : units.decimals[unit];
    // Fixed-point formatting rounds exact ties to even (1152 B -> 1.12 KiB); reports rely on it.
    if (decimals == 0 || (units.whole_without_decimals && std::trunc(value) == value)) {
        return fmt::format("{:.0f} {}", value, units.names[unit]);
    }
    return fmt::format("{:.{}f} {}", value, decimals, units.names[unit]);
}

std::string duration_in_units(std::uint64_t ms, const DurationUnits& units) {
    if (!units.milliseconds.empty() && ms < 1000) return fmt::format("{} {}", ms, units.milliseconds);
    const std::uint64_t s = ms / 1000;
    if (ms < 60'000) {
        // Tenths are cut, not rounded: 59,999 ms gives 59.9, never 60.0.
        if (units.fine) return fmt::format("{}.{} {}", s, ms % 1000 / 100, units.seconds);
        return fmt::format("{} {}", s, units.seconds);
    }
    if (units.hours.empty() || s < 3600) {
        if (units.fine) return fmt::format("{} {} {:02} {}", s / 60, units.minutes, s % 60, units.seconds);
        return fmt::format("{} {} {} {}", s / 60, units.minutes, s % 60, units.seconds);
    }
    // For s = 7620 this gives 2 and 7620 % 3600 / 60 = 7, shown as 07.
    if (units.fine) return fmt::format("{} {} {:02} {}", s / 3600, units.hours, s % 3600 / 60, units.minutes);
    return fmt::format("{} {} {} {}", s / 3600, units.hours, s % 3600 / 60, units.minutes);
}

std::string count_text(std::optional<std::uint64_t> count) { return count ? std::to_string(*count) : "\u2014"; }

}  // namespace kuzo
