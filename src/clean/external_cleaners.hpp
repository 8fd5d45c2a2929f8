#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "common/error.hpp"
#include "clean/run_counters.hpp"
#include "safety/safety.hpp"
#include "plan/selection.hpp"
#include "history/history_db.hpp"

namespace kuzo::engine {

// Echoes "$ program args", runs it with inherited streams and reports a failure to start
// or an unsuccessful exit on standard error. Never fails.
void run_managed(std::string_view program, std::initializer_list<std::string_view> args);

struct BackupStep {
    std::int64_t run_id = 0;
    std::filesystem::path backup_path;
    std::uint64_t mobile_bytes = 0;
    const Fence* fence = nullptr;  // what the run leaves alone
};

// Empties the local device-backup folder after the safety check and records it.
// Fails only when the home folder is unknown or the history write fails.
Result<void> empty_device_backups(history::HistoryDb& db, const BackupStep& step, RunCounters& counters);

// Homebrew, Docker and Xcode simulator clean-ups through their own tools,
// less the steps `skip` names.
void run_external_cleaners(const Selection& skip);

}  // namespace kuzo::engine
