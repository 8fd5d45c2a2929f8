#pragma once

#include "common/error.hpp"
#include "plan/options.hpp"

namespace kuzo::cli {

// The read-only analysis report of `scan`; with `explain`, what each category is and what
// deleting it costs, after the report.
Result<void> run_scan(const plan::Opts& opts, bool explain = false);

}  // namespace kuzo::cli
