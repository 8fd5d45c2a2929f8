#pragma once

#include "common/error.hpp"
#include "plan/options.hpp"

namespace kuzo::engine {

// The read-only analysis report of `scan`; with `explain`, what each category is and what
// deleting it costs, after the report.
Result<void> run_scan(const Opts& opts, bool explain = false);

}  // namespace kuzo::engine
