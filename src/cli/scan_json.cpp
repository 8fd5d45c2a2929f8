/*
 * Writes the scan's figures as one JSON object on one line. The measuring and the warnings are the
 * same as for the text report, and the warnings stay off standard output so that it remains
 * parseable. Candidates and categories are built as arrays first and then moved into the document.
 * Keys that depend on opts.max are added last, and ordered_json keeps them in the order of
 * insertion.
 */
#include "cli/scan_json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/base64.hpp"
#include "common/saturating.hpp"
#include "common/scan_report.hpp"
#include "common/utf8.hpp"
#include "plan/category_costs.hpp"
#include "clean/process.hpp"
#include "output/report_text.hpp"
#include "cli/scan_figures.hpp"

namespace kuzo::cli {

Result<void> run_scan_json(const plan::Opts& opts) {
    KUZO_TRY(figures, measure_scan(opts));
    warn_locations(opts, figures->found);
    using nlohmann::ordered_json;
    namespace key = scan_report;
    ordered_json candidates = ordered_json::array();
    for (const auto& c : figures->found.candidates) {
        ordered_json item = {{key::category, c.category},
                             {key::path, lossy_utf8(c.path.native())},
                             {key::bytes, c.bytes},
                             {key::min_age_days, c.min_age_days}};
        // "path" shows such a name with U+FFFD, which several names can share; a script acts on the bytes.
        if (!is_valid_utf8(c.path.native())) item[key::path_base64] = base64(c.path.native());
        candidates.push_back(std::move(item));
    }
    ordered_json categories = ordered_json::array();
    // Unlike the text report, this lists a scanned category without items as well, with 0 bytes.
    for (const std::string_view category : scanned_categories(opts, figures->found)) {
        std::uint64_t bytes = 0;
        for (const auto& c : figures->found.candidates) {
            if (c.category == category) bytes = sat_add(bytes, c.bytes);
        }
        // The backups' size comes from its own figure, which total_bytes also includes, and
        // replaces the sum over the candidates.
        if (category == plan::device_backups_category) bytes = figures->mobile_bytes;
        categories.push_back({{key::category, category},
                              {key::explain, plan::category_cost(category).value_or("")},
                              {key::bytes, bytes}});
    }
    ordered_json doc = {{key::candidates, std::move(candidates)},
                        {key::categories, std::move(categories)},
                        {key::total_bytes, figures->discovered_bytes()},
                        {key::disk_total, figures->space.total},
                        {key::free_bytes, figures->space.free}};
    // As in the text report, what is skipped is neither measured, probed nor listed.
    if (opts.max) {
        // A key left out means the tool's steps are skipped or the run is without max; false means
        // the probe ran and found the tool unavailable. A reader must tell the two apart.
        const plan::Selection& skip = opts.selection;
        if (figures->found.backups) doc[key::device_backup_bytes] = figures->mobile_bytes;
        if (!skip.skips_all(plan::homebrew_steps)) doc[key::homebrew_available] = clean::command_exists("brew");
        if (!skip.skips_all(plan::docker_steps)) doc[key::docker_available] = clean::docker_daemon_answers();
        if (!skip.skips(plan::Step::xcode_simulators)) doc[key::simulators_available] = clean::simulators_available();
    }
    // No indent keeps the object on one line, and text outside ASCII stays as UTF-8. With the
    // replace handler an invalid byte in a string becomes U+FFFD; the default handler would throw
    // and lose the whole report.
    output::out(doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n");
    return {};
}

}  // namespace kuzo::cli
