#pragma once

// How many bytes a tree holds: every size the engine reports is measured here; symbolic links
// are never followed.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "tree/descriptor_budget.hpp"

namespace kuzo::tree {

// Sum of the apparent lengths of the regular files at or below `path`
// (saturating), a file with several names (hard links) counted once. Links add
// nothing and are not followed; unreadable parts are skipped, so this never
// fails.
std::uint64_t tree_size(const std::filesystem::path& path);

// How `tree_size` begins: the status read of a regular file, or the folder,
// opened for a walk; neither for anything else, which measures 0. With a
// `budget`, the open folder counts against it (its unit taken before opening,
// waiting for one if need be).
struct TreeStart {
    std::optional<struct stat> file;
    BudgetedFd folder;
};
TreeStart start_tree(const std::filesystem::path& path, DescriptorBudget* budget = nullptr);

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

}  // namespace kuzo::tree
