#pragma once

// The engine's file-system primitives. Every size the engine reports and
// everything it deletes goes through here; symbolic links are never followed.

#include <cstdint>
#include <filesystem>

#include "common/error.hpp"
#include "common/os.hpp"

namespace kuzo::engine {

// HOME when set and not empty, else the account record; "Cannot determine HOME".
Result<std::filesystem::path> home();

// Sum of the apparent lengths of the regular files at or below `path`
// (saturating). Links add nothing and are not followed; unreadable parts are
// skipped, so this never fails.
std::uint64_t tree_size(const std::filesystem::path& path);

// Removes a file or a whole folder tree. A symbolic link is refused with
// "symlink refused"; pipes, sockets and devices are left alone and succeed.
// Entries that vanish meanwhile are not failures; the first other failure
// stops the removal and is returned.
Result<void> remove(const std::filesystem::path& path);

// Calls `remove` on each direct entry, stopping at the first failure.
// The folder itself stays.
Result<void> empty_directory(const std::filesystem::path& path);

struct DiskSpace {
    std::uint64_t total = 0;
    std::uint64_t free = 0;

    bool operator==(const DiskSpace&) const = default;
};

// Size and free space (for unprivileged users) of the root file system.
Result<DiskSpace> disk();

// The byte figures of file-system statistics, each product saturating.
DiskSpace disk_space_from(const os::FsStats& stats);

// Follows links; a missing or unreadable path is not a directory.
bool is_directory(const std::filesystem::path& path);

}  // namespace kuzo::engine
