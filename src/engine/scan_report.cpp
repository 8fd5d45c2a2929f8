#include "engine/scan_report.hpp"

namespace kuzo::engine {

Result<void> run_scan(const Opts&) { return fail("scan is being built"); }

}  // namespace kuzo::engine
