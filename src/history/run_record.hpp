#pragma once

// A cleanup run in one shape: what the history stores, what latest-result.json and `history`
// show, what the statistics list. Every text that names a mode, status, kind, action or result
// is turned to and from its value here only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace SQLite {
class Database;
}

namespace kuzo::history {

// `other`: a text this version does not know (an older or newer engine wrote it).
enum class RunMode { standard, deep, max, other };
// `stopped`: ended early on a signal, with what it removed until then recorded.
enum class RunStatus { running, completed, completed_with_errors, stopped, other };
enum class EntryKind { file, directory, other };
enum class EntryAction { remove, empty, hold, other };  // remove is stored as "delete"
// held: moved into the held folder for undo; restored: put back by undo.
enum class EntryResult { deleted, error, held, restored, other };

// The stored text of a value; empty for `other`.
std::string_view name_of(RunMode value);
std::string_view name_of(RunStatus value);
std::string_view name_of(EntryKind value);
std::string_view name_of(EntryAction value);
std::string_view name_of(EntryResult value);

// The value a stored text names; `other` when it names none.
template <class E>
E value_named(std::string_view text);

// A value as stored: one of E's, or `other` keeping the text it was read from, so that it is
// shown as it stands in the history.
template <class E>
class Named {
public:
    Named() = default;
    Named(E value) : value_(value) {}
    Named(std::string_view text) : value_(value_named<E>(text)) {
        if (value_ == E::other) other_ = text;
    }
    Named(const char* text) : Named(std::string_view(text)) {}
    Named(const std::string& text) : Named(std::string_view(text)) {}

    E value() const { return value_; }
    std::string_view text() const { return value_ == E::other ? std::string_view(other_) : name_of(value_); }
    bool operator==(const Named&) const = default;

private:
    E value_{};
    std::string other_;
};

// One history entry: an item deleted, emptied or refused during a run.
struct CleanupEntry {
    std::int64_t run_id = 0;
    std::string category;
    std::filesystem::path path;
    std::optional<std::filesystem::path> parent_path;  // not read back
    Named<EntryKind> kind;
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_reclaimed = 0;
    Named<EntryAction> action;
    std::string rule;
    Named<EntryResult> result;
    std::optional<std::string> error;
    std::optional<std::filesystem::path> held_path;  // where a held item is
    bool operator==(const CleanupEntry&) const = default;
};

// What a finished run writes into its row.
struct CleanupTotals {
    std::uint64_t free_after = 0;
    std::uint64_t reclaimed_bytes = 0;  // the change in free space (0 when it shrank)
    std::uint64_t files_deleted = 0;    // items: files deleted directly inside a location
    std::uint64_t dirs_deleted = 0;     // items: folders deleted or emptied whole
    std::uint64_t skipped = 0;
    std::uint64_t errors = 0;
    std::uint64_t duration_ms = 0;
    // Every file and folder removed, inside items too. None for a run that did not count them
    // (recorded by an earlier version, or never finished).
    std::optional<std::uint64_t> files_removed = std::nullopt;
    std::optional<std::uint64_t> folders_removed = std::nullopt;
    bool operator==(const CleanupTotals&) const = default;
};

// A run's entries summed by category.
struct RunCategory {
    std::string category;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;   // deleted
    std::uint64_t errors = 0;  // failed
    bool operator==(const RunCategory&) const = default;
};

// The run's own figures are its totals' (free_after is free_before while none is stored).
struct RunRecord : CleanupTotals {
    std::int64_t id = 0;
    // What the run's entries reclaimed, device backups included: what it removed, in bytes.
    std::uint64_t deleted_bytes = 0;
    // Held for undo, not yet put back or purged, and until when; none while nothing is held.
    std::uint64_t held_bytes = 0;
    std::optional<std::int64_t> held_until;
    std::int64_t started_at = 0;
    std::optional<std::int64_t> finished_at;  // none while running
    std::uint64_t disk_total = 0;
    std::uint64_t free_before = 0;
    std::uint64_t discovered_bytes = 0;
    Named<RunMode> mode;
    Named<RunStatus> status;
    std::vector<RunCategory> categories;  // largest first
    std::vector<CleanupEntry> entries;    // in the order recorded
    bool operator==(const RunRecord&) const = default;
};

// How much of a run is read and shown: latest-result.json (no mode, no entries), a run in
// `history`'s list (with its mode), or one run's detail (with its mode and entries).
enum class RunForm { latest_result, listed, detail };

struct RunQuery {
    std::optional<std::int64_t> id;  // only this run
    std::size_t limit = 0;           // at most this many runs; 0 for all
};

// Runs from the history, newest (highest id) first, as much of each as `form` shows.
// Throws what SQLite reports, and Row::TypeError for a value of another storage class.
std::vector<RunRecord> read_runs(SQLite::Database& db, const RunQuery& query, RunForm form);

// The run as `form` shows it in JSON.
nlohmann::json run_json(const RunRecord& run, RunForm form);

}  // namespace kuzo::history
