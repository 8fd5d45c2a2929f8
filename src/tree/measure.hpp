#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kuzo::engine {

// `tree_size` of each path, in the same order, measured on up to `threads`
// threads. Threads share the work below the given paths too, so one large
// folder keeps them all busy, and they share one allowance of descriptors.
// With one thread (or too few descriptors for more) this is `tree_size` of
// each path in turn.
std::vector<std::uint64_t> measure(const std::vector<std::filesystem::path>& paths, std::size_t threads);

}  // namespace kuzo::engine
