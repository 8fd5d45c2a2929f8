#include "history/schema.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <string_view>

namespace kuzo::history {
namespace {

// The tables as the first version made them; later columns come from the steps below, so that
// a new file and an old one end up alike.
constexpr const char* first_schema = R"sql(
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS cleanup_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started_at INTEGER NOT NULL,
    finished_at INTEGER,
    disk_total INTEGER NOT NULL DEFAULT 0,
    free_before INTEGER NOT NULL DEFAULT 0,
    free_after INTEGER,
    discovered_bytes INTEGER NOT NULL DEFAULT 0,
    reclaimed_bytes INTEGER NOT NULL DEFAULT 0,
    files_deleted INTEGER NOT NULL DEFAULT 0,
    dirs_deleted INTEGER NOT NULL DEFAULT 0,
    skipped INTEGER NOT NULL DEFAULT 0,
    errors INTEGER NOT NULL DEFAULT 0,
    duration_ms INTEGER NOT NULL DEFAULT 0,
    mode TEXT NOT NULL DEFAULT 'max',
    status TEXT NOT NULL DEFAULT 'running'
);
CREATE INDEX IF NOT EXISTS idx_cleanup_runs_started ON cleanup_runs(started_at DESC);
CREATE TABLE IF NOT EXISTS cleanup_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id INTEGER NOT NULL REFERENCES cleanup_runs(id) ON DELETE CASCADE,
    category TEXT NOT NULL,
    path TEXT NOT NULL,
    parent_path TEXT,
    kind TEXT NOT NULL,
    bytes_before INTEGER NOT NULL DEFAULT 0,
    bytes_reclaimed INTEGER NOT NULL DEFAULT 0,
    action TEXT NOT NULL,
    rule TEXT NOT NULL,
    result TEXT NOT NULL,
    error TEXT
);
CREATE INDEX IF NOT EXISTS idx_cleanup_entries_run ON cleanup_entries(run_id);
CREATE INDEX IF NOT EXISTS idx_cleanup_entries_category ON cleanup_entries(run_id, category);
CREATE INDEX IF NOT EXISTS idx_cleanup_entries_path ON cleanup_entries(path);
CREATE TABLE IF NOT EXISTS storage_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scanned_at INTEGER NOT NULL,
    disk_total INTEGER NOT NULL DEFAULT 0,
    disk_free INTEGER NOT NULL DEFAULT 0,
    duration_ms INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_storage_snapshots_scanned ON storage_snapshots(scanned_at DESC);
CREATE TABLE IF NOT EXISTS storage_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    snapshot_id INTEGER NOT NULL REFERENCES storage_snapshots(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    parent_path TEXT,
    kind TEXT NOT NULL,
    bytes INTEGER NOT NULL DEFAULT 0,
    file_count INTEGER NOT NULL DEFAULT 0,
    directory_count INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_storage_entries_snapshot ON storage_entries(snapshot_id);
CREATE INDEX IF NOT EXISTS idx_storage_entries_parent ON storage_entries(snapshot_id, parent_path);
CREATE INDEX IF NOT EXISTS idx_storage_entries_size ON storage_entries(snapshot_id, bytes DESC);
)sql";

// Every file and folder a run removed, inside items too. Rows from before the step keep NULL:
// those runs did not count them, and no figure is made up for them.
constexpr const char* removed_counts_step =
    "ALTER TABLE cleanup_runs ADD COLUMN files_removed INTEGER;"
    "ALTER TABLE cleanup_runs ADD COLUMN folders_removed INTEGER;";

// Where a held item is, and until when a run holds anything for undo.
constexpr const char* held_step =
    "ALTER TABLE cleanup_entries ADD COLUMN held_path TEXT;"
    "ALTER TABLE cleanup_runs ADD COLUMN held_until INTEGER;";

bool has_column(SQLite::Database& db, std::string_view table, std::string_view column) {
    SQLite::Statement q(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    q.bind(1, std::string(table));
    q.bind(2, std::string(column));
    return q.executeStep();
}

}  // namespace

void apply_schema(SQLite::Database& db) {
    db.exec(first_schema);
    if (has_removed_counts(db) && has_held_columns(db)) return;
    // Under the write lock and looked at again: two programs opening an old file at once would
    // otherwise both add the columns, and the second would fail.
    SQLite::Transaction step(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (!has_removed_counts(db)) db.exec(removed_counts_step);
    if (!has_held_columns(db)) db.exec(held_step);
    step.commit();
}

bool has_held_columns(SQLite::Database& db) { return has_column(db, "cleanup_runs", "held_until"); }

std::string held_until_sql(SQLite::Database& db) { return has_held_columns(db) ? "held_until" : "NULL"; }

bool has_removed_counts(SQLite::Database& db) { return has_column(db, "cleanup_runs", "folders_removed"); }

std::string removed_counts_sql(SQLite::Database& db) {
    return has_removed_counts(db) ? "files_removed, folders_removed" : "NULL, NULL";
}

}  // namespace kuzo::history
