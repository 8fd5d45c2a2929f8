#pragma once

// What `--skip NAME` and `--min-age NAME=DAYS` leave out or change. A name is
// a catalogue category ("Trash", "uv cache", ...), "iPhone / iPad" for the
// device-backup step, or a managed step ("Homebrew", "Docker images", ...);
// names compare without regard to case. The empty selection changes nothing.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace kuzo::engine {

// The steps of `--max` besides the catalogue, each one command or the backup folder.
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

// The commands of one tool's section.
inline constexpr Step homebrew_steps[] = {Step::brew_autoremove, Step::brew_cleanup};
inline constexpr Step docker_steps[] = {Step::docker_build_cache, Step::docker_images, Step::docker_containers,
                                        Step::docker_networks};
// The outside commands of `--max`, every step but the device backups.
inline constexpr Step external_steps[] = {Step::brew_autoremove, Step::brew_cleanup,      Step::docker_build_cache,
                                          Step::docker_images,   Step::docker_containers, Step::docker_networks,
                                          Step::xcode_simulators};

class Selection {
public:
    // From the raw option values, in the order given. The error message names
    // the option, the offending value and every valid name.
    static Result<Selection> parse(std::span<const std::string> skip, std::span<const std::string> min_age);

    // `category` is a catalogue label.
    bool skips(std::string_view category) const;
    bool skips(Step step) const { return (steps_ & bit(step)) != 0; }
    // True when every given step is skipped.
    bool skips_all(std::span<const Step> steps) const;

    // The minimum age for the catalogue rows labelled `category`.
    std::uint64_t min_age(std::string_view category, std::uint64_t catalogue_age) const;

    static constexpr unsigned bit(Step step) { return 1u << static_cast<unsigned>(step); }

private:
    std::vector<std::string_view> categories_;  // catalogue labels, static
    unsigned steps_ = 0;
    std::vector<std::pair<std::string_view, std::uint64_t>> min_ages_;
};

}  // namespace kuzo::engine
