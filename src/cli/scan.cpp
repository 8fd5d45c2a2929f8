#include "cli/scan.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "common/saturating.hpp"
#include "plan/catalogue.hpp"
#include "plan/category_costs.hpp"
#include "plan/location_plan.hpp"
#include "tree/walk_plan.hpp"
#include "tree/fs.hpp"
#include "tree/measure.hpp"
#include "output/progress.hpp"
#include "clean/process.hpp"
#include "output/report_text.hpp"
#include "output/size_text.hpp"

namespace kuzo::engine {
namespace {

std::string availability_line(std::string_view tool, bool ok, std::string_view yes, std::string_view no) {
    return pad_right(tool, 26) + std::string(ok ? yes : no) + "\n";
}

}  // namespace

std::uint64_t total_bytes(const std::vector<Candidate>& candidates) {
    std::uint64_t sum = 0;
    for (const auto& c : candidates) sum = sat_add(sum, c.bytes);
    return sum;
}

void warn_locations(const Opts& opts, const Collection& found) {
    for (const auto& location : found.outside_home) err("SKIP " + location + ": leads outside the home folder\n");
    for (const auto& denied : denied_locations(opts)) {
        err("Cannot read " + display_path(denied.path) + ": " + denied.error.message() +
            ". To clean it, give Full Disk Access to the app that runs kuzo-cleaner-engine: "
            "System Settings \u2192 Privacy & Security \u2192 Full Disk Access.\n");
    }
}

std::string keep_lines(const Collection& found) {
    std::string r;
    for (const auto& path : found.kept) r += "KEEP " + display_path(path) + "\n";
    return r;
}

std::vector<std::string_view> scanned_categories(const Opts& opts, const Collection& found) {
    std::vector<std::string_view> out;
    for (const Location& loc : catalogue()) {
        if (location_enabled(loc, opts) && std::ranges::find(out, loc.label) == out.end()) out.push_back(loc.label);
    }
    if (found.backups) out.push_back(device_backups_category);
    return out;
}

Result<ScanFigures> measure_scan(const Opts& opts) {
    KUZO_TRY(space, disk(), "measure the disk");
    const progress::Line measuring("Measuring");  // erased on return
    auto found = collect(opts);
    if (!found) return fail(found.error());
    ScanFigures f{.space = *space, .found = *std::move(found)};
    f.regular_bytes = total_bytes(f.found.candidates);
    if (f.found.backups) {
        auto home_dir = home();
        if (!home_dir) return fail(home_dir.error());
        f.mobile_bytes = measure({*home_dir / backup_relative_path}, wanted_threads()).front();
    }
    return f;
}

Result<void> run_scan(const Opts& opts, bool explain) {
    auto figures = measure_scan(opts);
    if (!figures) return fail(figures.error());
    warn_locations(opts, figures->found);
    const DiskSpace* space = &figures->space;
    const std::vector<Candidate>* candidates = &figures->found.candidates;
    const std::uint64_t regular_bytes = figures->regular_bytes;
    const std::uint64_t mobile_bytes = figures->mobile_bytes;
    const std::uint64_t discovered_bytes = figures->discovered_bytes();
    const Selection& skip = opts.selection;
    const bool backups = figures->found.backups;

    std::string r = "KUZO CLEANER\n";
    r += separator_line();
    r += size_line("Total disk               ", space->total);
    r += size_line("Used                     ", sat_sub(space->total, space->free));
    r += size_line("Free                     ", space->free);
    r += "\nCLEANABLE\n";
    r += size_line("Regular                   ", regular_bytes);
    if (opts.max) {
        if (backups) r += size_line("MobileSync backups        ", mobile_bytes);
        // The heading only over what is listed under it.
        if (!skip.skips_all(external_steps)) r += "\nSPECIAL CLEANERS\n";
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
    r += size_line("Known direct total        ", discovered_bytes);
    if (opts.verbose) {
        r += '\n';
        for (const auto& c : *candidates) {
            r +=
                pad_left(size_text(c.bytes), 12) + "  " + pad_right(c.category, 22) + " " + display_path(c.path) + "\n";
        }
        r += keep_lines(figures->found);
    }
    r += "\nREAD-ONLY MODE — nothing was deleted.\n";
    if (explain) {
        r += "\nWHAT DELETING COSTS\n";
        for (const std::string_view category : scanned_categories(opts, figures->found)) {
            r += std::string(category) + ": " + std::string(category_cost(category).value_or("")) + "\n";
        }
    }
    out(r);
    return {};
}

}  // namespace kuzo::engine
