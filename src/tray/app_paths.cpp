#include "tray/app_paths.hpp"

#include "common/os.hpp"

namespace kuzo::tray {
namespace {

// Main-thread state, like the rest of the application.
bool overridden = false;
// While `overridden` is true, an empty value here means "path not found", so the flag cannot be
// folded into it.
std::optional<std::filesystem::path> override_path;

}  // namespace

std::optional<std::filesystem::path> application_executable() {
    if (overridden) return override_path;
    return os::executable_path();
}

void set_executable_override(std::optional<std::filesystem::path> path) {
    overridden = true;
    override_path = std::move(path);
}

void clear_executable_override() {
    overridden = false;
    override_path.reset();
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
    // parent_path of "/" is "/" again, so a root has to be caught before the call.
    if (path.empty() || path.relative_path().empty()) return std::nullopt;
    return path.parent_path();
}

}  // namespace kuzo::tray
