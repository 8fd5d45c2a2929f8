#pragma once

// Snapshots of where the space of a folder tree went, for comparing one look with an earlier one.
// A snapshot's root is its one entry without a parent; its other entries lie below it. Snapshots
// are found by their root's exact bytes (storage_roots), since its stored text can be shared.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace kuzo::history {

class HistoryDb;

inline constexpr std::size_t snapshots_kept_per_root = 50;
// And at most this many entries in all snapshots together, about 15 MB of history: twenty of the
// widest snapshots (snapshot_folder_limit folders and top_limit files). The oldest snapshots go
// first, whatever their roots.
inline constexpr std::size_t snapshot_entries_kept = 100'000;

struct StorageEntry {
    std::filesystem::path path;                        // absolute; stored as UTF-8 with U+FFFD for what is not
    std::optional<std::filesystem::path> parent_path;  // none only for the root
    std::string kind;                                  // "directory" | "file"
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    std::uint64_t directory_count = 0;
};

struct StorageSnapshot {
    std::uint64_t disk_total = 0;
    std::uint64_t disk_free = 0;
    std::uint64_t duration_ms = 0;
    std::vector<StorageEntry> entries;  // the root first
};

struct SnapshotHeader {
    std::int64_t id = 0;
    std::int64_t scanned_at = 0;
    std::uint64_t disk_total = 0;
    std::uint64_t disk_free = 0;
    std::uint64_t duration_ms = 0;
    bool operator==(const SnapshotHeader&) const = default;
};

// An entry as read back: paths are the stored text.
struct StoredEntry {
    std::string path;
    std::optional<std::string> parent_path;
    std::string kind;
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    std::uint64_t directory_count = 0;
    bool operator==(const StoredEntry&) const = default;
};

// The stored text of a path.
std::string stored_path(const std::filesystem::path& path);

// The snapshots whose root is `root` (its exact bytes, not its stored text), newest first.
Result<std::vector<SnapshotHeader>> snapshots_of(HistoryDb& db, std::string_view root);

// A snapshot's entries, largest first (ties by path).
Result<std::vector<StoredEntry>> snapshot_entries(HistoryDb& db, std::int64_t id);

// Only its folders, in no particular order.
Result<std::vector<StoredEntry>> snapshot_folders(HistoryDb& db, std::int64_t id);

}  // namespace kuzo::history
