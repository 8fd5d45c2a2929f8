#pragma once

#include <cstdint>
#include <vector>

#include "common/error.hpp"
#include "common/saturating.hpp"
#include "engine/catalogue.hpp"
#include "engine/fs.hpp"
#include "engine/options.hpp"

namespace kuzo::engine {

// Saturating sum of the candidates' sizes.
std::uint64_t total_bytes(const std::vector<Candidate>& candidates);

// What `scan` reports, measured; the progress line is gone when this returns.
struct ScanFigures {
    DiskSpace space;
    std::vector<Candidate> candidates;  // largest first
    std::uint64_t regular_bytes = 0;
    bool backups = false;            // the device backups are measured: `max` and not skipped
    std::uint64_t mobile_bytes = 0;
    std::uint64_t discovered_bytes() const { return sat_add(regular_bytes, mobile_bytes); }
};

Result<ScanFigures> measure_scan(const Opts& opts);

// One line on standard error per location that exists but may not be read, saying how to
// grant access. The reports themselves do not change.
void warn_denied_locations(const Opts& opts);

// The read-only analysis report of `scan`.
Result<void> run_scan(const Opts& opts);

}  // namespace kuzo::engine
