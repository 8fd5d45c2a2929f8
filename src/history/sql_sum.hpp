#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "history/typed_row.hpp"

namespace kuzo::history {

// SQLite's SUM fails the whole query with "integer overflow" once a total passes
// 2^63 - 1, which a few sparse files can do. Summed apart, the high and the low
// 32 bits of the values cannot overflow, and together they give the exact total.

// How values below 0 (another tool's) count: as they are, or as 0.
enum class Negatives { summed, as_zero };

// Three result columns for `column`: the sums of the high and of the low halves, 0 when there
// is no value, and how many values are neither integers nor NULL (the shifts would read them as 0).
std::string split_sum_sql(std::string_view column, Negatives negatives);

// The total of the three columns starting at `index`, clamped to 0 … `limit`. A value that is
// not an integer throws Row::TypeError naming `name`.
std::uint64_t split_sum_total(const Row& row, int index, const char* name, std::uint64_t limit);

}  // namespace kuzo::history
