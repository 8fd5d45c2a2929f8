#pragma once

#include <filesystem>
#include <optional>

namespace kuzo {

// HOME when set and not empty, else the account record of the real user id.
std::optional<std::filesystem::path> find_home();

}  // namespace kuzo
