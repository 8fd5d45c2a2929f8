#pragma once

#include <cstddef>

namespace kuzo::tree {

// How many threads may walk at once and how many descriptors they share,
// given the process's descriptor limit and what is already open.
struct WalkPlan {
    std::size_t threads = 1;      // 1: the plain one-thread walk, no budget
    std::size_t descriptors = 0;  // the shared budget
    std::size_t open_levels = 0;  // window of each walk
    std::size_t handed_over = 0;  // sub-folders that may wait, open, for a free thread
};

// `wanted` threads (at least 1). Descriptors are kept back for what runs
// beside the walks (the history database, safety checks, listings).
WalkPlan plan_walks(std::size_t wanted);

// Walkers for measuring: the online cores, at least 8 and at most 16.
// KUZO_THREADS=N overrides it, as it does removal_threads.
std::size_t wanted_threads();

// Threads for removing: the online cores, at most 8.
std::size_t removal_threads();

}  // namespace kuzo::tree
