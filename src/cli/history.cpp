/*
 * Prints past cleanup runs from the history database, either as a list or as one run with its
 * entries, in text or JSON. run_history opens the database read-only, loads the records and hands
 * them to list_text, detail_text or the JSON form. A database that does not exist yet is not an
 * error for the list, which is then empty, but asking for a run by its id fails. Values taken from
 * the records as words, paths or messages go through terminal_text before they reach a text
 * screen.
 */
#include "cli/history.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/unit_text.hpp"
#include "common/utf8.hpp"
#include "output/local_time.hpp"
#include "cli/number_option.hpp"
#include "output/report_text.hpp"
#include "output/size_text.hpp"
#include "history/history_db.hpp"
#include "history/run_history.hpp"

namespace kuzo::cli {
namespace {

using history::RunForm;
using history::RunRecord;
using history::RunStatus;
using nlohmann::json;

// Accepts whatever has a text() method, so the status, mode, result, action and kind values share
// one way of being printed.
std::string text_of(const auto& named) { return terminal_text(named.text()); }

// A run still marked "running" was never finished (still going, or its engine was killed).
bool unfinished(const RunRecord& run) { return run.status == RunStatus::running; }

std::string status_text(const RunRecord& run) { return unfinished(run) ? "unfinished" : text_of(run.status); }

// An unfinished run has no final duration, so it shows a dash and not the stored number.
std::string duration_of(const RunRecord& run) {
    return unfinished(run) ? std::string("\u2014") : output::duration_text(run.duration_ms);
}

std::string list_text(const std::vector<RunRecord>& runs) {
    if (runs.empty()) return "No cleanup runs recorded.\n";
    // The header and the rows below use the same widths in the same order; change both together or
    // the columns drift apart.
    std::string r = output::pad_left("ID", 6) + "  " + output::pad_right("STARTED", 16) + "  " +
                    output::pad_right("MODE", 8) + "  " + output::pad_right("STATUS", 21) + "  " +
                    output::pad_left("DELETED", 12) + "  " + output::pad_left("RECLAIMED", 12) + "  " +
                    output::pad_left("FILES", 7) + "  " + output::pad_left("FOLDERS", 7) + "  " +
                    output::pad_left("ERRORS", 6) + "  " + output::pad_left("DURATION", 12) + "\n";
    for (const RunRecord& run : runs) {
        r += output::pad_left(std::to_string(run.id), 6) + "  " +
             output::pad_right(output::local_date_time(run.started_at), 16) + "  " +
             output::pad_right(text_of(run.mode), 8) + "  " + output::pad_right(status_text(run), 21) + "  " +
             output::pad_left(output::size_text(run.deleted_bytes), 12) + "  " +
             output::pad_left(output::size_text(run.reclaimed_bytes), 12) + "  " +
             output::pad_left(count_text(run.files_removed), 7) + "  " +
             output::pad_left(count_text(run.folders_removed), 7) + "  " +
             output::pad_left(std::to_string(run.errors), 6) + "  " + output::pad_left(duration_of(run), 12) + "\n";
    }
    return r;
}

// Labels are padded to 18 columns so the values line up: "Mode" gets 14 spaces after it. A longer
// label would need a larger width here.
std::string field(std::string_view label, const std::string& value) {
    return output::pad_right(label, 18) + value + "\n";
}

std::string detail_text(const RunRecord& run) {
    std::string r = fmt::format("RUN {}\n", run.id);
    r += output::separator_line();
    r += field("Started", output::local_date_time(run.started_at, true));
    // The end time is optional; without one a dash is printed.
    r += field("Finished", run.finished_at ? output::local_date_time(*run.finished_at, true) : std::string("\u2014"));
    r += field("Mode", text_of(run.mode));
    r += field("Status", status_text(run));
    r += field("Duration", duration_of(run));
    r += field("Disk total", output::size_text(run.disk_total));
    r += field("Free before", output::size_text(run.free_before));
    r += field("Free after", output::size_text(run.free_after));
    r += field("Discovered", output::size_text(run.discovered_bytes));
    r += field("Deleted", output::size_text(run.deleted_bytes));
    r += field("Reclaimed", output::size_text(run.reclaimed_bytes));
    // Both counts must be present, or a dash is shown. The test is for presence, not for zero: two
    // stored zeros print "0 files, 0 folders".
    r += field("Removed", run.files_removed && run.folders_removed
                              ? fmt::format("{} files, {} folders", *run.files_removed, *run.folders_removed)
                              : std::string("\u2014"));
    // These counters are plain numbers and not optional, so they are printed without a check,
    // unlike the pair above.
    r += field("Items deleted", fmt::format("{} files, {} folders", run.files_deleted, run.dirs_deleted));
    r += field("Skipped", std::to_string(run.skipped));
    r += field("Errors", std::to_string(run.errors));
    r += "\nENTRIES\n";
    // The fields above are still returned when the run has no entries; only the table is replaced
    // by a sentence.
    if (run.entries.empty()) return r + "No entries.\n";
    r += "  " + output::pad_right("RESULT", 7) + "  " + output::pad_right("ACTION", 6) + "  " +
         output::pad_right("KIND", 9) + "  " + output::pad_left("SIZE BEFORE", 12) + "  " +
         output::pad_left("RECLAIMED", 12) + "  " + output::pad_right("CATEGORY", 22) + "  " +
         output::pad_right("RULE", 16) + "  PATH\n";
    for (const history::CleanupEntry& e : run.entries) {
        r += "  " + output::pad_right(text_of(e.result), 7) + "  " + output::pad_right(text_of(e.action), 6) + "  " +
             output::pad_right(text_of(e.kind), 9) + "  " + output::pad_left(output::size_text(e.bytes_before), 12) +
             "  " + output::pad_left(output::size_text(e.bytes_reclaimed), 12) + "  " +
             output::pad_right(terminal_text(e.category), 22) + "  " + output::pad_right(terminal_text(e.rule), 16) +
             "  " + terminal_text(e.path.native()) + "\n";
        // The 11 spaces are the 2 of indent, the 7 of RESULT and the 2 between columns, so the
        // message starts under ACTION.
        if (e.error) r += "           error: " + terminal_text(*e.error) + "\n";
    }
    return r;
}

// An indent of -1 puts the whole value on one line. Paths on disk need not be valid UTF-8, and
// dump would throw on such bytes; the replace handler puts the replacement character in their
// place.
std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

// The parser keeps references into `opts`, so the struct must live until parsing is done and the
// command has run.
CLI::App* add_history_command(CLI::App& app, HistoryOpts& opts) {
    CLI::App* cmd = app.add_subcommand("history", "Past cleanup runs, or one run with its entries");
    cmd->add_option("ID", opts.id, "The run to show with its entries")->transform(decimal_in(1));
    // capture_default_str reads `opts.limit` at this moment for the help text, so the default must
    // already be in the struct when this is called. The limit has no effect when an ID is given.
    cmd->add_option("--limit", opts.limit, "Runs to list, newest first (0: all)")
        ->transform(decimal_in(0))
        ->type_name("N")
        ->capture_default_str();
    cmd->add_flag("--json", opts.json, "Print JSON instead of text");
    return cmd;
}

Result<void> run_history(const HistoryOpts& opts) {
    // Success can still mean that there is no database: `*db` is then false, and both paths below
    // test it before using `**db`.
    KUZO_TRY(db, history::HistoryDb::open_existing_read_only());
    if (opts.id) {
        std::optional<RunRecord> run;
        if (*db) {
            KUZO_TRY(found, history::run_detail(**db, *opts.id));
            run = std::move(*found);
        }
        // A missing database and an unknown id end alike, for example with "no run 7". This also
        // holds with --json, where no empty object is printed.
        if (!run) return fail(fmt::format("no run {}", *opts.id));
        output::out(opts.json ? json_text(history::run_json(*run, RunForm::detail)) : detail_text(*run));
        return {};
    }
    // Stays empty when there is no database, so the text form says that no runs are recorded and
    // the JSON form prints [].
    std::vector<RunRecord> runs;
    if (*db) {
        KUZO_TRY(listed, history::run_list(**db, opts.limit));
        runs = std::move(*listed);
    }
    if (opts.json) {
        // An explicit array, because a default json value would print null when there are no runs.
        json list = json::array();
        // The listed form is used here and the detail form for a single run, as in the text
        // output, where only one run's screen shows entries.
        for (const RunRecord& run : runs) list.push_back(history::run_json(run, RunForm::listed));
        output::out(json_text(list));
    } else {
        output::out(list_text(runs));
    }
    return {};
}

}  // namespace kuzo::cli
