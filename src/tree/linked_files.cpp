#include "tree/linked_files.hpp"

#include "common/saturating.hpp"

namespace kuzo::tree {

namespace {

// Inode numbers of one device are what differ; the multiplier spreads neighbours apart, into the
// high bits too, which pick the shard.
std::uint64_t mix(const Identity& file) {
    const auto dev = static_cast<std::uint64_t>(file.dev);
    const auto ino = static_cast<std::uint64_t>(file.ino);
    return (ino ^ (dev << 32 | dev >> 32)) * 0x9E3779B97F4A7C15ull;
}

}  // namespace

std::size_t LinkedFiles::FileHash::operator()(const Identity& file) const noexcept {
    return static_cast<std::size_t>(mix(file));
}

void LinkedFiles::met(std::size_t path, Identity file, std::uint64_t bytes) {
    static_assert(shard_count == 16, "the hash's top four bits pick the shard");
    Shard& shard = shards_[mix(file) >> 60];
    std::lock_guard lock(shard.mutex);
    const auto [it, added] = shard.files.try_emplace(file, Owner{path, bytes});
    // The length the owner saw, should the file change between two sightings.
    if (!added && path < it->second.path) it->second = Owner{path, bytes};
}

std::vector<std::uint64_t> LinkedFiles::owned(std::size_t paths) const {
    std::vector<std::uint64_t> bytes(paths, 0);
    for (const Shard& shard : shards_) {
        for (const auto& [key, owner] : shard.files) {
            if (owner.path < paths) bytes[owner.path] = sat_add(bytes[owner.path], owner.bytes);
        }
    }
    return bytes;
}

}  // namespace kuzo::tree
