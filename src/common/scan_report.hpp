#pragma once

// The keys of the report `scan --json` writes: the engine writes them, the menu-bar app reads the
// figures between runs. One list, so the two cannot drift apart.

namespace kuzo::scan_report {

// The root object.
inline constexpr const char* candidates = "candidates";
inline constexpr const char* categories = "categories";
inline constexpr const char* total_bytes = "total_bytes";  // what a run could free now
inline constexpr const char* disk_total = "disk_total";
inline constexpr const char* free_bytes = "free_bytes";
// Only with --max, and each only when its step is not skipped.
inline constexpr const char* device_backup_bytes = "device_backup_bytes";
inline constexpr const char* homebrew_available = "homebrew_available";
inline constexpr const char* docker_available = "docker_available";
inline constexpr const char* simulators_available = "simulators_available";

// An element of "candidates" or "categories".
inline constexpr const char* category = "category";
inline constexpr const char* bytes = "bytes";
// Of "candidates" only; "path_base64" only for a name that is not valid UTF-8.
inline constexpr const char* path = "path";
inline constexpr const char* path_base64 = "path_base64";
inline constexpr const char* min_age_days = "min_age_days";
// Of "categories" only.
inline constexpr const char* explain = "explain";

}  // namespace kuzo::scan_report
