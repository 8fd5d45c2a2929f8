#pragma once

#include <filesystem>
#include <optional>

#include "common/error.hpp"

namespace kuzo {

// HOME when it is an absolute path, else the account record of the real user id
// (when that is absolute).
std::optional<std::filesystem::path> find_home();

// The same folder, or "Cannot determine HOME".
Result<std::filesystem::path> home();

}  // namespace kuzo
