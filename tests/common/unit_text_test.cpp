// The one size and duration formatter, in the unit names of its two users.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/unit_text.hpp"

namespace kuzo {
namespace {

// Names and decimals are matched by index, so each pair of arrays must have the same length. The
// last name is the cap: larger sizes stay in that unit.
constexpr std::string_view binary_names[] = {"B", "KiB", "MiB"};
constexpr int two_decimals[] = {0, 2, 2};
constexpr std::string_view short_names[] = {"Б", "КБ"};
constexpr int one_decimal[] = {0, 1};

TEST(SizeText, UnitNamesDecimalsAndTheLastUnitAsTheCap) {
    // Drops the decimals when the value is whole: 1024 gives "1 KiB" here but "1.0 КБ" with the
    // fixed units.
    const SizeUnits trimmed{.names = binary_names, .decimals = two_decimals, .whole_without_decimals = true};
    const SizeUnits fixed{.names = short_names, .decimals = one_decimal};
    struct Case {
        std::uint64_t bytes;
        const SizeUnits* units;
        std::string text;
    };
    // 1152 / 1024 is 1.125, halfway between two results, and goes to the even 1.12. 5 GiB has no
    // unit of its own here and stays 5120 MiB.
    const std::vector<Case> cases{
        {0, &trimmed, "0 B"},
        {1023, &trimmed, "1023 B"},
        {1024, &trimmed, "1 KiB"},
        {1152, &trimmed, "1.12 KiB"},  // a tie rounds to even
        {5ULL << 30, &trimmed, "5120 MiB"},
        {1024, &fixed, "1.0 КБ"},
        {1536, &fixed, "1.5 КБ"},
        {5ULL << 20, &fixed, "5120.0 КБ"},
        {std::numeric_limits<std::uint64_t>::max(), &fixed, "18014398509481984.0 КБ"},
    };
    for (const auto& c : cases) EXPECT_EQ(size_in_units(c.bytes, *c.units), c.text) << c.bytes;
}

TEST(DurationText, FineWithHoursAndCoarseWithout) {
    const DurationUnits fine{.milliseconds = "ms", .seconds = "s", .minutes = "min", .hours = "h", .fine = true};
    const DurationUnits coarse{.milliseconds = "", .seconds = "сек", .minutes = "мин", .hours = "", .fine = false};
    // Durations are cut off, not rounded: 59999 ms is "59.9 s", so a part never reaches the full
    // next unit. From a minute up, the smaller part is padded to two digits, as in 245000 ms = 4
    // min 05 s.
    const std::vector<std::pair<std::uint64_t, std::string>> fine_cases{
        {0, "0 ms"},
        {999, "999 ms"},
        {1000, "1.0 s"},
        {12345, "12.3 s"},
        {59999, "59.9 s"},
        {60000, "1 min 00 s"},
        {245000, "4 min 05 s"},
        {3599999, "59 min 59 s"},
        {3600000, "1 h 00 min"},
        {7620000, "2 h 07 min"},
    };
    for (const auto& [ms, text] : fine_cases) EXPECT_EQ(duration_in_units(ms, fine), text) << ms;
    // Coarse text has whole seconds, no padding and no hours, so minutes grow past 59: 7620000 ms
    // is 127 minutes, where the fine form gives 2 h 07 min.
    const std::vector<std::pair<std::uint64_t, std::string>> coarse_cases{
        {999, "0 сек"}, {59999, "59 сек"}, {60000, "1 мин 0 сек"}, {125500, "2 мин 5 сек"}, {7620000, "127 мин 0 сек"},
    };
    for (const auto& [ms, text] : coarse_cases) EXPECT_EQ(duration_in_units(ms, coarse), text) << ms;
}

}  // namespace
}  // namespace kuzo
