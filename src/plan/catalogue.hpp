#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "plan/catalogue_table.hpp"
#include "plan/location_plan.hpp"
#include "plan/options.hpp"
#include "safety/safety.hpp"
#include "tree/measure.hpp"

namespace kuzo::plan {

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
    bool folder = false;                           // a folder when listed; removal checks again
    std::shared_ptr<const safety::Fence> fence{};  // what its removal must leave alone
    Identity id{};                                 // the object listed and measured; removal removes only that one
    timespec mtime{};                              // its modification time when listed
};

// Enabled locations (and, with `max`, the device-backup folder) that exist but may not be
// listed for lack of permission, with the error. On macOS that is what a missing Full Disk
// Access looks like: `collect` skips them silently.
struct DeniedLocation {
    std::filesystem::path path;
    Error error;
};
std::vector<DeniedLocation> denied_locations(const Opts& opts);

struct Collection {
    std::vector<Candidate> candidates;  // largest first
    // Items and whole locations left alone for the keep list, in listing order.
    std::vector<std::filesystem::path> kept;
    // Locations ("~/.npm/_cacache") not cleaned because they lead out of the home folder.
    std::vector<std::string> outside_home;
    // Whether the device-backup folder is measured and emptied: `max`, the step not skipped, and
    // the folder neither kept nor leading out of the home folder.
    bool backups = false;
    // Its size, measured after every item: a file it shares with an item counts in the item.
    std::uint64_t backup_bytes = 0;
    std::shared_ptr<const safety::Fence> fence;
};

// Old-enough, non-empty items directly inside the enabled locations, largest first, less what the
// keep list, the skipped locations and nested locations leave alone, and the device backups when
// they are measured. Measured together on the threads `wanted_threads` gives, or on `threads`;
// the result does not depend on their number. A file with several names (hard links) counts once
// in the run: in the first item, in listing order (locations in catalogue order, each location's
// entries in the order its listing gives them), that holds one of them, or in the device backups
// when no item does. Listing order, not size, decides, as sizes are known only once that is done.
Result<Collection> collect(const Opts& opts);
Result<Collection> collect(const Opts& opts, std::size_t threads);

// `collect` in two steps, for callers that measure the items some other way: the plan and the
// items that pass every rule but size, unmeasured and in listing order...
struct CandidateListing {
    LocationPlan plan;
    Collection found;
};
Result<CandidateListing> list_candidates(const Opts& opts);

// ...then their sizes, in the same order: empty items go and the rest are sorted largest first.
// An item empty only because every file in it counts in an earlier one stays, at 0 bytes: its
// names still go when it is deleted.
void settle_candidates(Collection& found, const std::vector<tree::TreeBytes>& sizes);

}  // namespace kuzo::plan
