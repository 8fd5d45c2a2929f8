#pragma once

// Sizes, durations and counts as people read them, in the unit names of whoever shows them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kuzo {

// Steps of 1024 from bytes up to the last name given.
struct SizeUnits {
    std::span<const std::string_view> names;  // "B", "KiB", … at least one
    std::span<const int> decimals;            // digits after the point for each name
    bool whole_without_decimals = false;      // "5 GiB" rather than "5.00 GiB"
};

// "1023 B", "1.5 KB", "3.00 GB" with the tray's units; "1.12 KiB", "5 GiB" with the engine's.
std::string size_in_units(std::uint64_t bytes, const SizeUnits& units);

struct DurationUnits {
    std::string_view milliseconds;  // empty: under a second reads "0 <seconds>"
    std::string_view seconds;
    std::string_view minutes;
    std::string_view hours;  // empty: minutes without an upper bound
    // Tenths of a second under a minute, and two-digit seconds or minutes after a larger unit.
    bool fine = false;
};

// "850 ms", "12.3 s", "4 min 05 s", "2 h 07 min" when fine; "59 сек", "2 мин 5 сек" when not.
std::string duration_in_units(std::uint64_t ms, const DurationUnits& units);

// The count, or a dash for one that was never made (a run recorded before it was counted).
std::string count_text(std::optional<std::uint64_t> count);

}  // namespace kuzo
