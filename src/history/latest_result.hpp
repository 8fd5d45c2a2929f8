#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "history/run_record.hpp"

namespace kuzo::history {

class HistoryDb;

// The reader refuses larger files rather than reading whatever a link points at.
inline constexpr std::size_t latest_result_size_limit = std::size_t{64} << 20;

// Compact JSON of the run with the highest id; "{}" for an empty history.
Result<std::string> latest_result_json();
Result<std::string> latest_result_json(HistoryDb& db);

// read_runs with its failures as errors.
Result<std::vector<RunRecord>> run_records(HistoryDb& db, const RunQuery& query, RunForm form);

// Rewrites latest-result.json through a fresh temporary file beside it and a rename;
// on failure the temporary file is removed and the previous file stays.
Result<void> write_latest_result();

// The menu-bar application's reading of the latest-result file: the figures, the status and each
// category's name and bytes. Fails with the reason when the home, the file or its contents are
// missing or invalid.
Result<RunRecord> read_latest_result();

// Strict reader: required fields, no duplicate keys, unsigned fields non-negative integers.
Result<RunRecord> parse_cleanup_result(std::string_view text);

// Reads `file` (a regular file within the size limit; a FIFO or device is refused at once) and parses it.
Result<RunRecord> load_cleanup_result(const std::filesystem::path& file);

// "<data folder>/latest-result.json"; nothing without a home folder.
std::optional<std::filesystem::path> latest_result_path();

}  // namespace kuzo::history
