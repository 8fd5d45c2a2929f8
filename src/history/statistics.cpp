#include "history/statistics.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

#include "common/saturating.hpp"
#include "history/history_db.hpp"

namespace kuzo::history {
namespace {

// The runs of the period; ?1 is the cut-off.
#define KUZO_IN_PERIOD "started_at >= ?1 AND status != 'running'"

// A sum that cannot overflow SQLite's signed integers: the high and the low 32
// bits of each (non-negative) value are summed apart and joined saturating.
// The third column counts values that are neither integers nor NULL, which
// the shifts would otherwise read as 0.
#define KUZO_SPLIT_SUM(col)                                                                   \
    "COALESCE(SUM(MAX(" col ", 0) >> 32), 0), COALESCE(SUM(MAX(" col ", 0) & 4294967295), 0), " \
    "COALESCE(SUM(typeof(" col ") NOT IN ('integer', 'null')), 0)"

constexpr const char* totals_sql =
    "SELECT COUNT(*), " KUZO_SPLIT_SUM("reclaimed_bytes") ", " KUZO_SPLIT_SUM("files_deleted") ", "
    KUZO_SPLIT_SUM("dirs_deleted") ", " KUZO_SPLIT_SUM("skipped") ", " KUZO_SPLIT_SUM("errors")
    " FROM cleanup_runs WHERE " KUZO_IN_PERIOD;

constexpr const char* free_at_start_sql =
    "SELECT free_before FROM cleanup_runs WHERE " KUZO_IN_PERIOD " ORDER BY started_at ASC LIMIT 1";

constexpr const char* free_now_sql =
    "SELECT COALESCE(free_after, free_before) FROM cleanup_runs WHERE " KUZO_IN_PERIOD
    " ORDER BY started_at DESC LIMIT 1";

constexpr const char* recent_runs_sql =
    "SELECT started_at, reclaimed_bytes, free_before, COALESCE(free_after, free_before), errors "
    "FROM cleanup_runs WHERE " KUZO_IN_PERIOD " ORDER BY started_at DESC LIMIT 12";

// Every category of the period; ordered by the exact sums and cut to eight
// here, which also spares SQLite a second per-row sum just for the order.
constexpr const char* categories_sql =
    "SELECT e.category, " KUZO_SPLIT_SUM("e.bytes_reclaimed") ", COUNT(*) "
    "FROM cleanup_entries AS e JOIN cleanup_runs AS r ON r.id = e.run_id "
    "WHERE r.started_at >= ?1 AND r.status != 'running' GROUP BY e.category";

#undef KUZO_SPLIT_SUM
#undef KUZO_IN_PERIOD

struct TypeError {
    std::string column;
    const char* wanted;
};

std::int64_t integer(const SQLite::Statement& q, int index, const char* name) {
    const SQLite::Column c = q.getColumn(index);
    if (!c.isInteger()) throw TypeError{name, "an integer"};
    return c.getInt64();
}

std::uint64_t count(const SQLite::Statement& q, int index, const char* name) {
    const std::int64_t v = integer(q, index, name);
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

// The KUZO_SPLIT_SUM columns starting at `index`.
std::uint64_t split_sum(const SQLite::Statement& q, int index, const char* name) {
    if (integer(q, index + 2, name) != 0) throw TypeError{name, "an integer"};
    const std::uint64_t high = count(q, index, name);
    const std::uint64_t low = count(q, index + 1, name);
    return sat_add(sat_mul(high, std::uint64_t{1} << 32), low);
}

SQLite::Statement period_query(SQLite::Database& db, const char* sql, std::int64_t cut_off) {
    SQLite::Statement q(db, sql);
    q.bind(1, cut_off);
    return q;
}

void read_totals(SQLite::Database& db, std::int64_t cut_off, StatisticsSnapshot& out) {
    auto q = period_query(db, totals_sql, cut_off);
    q.executeStep();  // an aggregate without GROUP BY always gives one row
    out.runs = count(q, 0, "runs");
    out.reclaimed_bytes = split_sum(q, 1, "reclaimed_bytes");
    out.files_deleted = split_sum(q, 4, "files_deleted");
    out.dirs_deleted = split_sum(q, 7, "dirs_deleted");
    out.skipped = split_sum(q, 10, "skipped");
    out.errors = split_sum(q, 13, "errors");
}

std::uint64_t read_free(SQLite::Database& db, const char* sql, std::int64_t cut_off, const char* name) {
    auto q = period_query(db, sql, cut_off);
    return q.executeStep() ? count(q, 0, name) : 0;
}

void read_recent_runs(SQLite::Database& db, std::int64_t cut_off, StatisticsSnapshot& out) {
    auto q = period_query(db, recent_runs_sql, cut_off);
    while (q.executeStep()) {
        out.recent_runs.push_back(StatisticsRun{.started_at = integer(q, 0, "started_at"),
                                                .reclaimed_bytes = count(q, 1, "reclaimed_bytes"),
                                                .free_before = count(q, 2, "free_before"),
                                                .free_after = count(q, 3, "free_after"),
                                                .errors = count(q, 4, "errors")});
    }
}

void read_categories(SQLite::Database& db, std::int64_t cut_off, StatisticsSnapshot& out) {
    auto q = period_query(db, categories_sql, cut_off);
    while (q.executeStep()) {
        const SQLite::Column name = q.getColumn(0);
        if (!name.isText()) throw TypeError{"category", "text"};
        out.categories.push_back(StatisticsCategory{.category = name.getString(),
                                                    .bytes = split_sum(q, 1, "bytes_reclaimed"),
                                                    .entries = count(q, 4, "entries")});
    }
    auto& list = out.categories;
    std::ranges::stable_sort(list, std::ranges::greater{}, &StatisticsCategory::bytes);
    if (list.size() > statistics_category_limit) list.resize(statistics_category_limit);
}

}  // namespace

std::int64_t statistics_cut_off(std::optional<std::uint64_t> days, std::int64_t now) {
    if (!days) return 0;
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t span = sat_mul(*days, 86400);
    std::int64_t cut_off = 0;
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
    const std::int64_t cut_off = statistics_cut_off(days, probe.now.value_or(now_seconds()));
    const auto after = [&probe](int query) {
        if (probe.after_query) probe.after_query(query);
    };
    StatisticsSnapshot out;
    try {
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
    } catch (const SQLite::Exception& e) {
        return fail(e.what());
    } catch (const TypeError& e) {
        return fail("stored " + e.column + " is not " + e.wanted);
    }
    return out;
}

}  // namespace kuzo::history
