#include "history/statistics.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

#include "common/saturating.hpp"
#include "history/guarded.hpp"
#include "history/history_db.hpp"
#include "history/schema.hpp"
#include "history/sql_sum.hpp"
#include "history/typed_row.hpp"

namespace kuzo::history {
namespace {

// The runs of the period; ?1 is the cut-off.
#define KUZO_IN_PERIOD "started_at >= ?1 AND status != 'running'"

// Sums of stored counts and sizes, each value below 0 (another tool's) read as 0. A figure can
// pass what SQLite stores, so it saturates only at the largest unsigned value.
std::string sum_of(std::string_view column) { return split_sum_sql(column, Negatives::as_zero); }

std::uint64_t sum_at(const Row& row, int index, const char* name) { return split_sum_total(row, index, name, u64_max); }

// The removed counts' sums, and how many runs have them, come last: NULL where the table has none.
std::string totals_sql(bool removed_counts) {
    const std::string removed =
        removed_counts ? ", " + sum_of("files_removed") + ", " + sum_of("folders_removed") + ", COUNT(folders_removed)"
                       : std::string();
    return "SELECT COUNT(*), " + sum_of("reclaimed_bytes") + ", " + sum_of("files_deleted") + ", " +
           sum_of("dirs_deleted") + ", " + sum_of("skipped") + ", " + sum_of("errors") + removed +
           " FROM cleanup_runs WHERE " KUZO_IN_PERIOD;
}

constexpr const char* free_at_start_sql =
    "SELECT free_before FROM cleanup_runs WHERE " KUZO_IN_PERIOD " ORDER BY started_at ASC LIMIT 1";

constexpr const char* free_now_sql = "SELECT COALESCE(free_after, free_before) FROM cleanup_runs WHERE " KUZO_IN_PERIOD
                                     " ORDER BY started_at DESC LIMIT 1";

// Each run with the sum of its entries (a run without any sums to 0).
std::string recent_runs_sql() {
    return "SELECT r.started_at, r.reclaimed_bytes, r.free_before, COALESCE(r.free_after, r.free_before), r.errors, "
           "r.status, " +
           sum_of("e.bytes_reclaimed") +
           " FROM cleanup_runs AS r LEFT JOIN cleanup_entries AS e ON e.run_id = r.id "
           "WHERE r.started_at >= ?1 AND r.status != 'running' GROUP BY r.id ORDER BY r.started_at DESC LIMIT " +
           std::to_string(statistics_recent_limit);
}

// Every category of the period; ordered by the exact sums and cut to eight
// here, which also spares SQLite a second per-row sum just for the order.
std::string categories_sql() {
    // The period condition is spelled out again because the columns need the r. prefix in this
    // join; a change to the macro above must be made here as well. A run without entries adds
    // nothing to the result.
    return "SELECT e.category, " + sum_of("e.bytes_reclaimed") +
           ", COUNT(*) "
           "FROM cleanup_entries AS e JOIN cleanup_runs AS r ON r.id = e.run_id "
           "WHERE r.started_at >= ?1 AND r.status != 'running' GROUP BY e.category";
}

#undef KUZO_IN_PERIOD

// The text must use ?1 for the cut-off, the one parameter bound here. The caller steps the
// returned statement.
SQLite::Statement period_query(SQLite::Database& db, const std::string& sql, std::int64_t cut_off) {
    SQLite::Statement q(db, sql);
    q.bind(1, cut_off);
    return q;
}

void read_totals(SQLite::Database& db, std::int64_t cut_off, StatisticsSnapshot& out) {
    const bool removed_counts = has_removed_counts(db);
    auto q = period_query(db, totals_sql(removed_counts), cut_off);
    q.executeStep();  // an aggregate without GROUP BY always gives one row
    const Row row(q);
    out.runs = non_negative(row.integer(0, "runs"));
    out.reclaimed_bytes = sum_at(row, 1, "reclaimed_bytes");
    out.files_deleted = sum_at(row, 4, "files_deleted");
    out.dirs_deleted = sum_at(row, 7, "dirs_deleted");
    out.skipped = sum_at(row, 10, "skipped");
    out.errors = sum_at(row, 13, "errors");
    if (removed_counts && row.integer(22, "folders_removed") > 0) {
        out.files_removed = sum_at(row, 16, "files_removed");
        out.folders_removed = sum_at(row, 19, "folders_removed");
    }
}

// Gives 0 when the period holds no run, so the result alone does not tell an empty period from a
// stored 0.
std::uint64_t read_free(SQLite::Database& db, const char* sql, std::int64_t cut_off, const char* name) {
    auto q = period_query(db, sql, cut_off);
    return q.executeStep() ? non_negative(Row(q).integer(0, name)) : 0;
}

void read_recent_runs(SQLite::Database& db, std::int64_t cut_off, StatisticsSnapshot& out) {
    auto q = period_query(db, recent_runs_sql(), cut_off);
    while (q.executeStep()) {
        const Row row(q);
        const std::int64_t started_at = row.integer(0, "started_at");
        const std::uint64_t reclaimed_bytes = non_negative(row.integer(1, "reclaimed_bytes"));
        const std::uint64_t free_before = non_negative(row.integer(2, "free_before"));
        const std::uint64_t free_after = non_negative(row.integer(3, "free_after"));
        const std::uint64_t errors = non_negative(row.integer(4, "errors"));
        out.recent_runs.push_back(statistics_run({.started_at = started_at,
                                                  .deleted_bytes = sum_at(row, 6, "bytes_reclaimed"),
                                                  .reclaimed_bytes = reclaimed_bytes,
                                                  .free_before = free_before,
                                                  .free_after = free_after,
                                                  .errors = errors,
                                                  .status = row.text(5, "status")}));
    }
}

void read_categories(SQLite::Database& db, std::int64_t cut_off, StatisticsSnapshot& out) {
    auto q = period_query(db, categories_sql(), cut_off);
    while (q.executeStep()) {
        const Row row(q);
        out.categories.push_back(StatisticsCategory{.category = row.text(0, "category"),
                                                    .bytes = sum_at(row, 1, "bytes_reclaimed"),
                                                    .entries = non_negative(row.integer(4, "entries"))});
    }
    auto& list = out.categories;
    // Every category of the period, before the list is cut: every entry's bytes.
    for (const auto& category : list) out.deleted_bytes = sat_add(out.deleted_bytes, category.bytes);
    std::ranges::stable_sort(list, std::ranges::greater{}, &StatisticsCategory::bytes);
    if (list.size() > statistics_category_limit) list.resize(statistics_category_limit);
}

}  // namespace

RunRecord statistics_run(const ListedRun& listed) {
    RunRecord run;
    run.started_at = listed.started_at;
    run.deleted_bytes = listed.deleted_bytes;
    run.reclaimed_bytes = listed.reclaimed_bytes;
    run.free_before = listed.free_before;
    run.free_after = listed.free_after;
    run.errors = listed.errors;
    run.status = listed.status;
    return run;
}

// With 7 days and a `now` of 1700000000 the span is 604800 seconds and the cut-off 1699395200.
// Without days the cut-off is 0, which takes in every run started at or after the epoch.
std::int64_t statistics_cut_off(std::optional<std::uint64_t> days, std::int64_t now) {
    if (!days) return 0;
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t span = sat_mul(*days, 86400);
    std::int64_t cut_off = 0;
    // A huge number of days saturates in the product and is then capped to fit the signed type.
    // The subtraction can still overflow when `now` is negative, and the lowest value then lets
    // every start time through.
    if (__builtin_sub_overflow(now, static_cast<std::int64_t>(span > top ? top : span), &cut_off)) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return cut_off;
}

Result<StatisticsSnapshot> HistoryDb::statistics_snapshot(std::optional<std::uint64_t> days) {
    return statistics_snapshot(days, StatisticsProbe{});
}

Result<StatisticsSnapshot> HistoryDb::statistics_snapshot(std::optional<std::uint64_t> days,
                                                          const StatisticsProbe& probe) {
    const std::int64_t cut_off = statistics_cut_off(days, probe.now.value_or(clock_->now_seconds()));
    const auto after = [&probe](int query) {
        if (probe.after_query) probe.after_query(query);
    };
    return guarded([&] {
        StatisticsSnapshot out;
        // One read transaction: under write-ahead logging its first read fixes
        // the snapshot, so a run that finishes meanwhile is in every figure or
        // in none. Dropped unfinished, it rolls back.
        SQLite::Transaction read(*db_);
        read_totals(*db_, cut_off, out);
        after(1);
        out.free_at_start = read_free(*db_, free_at_start_sql, cut_off, "free_before");
        after(2);
        out.free_now = read_free(*db_, free_now_sql, cut_off, "free_after");
        after(3);
        read_recent_runs(*db_, cut_off, out);
        after(4);
        read_categories(*db_, cut_off, out);
        after(5);
        read.commit();
        return out;
    });
}

}  // namespace kuzo::history
