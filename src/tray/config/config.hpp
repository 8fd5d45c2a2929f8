#pragma once

// Where settings.json lives, and its strict load and durable save. Nothing
// is cached: every call reads or writes the whole file.

#include <cstddef>
#include <filesystem>

#include "common/error.hpp"
#include "tray/config/settings.hpp"

namespace kuzo::tray::config {

using settings::Settings;

inline constexpr const char* settings_file_name = "settings.json";

// The file is a few kilobytes; anything larger is refused unread ("Read <path>").
inline constexpr std::size_t settings_size_limit = std::size_t{1} << 20;

// "Library/Application Support/Kuzo-Cleaner" under the home folder; fails
// with "Cannot determine HOME". Touches nothing on disk.
Result<std::filesystem::path> config_dir();

// The settings from the file. When the file cannot even be looked at, the
// defaults are saved and returned. Failures read "Read <path>" or
// "Parse <path>", with the reason behind as the cause. Only a regular file
// within the size limit is read; a FIFO or device is refused, never waited on.
Result<Settings> load();

// The settings a run follows: as `load`, but a missing file means the defaults and nothing is
// written, so that a run can start on a full disk.
Result<Settings> load_for_run();

// Writes the whole file through a temporary file in the same folder, which
// is flushed to disk and then renamed over settings.json. On failure the
// old file is left as it was; the error is the operating system's.
Result<void> save(const Settings& settings);

}  // namespace kuzo::tray::config
