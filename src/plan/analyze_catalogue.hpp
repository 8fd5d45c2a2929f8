#pragma once

// What `clean --max` would delete, placed in the tree that `analyze` walks: its locations and
// items by their paths relative to the tree's root, so that the walk measures them as it goes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "plan/catalogue.hpp"
#include "tree/tree_usage.hpp"

namespace kuzo::plan {

struct TreeCandidates {
    tree::TreeCatalogue tree;
    std::vector<Candidate> candidates;  // unmeasured, in listing order
    // The items that lie under the tree's given path only through a link, or beyond a mount
    // point: the walk cannot meet them, so they are measured on their own (indices).
    std::vector<std::size_t> apart;
};

// `real_root` is the tree's root with every link resolved; `given_root` the absolute path it was
// given as. The catalogue's rules are `collect`'s, with every group enabled and the keep list.
Result<TreeCandidates> tree_candidates(const std::string& real_root, const std::filesystem::path& given_root);

// The sizes of the items, in listing order: from the walk where it met them, else measured; every
// name of a file with several counted, as the walk counts them.
std::vector<std::uint64_t> candidate_sizes(const TreeCandidates& found, const tree::TreeUsage& usage,
                                           std::size_t threads);

}  // namespace kuzo::plan
