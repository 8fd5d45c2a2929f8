/*
 * Builds the text report of a scan from the figures that measure_scan gathers. Warnings go out
 * first, on their own stream, then the disk figures, the cleanable categories and the totals. With
 * opts.max the report is printed in two parts, since the probes for external tools run in between.
 * The item listing and the costs of deleting are optional additions near the end.
 */
#include "cli/scan.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "clean/process.hpp"
#include "cli/held.hpp"
#include "cli/item_text.hpp"
#include "cli/scan_figures.hpp"
#include "common/saturating.hpp"
#include "output/report_text.hpp"
#include "output/size_text.hpp"
#include "plan/catalogue.hpp"
#include "plan/category_costs.hpp"

namespace kuzo::cli {
namespace {

std::string availability_line(std::string_view tool, bool ok, std::string_view yes, std::string_view no) {
    return output::pad_right(tool, 26) + std::string(ok ? yes : no) + "\n";
}

}  // namespace

// A failed measurement returns before anything of the report is printed.
Result<void> run_scan(const plan::Opts& opts, bool explain) {
    KUZO_TRY(figures, measure_scan(opts));
    warn_locations(opts, figures->found);
    const tree::DiskSpace* space = &figures->space;
    const std::vector<plan::Candidate>* candidates = &figures->found.candidates;
    const std::uint64_t regular_bytes = figures->regular_bytes;
    const std::uint64_t mobile_bytes = figures->mobile_bytes;
    const std::uint64_t discovered_bytes = figures->discovered_bytes();
    const plan::Selection& skip = opts.selection;
    const bool backups = figures->found.backups;

    std::string r = "KUZO CLEANER\n";
    r += output::separator_line();
    r += output::size_line("Total disk               ", space->total);
    // Saturating, so a free figure above the total shows 0 used instead of a wrapped, huge number.
    r += output::size_line("Used                     ", sat_sub(space->total, space->free));
    r += output::size_line("Free                     ", space->free);
    r += "\nCLEANABLE\n";
    r += category_lines(*candidates);
    r += output::size_line("Regular                   ", regular_bytes);
    if (opts.max) {
        if (backups) r += output::size_line("MobileSync backups        ", mobile_bytes);
        // The heading only over what is listed under it.
        if (!skip.skips_all(plan::external_steps)) r += "\nSPECIAL CLEANERS\n";
        // Hands over the figures before the probes start, so they need not wait for a tool that is
        // slow to answer. The text is then cleared, or the last output would print it a second
        // time.
        output::out(r);
        r.clear();
        // A tool whose every step is skipped is neither probed nor listed.
        if (!skip.skips_all(plan::homebrew_steps)) {
            r += availability_line("Homebrew", clean::command_exists("brew"), "available", "not installed");
        }
        if (!skip.skips_all(plan::docker_steps)) {
            r += availability_line("Docker", clean::docker_daemon_answers(), "available", "daemon unavailable");
        }
        if (!skip.skips(plan::Step::xcode_simulators)) {
            r += availability_line("Xcode/simctl", clean::simulators_available(), "available", "unavailable");
        }
    }
    r += output::separator_line();
    r += output::size_line("Known direct total        ", discovered_bytes);
    r += held_line();
    if (opts.verbose) r += listing_text(figures->found);
    r += "\nREAD-ONLY MODE — nothing was deleted.\n";
    if (explain) {
        r += "\nWHAT DELETING COSTS\n";
        // Goes through the categories the scan covered, not those with items, so one where nothing
        // was found is explained too. A category without a cost text gets its name and an empty
        // explanation.
        for (const std::string_view category : scanned_categories(opts, figures->found)) {
            r += std::string(category) + ": " + std::string(plan::category_cost(category).value_or("")) + "\n";
        }
    }
    output::out(r);
    return {};
}

}  // namespace kuzo::cli
