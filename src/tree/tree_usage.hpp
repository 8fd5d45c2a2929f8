#pragma once

// Where the space of one folder tree went: every folder down to a depth, the largest files, and
// what the catalogue's items in it measure, from a single walk on one file system that the
// walker threads share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/saturating.hpp"
#include "common/unique_fd.hpp"

namespace kuzo::tree {

struct SpaceTotals {
    std::uint64_t bytes = 0;    // apparent lengths of the regular files, every name of a file counted
    std::uint64_t files = 0;    // regular files
    std::uint64_t folders = 0;  // folders below, at any depth
    std::uint64_t reclaim = 0;  // bytes of those files that a clean deletes

    void add(const SpaceTotals& o) {
        bytes = sat_add(bytes, o.bytes);
        files = sat_add(files, o.files);
        folders = sat_add(folders, o.folders);
        reclaim = sat_add(reclaim, o.reclaim);
    }
    bool operator==(const SpaceTotals&) const = default;
};

// What the walk must know of the catalogue, by paths relative to the walk's root ("a/b").
struct TreeCatalogue {
    struct Location {
        std::string_view category;
        bool emptied = false;  // everything in it goes (the device-backup folder)
    };
    std::unordered_map<std::string, Location> locations;
    std::unordered_map<std::string, std::size_t> candidates;  // item → its index in the caller's list
    // Where the root itself lies: in a location (its category), and in something a clean deletes.
    std::string_view root_category;
    bool root_goes = false;
};

struct FolderUsage {
    std::string path;  // relative to the root: "" for the root itself
    std::size_t depth = 0;
    SpaceTotals totals;
    SpaceTotals direct;            // the files lying directly in it (no folders)
    std::uint64_t subfolders = 0;  // direct ones
    std::string_view category;     // of the innermost catalogue location at or above it
    bool operator==(const FolderUsage&) const = default;
};

struct FileUsage {
    std::string path;  // relative to the root
    std::uint64_t bytes = 0;
    bool operator==(const FileUsage&) const = default;
};

struct TreeUsage {
    // The root and the folders down to `depth`, at most `folder_limit` of them: the largest,
    // ties to the shallower, then by path. A folder kept has its parent kept.
    std::vector<FolderUsage> folders;
    std::vector<FileUsage> files;  // the `top` largest non-empty files, largest first, ties by path
    // Per candidate index: its size, when the walk met it.
    std::vector<std::optional<std::uint64_t>> candidate_bytes;
    std::uint64_t unreadable = 0;  // folders that could not be opened or fully listed
};

struct TreeUsageOptions {
    std::size_t depth = 3;
    std::size_t top = 20;
    std::size_t folder_limit = 4000;
    std::size_t candidates = 0;  // size of the caller's candidate list
    std::size_t threads = 1;
};

// Walks everything below the open folder `root` without following links or leaving its file
// system. `root_path` only names it on the progress line. The result does not depend on the
// number of threads.
TreeUsage tree_usage(UniqueFd root, const std::string& root_path, const TreeCatalogue& catalogue,
                     const TreeUsageOptions& options);

}  // namespace kuzo::tree
