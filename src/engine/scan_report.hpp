#pragma once

#include <cstdint>
#include <vector>

#include "common/error.hpp"
#include "engine/catalogue.hpp"
#include "engine/options.hpp"

namespace kuzo::engine {

// Saturating sum of the candidates' sizes.
std::uint64_t total_bytes(const std::vector<Candidate>& candidates);

// One line on standard error per location that exists but may not be read, saying how to
// grant access. The reports themselves do not change.
void warn_denied_locations(const Opts& opts);

// The read-only analysis report of `scan`.
Result<void> run_scan(const Opts& opts);

}  // namespace kuzo::engine
