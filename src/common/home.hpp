#pragma once

#include <filesystem>
#include <optional>

namespace kuzo {

// HOME when it is an absolute path, else the account record of the real user id
// (when that is absolute).
std::optional<std::filesystem::path> find_home();

}  // namespace kuzo
