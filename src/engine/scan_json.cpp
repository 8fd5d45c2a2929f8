/*
 * Measures a scan through `measure_scan`, which the text report also uses, and writes the figures
 * as one line of JSON. Nothing reaches standard output until measuring and probing are done, and
 * unreadable locations are reported on standard error, so a reader gets one whole object or none.
 */
#include "engine/scan_json.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "engine/process.hpp"
#include "engine/report_text.hpp"
#include "engine/scan_report.hpp"

namespace kuzo::engine {

Result<void> run_scan_json(const Opts& opts) {
    auto figures = measure_scan(opts);
    if (!figures) return fail(figures.error());
    warn_denied_locations(opts);
    using nlohmann::ordered_json;
    ordered_json candidates = ordered_json::array();
    for (const auto& c : figures->candidates) {
        candidates.push_back({{"category", c.category},
                              {"path", lossy_utf8(c.path.native())},
                              {"bytes", c.bytes},
                              {"min_age_days", c.min_age_days}});
    }
    ordered_json doc = {{"candidates", std::move(candidates)},
                        {"total_bytes", figures->discovered_bytes()},
                        {"disk_total", figures->space.total},
                        {"free_bytes", figures->space.free}};
    // As in the text report, what is skipped is neither measured, probed nor listed.
    if (opts.max) {
        // A missing key means the step was skipped or `max` is off; `false` means the tool was
        // probed and did not answer.
        const Selection& skip = opts.selection;
        if (figures->backups) doc["device_backup_bytes"] = figures->mobile_bytes;
        if (!skip.skips_all(homebrew_steps)) doc["homebrew_available"] = command_exists("brew");
        if (!skip.skips_all(docker_steps)) doc["docker_available"] = docker_daemon_answers();
        if (!skip.skips(Step::xcode_simulators)) doc["simulators_available"] = simulators_available();
    }
    // With `replace`, invalid UTF-8 in a string becomes U+FFFD; the default handler would throw.
    out(doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n");
    return {};
}

}  // namespace kuzo::engine
