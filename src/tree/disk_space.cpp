/*
 * Turns the root file system's block counts into bytes; a failed statistics read is passed on as
 * the error.
 */
#include "tree/disk_space.hpp"

#include "common/saturating.hpp"

namespace kuzo::tree {

DiskSpace disk_space_from(const os::FsStats& stats) {
    return DiskSpace{sat_mul(stats.block_size, stats.blocks), sat_mul(stats.block_size, stats.blocks_available)};
}

Result<DiskSpace> disk() {
    KUZO_TRY(stats, os::fs_stats("/"));
    return disk_space_from(*stats);
}

}  // namespace kuzo::tree
