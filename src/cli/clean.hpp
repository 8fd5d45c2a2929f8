#pragma once

#include "common/error.hpp"
#include "plan/options.hpp"

namespace kuzo::cli {

// The `clean` flow: plan, confirmation, validated removal with one history entry per item,
// the --max steps, the finished run, the latest-result file and the completion report.
Result<void> run_clean(const plan::CleanOpts& opts);

}  // namespace kuzo::cli
