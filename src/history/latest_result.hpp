#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace kuzo::history {

class HistoryDb;

// The reader refuses larger files rather than reading whatever a link points at.
inline constexpr std::size_t latest_result_size_limit = std::size_t{64} << 20;

struct CleanupResultCategory {
    std::string category;
    std::uint64_t bytes = 0;
};

// The menu-bar application's reading of the latest-result file.
struct CleanupResult {
    std::int64_t id = 0;
    std::uint64_t free_before = 0, free_after = 0, discovered_bytes = 0, reclaimed_bytes = 0, files_deleted = 0,
                  dirs_deleted = 0, skipped = 0, errors = 0, duration_ms = 0;
    std::string status;
    std::vector<CleanupResultCategory> categories;
};

// Compact JSON of the run with the highest id; "{}" for an empty history.
Result<std::string> latest_result_json();
Result<std::string> latest_result_json(HistoryDb& db);

struct RunQuery {
    std::optional<std::int64_t> id;  // only this run
    std::size_t limit = 0;           // at most this many runs; 0 for all
};

// Runs as latest-result.json holds a run, each with its "mode" added; newest (highest id) first.
Result<std::vector<nlohmann::json>> run_objects(HistoryDb& db, const RunQuery& query);

// Rewrites latest-result.json through a fresh temporary file beside it and a rename;
// on failure the temporary file is removed and the previous file stays.
Result<void> write_latest_result();

// Fails with the reason when the home, the file or its contents are missing or invalid.
Result<CleanupResult> read_latest_result();

// Strict reader: required fields, no duplicate keys, unsigned fields non-negative integers.
Result<CleanupResult> parse_cleanup_result(std::string_view text);

// Reads `file` (a regular file within the size limit; a FIFO or device is refused at once) and parses it.
Result<CleanupResult> load_cleanup_result(const std::filesystem::path& file);

// "<data folder>/latest-result.json"; nothing without a home folder.
std::optional<std::filesystem::path> latest_result_path();

}  // namespace kuzo::history
