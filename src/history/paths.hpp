#pragma once

#include <filesystem>

#include "common/error.hpp"

namespace kuzo::history {

// "Library/Application Support/Kuzo-Cleaner" under the home folder, shared by both programs.
inline constexpr const char* data_folder_relative = "Library/Application Support/Kuzo-Cleaner";

// The data folder; fails with "cannot determine HOME".
Result<std::filesystem::path> data_dir();

}  // namespace kuzo::history
