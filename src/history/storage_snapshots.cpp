/*
 * Stores one scan of a folder tree as a snapshot row, its entry rows and a root key row, and reads
 * headers and entries back. Everything written for a snapshot, and the deletion of what exceeds
 * the two retention limits, shares one transaction, so readers never see a snapshot without its
 * key. Unsigned figures are clamped to signed 64-bit integers on the way in and pass through
 * non_negative on the way out. A reader gets an id from snapshots_of and hands it to
 * snapshot_entries or snapshot_folders.
 */
#include "history/storage_snapshots.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "history/guarded.hpp"
#include "history/history_db.hpp"
#include "history/typed_row.hpp"

namespace kuzo::history {
namespace {

// The snapshots whose root's bytes are ?1.
constexpr const char* snapshots_of_root_sql =
    "SELECT s.id, s.scanned_at, s.disk_total, s.disk_free, s.duration_ms "
    "FROM storage_roots AS r CROSS JOIN storage_snapshots AS s ON s.id = r.snapshot_id "
    "WHERE r.root = ?1 ORDER BY s.scanned_at DESC, s.id DESC";

// The same in a history that no writer has keyed by roots yet (history_db.cpp), found as the key
// would find them: by a root text ?1 that holds no U+FFFD. The snapshots drive the join, so that
// each root entry is found through the (snapshot_id, parent_path) index instead of a scan of
// every entry.
constexpr const char* unkeyed_snapshots_of_root_sql =
    "SELECT s.id, s.scanned_at, s.disk_total, s.disk_free, s.duration_ms "
    "FROM storage_snapshots AS s CROSS JOIN storage_entries AS e "
    "ON e.snapshot_id = s.id AND e.parent_path IS NULL AND e.path = ?1 "
    "WHERE instr(?1, char(65533)) = 0 "
    "ORDER BY s.scanned_at DESC, s.id DESC";

// LIMIT -1 means no limit in SQLite, so OFFSET alone decides: with ?2 = 50 and 52 snapshots of the
// root, the 50 newest are skipped and the two oldest deleted. The id breaks ties between scans of
// the same second.
constexpr const char* prune_sql =
    "DELETE FROM storage_snapshots WHERE id IN ("
    "SELECT s.id FROM storage_roots AS r CROSS JOIN storage_snapshots AS s ON s.id = r.snapshot_id "
    "WHERE r.root = ?1 ORDER BY s.scanned_at DESC, s.id DESC LIMIT -1 OFFSET ?2)";

// Newest first, with the snapshot ?1 just written before any: each snapshot from the one whose
// entries take the running total past ?2.
constexpr const char* prune_total_sql =
    "DELETE FROM storage_snapshots WHERE id IN ("
    "SELECT id FROM (SELECT s.id, SUM(COALESCE(c.n, 0)) OVER "
    "(ORDER BY s.id = ?1 DESC, s.scanned_at DESC, s.id DESC) AS running "
    "FROM storage_snapshots AS s LEFT JOIN "
    "(SELECT snapshot_id, COUNT(*) AS n FROM storage_entries GROUP BY snapshot_id) AS c ON c.snapshot_id = s.id) "
    "WHERE running > ?2)";

// Passing a length binds a blob, not text. SQLite never finds a blob equal to a text, so a root
// must be written and looked up through this same function.
void bind_bytes(SQLite::Statement& q, int index, std::string_view bytes) {
    q.bind(index, bytes.data(), static_cast<int>(bytes.size()));
}

// Runs inside the caller's transaction and prepares the insert once for all entries.
void insert_entries(SQLite::Database& db, std::int64_t snapshot, const std::vector<StorageEntry>& entries) {
    SQLite::Statement q(db,
                        "INSERT INTO storage_entries (snapshot_id, path, parent_path, kind, bytes, file_count, "
                        "directory_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (const StorageEntry& e : entries) {
        q.bind(1, snapshot);
        q.bind(2, stored_path(e.path));
        if (e.parent_path) {
            q.bind(3, stored_path(*e.parent_path));
        } else {
            // Without a value the parameter is bound to NULL, which is how the root entry is told
            // from the others when there is no root key.
            q.bind(3);
        }
        q.bind(4, e.kind);
        // SQLite integers are signed, so a figure above 9223372036854775807 would not fit.
        q.bind(5, clamp_to_i64(e.bytes));
        q.bind(6, clamp_to_i64(e.file_count));
        q.bind(7, clamp_to_i64(e.directory_count));
        q.exec();
        // Makes the statement ready to run again. The old bindings survive a reset, which is
        // harmless only because each round binds all seven parameters.
        q.reset();
    }
}

}  // namespace

// The conversion loses information: two folders whose names differ only in an invalid byte, 0xFE
// in one and 0xFF in the other, get the same text. It serves for showing and comparing, not as a
// key.
std::string stored_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

Result<std::int64_t> HistoryDb::add_storage_snapshot(const StorageSnapshot& snapshot) {
    // The order of the tests matters, as front() needs a non-empty list. Both checks come before
    // any write, so a refused snapshot leaves the history untouched.
    if (snapshot.entries.empty() || snapshot.entries.front().parent_path)
        return fail("a snapshot needs its root first");
    for (std::size_t i = 1; i < snapshot.entries.size(); ++i) {
        if (!snapshot.entries[i].parent_path) return fail("a snapshot has one root");
    }
    const std::string& root = snapshot.entries.front().path.native();
    return guarded([&] {
        std::int64_t id = 0;
        write_with_room([&] {
            SQLite::Transaction transaction(*db_);
            SQLite::Statement q(*db_,
                                "INSERT INTO storage_snapshots (scanned_at, disk_total, disk_free, duration_ms) "
                                "VALUES (?1, ?2, ?3, ?4)");
            q.bind(1, clock_->now_seconds());
            q.bind(2, clamp_to_i64(snapshot.disk_total));
            q.bind(3, clamp_to_i64(snapshot.disk_free));
            q.bind(4, clamp_to_i64(snapshot.duration_ms));
            q.exec();
            // Read before the next insert, because every entry row inserted on this connection
            // would change it.
            id = db_->getLastInsertRowid();
            insert_entries(*db_, id, snapshot.entries);
            SQLite::Statement key(*db_, "INSERT INTO storage_roots (snapshot_id, root) VALUES (?1, ?2)");
            key.bind(1, id);
            bind_bytes(key, 2, root);
            key.exec();
            // Pruning follows the key's insert, so that the new snapshot is counted among those
            // kept for its root.
            SQLite::Statement prune(*db_, prune_sql);
            bind_bytes(prune, 1, root);
            prune.bind(2, static_cast<std::int64_t>(snapshots_kept_per_root));
            prune.exec();
            // Say the limit is 100000, the new snapshot has 60000 entries and the earlier ones
            // 30000 and 20000: the running totals are 60000, 90000 and 110000, so the third goes,
            // and so does each older one. Putting the new id first keeps its place even when the
            // clock was set back.
            SQLite::Statement prune_total(*db_, prune_total_sql);
            prune_total.bind(1, id);
            prune_total.bind(2, static_cast<std::int64_t>(snapshot_entries_kept));
            prune_total.exec();
            // An exception before this point rolls back the inserts and both deletions together.
            transaction.commit();
        });
        return id;
    });
}

Result<std::vector<SnapshotHeader>> snapshots_of(HistoryDb& db, std::string_view root) {
    return guarded([&] {
        std::vector<SnapshotHeader> out;
        SQLite::Database& c = db.connection();
        // A history without the key table is still readable, by the root's text. Both queries
        // select the same five columns in the same order, so one loop reads either.
        const bool keyed = c.tableExists("storage_roots");
        SQLite::Statement q(c, keyed ? snapshots_of_root_sql : unkeyed_snapshots_of_root_sql);
        if (keyed) {
            bind_bytes(q, 1, root);
        } else {
            // A root with an invalid byte turns into text with U+FFFD here and then matches
            // nothing, since that text might belong to another folder.
            q.bind(1, lossy_utf8(root));
        }
        while (q.executeStep()) {
            const Row row(q);
            out.push_back({.id = row.integer(0, "id"),
                           .scanned_at = row.integer(1, "scanned_at"),
                           .disk_total = non_negative(row.integer(2, "disk_total")),
                           .disk_free = non_negative(row.integer(3, "disk_free")),
                           .duration_ms = non_negative(row.integer(4, "duration_ms"))});
        }
        return out;
    });
}

namespace {

// `sql` must take the snapshot's id as ?1 and select the six columns in the order read below. An
// id that matches no rows gives an empty list, not a failure.
Result<std::vector<StoredEntry>> read_entries(HistoryDb& db, const char* sql, std::int64_t id) {
    return guarded([&] {
        std::vector<StoredEntry> out;
        SQLite::Statement q(db.connection(), sql);
        q.bind(1, id);
        while (q.executeStep()) {
            const Row row(q);
            out.push_back({.path = row.text(0, "path"),
                           .parent_path = row.nullable_text(1, "parent_path"),
                           .kind = row.text(2, "kind"),
                           .bytes = non_negative(row.integer(3, "bytes")),
                           .file_count = non_negative(row.integer(4, "file_count")),
                           .directory_count = non_negative(row.integer(5, "directory_count"))});
        }
        return out;
    });
}

}  // namespace

Result<std::vector<StoredEntry>> snapshot_entries(HistoryDb& db, std::int64_t id) {
    return read_entries(db,
                        "SELECT path, parent_path, kind, bytes, file_count, directory_count FROM storage_entries "
                        "WHERE snapshot_id = ?1 ORDER BY bytes DESC, path",
                        id);
}

// The root is among the folders when its kind is 'directory', as the filter does not look at
// parent_path.
Result<std::vector<StoredEntry>> snapshot_folders(HistoryDb& db, std::int64_t id) {
    return read_entries(db,
                        "SELECT path, parent_path, kind, bytes, file_count, directory_count FROM storage_entries "
                        "WHERE snapshot_id = ?1 AND kind = 'directory'",
                        id);
}

}  // namespace kuzo::history
