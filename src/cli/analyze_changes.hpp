#pragma once

// `analyze --changes`: what grew, shrank, appeared and vanished between two recorded snapshots of
// one folder tree. Only reads the history.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "history/storage_snapshots.hpp"

namespace kuzo::cli {

struct FolderChange {
    std::string path;  // as stored
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    bool operator==(const FolderChange&) const = default;
};

struct SnapshotChanges {
    history::SnapshotHeader from, to;
    // How deep each snapshot recorded folders, and how deep the two could be compared.
    std::size_t from_depth = 0, to_depth = 0, depth = 0;
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
    // Each list largest change first (ties by path), at most `top` long. A folder counts as new
    // (or vanished) only where its parent is in both snapshots, so a new tree is listed once.
    std::vector<FolderChange> grew, shrank, added, vanished;
};

// Compares two snapshots of the root `root` (its stored text). Folders deeper than either
// snapshot recorded are left out, as are folders a snapshot may have left out for its size limit.
SnapshotChanges compare_snapshots(const std::string& root, const history::SnapshotHeader& from,
                                  const std::vector<history::StoredEntry>& before, const history::SnapshotHeader& to,
                                  const std::vector<history::StoredEntry>& after, std::size_t top);

struct ChangesOpts {
    std::string root;  // the folder, every link resolved where it still exists
    std::size_t top = 20;
    std::optional<std::uint64_t> since;  // days; none: the snapshot before the newest
    bool json = false;
};

// The newest snapshot of the root against the one before it, or the newest other one at least
// `since` days old; an error when there is none that old.
Result<void> run_changes(const ChangesOpts& opts);

}  // namespace kuzo::cli
