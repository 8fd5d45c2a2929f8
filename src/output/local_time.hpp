#pragma once

#include <cstdint>
#include <string>

namespace kuzo::output {

// Seconds since the Unix epoch as a local date and time, "2024-05-01 14:03" (with seconds:
// "2024-05-01 14:03:22"); the number itself when the system cannot convert it.
std::string local_date_time(std::int64_t seconds, bool with_seconds = false);

// Day, month and time of day, "11.01 10:00": when something held goes.
std::string local_day_time(std::int64_t seconds);

// A duration in milliseconds for people: "850 ms", "12.3 s", "4 min 05 s", "2 h 07 min".
std::string duration_text(std::uint64_t ms);

// A whole number of days: "1 day", "14 days".
std::string days_text(std::uint64_t days);

}  // namespace kuzo::output
