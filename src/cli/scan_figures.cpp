/*
 * Measures the disk and the cleanable items, and words the notes that go with them. measure_scan
 * does the measuring and returns a ScanFigures that owns the whole collection. The other functions
 * work on that collection, or on the options, without measuring sizes again.
 */
#include "cli/scan_figures.hpp"

#include <algorithm>
#include <string>

#include "common/saturating.hpp"
#include "output/progress.hpp"
#include "output/report_text.hpp"
#include "plan/category_costs.hpp"
#include "plan/location_plan.hpp"

namespace kuzo::cli {

std::uint64_t total_bytes(const std::vector<plan::Candidate>& candidates) {
    std::uint64_t sum = 0;
    for (const auto& c : candidates) sum = sat_add(sum, c.bytes);
    return sum;
}

void warn_locations(const plan::Opts& opts, const plan::Collection& found) {
    for (const auto& location : found.outside_home)
        output::err("SKIP " + location + ": leads outside the home folder\n");
    // Checked against the options rather than the collection, and only reported: an unreadable
    // location does not fail the command here.
    for (const auto& denied : plan::denied_locations(opts)) {
        output::err("Cannot read " + output::display_path(denied.path) + ": " + denied.error.message() +
                    ". To clean it, give Full Disk Access to the app that runs kuzo-cleaner-engine: "
                    "System Settings \u2192 Privacy & Security \u2192 Full Disk Access.\n");
    }
}

std::string keep_lines(const plan::Collection& found) {
    std::string r;
    for (const auto& path : found.kept) r += "KEEP " + output::display_path(path) + "\n";
    return r;
}

std::vector<std::string_view> scanned_categories(const plan::Opts& opts, const plan::Collection& found) {
    std::vector<std::string_view> out;
    for (const plan::Location& loc : plan::catalogue()) {
        // Several locations can share a label, so a label already in the list is passed over.
        if (location_enabled(loc, opts) && std::ranges::find(out, loc.label) == out.end()) out.push_back(loc.label);
    }
    if (found.backups) out.push_back(plan::device_backups_category);
    return out;
}

Result<ScanFigures> measure_scan(const plan::Opts& opts) {
    KUZO_TRY(space, in_step(tree::disk(), "measure the disk"));
    // Needs its name: an unnamed temporary would be destroyed at the end of this statement, and
    // the progress line would be gone before collect runs.
    const output::progress::Line measuring("Measuring");  // erased on return
    KUZO_TRY(found, plan::collect(opts));
    ScanFigures f{.space = *space, .found = *std::move(found)};
    // Read from f.found, because found was moved from in the line above.
    f.regular_bytes = total_bytes(f.found.candidates);
    f.mobile_bytes = f.found.backup_bytes;
    return f;
}

}  // namespace kuzo::cli
