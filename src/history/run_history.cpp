/*
 * Reads recorded runs back as JSON, either a list of them or one run with its entries. Both public
 * functions pass their reading as a lambda to in_one_read, which holds the transaction and turns
 * exceptions into failed results. The run objects come from run_objects, and the detail view adds
 * the entries to the one it finds.
 */
#include "history/run_history.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <utility>

#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "history/typed_row.hpp"

namespace kuzo::history {
namespace {

using nlohmann::json;

json entries_of(SQLite::Database& db, std::int64_t run_id) {
    SQLite::Statement q(db,
                        "SELECT category, path, kind, bytes_before, bytes_reclaimed, action, rule, result, error "
                        "FROM cleanup_entries WHERE run_id = ?1 ORDER BY id");
    q.bind(1, run_id);
    json list = json::array();
    while (q.executeStep()) {
        const Row row(q);
        // The numbers follow the order of the SELECT, not of the JSON keys, so a column added in
        // the middle shifts those after it.
        const auto error = row.nullable_text(8, "error");
        list.push_back({{"action", row.text(5, "action")},
                        {"bytes_before", non_negative(row.integer(3, "bytes_before"))},
                        {"bytes_reclaimed", non_negative(row.integer(4, "bytes_reclaimed"))},
                        {"category", row.text(0, "category")},
                        {"error", error ? json(*error) : json(nullptr)},
                        {"kind", row.text(2, "kind")},
                        {"path", row.text(1, "path")},
                        {"result", row.text(7, "result")},
                        {"rule", row.text(6, "rule")}});
    }
    return list;
}

// Runs `read` in one read transaction, so that every figure comes from one state of the history.
template <typename F>
auto in_one_read(HistoryDb& db, F&& read) -> decltype(read()) {
    try {
        SQLite::Transaction transaction(db.connection());
        auto result = read();
        // A failed result skips the commit, and the transaction's destructor rolls back; the
        // caller gets the error as `read` returned it.
        if (result) transaction.commit();
        return result;
    } catch (const SQLite::Exception& e) {
        return fail(e.what());
    } catch (const Row::TypeError& e) {
        return fail(std::string("stored ") + e.column + " is not " + e.wanted);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace

Result<json> run_list(HistoryDb& db, std::size_t limit) {
    return in_one_read(db, [&]() -> Result<json> {
        auto runs = run_objects(db, RunQuery{.id = std::nullopt, .limit = limit});
        if (!runs) return fail(runs.error());
        return json(std::move(*runs));
    });
}

Result<std::optional<json>> run_detail(HistoryDb& db, std::int64_t id) {
    return in_one_read(db, [&]() -> Result<std::optional<json>> {
        // The id alone narrows this query, as a limit of 0 sets no bound.
        auto runs = run_objects(db, RunQuery{.id = id, .limit = 0});
        if (!runs) return fail(runs.error());
        // An unknown id is a success holding nothing, which callers can tell from a failed read.
        if (runs->empty()) return std::optional<json>();
        json run = std::move(runs->front());
        // Still inside the transaction, so the entries belong to the same state as the run above
        // them.
        run["entries"] = entries_of(db.connection(), id);
        return std::optional<json>(std::move(run));
    });
}

}  // namespace kuzo::history
