#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kuzo::history {

// SQLite's SUM fails the whole query with "integer overflow" once a total passes
// 2^63 - 1, which a few sparse files can do. Summed apart, the high and the low
// 32 bits of the values cannot overflow, and together they give the exact total.

// Two result columns: the sums of the high and of the low halves of `column`, 0 when no value.
std::string split_sum_sql(std::string_view column);

// The total of those two sums, clamped to 0 … 2^63 - 1 as stored values are.
std::uint64_t split_sum_total(std::int64_t high_sum, std::int64_t low_sum);

}  // namespace kuzo::history
