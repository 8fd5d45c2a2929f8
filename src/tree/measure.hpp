#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kuzo::engine {

// What one of the paths of a measurement holds.
struct TreeBytes {
    // Apparent lengths of its regular files, each file counted once in the whole measurement: a
    // file with several names (hard links) counts in the first of the paths, in their order, that
    // holds one of them, and adds nothing to the others.
    std::uint64_t bytes = 0;
    // Every name counted, as though none shared its file: 0 only when the path holds no byte.
    std::uint64_t all_names = 0;

    bool operator==(const TreeBytes&) const = default;
};

// Each path measured as `tree_size` measures, in the same order, on up to `threads` threads,
// files with several names counted once across all the paths. Threads share the work below the
// given paths too, so one large folder keeps them all busy, and they share one allowance of
// descriptors. The result does not depend on the number of threads.
std::vector<TreeBytes> measure(const std::vector<std::filesystem::path>& paths, std::size_t threads);

}  // namespace kuzo::engine
