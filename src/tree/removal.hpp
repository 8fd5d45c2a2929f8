#pragma once

// Removing files and folder trees through descriptors; symbolic links are never followed.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/identity.hpp"
#include "tree/descriptor_budget.hpp"
#include "tree/walk.hpp"

namespace kuzo::tree {

// Removes a file or a whole folder tree. A symbolic link is refused with
// "symlink refused"; pipes, sockets and devices are left alone and succeed.
// Entries that vanish meanwhile are not failures; the first other failure
// stops the removal and is returned.
Result<void> remove(const std::filesystem::path& path);

// Calls `remove` on each direct entry, stopping at the first failure.
// The folder itself stays.
Result<void> empty_directory(const std::filesystem::path& path);

// What one removal took away, and, when it stopped part-way, what it left.
struct Removed {
    std::uint64_t files = 0;       // every entry unlinked that was no folder
    std::uint64_t folders = 0;     // every folder removed, the item's own included
    std::uint64_t bytes_left = 0;  // measured below the item once a stop left it part-removed
};

// The error of a removal that a stop ended part-way.
inline constexpr const char* stopped_text = "stopped before all of it was removed";

// How a removal walks. The defaults suit the platform; tests choose others.
struct RemovalWalk {
    // Shares descriptors with removals on other threads.
    DescriptorBudget* budget = nullptr;
    walk::Listing listing = walk::removal_listing;
    std::function<void(int dirfd)> listing_starts;  // as in walk::Options
    walk::Counts* counts = nullptr;
    // Set from a signal handler: the removal ends at its next entry with `stopped_text` (the
    // `stopped` kind), and `removed->bytes_left` is measured.
    const std::atomic<bool>* stop = nullptr;
    Removed* removed = nullptr;
    // The item folder's modification time when it was measured, put back on the open folder when
    // its removal ends part-way: our own unlinks made it look new, and the next run would
    // otherwise judge what is left too young.
    std::optional<timespec> restore_mtime;
};

// The refusal of an item that is no longer the object that was checked and measured.
inline constexpr const char* replaced_text = "moved or replaced since it was measured";

// `remove` and `empty_directory` for the entry `name` of the open folder
// `dirfd`. No path is looked up again, so nothing swapped in above `dirfd`
// can redirect them. With `expected`, an entry that is no longer that object
// fails with `replaced_text` (the `moved` kind). Folders on another device than
// `dirfd` (mount points) are not entered: "Invalid cross-device link".
// Before each folder below is read, the entry must still be in `dirfd` and
// that folder still below it, by way of the walk's open levels; a tree moved
// away meanwhile fails with "moved during removal", so it loses at most the
// folder being emptied at that moment. The entry itself vanishing before its
// final removal is a failure; entries below it vanishing are not.
Result<void> remove_at(int dirfd, const std::string& name, std::optional<Identity> expected = std::nullopt,
                       DescriptorBudget* budget = nullptr);
Result<void> remove_at(int dirfd, const std::string& name, std::optional<Identity> expected, const RemovalWalk& how);
Result<void> empty_directory_at(int dirfd, const std::string& name, std::optional<Identity> expected = std::nullopt,
                                const RemovalWalk& how = {});

// `remove_at` of an entry whose status the caller has just read from `dirfd`,
// links not followed (as `approve` does last): acts on what that read saw,
// `seen` and its file type `type` (the S_IFMT bits), instead of reading again.
Result<void> remove_seen_at(int dirfd, const std::string& name, Identity seen, mode_t type,
                            DescriptorBudget* budget = nullptr);
Result<void> remove_seen_at(int dirfd, const std::string& name, Identity seen, mode_t type, const RemovalWalk& how);

// Follows links; a missing or unreadable path is not a directory.
bool is_directory(const std::filesystem::path& path);

}  // namespace kuzo::tree
