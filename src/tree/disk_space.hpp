#pragma once

// How large the disk is and how much of it is free.

#include <cstdint>

#include "common/error.hpp"
#include "common/os.hpp"

namespace kuzo::tree {

struct DiskSpace {
    std::uint64_t total = 0;
    std::uint64_t free = 0;

    bool operator==(const DiskSpace&) const = default;
};

// Size and free space (for unprivileged users) of the root file system.
Result<DiskSpace> disk();

// The byte figures of file-system statistics, each product saturating.
DiskSpace disk_space_from(const os::FsStats& stats);

}  // namespace kuzo::tree
