#pragma once

// Which catalogue locations a run lists and what it leaves alone in them, decided once on resolved
// places before anything is listed: the user's keep list, the skipped locations, and catalogue
// locations that lie inside others (pip's cache in Library/Caches) or lead to one through a link.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "plan/catalogue_table.hpp"
#include "plan/options.hpp"
#include "safety/places.hpp"
#include "safety/safety.hpp"

namespace kuzo::plan {

enum class Fate {
    listed,        // its items are candidates
    absent,        // nothing there, or it cannot be resolved; the listing reports what it must
    outside_home,  // it leads out of the home folder
    kept,          // it lies at or beneath a kept path
    own_data,      // it is or lies in the engine's data folder
    skipped,       // it is the very place of a skipped location
    shared,        // another listed location is the same place and takes it
};

struct PlannedLocation {
    const Location* location;
    std::filesystem::path root;  // the home folder joined with its path
    std::uint64_t min_age_days;
    Fate fate = Fate::absent;
};

struct LocationPlan {
    std::vector<PlannedLocation> locations;  // the enabled ones, in catalogue order
    Fate backups = Fate::skipped;            // the device-backup folder: skipped without `max` or when skipped
    // Kept places and every folder above them: an item that is one of these is, or holds, a kept place.
    IdentitySet kept;
    IdentitySet kept_places;
    // The engine's data folder and every folder above it, and the folder itself when it exists.
    IdentitySet own_data;
    std::optional<Identity> own_data_place;
    // The same for every catalogue location the run lists or skips.
    IdentitySet held_locations;
    std::shared_ptr<const safety::Fence> fence;  // the same rules as resolved paths, for the check before removal
};

// Whether the run scans `loc`: its group is enabled and its category not skipped.
bool location_enabled(const Location& loc, const Opts& opts);

// The keep list (file, or defaults) and `opts.keep`, resolved, and the engine's data folder. A kept path, or a location
// whose place matters to another, that cannot be resolved for any reason but its absence is an error: leaving it out
// would delete more than the user allowed.
Result<LocationPlan> plan_locations(const Opts& opts, const std::filesystem::path& home);

// "~/" and the path relative to the home folder, as the user knows a location.
std::string home_relative(const std::filesystem::path& relative);

}  // namespace kuzo::plan
