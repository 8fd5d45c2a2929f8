#include "history/sql_sum.hpp"

#include <fmt/format.h>

#include <limits>

namespace kuzo::history {

std::string split_sum_sql(std::string_view column) {
    // SQLite's >> keeps the sign, so value = (value >> 32) * 2^32 + (value & 0xFFFFFFFF).
    return fmt::format("COALESCE(SUM({0} >> 32), 0), COALESCE(SUM({0} & 4294967295), 0)", column);
}

std::uint64_t split_sum_total(std::int64_t high_sum, std::int64_t low_sum) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    // The low sum is never negative, so an overflow below cannot be mended by adding it.
    std::int64_t total = 0;
    if (__builtin_mul_overflow(high_sum, std::int64_t{1} << 32, &total)) return high_sum > 0 ? top : 0;
    if (__builtin_add_overflow(total, low_sum, &total)) return top;
    return total < 0 ? 0 : static_cast<std::uint64_t>(total);
}

}  // namespace kuzo::history
