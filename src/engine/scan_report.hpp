#pragma once

#include "common/error.hpp"
#include "engine/options.hpp"

namespace kuzo::engine {

// The read-only analysis report of `scan`.
Result<void> run_scan(const Opts& opts);

}  // namespace kuzo::engine
