#pragma once

// What both `scan` and `clean` measure before they report or delete, and the notes both print.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/saturating.hpp"
#include "plan/catalogue.hpp"
#include "plan/options.hpp"
#include "tree/disk_space.hpp"

namespace kuzo::cli {

// Saturating sum of the candidates' sizes.
std::uint64_t total_bytes(const std::vector<plan::Candidate>& candidates);

// What `scan` reports, measured; the progress line is gone when this returns.
struct ScanFigures {
    tree::DiskSpace space;
    plan::Collection found;
    std::uint64_t regular_bytes = 0;
    std::uint64_t mobile_bytes = 0;  // measured when `found.backups`
    std::uint64_t discovered_bytes() const { return sat_add(regular_bytes, mobile_bytes); }
};

Result<ScanFigures> measure_scan(const plan::Opts& opts);

// One line on standard error per location that exists but may not be read, saying how to
// grant access, and per location left out because it leads out of the home folder. The reports
// themselves do not change.
void warn_locations(const plan::Opts& opts, const plan::Collection& found);

// "KEEP path" for each item or location left alone for the keep list.
std::string keep_lines(const plan::Collection& found);

// The categories a scan with `opts` covers, each once, in catalogue order, then the device
// backups when they are measured.
std::vector<std::string_view> scanned_categories(const plan::Opts& opts, const plan::Collection& found);

}  // namespace kuzo::cli
