/*
 * Formats times and durations as short text for people.
 */
#include "engine/local_time.hpp"

#include <fmt/format.h>

#include <ctime>

namespace kuzo::engine {

std::string local_date_time(std::int64_t seconds, bool with_seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[64];
    // The cast back catches a `time_t` too narrow for the value.
    if (static_cast<std::int64_t>(t) != seconds || ::localtime_r(&t, &local) == nullptr ||
        std::strftime(text, sizeof text, with_seconds ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M", &local) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

// Fractions are cut, not rounded: 12,390 ms gives 12 and 390 / 100 = 3, so "12.3 s".
std::string duration_text(std::uint64_t ms) {
    if (ms < 1000) return fmt::format("{} ms", ms);
    if (ms < 60'000) return fmt::format("{}.{} s", ms / 1000, ms % 1000 / 100);
    const std::uint64_t s = ms / 1000;
    if (s < 3600) return fmt::format("{} min {:02} s", s / 60, s % 60);
    return fmt::format("{} h {:02} min", s / 3600, s % 3600 / 60);
}

}  // namespace kuzo::engine
