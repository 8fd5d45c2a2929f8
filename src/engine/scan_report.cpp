/*
 * Gathers the figures of a read-only scan and lays them out as the text report. `measure_scan`
 * does the measuring for `run_scan` and for other callers, and its result carries everything the
 * layout needs except the tool probes. `run_scan` builds the text in one string, which it writes
 * in two parts when `max` is set. A failed measurement ends the run before any report text is
 * written.
 */
#include "engine/scan_report.hpp"

#include <optional>
#include <string>

#include "common/saturating.hpp"
#include "engine/catalogue.hpp"
#include "engine/walk_plan.hpp"
#include "engine/fs.hpp"
#include "engine/measure.hpp"
#include "engine/progress.hpp"
#include "engine/process.hpp"
#include "engine/report_text.hpp"
#include "engine/size_text.hpp"

namespace kuzo::engine {
namespace {

// The tool name is padded to 26 characters so that the answers of the tools line up.
std::string availability_line(std::string_view tool, bool ok, std::string_view yes, std::string_view no) {
    return pad_right(tool, 26) + std::string(ok ? yes : no) + "\n";
}

}  // namespace

std::uint64_t total_bytes(const std::vector<Candidate>& candidates) {
    std::uint64_t sum = 0;
    // A sum too large for 64 bits stays at the maximum instead of wrapping round to a small
    // figure.
    for (const auto& c : candidates) sum = sat_add(sum, c.bytes);
    return sum;
}

void warn_denied_locations(const Opts& opts) {
    for (const auto& denied : denied_locations(opts)) {
        err("Cannot read " + display_path(denied.path) + ": " + denied.error.message() +
            ". To clean it, give Full Disk Access to the app that runs kuzo-cleaner-engine: "
            "System Settings \u2192 Privacy & Security \u2192 Full Disk Access.\n");
    }
}

// Any failure here, of the disk reading, the collection or the home lookup, gives up all the
// figures; there is no partial result.
Result<ScanFigures> measure_scan(const Opts& opts) {
    KUZO_TRY(space, disk(), "measure the disk");
    const progress::Line measuring("Measuring");  // erased on return
    auto candidates = collect(opts);
    if (!candidates) return fail(candidates.error());
    ScanFigures f{.space = *space, .candidates = std::move(*candidates)};
    f.regular_bytes = total_bytes(f.candidates);
    // Kept as a flag of its own because a size of 0 cannot tell an empty backup folder from one
    // that was not measured.
    f.backups = opts.max && !opts.selection.skips(Step::device_backups);
    if (f.backups) {
        auto home_dir = home();
        if (!home_dir) return fail(home_dir.error());
        // One path is passed in, so the first figure is the whole answer.
        f.mobile_bytes = measure({*home_dir / backup_relative_path}, wanted_threads()).front();
    }
    return f;
}

Result<void> run_scan(const Opts& opts) {
    auto figures = measure_scan(opts);
    if (!figures) return fail(figures.error());
    // Comes after the measuring, whose progress line is erased by then and cannot mix with the
    // warnings.
    warn_denied_locations(opts);
    const DiskSpace* space = &figures->space;
    const std::vector<Candidate>* candidates = &figures->candidates;
    const std::uint64_t regular_bytes = figures->regular_bytes;
    const std::uint64_t mobile_bytes = figures->mobile_bytes;
    const std::uint64_t discovered_bytes = figures->discovered_bytes();
    const Selection& skip = opts.selection;
    const bool backups = figures->backups;

    std::string r = "KUZO CLEANER\n";
    r += separator_line();
    r += size_line("Total disk               ", space->total);
    // If free space were ever reported above the total, this shows 0 rather than a huge wrapped
    // number.
    r += size_line("Used                     ", sat_sub(space->total, space->free));
    r += size_line("Free                     ", space->free);
    r += "\nCLEANABLE\n";
    r += size_line("Regular                   ", regular_bytes);
    if (opts.max) {
        if (backups) r += size_line("MobileSync backups        ", mobile_bytes);
        r += "\nSPECIAL CLEANERS\n";
        // Shows the measured figures before the probes below, which may take a while. The string
        // must then be cleared, or the final write would print this part again.
        out(r);
        r.clear();
        // A tool whose every step is skipped is neither probed nor listed.
        if (!skip.skips_all(homebrew_steps)) {
            r += availability_line("Homebrew", command_exists("brew"), "available", "not installed");
        }
        if (!skip.skips_all(docker_steps)) {
            r += availability_line("Docker", docker_daemon_answers(), "available", "daemon unavailable");
        }
        if (!skip.skips(Step::xcode_simulators)) {
            r += availability_line("Xcode/simctl", simulators_available(), "available", "unavailable");
        }
    }
    r += separator_line();
    // Regular plus backups; when the backups were not measured their size is 0 and this equals the
    // Regular figure.
    r += size_line("Known direct total        ", discovered_bytes);
    if (opts.verbose) {
        r += '\n';
        for (const auto& c : *candidates) {
            // A size over 12 characters or a category over 22 shifts the rest of its row, since
            // padding does not cut.
            r += pad_left(size_text(c.bytes), 12) + "  " + pad_right(c.category, 22) + " " + display_path(c.path) + "\n";
        }
    }
    r += "\nREAD-ONLY MODE — nothing was deleted.\n";
    out(r);
    return {};
}

}  // namespace kuzo::engine
