/*
 * Turns recorded cleanup runs into terminal text or JSON. The option setup binds a HistoryOpts
 * that parsing fills; run_history then opens the history read-only, fetches a list or a single run
 * as JSON, and writes it out last, so a failure returns before any output. The text renderers
 * index that JSON by fixed keys on const objects, where nlohmann::json requires the key to exist,
 * so the history queries and the renderers must agree on key names and value types.
 */
#include "engine/history_command.hpp"

#include <fmt/format.h>

#include <string>

#include "common/utf8.hpp"
#include "engine/local_time.hpp"
#include "engine/report_text.hpp"
#include "engine/size_text.hpp"
#include "history/history_db.hpp"
#include "history/run_history.hpp"

namespace kuzo::engine {
namespace {

using nlohmann::json;

// `get` throws when the value is not a string, null included, so a field that may be null, such as
// an entry's error, is tested before it gets here.
std::string text_of(const json& value) { return terminal_text(value.get<std::string>()); }

// A run still marked "running" was never finished (still going, or its engine was killed).
std::string status_text(const json& run) {
    // Only the text views reword the status; JSON output keeps "running" as it is stored.
    const auto status = run["status"].get<std::string>();
    return status == "running" ? "unfinished" : terminal_text(status);
}

// Where this holds, the text views print a dash and leave `duration_ms` unread.
bool unfinished(const json& run) { return run["status"] == "running"; }

std::string count_text(const json& value) { return std::to_string(value.get<std::uint64_t>()); }

std::string list_text(const json& runs) {
    if (runs.empty()) return "No cleanup runs recorded.\n";
    // Header and rows repeat the same widths in the same order, so changing a column means editing
    // both. STARTED fits exactly: "2024-05-01 14:03" is 16 characters.
    std::string r = pad_left("ID", 6) + "  " + pad_right("STARTED", 16) + "  " + pad_right("MODE", 8) + "  " +
                    pad_right("STATUS", 21) + "  " + pad_left("RECLAIMED", 12) + "  " + pad_left("FILES", 7) + "  " +
                    pad_left("FOLDERS", 7) + "  " + pad_left("ERRORS", 6) + "  " + pad_left("DURATION", 12) + "\n";
    for (const json& run : runs) {
        const std::string duration =
            unfinished(run) ? std::string("\u2014") : duration_text(run["duration_ms"].get<std::uint64_t>());
        r += pad_left(std::to_string(run["id"].get<std::int64_t>()), 6) + "  " +
             pad_right(local_date_time(run["started_at"].get<std::int64_t>()), 16) + "  " +
             pad_right(text_of(run["mode"]), 8) + "  " + pad_right(status_text(run), 21) + "  " +
             pad_left(size_text(run["reclaimed_bytes"].get<std::uint64_t>()), 12) + "  " +
             pad_left(count_text(run["files_deleted"]), 7) + "  " + pad_left(count_text(run["dirs_deleted"]), 7) +
             "  " + pad_left(count_text(run["errors"]), 6) + "  " + pad_left(duration, 12) + "\n";
    }
    return r;
}

std::string field(std::string_view label, const std::string& value) { return pad_right(label, 18) + value + "\n"; }

std::string detail_text(const json& run) {
    const auto size = [&](const char* key) { return size_text(run[key].get<std::uint64_t>()); };
    std::string r = fmt::format("RUN {}\n", run["id"].get<std::int64_t>());
    r += separator_line();
    r += field("Started", local_date_time(run["started_at"].get<std::int64_t>(), true));
    // The end time is tested for null itself, not through the status, because `get` on a null
    // would throw.
    r += field("Finished", run["finished_at"].is_null()
                               ? std::string("\u2014")
                               : local_date_time(run["finished_at"].get<std::int64_t>(), true));
    r += field("Mode", text_of(run["mode"]));
    r += field("Status", status_text(run));
    r += field("Duration", unfinished(run) ? std::string("\u2014") : duration_text(run["duration_ms"].get<std::uint64_t>()));
    r += field("Disk total", size("disk_total"));
    r += field("Free before", size("free_before"));
    r += field("Free after", size("free_after"));
    r += field("Discovered", size("discovered_bytes"));
    r += field("Reclaimed", size("reclaimed_bytes"));
    r += field("Deleted", count_text(run["files_deleted"]) + " files, " + count_text(run["dirs_deleted"]) + " folders");
    r += field("Skipped", count_text(run["skipped"]));
    r += field("Errors", count_text(run["errors"]));
    r += "\nENTRIES\n";
    if (run["entries"].empty()) return r + "No entries.\n";
    // These widths must match the row below. PATH comes last and unpadded, so a long path shifts
    // no other column.
    r += "  " + pad_right("RESULT", 7) + "  " + pad_right("ACTION", 6) + "  " + pad_right("KIND", 9) + "  " +
         pad_left("SIZE BEFORE", 12) + "  " + pad_left("RECLAIMED", 12) + "  " + pad_right("CATEGORY", 22) + "  " +
         pad_right("RULE", 16) + "  PATH\n";
    for (const json& e : run["entries"]) {
        r += "  " + pad_right(text_of(e["result"]), 7) + "  " + pad_right(text_of(e["action"]), 6) + "  " +
             pad_right(text_of(e["kind"]), 9) + "  " + pad_left(size_text(e["bytes_before"].get<std::uint64_t>()), 12) +
             "  " + pad_left(size_text(e["bytes_reclaimed"].get<std::uint64_t>()), 12) + "  " +
             pad_right(text_of(e["category"]), 22) + "  " + pad_right(text_of(e["rule"]), 16) + "  " +
             text_of(e["path"]) + "\n";
        if (!e["error"].is_null()) r += "           error: " + text_of(e["error"]) + "\n";
    }
    return r;
}

// An indent of -1 keeps the document on one line. The replace handler turns invalid UTF-8, which
// file names can contain, into U+FFFD; the default handler would throw.
std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

// CLI11 keeps references to the fields of `opts` and writes them while parsing, so `opts` must
// still be alive when `app` parses.
CLI::App* add_history_command(CLI::App& app, HistoryOpts& opts) {
    CLI::App* cmd = app.add_subcommand("history", "Past cleanup runs, or one run with its entries");
    cmd->add_option("ID", opts.id, "The run to show with its entries");
    // The help shows the value `limit` holds at this call as the default: 20, unless the caller
    // changed it.
    cmd->add_option("--limit", opts.limit, "Runs to list, newest first (0: all)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    cmd->add_flag("--json", opts.json, "Print JSON instead of text");
    return cmd;
}

Result<void> run_history(const HistoryOpts& opts) {
    // Two levels to test: a failed result is an error, while a successful but empty one means
    // there is no history to read.
    auto db = history::HistoryDb::open_read_only();
    if (!db) return fail(db.error());
    if (opts.id) {
        // Stays empty when there is no history, so asking for run 7 then fails with "no run 7"
        // instead of printing nothing. `limit` plays no part here.
        std::optional<json> run;
        if (*db) {
            auto found = history::run_detail(**db, *opts.id);
            if (!found) return fail(found.error());
            run = std::move(*found);
        }
        if (!run) return fail(fmt::format("no run {}", *opts.id));
        out(opts.json ? json_text(*run) : detail_text(*run));
        return {};
    }
    // Without a history this stays an empty array, which succeeds: `[]` as JSON, or the "No
    // cleanup runs recorded." line as text.
    json runs = json::array();
    if (*db) {
        auto listed = history::run_list(**db, opts.limit);
        if (!listed) return fail(listed.error());
        runs = std::move(*listed);
    }
    out(opts.json ? json_text(runs) : list_text(runs));
    return {};
}

}  // namespace kuzo::engine
