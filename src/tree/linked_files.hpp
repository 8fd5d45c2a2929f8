#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/identity.hpp"

namespace kuzo::tree {

// The regular files with several names (hard links) that one measurement of several paths
// meets, by device and inode, so that each is counted once: in the first path, in the order the
// paths were given, that holds one of its names. That owner does not depend on which walk met
// the file first, so the sizes do not depend on the number of threads. Files with one name, the
// vast majority, are never stored here. Safe to call from every walker thread at once.
class LinkedFiles {
public:
    // A file of `bytes` with several names, met under path number `path`.
    void met(std::size_t path, Identity file, std::uint64_t bytes);

    // The bytes of the files each of the first `paths` paths owns (saturating). Only once every
    // walk has ended.
    std::vector<std::uint64_t> owned(std::size_t paths) const;

private:
    struct FileHash {
        std::size_t operator()(const Identity& file) const noexcept;
    };
    struct Owner {
        std::size_t path = 0;
        std::uint64_t bytes = 0;
    };
    // Several locks, so that walkers in a tree full of links seldom wait for one another.
    struct Shard {
        std::mutex mutex;
        std::unordered_map<Identity, Owner, FileHash> files;
    };
    static constexpr std::size_t shard_count = 16;
    std::array<Shard, shard_count> shards_;
};

}  // namespace kuzo::tree
