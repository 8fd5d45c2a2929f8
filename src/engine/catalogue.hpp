#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "engine/catalogue_table.hpp"
#include "engine/options.hpp"

namespace kuzo::engine {

// Local iPhone/iPad backups and the folder they may be emptied within, relative to the home folder.
inline constexpr const char* backup_relative_path = "Library/Application Support/MobileSync/Backup";
inline constexpr const char* backup_root_relative_path = "Library/Application Support/MobileSync";

// The fixed, ordered table of cleanable locations under the home folder.
std::span<const Location> catalogue();

struct Candidate {
    std::filesystem::path path;
    std::filesystem::path root;
    std::string_view category;
    std::uint64_t bytes = 0;
    std::uint64_t min_age_days = 0;
    bool folder = false;  // a folder when listed; removal checks again
};

// Enabled locations (and, with `max`, the device-backup folder) that exist but may not be
// listed for lack of permission, with the error. On macOS that is what a missing Full Disk
// Access looks like: `collect` skips them silently.
struct DeniedLocation {
    std::filesystem::path path;
    Error error;
};
std::vector<DeniedLocation> denied_locations(const Opts& opts);

// Old-enough, non-empty items directly inside the enabled locations, largest first.
// Measured on the threads `wanted_threads` gives, or on `threads`; the result
// does not depend on their number.
Result<std::vector<Candidate>> collect(const Opts& opts);
Result<std::vector<Candidate>> collect(const Opts& opts, std::size_t threads);

}  // namespace kuzo::engine
