#pragma once

// The report of `analyze`, as text and as JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tree/disk_space.hpp"
#include "tree/tree_usage.hpp"

namespace kuzo::cli {

struct CategoryReclaim {
    std::string_view category;
    std::uint64_t bytes = 0;  // what a clean would delete of it in the tree
};

struct AnalyzeReport {
    std::string root;       // with every link resolved
    tree::DiskSpace space;  // of the file system that holds it
    std::uint64_t duration_ms = 0;
    std::size_t depth = 0;
    tree::TreeUsage usage;
    std::vector<CategoryReclaim> categories;  // every category, in catalogue order
    bool catalogue_known = true;              // false: the keep list could not be read, nothing is known to go
    std::optional<std::int64_t> snapshot_id;
};

// `root` joined with a path relative to it.
std::string below(const std::string& root, std::string_view relative);

// A folder is shown when it holds at least 1 % of its parent; the rest of the parent is "other".
bool shown_in(std::uint64_t bytes, std::uint64_t parent_bytes);

std::string analyze_text(const AnalyzeReport& report);
std::string analyze_json(const AnalyzeReport& report);

}  // namespace kuzo::cli
