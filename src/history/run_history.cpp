/*
 * Answers the two history queries, a list of runs and one run in full, by wrapping run_records in
 * a single read transaction. The reader sends further queries for every run it finds, so without
 * the transaction a writer committing in between could leave a run's figures and its entries
 * disagreeing.
 */
#include "history/run_history.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "history/guarded.hpp"
#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "history/typed_row.hpp"

namespace kuzo::history {
namespace {

using nlohmann::json;

// Runs `read` in one read transaction, so that every figure comes from one state of the history.
template <typename F>
auto in_one_read(HistoryDb& db, F&& read) -> decltype(read()) {
    return guarded([&] {
        SQLite::Transaction transaction(db.connection());
        auto result = read();
        // A failed read skips the commit, and the transaction's destructor then rolls back.
        if (result) transaction.commit();
        return result;
    });
}

}  // namespace

Result<std::vector<RunRecord>> run_list(HistoryDb& db, std::size_t limit) {
    return in_one_read(db, [&]() -> Result<std::vector<RunRecord>> {
        return run_records(db, RunQuery{.id = std::nullopt, .limit = limit}, RunForm::listed);
    });
}

Result<std::optional<RunRecord>> run_detail(HistoryDb& db, std::int64_t id) {
    return in_one_read(db, [&]() -> Result<std::optional<RunRecord>> {
        // Limit 0 leaves the LIMIT clause out, so the id alone narrows the query.
        KUZO_TRY(runs, run_records(db, RunQuery{.id = id, .limit = 0}, RunForm::detail));
        if (runs->empty()) return std::optional<RunRecord>();
        return std::optional<RunRecord>(std::move(runs->front()));
    });
}

}  // namespace kuzo::history
