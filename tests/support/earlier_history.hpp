#pragma once

// A history as the first version of the schema left it (its indexes aside), in write-ahead-log
// mode as every version leaves it: no counts of every file and folder removed. One finished run
// (id 1): items 7 files and 2 folders, entries of 600 and 90 bytes, free space from 100 to 1200.

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>

namespace kuzo::test {

inline constexpr const char* earlier_history_sql = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO meta VALUES ('schema_version', '1');
CREATE TABLE cleanup_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT, started_at INTEGER NOT NULL, finished_at INTEGER,
    disk_total INTEGER NOT NULL DEFAULT 0, free_before INTEGER NOT NULL DEFAULT 0, free_after INTEGER,
    discovered_bytes INTEGER NOT NULL DEFAULT 0, reclaimed_bytes INTEGER NOT NULL DEFAULT 0,
    files_deleted INTEGER NOT NULL DEFAULT 0, dirs_deleted INTEGER NOT NULL DEFAULT 0,
    skipped INTEGER NOT NULL DEFAULT 0, errors INTEGER NOT NULL DEFAULT 0, duration_ms INTEGER NOT NULL DEFAULT 0,
    mode TEXT NOT NULL DEFAULT 'max', status TEXT NOT NULL DEFAULT 'running');
CREATE TABLE cleanup_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT, run_id INTEGER NOT NULL REFERENCES cleanup_runs(id) ON DELETE CASCADE,
    category TEXT NOT NULL, path TEXT NOT NULL, parent_path TEXT, kind TEXT NOT NULL,
    bytes_before INTEGER NOT NULL DEFAULT 0, bytes_reclaimed INTEGER NOT NULL DEFAULT 0, action TEXT NOT NULL,
    rule TEXT NOT NULL, result TEXT NOT NULL, error TEXT);
CREATE TABLE storage_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT, scanned_at INTEGER NOT NULL, disk_total INTEGER NOT NULL DEFAULT 0,
    disk_free INTEGER NOT NULL DEFAULT 0, duration_ms INTEGER NOT NULL DEFAULT 0);
CREATE TABLE storage_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    snapshot_id INTEGER NOT NULL REFERENCES storage_snapshots(id) ON DELETE CASCADE, path TEXT NOT NULL,
    parent_path TEXT, kind TEXT NOT NULL, bytes INTEGER NOT NULL DEFAULT 0, file_count INTEGER NOT NULL DEFAULT 0,
    directory_count INTEGER NOT NULL DEFAULT 0);
INSERT INTO cleanup_runs (started_at, finished_at, free_before, free_after, reclaimed_bytes, files_deleted,
                          dirs_deleted, status)
VALUES (CAST(strftime('%s', 'now') AS INTEGER) - 3600, CAST(strftime('%s', 'now') AS INTEGER) - 3590, 100, 1200,
        1100, 7, 2, 'completed');
INSERT INTO cleanup_entries (run_id, category, path, kind, bytes_before, bytes_reclaimed, action, rule, result)
VALUES (1, 'Trash', '/h/.Trash/a', 'directory', 600, 600, 'delete', 'r', 'deleted'),
       (1, 'Logs', '/h/Library/Logs/b', 'file', 90, 90, 'delete', 'r', 'deleted');
)sql";

// Writes that history at `file`, whose folder must exist.
inline void write_earlier_history(const std::filesystem::path& file) {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(earlier_history_sql);
}

}  // namespace kuzo::test
