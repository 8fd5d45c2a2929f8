#pragma once

#include "common/error.hpp"
#include "plan/options.hpp"

namespace kuzo::cli {

// `scan --json`: the report's figures as one JSON object on standard output.
Result<void> run_scan_json(const plan::Opts& opts);

}  // namespace kuzo::cli
