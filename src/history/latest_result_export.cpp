/*
 * Turns the newest run in the history into one JSON object on a single line, and lends the same
 * row reader to callers that want the records themselves. Both database reads go through guarded,
 * so a failure comes back as an error result.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "history/guarded.hpp"
#include "history/history_db.hpp"
#include "history/latest_result.hpp"

// The runs as latest-result.json and `history --json` hold them, read from the history.

namespace kuzo::history {
namespace {

using nlohmann::json;

// Invalid UTF-8 in a stored text is written as U+FFFD; the default handler would throw and leave
// no result at all.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

Result<std::string> latest_result_json() {
    KUZO_TRY(db, HistoryDb::open_or_create());
    return latest_result_json(*db);
}

Result<std::string> latest_result_json(HistoryDb& db) {
    return guarded([&] {
        const auto runs = read_runs(db.connection(), RunQuery{.id = std::nullopt, .limit = 1}, RunForm::latest_result);
        if (runs.empty()) return std::string("{}");
        return compact(run_json(runs.front(), RunForm::latest_result));
    });
}

Result<std::vector<RunRecord>> run_records(HistoryDb& db, const RunQuery& query, RunForm form) {
    return guarded([&] { return read_runs(db.connection(), query, form); });
}

}  // namespace kuzo::history
