#pragma once

// The data folder both programs share, and the names of what lies in it. Below the history and
// the safety checks alike: both need its place, neither needs the other for it.

#include <filesystem>

#include "common/error.hpp"

namespace kuzo {

// "Library/Application Support/Kuzo-Cleaner" under the home folder, shared by both programs.
inline constexpr const char* data_folder_relative = "Library/Application Support/Kuzo-Cleaner";
inline constexpr const char* history_file_name = "history.sqlite3";
inline constexpr const char* latest_result_file_name = "latest-result.json";
// The engine's items held for undo; the app checks for it before a purge.
inline constexpr const char* held_folder_name = "held";

// The data folder; fails with "cannot determine HOME".
Result<std::filesystem::path> data_dir();

// Whether a regular file is at `file` (links followed): false when nothing is there, an error for
// anything else. SQLite's read-only open of a FIFO waits for a writer for ever.
Result<bool> regular_file_at(const std::filesystem::path& file);

// Creates `folder` and its missing ancestors (0777 before the umask); fails with the OS error.
Result<void> create_folders(const std::filesystem::path& folder);

}  // namespace kuzo
