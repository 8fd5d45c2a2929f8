#pragma once

// The steps of `--max` besides the catalogue, as constants: their names, their keys and the
// outside commands they run, in the order a clean runs them.

#include <array>
#include <span>
#include <string_view>

namespace kuzo::plan {

// Each one command or the backup folder.
enum class Step : unsigned {
    device_backups,
    brew_autoremove,
    brew_cleanup,
    docker_build_cache,
    docker_images,
    docker_containers,
    docker_networks,
    xcode_simulators,
};

constexpr unsigned step_bit(Step step) { return 1u << static_cast<unsigned>(step); }

// The commands of one tool's section.
inline constexpr Step homebrew_steps[] = {Step::brew_autoremove, Step::brew_cleanup};
inline constexpr Step docker_steps[] = {Step::docker_build_cache, Step::docker_images, Step::docker_containers,
                                        Step::docker_networks};
// The outside commands of `--max`, every step but the device backups.
inline constexpr Step external_steps[] = {Step::brew_autoremove, Step::brew_cleanup,      Step::docker_build_cache,
                                          Step::docker_images,   Step::docker_containers, Step::docker_networks,
                                          Step::xcode_simulators};

// What `--skip` takes for the steps: a name as the reports and the history show it, and its key.
struct StepName {
    std::string_view key;
    std::string_view name;
    unsigned steps;
};

inline constexpr unsigned homebrew_bits = step_bit(Step::brew_autoremove) | step_bit(Step::brew_cleanup);
inline constexpr unsigned docker_bits = step_bit(Step::docker_build_cache) | step_bit(Step::docker_images) |
                                        step_bit(Step::docker_containers) | step_bit(Step::docker_networks);

inline constexpr auto step_names = std::to_array<StepName>({
    {"mobilesync", "iPhone / iPad", step_bit(Step::device_backups)},
    {"brew", "Homebrew", homebrew_bits},
    {"brew-autoremove", "Homebrew autoremove", step_bit(Step::brew_autoremove)},
    {"brew-cleanup", "Homebrew cleanup", step_bit(Step::brew_cleanup)},
    {"docker", "Docker", docker_bits},
    {"docker-cache", "Docker build cache", step_bit(Step::docker_build_cache)},
    {"docker-images", "Docker images", step_bit(Step::docker_images)},
    {"docker-containers", "Docker containers", step_bit(Step::docker_containers)},
    {"docker-networks", "Docker networks", step_bit(Step::docker_networks)},
    {"simulators", "Xcode simulators", step_bit(Step::xcode_simulators)},
});

// One outside command of a clean, and what must hold for it to run; the questions asked
// before (`docker info`, `which xcrun`) are no commands of their own.
struct OutsideCommand {
    Step step;
    std::string_view text;  // program and arguments, as `clean` echoes it
    std::string_view when;  // "" when it always runs
};

inline constexpr auto outside_commands = std::to_array<OutsideCommand>({
    {Step::brew_autoremove, "brew autoremove", ""},
    {Step::brew_cleanup, "brew cleanup --prune=all", ""},
    {Step::docker_build_cache, "docker builder prune -af", "if the Docker daemon answers"},
    {Step::docker_images, "docker image prune -f", "if the Docker daemon answers"},
    {Step::docker_containers, "docker container prune -f", "if the Docker daemon answers"},
    {Step::docker_networks, "docker network prune -f", "if the Docker daemon answers"},
    {Step::xcode_simulators, "xcrun simctl shutdown all", "if the simulator tools are there"},
    {Step::xcode_simulators, "xcrun simctl delete unavailable", "if the simulator tools are there"},
});

}  // namespace kuzo::plan
