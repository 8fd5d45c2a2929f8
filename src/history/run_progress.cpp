/*
 * Lets a caller follow a run from outside the process that writes it. The caller notes the newest
 * id before a run starts, then passes it as the lower bound when asking for the bytes removed so
 * far. Each call opens the history afresh, read-only, and takes a missing history as no runs.
 */
#include "history/run_progress.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <limits>

#include "history/guarded.hpp"
#include "history/history_db.hpp"
#include "history/sql_sum.hpp"
#include "history/typed_row.hpp"

namespace kuzo::history {

Result<std::int64_t> newest_run_id() {
    KUZO_TRY(db, HistoryDb::open_existing_read_only());
    if (!*db) return std::int64_t{0};
    return guarded([&] {
        // MAX over an empty table is NULL, which COALESCE turns into 0, so there is a row to read
        // either way.
        SQLite::Statement q((*db)->connection(), "SELECT COALESCE(MAX(id), 0) FROM cleanup_runs");
        q.executeStep();
        return Row(q).integer(0, "id");
    });
}

Result<std::optional<std::uint64_t>> removed_by_running_run(std::int64_t after_id) {
    KUZO_TRY(db, HistoryDb::open_existing_read_only());
    if (!*db) return std::optional<std::uint64_t>();
    return guarded([&]() -> std::optional<std::uint64_t> {
        SQLite::Database& c = (*db)->connection();
        // With after_id 41, a row 42 marked running is picked, while a row 41 still marked running
        // is passed over.
        SQLite::Statement run(c,
                              "SELECT id FROM cleanup_runs WHERE id > ?1 AND status = 'running' "
                              "ORDER BY id DESC LIMIT 1");
        run.bind(1, after_id);
        if (!run.executeStep()) return std::nullopt;
        const std::int64_t run_id = Row(run).integer(0, "id");
        // Summed as a finished run's removed bytes are, so the figure running ends where it ends.
        SQLite::Statement q(c, "SELECT " + split_sum_sql("bytes_reclaimed", Negatives::summed) +
                                   " FROM cleanup_entries WHERE run_id = ?1");
        q.bind(1, run_id);
        if (!q.executeStep()) return std::uint64_t{0};
        // The total stops at 2^63 - 1, the same cap the per-category sums of a finished run have.
        constexpr auto largest_stored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return split_sum_total(Row(q), 0, "bytes_reclaimed", largest_stored);
    });
}

}  // namespace kuzo::history
