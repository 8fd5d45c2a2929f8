/*
 * Opens the cleanup history database read-only and turns rows of its two tables into plain structs
 * for tests to compare. One connection lives as long as the reader, and each call runs a new query
 * over it. Rows come back in id order, so the last element of runs() has the highest id. A failed
 * open or query leaves as an exception from SQLiteCpp, not as an empty result.
 */
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kuzo::test {

struct RunRow {
    std::int64_t id = 0;
    std::string mode, status;
    std::int64_t files_deleted = 0, dirs_deleted = 0, skipped = 0, errors = 0, discovered_bytes = 0;
    // Says whether finished_at is set; the time itself is not read.
    bool finished = false;
};

struct EntryRow {
    std::string category, path, kind, action, rule, result;
    std::optional<std::string> parent_path, error;
    std::int64_t bytes_before = 0, bytes_reclaimed = 0;
};

// Reads the history file directly, as another program would.
class HistoryReader {
public:
    // Without the create flag, a missing file makes this throw instead of leaving a new empty
    // database behind.
    explicit HistoryReader(const std::filesystem::path& file) : db_(file.string(), SQLite::OPEN_READONLY) {}

    std::vector<RunRow> runs() {
        SQLite::Statement q(db_,
                            "SELECT id, mode, status, files_deleted, dirs_deleted, skipped, errors, discovered_bytes, "
                            "finished_at IS NOT NULL FROM cleanup_runs ORDER BY id");
        std::vector<RunRow> out;
        while (q.executeStep()) {
            // The column numbers follow the SELECT list and the braces follow the field order of
            // RunRow, so all three must change together.
            out.push_back({q.getColumn(0).getInt64(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                           q.getColumn(3).getInt64(), q.getColumn(4).getInt64(), q.getColumn(5).getInt64(),
                           q.getColumn(6).getInt64(), q.getColumn(7).getInt64(), q.getColumn(8).getInt() != 0});
        }
        return out;
    }

    std::vector<EntryRow> entries() {
        SQLite::Statement q(db_,
                            "SELECT category, path, kind, action, rule, result, parent_path, error, bytes_before, "
                            "bytes_reclaimed FROM cleanup_entries ORDER BY id");
        std::vector<EntryRow> out;
        while (q.executeStep()) {
            EntryRow e;
            e.category = q.getColumn(0).getString();
            e.path = q.getColumn(1).getString();
            e.kind = q.getColumn(2).getString();
            e.action = q.getColumn(3).getString();
            e.rule = q.getColumn(4).getString();
            e.result = q.getColumn(5).getString();
            // getString() would turn NULL into an empty string, so NULL is tested first and stays
            // nullopt.
            if (!q.getColumn(6).isNull()) e.parent_path = q.getColumn(6).getString();
            if (!q.getColumn(7).isNull()) e.error = q.getColumn(7).getString();
            e.bytes_before = q.getColumn(8).getInt64();
            e.bytes_reclaimed = q.getColumn(9).getInt64();
            out.push_back(std::move(e));
        }
        return out;
    }

    std::string integrity() { return db_.execAndGet("PRAGMA integrity_check").getString(); }

private:
    SQLite::Database db_;
};

}  // namespace kuzo::test
