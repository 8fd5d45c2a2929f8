#pragma once

#include "common/error.hpp"

namespace kuzo::cli {

// `result`: the latest run's JSON, or {} when no run has finished.
Result<void> print_result();

}  // namespace kuzo::cli
