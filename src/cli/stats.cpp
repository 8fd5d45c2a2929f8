/*
 * Reports on past cleanup runs, as text or as JSON. run_stats opens the history for reading, takes
 * a snapshot of the chosen period and derives a forecast from the free-space readings of the same
 * period. It then hands both to snapshot_text or snapshot_json, which only format. Without a
 * history the default snapshot and no forecast go the same way, so the output keeps its shape.
 */
#include "cli/stats.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/saturating.hpp"
#include "common/unit_text.hpp"
#include "common/utf8.hpp"
#include "output/local_time.hpp"
#include "cli/number_option.hpp"
#include "output/report_text.hpp"
#include "output/size_text.hpp"
#include "history/forecast.hpp"
#include "history/history_db.hpp"
#include "history/statistics.hpp"

namespace kuzo::cli {
namespace {

constexpr std::size_t bar_width = 20;

// Filled in proportion to the largest category; a category with any bytes shows at least one block.
std::string bar(std::uint64_t bytes, std::uint64_t largest) {
    // Zero bytes, or a largest of zero, leaves the bar empty and avoids a division by zero.
    std::size_t filled = 0;
    if (bytes > 0 && largest > 0) {
        const double share = static_cast<double>(bytes) / static_cast<double>(largest);
        // Adding 0.5 before the cast rounds to the nearest block: 30 of 100 bytes give 6.5, cut to
        // 6 blocks. 1 of 1000 gives 0.52, cut to 0 and raised to 1 by the clamp. The upper bound
        // holds the bar at its width if bytes exceeds largest.
        filled = std::clamp<std::size_t>(static_cast<std::size_t>(share * bar_width + 0.5), 1, bar_width);
    }
    std::string s;
    // Each block is one column on screen but three bytes in UTF-8, so the string's size is not its
    // width.
    for (std::size_t i = 0; i < bar_width; ++i) s += i < filled ? "\u2588" : "\u2591";
    return s;
}

// An absent count becomes null, which a reader can tell from a real 0.
nlohmann::ordered_json count_json(std::optional<std::uint64_t> count) {
    return count ? nlohmann::ordered_json(*count) : nlohmann::ordered_json(nullptr);
}

std::string forecast_text(const history::Forecast& f) {
    return f.days_until_full == 1 ? std::string("at this rate the disk is full in about 1 day")
                                  : fmt::format("at this rate the disk is full in about {} days", f.days_until_full);
}

// Takes days beside the snapshot for the heading alone; the figures are already limited to the
// period. Here 0 stands for all history.
std::string snapshot_text(const history::StatisticsSnapshot& s, std::uint64_t days,
                          const std::optional<history::Forecast>& forecast) {
    std::string r = days == 0 ? std::string("KUZO CLEANER STATISTICS — all history\n")
                              : fmt::format("KUZO CLEANER STATISTICS — last {} days\n", days);
    r += output::separator_line();
    r += output::figure_line("Runs                     ", std::to_string(s.runs));
    r += output::size_line("Deleted                  ", s.deleted_bytes);
    r += output::size_line("Reclaimed                ", s.reclaimed_bytes);
    r += output::figure_line("Files removed            ", count_text(s.files_removed));
    r += output::figure_line("Folders removed          ", count_text(s.folders_removed));
    // One sum in the text, while the JSON gives files_deleted and dirs_deleted apart. Saturating,
    // so two huge counts cannot wrap to a small one.
    r += output::figure_line("Items deleted            ", std::to_string(sat_add(s.files_deleted, s.dirs_deleted)));
    r += output::figure_line("Skipped                  ", std::to_string(s.skipped));
    r += output::figure_line("Errors                   ", std::to_string(s.errors));
    r += output::size_line("Free at start            ", s.free_at_start);
    r += output::size_line("Free now                 ", s.free_now);
    // Without a forecast the line is left out, where the JSON has a null.
    if (forecast) r += output::figure_line("Forecast                 ", forecast_text(*forecast));

    r += "\nRECENT RUNS\n";
    if (s.recent_runs.empty()) r += "No runs in this period.\n";
    for (const auto& run : s.recent_runs) {
        r += "  " + output::local_date_time(run.started_at) + "  " +
             output::pad_left(output::size_text(run.deleted_bytes), 12) + " deleted  free " +
             output::size_text(run.free_before) + " \u2192 " + output::size_text(run.free_after) +
             fmt::format("  {} {}\n", run.errors, run.errors == 1 ? "error" : "errors");
    }

    r += "\nCATEGORIES\n";
    if (s.categories.empty()) r += "No entries in this period.\n";
    // Takes the first category as the largest, so it relies on the snapshot listing them by size,
    // largest first. In another order, a category bigger than the first would get a full bar and
    // the proportions would be lost.
    const std::uint64_t largest = s.categories.empty() ? 0 : s.categories.front().bytes;
    for (const auto& c : s.categories) {
        // The name comes from the history, so it passes through terminal_text before it is padded
        // and printed. The JSON takes it as stored.
        r += "  " + output::pad_right(terminal_text(c.category), 22) + " " + bar(c.bytes, largest) + " " +
             output::pad_left(output::size_text(c.bytes), 12) +
             fmt::format("  {} {}\n", c.entries, c.entries == 1 ? "entry" : "entries");
    }
    return r;
}

// Has the same figures as the text but unformatted: sizes are plain numbers and started_at is
// passed on as it was read, not turned into local time.
std::string snapshot_json(const history::StatisticsSnapshot& s, const std::optional<history::Forecast>& forecast) {
    using nlohmann::ordered_json;
    ordered_json recent = ordered_json::array();
    for (const auto& run : s.recent_runs) {
        recent.push_back({{"started_at", run.started_at},
                          {"status", std::string(run.status.text())},
                          {"deleted_bytes", run.deleted_bytes},
                          {"reclaimed_bytes", run.reclaimed_bytes},
                          {"free_before", run.free_before},
                          {"free_after", run.free_after},
                          {"errors", run.errors}});
    }
    ordered_json categories = ordered_json::array();
    for (const auto& c : s.categories) {
        categories.push_back({{"category", c.category}, {"bytes", c.bytes}, {"entries", c.entries}});
    }
    // Every key is present in each output, also when there are no runs: the arrays are then empty
    // and the forecast is null.
    const ordered_json doc = {{"runs", s.runs},
                              {"deleted_bytes", s.deleted_bytes},
                              {"reclaimed_bytes", s.reclaimed_bytes},
                              {"files_removed", count_json(s.files_removed)},
                              {"folders_removed", count_json(s.folders_removed)},
                              {"files_deleted", s.files_deleted},
                              {"dirs_deleted", s.dirs_deleted},
                              {"skipped", s.skipped},
                              {"errors", s.errors},
                              {"free_at_start", s.free_at_start},
                              {"free_now", s.free_now},
                              {"recent_runs", std::move(recent)},
                              {"categories", std::move(categories)},
                              {"forecast", forecast ? ordered_json{{"days_until_full", forecast->days_until_full},
                                                                   {"bytes_per_day", forecast->bytes_per_day},
                                                                   {"readings", forecast->readings}}
                                                    : ordered_json(nullptr)}};
    // Replaces invalid UTF-8 in a stored category name with U+FFFD, as dump would otherwise throw
    // on it.
    return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

CLI::App* add_stats_command(CLI::App& app, StatsOpts& opts) {
    CLI::App* cmd = app.add_subcommand("stats", "Statistics of past cleanup runs");
    // The transform rewrites the text before it is converted, so 007 reaches opts.days as 7. The
    // default shown in the help is the value opts.days has at this call, and opts must outlive the
    // parse because the option writes into it.
    cmd->add_option("--days", opts.days, "Period in days (0: all history)")
        ->transform(decimal_in(0))
        ->type_name("N")
        ->capture_default_str();
    cmd->add_flag("--json", opts.json, "Print JSON instead of text");
    return cmd;
}

Result<void> run_stats(const StatsOpts& opts) {
    KUZO_TRY(db, history::HistoryDb::open_existing_read_only());
    history::StatisticsSnapshot snapshot;
    std::optional<history::Forecast> forecast;
    // The open can succeed and still give no database, when there is no history yet. That is not
    // an error, so the block is skipped.
    if (*db) {
        // The option's 0 becomes an empty optional here, so that both queries below see no limit
        // instead of a period of zero days.
        const auto days = opts.days == 0 ? std::nullopt : std::optional<std::uint64_t>(opts.days);
        KUZO_TRY(read, (*db)->statistics_snapshot(days));
        snapshot = std::move(*read);
        // The cut-off is worked out from the same days as the snapshot, so forecast and figures
        // cover the same period. A failure in either query returns before anything is printed.
        KUZO_TRY(readings, history::free_readings(**db, history::statistics_cut_off(days, history::now_seconds())));
        forecast = history::forecast_from(*std::move(readings));
    }
    // The JSON gets no period: unlike the text, it does not say how many days it covers.
    output::out(opts.json ? snapshot_json(snapshot, forecast) : snapshot_text(snapshot, opts.days, forecast));
    return {};
}

}  // namespace kuzo::cli
