/*
 * Provides the location that asks the system for the executable's path on each call, and a parent
 * lookup that can answer "none".
 */
#include "tray/app_paths.hpp"

#include "common/os.hpp"

namespace kuzo::tray {

const AppLocation& running_executable() {
    struct Running final : AppLocation {
        std::optional<std::filesystem::path> executable() const override { return os::executable_path(); }
    };
    static const Running location;
    return location;
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
    // parent_path() of "/" is "/" again, so a root is caught here; a bare "app" yields an empty
    // path, not nullopt.
    if (path.empty() || path.relative_path().empty()) return std::nullopt;
    return path.parent_path();
}

}  // namespace kuzo::tray
