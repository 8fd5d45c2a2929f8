#pragma once

// The running executable's path, from which the engine and the bundle
// resources are found. Tests can stand in another path.

#include <filesystem>
#include <optional>

namespace kuzo::tray {

// The override when one is set, else the running executable's path.
std::optional<std::filesystem::path> application_executable();

// Tests only: pretend the application runs from `path` (nullopt: pretend the
// path cannot be found) until clear_executable_override().
void set_executable_override(std::optional<std::filesystem::path> path);
void clear_executable_override();

// The parent folder; nothing for a root or an empty path.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

}  // namespace kuzo::tray
