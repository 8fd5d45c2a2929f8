#include "tree/linked_files.hpp"

#include "common/saturating.hpp"

namespace kuzo::engine {

namespace {

// Inode numbers of one device are what differ; the multiplier spreads neighbours apart, into the
// high bits too, which pick the shard.
std::uint64_t mix(std::uint64_t dev, std::uint64_t ino) {
    return (ino ^ (dev << 32 | dev >> 32)) * 0x9E3779B97F4A7C15ull;
}

}  // namespace

std::size_t LinkedFiles::KeyHash::operator()(const Key& k) const noexcept {
    return static_cast<std::size_t>(mix(k.dev, k.ino));
}

void LinkedFiles::met(std::size_t path, dev_t dev, ino_t ino, std::uint64_t bytes) {
    const Key key{static_cast<std::uint64_t>(dev), static_cast<std::uint64_t>(ino)};
    static_assert(shard_count == 16, "the hash's top four bits pick the shard");
    Shard& shard = shards_[mix(key.dev, key.ino) >> 60];
    std::lock_guard lock(shard.mutex);
    const auto [it, added] = shard.files.try_emplace(key, Owner{path, bytes});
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

}  // namespace kuzo::engine
