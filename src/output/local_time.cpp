/*
 * Turns epoch seconds, milliseconds and day counts into short text, using the local time zone for
 * the two clock formats.
 */
#include "output/local_time.hpp"

#include <ctime>

#include "common/unit_text.hpp"

namespace kuzo::output {

std::string local_date_time(std::int64_t seconds, bool with_seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[64];
    // Casting back catches a time_t too narrow for the value. strftime returns 0 when the text
    // does not fit and leaves the buffer unspecified, so the buffer is used only after all three
    // tests pass.
    if (static_cast<std::int64_t>(t) != seconds || ::localtime_r(&t, &local) == nullptr ||
        std::strftime(text, sizeof text, with_seconds ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M", &local) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

std::string local_day_time(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[32];
    if (static_cast<std::int64_t>(t) != seconds || ::localtime_r(&t, &local) == nullptr ||
        std::strftime(text, sizeof text, "%d.%m %H:%M", &local) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

std::string duration_text(std::uint64_t ms) {
    return kuzo::duration_in_units(
        ms, {.milliseconds = "ms", .seconds = "s", .minutes = "min", .hours = "h", .fine = true});
}

std::string days_text(std::uint64_t days) { return std::to_string(days) + (days == 1 ? " day" : " days"); }

}  // namespace kuzo::output
