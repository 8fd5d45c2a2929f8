/*
 * Reads runs out of the history database into records and turns records into JSON. read_runs takes
 * the stored columns of each run, then asks cleanup_entries for what is derived from its entries:
 * category sums, held bytes and, in the detail form, the entries themselves. run_json writes such
 * a record out, and the form passed to it should be the one the record was read with, since mode
 * and entries are filled only for some forms. The name tables at the top translate between the
 * enums and the texts stored in the database.
 */
#include "history/run_record.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/saturating.hpp"
#include "history/schema.hpp"
#include "history/sql_sum.hpp"
#include "history/typed_row.hpp"

namespace kuzo::history {
namespace {

using nlohmann::json;

// In the order of each enum; its last value, `other`, has no text.
constexpr std::string_view mode_names[] = {"standard", "deep", "max"};
constexpr std::string_view status_names[] = {"running", "completed", "completed_with_errors", "stopped"};
constexpr std::string_view kind_names[] = {"file", "directory"};
constexpr std::string_view action_names[] = {"delete", "empty", "hold"};
constexpr std::string_view result_names[] = {"deleted", "error", "held", "restored"};

// These catch an enum value added without its text, or the reverse. They compare counts only, so
// two names in the wrong order still compile.
static_assert(static_cast<std::size_t>(RunMode::other) == std::size(mode_names));
static_assert(static_cast<std::size_t>(RunStatus::other) == std::size(status_names));
static_assert(static_cast<std::size_t>(EntryKind::other) == std::size(kind_names));
static_assert(static_cast<std::size_t>(EntryAction::other) == std::size(action_names));
static_assert(static_cast<std::size_t>(EntryResult::other) == std::size(result_names));

// The argument only selects the overload by its type. Returning a reference to the array keeps its
// length, which std::size needs in the callers.
constexpr const auto& names_for(RunMode) { return mode_names; }
constexpr const auto& names_for(RunStatus) { return status_names; }
constexpr const auto& names_for(EntryKind) { return kind_names; }
constexpr const auto& names_for(EntryAction) { return action_names; }
constexpr const auto& names_for(EntryResult) { return result_names; }

template <class E>
std::string_view name_in(E value) {
    const auto& names = names_for(value);
    const auto i = static_cast<std::size_t>(value);
    // The bounds check gives `other`, whose index is one past the last name, an empty text instead
    // of a read beyond the table.
    return i < std::size(names) ? names[i] : std::string_view();
}

// Columns 15 and 16 are the counts of every file and folder removed (removed_counts_sql), 17 the
// time until which the run holds items (held_until_sql).
constexpr const char* run_columns =
    "SELECT id, started_at, finished_at, disk_total, free_before, free_after, discovered_bytes, reclaimed_bytes, "
    "files_deleted, dirs_deleted, skipped, errors, duration_ms, status, mode, ";

// Keeps NULL apart from 0: no count is known, as opposed to nothing removed.
std::optional<std::uint64_t> nullable_count(const Row& row, int index, const char* name) {
    const auto value = row.nullable_integer(index, name);
    return value ? std::optional<std::uint64_t>(non_negative(*value)) : std::nullopt;
}

// The run on the current row of a run_columns query, all but its mode.
RunRecord run_from_row(const Row& row) {
    // The indexes follow the order of run_columns, not the order of the assignments here; a column
    // inserted in the middle of the SELECT shifts every later index.
    RunRecord r;
    r.id = row.integer(0, "id");
    r.free_before = non_negative(row.integer(4, "free_before"));
    const auto free_after = row.nullable_integer(5, "free_after");
    r.finished_at = row.nullable_integer(2, "finished_at");
    r.dirs_deleted = non_negative(row.integer(9, "dirs_deleted"));
    r.discovered_bytes = non_negative(row.integer(6, "discovered_bytes"));
    r.disk_total = non_negative(row.integer(3, "disk_total"));
    r.duration_ms = non_negative(row.integer(12, "duration_ms"));
    r.errors = non_negative(row.integer(11, "errors"));
    r.files_deleted = non_negative(row.integer(8, "files_deleted"));
    // A run with no free_after yet reports its free_before, so the difference between the two
    // reads as 0 rather than as a huge loss of space.
    r.free_after = free_after ? non_negative(*free_after) : r.free_before;
    r.reclaimed_bytes = non_negative(row.integer(7, "reclaimed_bytes"));
    r.skipped = non_negative(row.integer(10, "skipped"));
    r.started_at = row.integer(1, "started_at");
    r.status = row.text(13, "status");
    r.files_removed = nullable_count(row, 15, "files_removed");
    r.folders_removed = nullable_count(row, 16, "folders_removed");
    r.held_until = row.nullable_integer(17, "held_until");
    return r;
}

// What of the run is still held for undo: its entries that neither came back nor went since.
std::uint64_t held_bytes_of(SQLite::Database& db, std::int64_t run_id) {
    // Without GROUP BY the sum yields one row even when no entry matches.
    SQLite::Statement q(db, "SELECT " + split_sum_sql("bytes_before", Negatives::summed) +
                                " FROM cleanup_entries WHERE run_id = ?1 AND result = 'held'");
    q.bind(1, run_id);
    if (!q.executeStep()) return 0;
    constexpr auto largest_stored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return split_sum_total(Row(q), 0, "bytes_before", largest_stored);
}

// A category's bytes count negative values as they are and stop at 2^63 - 1, the largest a
// run's own figures can be stored as.
std::vector<RunCategory> categories_of(SQLite::Database& db, std::int64_t run_id) {
    // The split sum fills columns 1 to 3, between the category at 0 and the two counts at 4 and 5.
    // Entries with any other result, such as held, add to the bytes but to neither count.
    SQLite::Statement q(db, "SELECT category, " + split_sum_sql("bytes_reclaimed", Negatives::summed) +
                                ", COUNT(CASE WHEN result = 'deleted' THEN 1 END), "
                                "COUNT(CASE WHEN result = 'error' THEN 1 END) "
                                "FROM cleanup_entries WHERE run_id = ?1 GROUP BY category");
    q.bind(1, run_id);
    constexpr auto largest_stored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::vector<RunCategory> list;
    while (q.executeStep()) {
        const Row row(q);
        const std::uint64_t bytes = split_sum_total(row, 1, "bytes_reclaimed", largest_stored);
        std::string category = row.text(0, "category");
        const std::uint64_t errors = non_negative(row.integer(5, "errors"));
        list.push_back({.category = std::move(category),
                        .bytes = bytes,
                        .files = non_negative(row.integer(4, "files")),
                        .errors = errors});
    }
    // Sorted here on the exact totals; equal totals keep SQLite's grouping order.
    std::ranges::stable_sort(list, std::greater<>{}, &RunCategory::bytes);
    return list;
}

// The categories' sums together: every entry's bytes, at most what a run's own figures can be stored as.
std::uint64_t deleted_bytes_of(const std::vector<RunCategory>& categories) {
    // The addition saturates at the top of 64 unsigned bits, and the cap is applied once at the
    // end. Two categories of 2^63 - 1 and 10 bytes add up to 2^63 + 9, which is returned as 2^63 -
    // 1.
    constexpr auto largest_stored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t total = 0;
    for (const RunCategory& c : categories) total = sat_add(total, c.bytes);
    return std::min(total, largest_stored);
}

std::vector<CleanupEntry> entries_of(SQLite::Database& db, std::int64_t run_id) {
    // Ordering by id gives the order in which the entries were recorded; without it SQLite
    // promises none.
    SQLite::Statement q(db,
                        "SELECT category, path, kind, bytes_before, bytes_reclaimed, action, rule, result, error "
                        "FROM cleanup_entries WHERE run_id = ?1 ORDER BY id");
    q.bind(1, run_id);
    std::vector<CleanupEntry> list;
    while (q.executeStep()) {
        const Row row(q);
        CleanupEntry e;
        e.run_id = run_id;
        e.error = row.nullable_text(8, "error");
        e.action = row.text(5, "action");
        e.bytes_before = non_negative(row.integer(3, "bytes_before"));
        e.bytes_reclaimed = non_negative(row.integer(4, "bytes_reclaimed"));
        e.category = row.text(0, "category");
        e.kind = row.text(2, "kind");
        e.path = row.text(1, "path");
        e.result = row.text(7, "result");
        e.rule = row.text(6, "rule");
        list.push_back(std::move(e));
    }
    return list;
}

std::string text_of(const auto& named) { return std::string(named.text()); }

// An unknown count is written as null, which the reader of the result file treats like a missing
// key.
json count_json(std::optional<std::uint64_t> count) { return count ? json(*count) : json(nullptr); }

json entry_json(const CleanupEntry& e) {
    return {{"action", text_of(e.action)},
            {"bytes_before", e.bytes_before},
            {"bytes_reclaimed", e.bytes_reclaimed},
            {"category", e.category},
            {"error", e.error ? json(*e.error) : json(nullptr)},
            {"kind", text_of(e.kind)},
            {"path", e.path.native()},
            {"result", text_of(e.result)},
            {"rule", e.rule}};
}

}  // namespace

std::string_view name_of(RunMode value) { return name_in(value); }
std::string_view name_of(RunStatus value) { return name_in(value); }
std::string_view name_of(EntryKind value) { return name_in(value); }
std::string_view name_of(EntryAction value) { return name_in(value); }
std::string_view name_of(EntryResult value) { return name_in(value); }

template <class E>
E value_named(std::string_view text) {
    // An unknown text makes find return the end of the table, whose index equals `other` by the
    // assertions above. For RunStatus, "stopped" is at index 3, while a text not in the table
    // gives 4, which is RunStatus::other.
    const auto& names = names_for(E::other);
    return static_cast<E>(std::ranges::find(names, text) - std::begin(names));
}
// The template's body is in this source file, so other sources link against these instantiations.
// A new enum needs its own line here as well as a names_for overload.
template RunMode value_named<RunMode>(std::string_view);
template RunStatus value_named<RunStatus>(std::string_view);
template EntryKind value_named<EntryKind>(std::string_view);
template EntryAction value_named<EntryAction>(std::string_view);
template EntryResult value_named<EntryResult>(std::string_view);

std::vector<RunRecord> read_runs(SQLite::Database& db, const RunQuery& query, RunForm form) {
    // run_columns ends in a comma, so the two removed counts must come next and held_until last,
    // as columns 15, 16 and 17. Both helpers take the connection to build their SQL.
    SQLite::Statement q(db, std::string(run_columns) + removed_counts_sql(db) + ", " + held_until_sql(db) +
                                " FROM cleanup_runs " + (query.id ? "WHERE id = ?1 " : "") + "ORDER BY id DESC" +
                                (query.limit > 0 ? " LIMIT ?2" : ""));
    if (query.id) q.bind(1, *query.id);
    // The limit is parameter 2 even when no id is given: SQLite numbers ?2 by its digit, so
    // binding index 2 works without a ?1. The value is capped before the cast because a larger one
    // would turn negative, which SQLite reads as no limit.
    if (query.limit > 0) {
        constexpr auto top = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
        q.bind(2, static_cast<std::int64_t>(std::min(query.limit, top)));
    }
    std::vector<RunRecord> runs;
    while (q.executeStep()) {
        const Row row(q);
        RunRecord run = run_from_row(row);
        // The helper queries step statements of their own on the same connection, so q stays on
        // its row and the mode can still be read from it further down.
        run.categories = categories_of(db, run.id);
        run.deleted_bytes = deleted_bytes_of(run.categories);
        run.held_bytes = held_bytes_of(db, run.id);
        // The end time is kept only while held entries still add up to some bytes; once they are
        // restored or gone, a remaining time would announce an undo with nothing behind it.
        if (run.held_bytes == 0) run.held_until.reset();
        // latest-result.json has no mode, so a mode of another storage class does not stop it.
        if (form != RunForm::latest_result) run.mode = row.text(14, "mode");
        if (form == RunForm::detail) run.entries = entries_of(db, run.id);
        runs.push_back(std::move(run));
    }
    return runs;
}

// The record's fields are written as they are, with no check that they were filled for this form;
// a listed record written as detail would get an empty entries array.
json run_json(const RunRecord& run, RunForm form) {
    json categories = json::array();
    for (const RunCategory& c : run.categories) {
        categories.push_back({{"bytes", c.bytes}, {"category", c.category}, {"errors", c.errors}, {"files", c.files}});
    }
    // parse_cleanup_result looks these keys up by name and refuses a file without the ones it
    // requires, such as id, status or free_before, so renaming one here means changing the reader
    // too. The order of the lines does not matter, as this JSON type sorts its keys.
    json out = {
        {"categories", std::move(categories)},
        {"deleted_bytes", run.deleted_bytes},
        {"dirs_deleted", run.dirs_deleted},
        {"discovered_bytes", run.discovered_bytes},
        {"disk_total", run.disk_total},
        {"duration_ms", run.duration_ms},
        {"errors", run.errors},
        {"files_deleted", run.files_deleted},
        {"files_removed", count_json(run.files_removed)},
        {"folders_removed", count_json(run.folders_removed)},
        {"finished_at", run.finished_at ? json(*run.finished_at) : json(nullptr)},
        {"free_after", run.free_after},
        {"free_before", run.free_before},
        {"held_bytes", run.held_bytes},
        {"held_until", run.held_until ? json(*run.held_until) : json(nullptr)},
        {"id", run.id},
        {"reclaimed_bytes", run.reclaimed_bytes},
        {"skipped", run.skipped},
        {"started_at", run.started_at},
        {"status", text_of(run.status)},
    };
    // The result file stops here; the listed form adds the mode, and detail adds the entries after
    // it.
    if (form == RunForm::latest_result) return out;
    out["mode"] = text_of(run.mode);
    if (form == RunForm::detail) {
        json entries = json::array();
        for (const CleanupEntry& e : run.entries) entries.push_back(entry_json(e));
        out["entries"] = std::move(entries);
    }
    return out;
}

}  // namespace kuzo::history
