#include "history/history_db.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "common/path_text.hpp"
#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "history/guarded.hpp"
#include "common/data_folder.hpp"
#include "history/schema.hpp"
#include "history/space_reserve.hpp"

namespace kuzo::history {
namespace {

// The WAL mode is stored in the file, but the other settings belong to the connection and must be
// set on each open. Without foreign_keys, SQLite ignores the REFERENCES and ON DELETE CASCADE
// clauses of the schema by default.
constexpr const char* connection_settings =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA busy_timeout = 5000;";

// Each snapshot's root by its exact bytes: stored paths are lossy text, which names that are not
// UTF-8 can share. A history written before this table gets it once, on its first writable open:
// a root text without U+FFFD was valid UTF-8 and so was stored exactly, and keys its snapshot. A
// root text with U+FFFD may stand for several folders: its snapshot stays without a key, found by
// no root, until the total cap removes it. A snapshot that some fault left with two roots keeps
// one rather than stop every open.
constexpr const char* snapshot_roots_schema = R"sql(
CREATE TABLE storage_roots (
    snapshot_id INTEGER PRIMARY KEY REFERENCES storage_snapshots(id) ON DELETE CASCADE,
    root BLOB NOT NULL
);
CREATE INDEX idx_storage_roots_root ON storage_roots(root);
INSERT OR IGNORE INTO storage_roots (snapshot_id, root)
    SELECT snapshot_id, CAST(path AS BLOB) FROM storage_entries
    WHERE parent_path IS NULL AND instr(path, char(65533)) = 0;
)sql";

// Looked for again in a write transaction, so that two programs opening an older history at once
// key it once.
void add_snapshot_roots(SQLite::Database& db) {
    if (db.tableExists("storage_roots")) return;
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (!db.tableExists("storage_roots")) db.exec(snapshot_roots_schema);
    transaction.commit();
}

// Tells a lack of room, which giving up the reserve may cure, from other failures, which a retry
// would only repeat.
bool out_of_space(const SQLite::Exception& e, SQLite::Database& db) {
    if (e.getErrorCode() == SQLITE_FULL) return true;
    // A failed write of the shared-memory or log file reports the system's error.
    const int system_errno = sqlite3_system_errno(db.getHandle());
    // A spent disk quota counts the same as a full disk.
    return system_errno == ENOSPC || system_errno == EDQUOT;
}

std::string path_text(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

// A string_view need not end in NUL, so it goes through a string. SQLiteCpp's bind copies the
// text, so the temporary may die before the statement runs.
void bind_text(SQLite::Statement& q, int index, std::string_view text) { q.bind(index, std::string(text)); }

// A count, or NULL for none.
void bind_count(SQLite::Statement& q, int index, std::optional<std::uint64_t> count) {
    if (count) {
        q.bind(index, clamp_to_i64(*count));
    } else {
        q.bind(index);
    }
}

}  // namespace

std::int64_t now_seconds() {
    const auto since =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return since.count() < 0 ? 0 : static_cast<std::int64_t>(since.count());
}

const Clock& system_clock() {
    struct System final : Clock {
        std::int64_t now_seconds() const override { return history::now_seconds(); }
    };
    static const System clock;
    return clock;
}

HistoryDb::HistoryDb(std::unique_ptr<SQLite::Database> db, std::filesystem::path folder, const Clock& clock)
    : db_(std::move(db)), folder_(std::move(folder)), clock_(&clock) {}
HistoryDb::HistoryDb(HistoryDb&& other) noexcept
    : db_(std::move(other.db_)),
      folder_(std::move(other.folder_)),
      clock_(other.clock_),
      released_reserve_(std::exchange(other.released_reserve_, false)),
      add_entry_(std::move(other.add_entry_)) {}

HistoryDb& HistoryDb::operator=(HistoryDb&& other) noexcept {
    if (this != &other) {
        if (released_reserve_) make_reserve(folder_);
        add_entry_.reset();  // it belongs to the connection being replaced
        db_ = std::move(other.db_);
        folder_ = std::move(other.folder_);
        clock_ = other.clock_;
        released_reserve_ = std::exchange(other.released_reserve_, false);
        add_entry_ = std::move(other.add_entry_);
    }
    return *this;
}

HistoryDb::~HistoryDb() {
    // After the run that needed it, when the run has made room again.
    if (released_reserve_) make_reserve(folder_);
}

// Runs `write`, and a second time if the first ran out of room and the reserve could be released.
// `write` must therefore be repeatable from its start, leaving nothing behind from a failed first
// try that would spoil the second.
template <class Write>
auto HistoryDb::with_room(Write write) -> decltype(write()) {
    try {
        return write();
    } catch (const SQLite::Exception& e) {
        // release_reserve comes last because it has an effect: it is reached only for a real lack
        // of space. When it releases nothing, the first error goes on to the caller.
        if (folder_.empty() || !out_of_space(e, *db_) || !release_reserve(folder_)) throw;
        released_reserve_ = true;
    }
    // Outside the try block, so a second failure reaches the caller and there is no third attempt.
    return write();
}

void HistoryDb::write_with_room(const std::function<void()>& write) { with_room(write); }

Result<HistoryDb> HistoryDb::open_or_create(const Clock& clock) {
    KUZO_TRY(folder, data_dir());
    const std::filesystem::path file = *folder / history_file_name;
    if (auto made = create_folders(*folder); !made) return fail(made.error().context("create " + folder->string()));
    if (auto exists = regular_file_at(file); !exists)
        return fail(std::move(exists).error().context("open " + file.string()));

    // The busy timeout is in place before the first statement, so two programs creating the
    // file at the same moment wait for each other instead of failing at once.
    auto db = guarded([&] {
        return std::make_unique<SQLite::Database>(
            file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
            5000);
    });
    if (!db) return fail(std::move(db).error().context("open " + file.string()));
    HistoryDb history(std::move(*db), *folder, clock);
    auto ready = guarded([&history] {
        history.with_room([&history] {
            SQLite::Database& c = *history.db_;
            c.exec(connection_settings);
            apply_schema(c);
            add_snapshot_roots(c);
            SQLite::Statement upsert(c,
                                     "INSERT INTO meta (key, value) VALUES (?1, ?2) "
                                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
            upsert.bind(1, "schema_version");
            upsert.bind(2, schema_version);
            upsert.exec();
        });
    });
    if (!ready) return fail(std::move(ready).error());
    if (!history.released_reserve_) make_reserve(*folder);
    return history;
}

Result<HistoryDb> HistoryDb::open_read_only_or_create(const Clock& clock) {
    KUZO_TRY(existing, open_existing_read_only(clock));
    if (*existing) return std::move(**existing);
    return open_or_create(clock);
}

Result<std::int64_t> HistoryDb::begin_cleanup(std::uint64_t disk_total, std::uint64_t free_before,
                                              std::uint64_t discovered_bytes, const Named<RunMode>& mode) {
    return guarded([&] {
        return with_room([&]() -> std::int64_t {
            SQLite::Statement q(
                *db_,
                "INSERT INTO cleanup_runs (started_at, disk_total, free_before, discovered_bytes, mode, "
                "status) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
            q.bind(1, clock_->now_seconds());
            q.bind(2, clamp_to_i64(disk_total));
            q.bind(3, clamp_to_i64(free_before));
            q.bind(4, clamp_to_i64(discovered_bytes));
            bind_text(q, 5, mode.text());
            q.bind(6, "running");
            q.exec();
            return db_->getLastInsertRowid();
        });
    });
}

void HistoryDb::insert_entry(const CleanupEntry& entry) {
    if (!add_entry_) {
        add_entry_ = std::make_unique<SQLite::Statement>(
            *db_,
            "INSERT INTO cleanup_entries (run_id, category, path, parent_path, kind, bytes_before, "
            "bytes_reclaimed, action, rule, result, error, held_path) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    } else {
        // What the last run of it reported (a failed write, retried here) is no concern any more.
        add_entry_->tryReset();
        add_entry_->clearBindings();
    }
    SQLite::Statement& q = *add_entry_;
    q.bind(1, entry.run_id);
    q.bind(2, entry.category);
    q.bind(3, path_text(entry.path));
    if (entry.parent_path) {
        q.bind(4, path_text(*entry.parent_path));
    } else {
        q.bind(4);
    }
    bind_text(q, 5, entry.kind.text());
    q.bind(6, clamp_to_i64(entry.bytes_before));
    q.bind(7, clamp_to_i64(entry.bytes_reclaimed));
    bind_text(q, 8, entry.action.text());
    q.bind(9, entry.rule);
    bind_text(q, 10, entry.result.text());
    if (entry.error) {
        q.bind(11, *entry.error);
    } else {
        q.bind(11);
    }
    if (entry.held_path) {
        q.bind(12, path_text(*entry.held_path));
    } else {
        q.bind(12);
    }
    q.exec();
}

Result<void> HistoryDb::add_cleanup_entry(const CleanupEntry& entry) { return add_cleanup_entries({&entry, 1}); }

Result<void> HistoryDb::add_cleanup_entries(std::span<const CleanupEntry> entries) {
    if (entries.empty()) return {};
    return guarded([&] {
        with_room([&] {
            if (entries.size() == 1) {
                insert_entry(entries.front());
                return;
            }
            // All or none: a failed write rolls back every one of them, and a retry writes them all.
            SQLite::Transaction transaction(*db_);
            for (const CleanupEntry& entry : entries) insert_entry(entry);
            add_entry_->tryReset();
            transaction.commit();
        });
    });
}

Result<void> HistoryDb::finish_cleanup(std::int64_t run_id, const CleanupTotals& totals,
                                       const Named<RunStatus>& status) {
    return guarded([&] {
        with_room([&] {
            SQLite::Statement q(*db_,
                                "UPDATE cleanup_runs SET finished_at = ?1, free_after = ?2, reclaimed_bytes = ?3, "
                                "files_deleted = ?4, dirs_deleted = ?5, skipped = ?6, errors = ?7, duration_ms = ?8, "
                                "status = ?9, files_removed = ?11, folders_removed = ?12 WHERE id = ?10");
            q.bind(1, clock_->now_seconds());
            q.bind(2, clamp_to_i64(totals.free_after));
            q.bind(3, clamp_to_i64(totals.reclaimed_bytes));
            q.bind(4, clamp_to_i64(totals.files_deleted));
            q.bind(5, clamp_to_i64(totals.dirs_deleted));
            q.bind(6, clamp_to_i64(totals.skipped));
            q.bind(7, clamp_to_i64(totals.errors));
            q.bind(8, clamp_to_i64(totals.duration_ms));
            bind_text(q, 9, status.text());
            q.bind(10, run_id);
            bind_count(q, 11, totals.files_removed);
            bind_count(q, 12, totals.folders_removed);
            q.exec();
        });
    });
}

Result<void> HistoryDb::set_held_until(std::int64_t run_id, std::int64_t until) {
    return guarded([&] {
        with_room([&] {
            SQLite::Statement q(*db_, "UPDATE cleanup_runs SET held_until = ?1 WHERE id = ?2");
            q.bind(1, until);
            q.bind(2, run_id);
            q.exec();
        });
    });
}

Result<void> HistoryDb::settle_held_entry(std::int64_t run_id, const std::filesystem::path& held_path,
                                          const Named<EntryResult>& result) {
    return guarded([&] {
        with_room([&] {
            // A purged item's bytes are then what the run removed; one put back removed nothing.
            SQLite::Statement q(*db_,
                                "UPDATE cleanup_entries SET result = ?1, "
                                "bytes_reclaimed = CASE WHEN ?1 = 'deleted' THEN bytes_before ELSE 0 END "
                                "WHERE run_id = ?2 AND held_path = ?3 AND result = 'held'");
            bind_text(q, 1, result.text());
            q.bind(2, run_id);
            q.bind(3, path_text(held_path));
            q.exec();
        });
    });
}

std::optional<std::filesystem::path> parent_path(const std::filesystem::path& path) {
    auto parent = parent_path_text(path.native());
    if (!parent) return std::nullopt;
    return std::filesystem::path(*std::move(parent));
}

}  // namespace kuzo::history
