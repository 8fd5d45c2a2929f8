#pragma once

#include <filesystem>
#include <string>

#include "common/error.hpp"
#include "engine/fs.hpp"
#include "common/unique_fd.hpp"

namespace kuzo::engine {

// Accepts `path` for deletion only when it is a non-link item strictly inside `root` (both resolved)
// and outside the protected personal folders. Refusals: "protected root", "symlink refused",
// "outside allowlisted root", "protected user data"; also "Cannot determine HOME" or an OS error.
Result<void> validate(const std::filesystem::path& path, const std::filesystem::path& root);

// What `validate` accepted, held so that acting on it looks no path up again: the item's
// resolved folder, opened with no link in any component, the item's name in it and its identity.
struct Approved {
    UniqueFd parent;
    std::string name;
    Identity item;
};

// `validate`, keeping hold of what it approved. A folder on the way that has become a link since
// the check fails with "symlink refused"; an item no longer the one checked, with an OS error.
// `folder`, when given, says whether the item's own status read (links not followed) saw a
// folder, also when approval fails later; false when that read was not made or failed.
Result<Approved> approve(const std::filesystem::path& path, const std::filesystem::path& root,
                         bool* folder = nullptr);

// Whole-component comparisons: repeated and trailing separators and "." components are ignored.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path` is `base` or lies beneath it.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace kuzo::engine
