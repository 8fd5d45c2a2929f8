#pragma once

// Where the app runs from: the engine and the bundle resources are found beside its executable.
// The parts that look for them are given an AppLocation when they are made and ask it each time,
// so a test can move the app between two looks.

#include <filesystem>
#include <optional>

namespace kuzo::tray {

class AppLocation {
public:
    // The executable's path; nothing when it cannot be found.
    virtual std::optional<std::filesystem::path> executable() const = 0;

protected:
    ~AppLocation() = default;
};

// The running executable's path (os::executable_path).
const AppLocation& running_executable();

// Says the path it was last given: for tests and the picture tools.
class GivenLocation final : public AppLocation {
public:
    explicit GivenLocation(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
    void set(std::optional<std::filesystem::path> path) { path_ = std::move(path); }
    std::optional<std::filesystem::path> executable() const override { return path_; }

private:
    std::optional<std::filesystem::path> path_;
};

// The parent folder; nothing for a root or an empty path.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

}  // namespace kuzo::tray
