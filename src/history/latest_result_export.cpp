/*
 * Builds JSON from the stored runs, either the newest one as compact text or a filtered list of
 * objects. Both ways step through a query on the run columns and hand the current row to
 * run_object, which starts a second query for that run's totals by category. The helpers throw on
 * a database error or a value of the wrong type, and the public functions turn that into a failed
 * Result.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "history/sql_sum.hpp"
#include "history/typed_row.hpp"

// The runs as latest-result.json and `history --json` hold them, read from the history.

namespace kuzo::history {
namespace {

using nlohmann::json;

// A category's bytes count negative values as they are and stop at 2^63 - 1, the largest a
// run's own figures can be stored as.
json categories_of(SQLite::Database& db, std::int64_t run_id) {
    // The sum takes positions 1 to 3 with negatives included, so the counts sit at 4 and 5;
    // changing the form of the sum moves them. COUNT passes over the NULL of an unmatched CASE, so
    // a row with another result adds to neither count, though its bytes still enter the sum.
    SQLite::Statement q(db,
                        "SELECT category, " + split_sum_sql("bytes_reclaimed", Negatives::summed) +
                            ", COUNT(CASE WHEN result = 'deleted' THEN 1 END), "
                            "COUNT(CASE WHEN result = 'error' THEN 1 END) "
                            "FROM cleanup_entries WHERE run_id = ?1 GROUP BY category");
    q.bind(1, run_id);
    constexpr auto largest_stored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::vector<json> list;
    while (q.executeStep()) {
        const Row row(q);
        list.push_back(json{{"bytes", split_sum_total(row, 1, "bytes_reclaimed", largest_stored)},
                            {"category", row.text(0, "category")},
                            {"errors", non_negative(row.integer(5, "errors"))},
                            {"files", non_negative(row.integer(4, "files"))}});
    }
    // Sorted here on the exact totals; equal totals keep SQLite's grouping order.
    std::ranges::stable_sort(list, std::greater<>{}, [](const json& c) { return c["bytes"].get<std::uint64_t>(); });
    // A run without entries gives an empty array, not null.
    return json(std::move(list));
}

// The order is fixed by the positions read in run_object, and by 14 for mode in run_objects.
constexpr const char* run_columns =
    "SELECT id, started_at, finished_at, disk_total, free_before, free_after, discovered_bytes, reclaimed_bytes, "
    "files_deleted, dirs_deleted, skipped, errors, duration_ms, status, mode FROM cleanup_runs ";

// The run on the current row of a run_columns query, as latest-result.json holds it.
json run_object(SQLite::Database& db, const SQLite::Statement& q) {
    const Row row(q);
    const std::int64_t id = row.integer(0, "id");
    const std::uint64_t free_before = non_negative(row.integer(4, "free_before"));
    // A run without this figure reports free_before in its place: NULL with free_before 800 gives
    // 800, so free space appears unchanged.
    const auto free_after = row.nullable_integer(5, "free_after");
    const auto finished_at = row.nullable_integer(2, "finished_at");
    json out = {
        {"dirs_deleted", non_negative(row.integer(9, "dirs_deleted"))},
        {"discovered_bytes", non_negative(row.integer(6, "discovered_bytes"))},
        {"disk_total", non_negative(row.integer(3, "disk_total"))},
        {"duration_ms", non_negative(row.integer(12, "duration_ms"))},
        {"errors", non_negative(row.integer(11, "errors"))},
        {"files_deleted", non_negative(row.integer(8, "files_deleted"))},
        {"finished_at", finished_at ? json(*finished_at) : json(nullptr)},
        {"free_after", free_after ? non_negative(*free_after) : free_before},
        {"free_before", free_before},
        {"id", id},
        {"reclaimed_bytes", non_negative(row.integer(7, "reclaimed_bytes"))},
        {"skipped", non_negative(row.integer(10, "skipped"))},
        {"started_at", row.integer(1, "started_at")},
        {"status", row.text(13, "status")},
    };
    out["categories"] = categories_of(db, id);
    return out;
}

// The highest id wins whatever its status, so a run still in progress can be the one returned.
std::optional<json> latest_run(SQLite::Database& db) {
    SQLite::Statement q(db, std::string(run_columns) + "ORDER BY id DESC LIMIT 1");
    if (!q.executeStep()) return std::nullopt;
    return run_object(db, q);
}

// Invalid UTF-8 in a stored text becomes U+FFFD instead of making dump throw.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

Result<std::string> latest_result_json() {
    auto db = HistoryDb::open();
    if (!db) return fail(db.error());
    return latest_result_json(*db);
}

// An empty history is a success with an empty object, so callers can tell it from a failure to
// read.
Result<std::string> latest_result_json(HistoryDb& db) {
    try {
        const auto run = latest_run(db.connection());
        if (!run) return std::string("{}");
        return compact(*run);
    } catch (const SQLite::Exception& e) {
        return fail(e.what());
    } catch (const Row::TypeError& e) {
        return fail(std::string("stored ") + e.column + " is not " + e.wanted);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

Result<std::vector<nlohmann::json>> run_objects(HistoryDb& db, const RunQuery& query) {
    try {
        // The conditions here and at the two binds have to match, or a placeholder would stay
        // unbound and count as NULL.
        SQLite::Statement q(db.connection(), std::string(run_columns) +
                                                 (query.id ? "WHERE id = ?1 " : "") +
                                                 "ORDER BY id DESC" + (query.limit > 0 ? " LIMIT ?2" : ""));
        if (query.id) q.bind(1, *query.id);
        // The cap keeps the cast from turning a huge limit negative, which SQLite would read as no
        // limit.
        if (query.limit > 0) q.bind(2, static_cast<std::int64_t>(std::min<std::size_t>(query.limit, std::numeric_limits<std::int64_t>::max())));
        std::vector<json> runs;
        while (q.executeStep()) {
            // The category query runs on the same connection while q stays on its row, so mode can
            // still be read from q afterwards.
            runs.push_back(run_object(db.connection(), q));
            runs.back()["mode"] = Row(q).text(14, "mode");
        }
        return runs;
    } catch (const SQLite::Exception& e) {
        return fail(e.what());
    } catch (const Row::TypeError& e) {
        return fail(std::string("stored ") + e.column + " is not " + e.wanted);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace kuzo::history
