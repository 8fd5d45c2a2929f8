/*
 * Unsigned 64-bit arithmetic that stops at the ends of the range instead of wrapping, so that a
 * sum of sizes or a counter stays at the largest value or at zero.
 */
#pragma once

#include <cstdint>
#include <limits>

namespace kuzo {

inline constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? u64_max : r;
}

constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? u64_max : r;
}

// Comparing first matters: 3 - 5 would wrap to a huge value, here it gives 0.
constexpr std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// SQLite integers are signed: larger counts are stored as the largest signed value.
constexpr std::int64_t clamp_to_i64(std::uint64_t v) {
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(v > top ? top : v);
}

}  // namespace kuzo
