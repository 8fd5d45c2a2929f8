#pragma once

// The history's tables, and the steps that bring a file made by an earlier version up to them.

#include <string>

namespace SQLite {
class Database;
}

namespace kuzo::history {

// The value of meta's schema_version row once every step is applied.
inline constexpr const char* schema_version = "3";

// Creates what is missing, then applies each step the file has not had. Throws what SQLite reports.
void apply_schema(SQLite::Database& db);

// Whether the runs table has the counts of every file and folder removed (a file no step has
// touched, opened read-only, has not).
bool has_removed_counts(SQLite::Database& db);

// Whether the history has the columns of items held for undo (held_path, held_until).
bool has_held_columns(SQLite::Database& db);

// The run column held_until for a query of cleanup_runs, or NULL where the table has none.
std::string held_until_sql(SQLite::Database& db);

// The run columns files_removed and folders_removed for a query of cleanup_runs: the columns, or
// NULL in their place where the table has none.
std::string removed_counts_sql(SQLite::Database& db);

}  // namespace kuzo::history
