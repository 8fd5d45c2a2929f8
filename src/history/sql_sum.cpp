/*
 * Builds the SQL that sums a column in 32-bit halves and joins the halves again in C++. The two
 * functions are a pair: the reader takes the three columns in the order the SQL lists them.
 */
#include "history/sql_sum.hpp"

#include <fmt/format.h>

#include "common/saturating.hpp"

namespace kuzo::history {

std::string split_sum_sql(std::string_view column, Negatives negatives) {
    // The two-argument MAX gives NULL for a NULL, which SUM then skips.
    const std::string value = negatives == Negatives::as_zero ? fmt::format("MAX({}, 0)", column) : std::string(column);
    // SQLite's >> keeps the sign, so value = (value >> 32) * 2^32 + (value & 0xFFFFFFFF).
    return fmt::format(
        "COALESCE(SUM({0} >> 32), 0), COALESCE(SUM({0} & 4294967295), 0), "
        "COALESCE(SUM(typeof({1}) NOT IN ('integer', 'null')), 0)",
        value, column);
}

std::uint64_t split_sum_total(const Row& row, int index, const char* name, std::uint64_t limit) {
    const std::int64_t high = row.integer(index, name);
    const std::int64_t low = row.integer(index + 1, name);  // never negative
    if (row.integer(index + 2, name) != 0) throw Row::TypeError{name, "an integer"};
    std::uint64_t total = 0;
    if (high >= 0) {
        total =
            sat_add(sat_mul(static_cast<std::uint64_t>(high), std::uint64_t{1} << 32), static_cast<std::uint64_t>(low));
    } else {
        // Only negative values (another tool's) get here; a total below 0 is 0.
        std::int64_t signed_total = 0;
        // On overflow the product is below -2^63, and low, at most 2^63 - 1, cannot lift it to 0.
        if (__builtin_mul_overflow(high, std::int64_t{1} << 32, &signed_total)) return 0;
        // Values -1 and 5 give high -1 and low 4294967300, so the total is 4.
        signed_total += low;
        if (signed_total < 0) return 0;
        total = static_cast<std::uint64_t>(signed_total);
    }
    return total > limit ? limit : total;
}

}  // namespace kuzo::history
