#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "tree/removal.hpp"
#include "common/unique_fd.hpp"
#include "safety/keep_rules.hpp"

namespace kuzo::safety {

// What a run leaves alone besides the fixed rules: an item may not be, hold or lie beneath a kept
// place as the keep rules are at its approval, and may not be or hold a catalogue location the run
// cleans or skips (resolved when the plan was made; that location's own rules decide over what is
// in it).
struct Fence {
    std::shared_ptr<KeepRules> keep;
    std::vector<std::string> locations;
};

// Accepts `path` for deletion only when it is a non-link item strictly inside `root` (both resolved),
// outside the protected personal folders and neither in nor holding the engine's data folder.
// Refusals: "protected root", "symlink refused", "outside allowlisted root", "outside the home
// folder" (a root that leads out of it), "protected user data", "the engine's own data folder",
// and with a `fence`, "kept by the user" and "holds another catalogue location"; also "Cannot
// determine HOME" or an OS error.
Result<void> validate(const std::filesystem::path& path, const std::filesystem::path& root,
                      const Fence* fence = nullptr);

// What `validate` accepted, held so that acting on it looks no path up again: the item's
// resolved folder, opened with no link in any component, the item's name in it and its identity.
struct Approved {
    UniqueFd parent;
    std::string name;
    Identity item;
    mode_t type{};     // the item's file type (S_IFMT bits), from the same read
    std::string real;  // the resolved path the checks judged, with no link in it
};

// `validate`, keeping hold of what it approved. A folder on the way that has become a link since
// the check fails with "symlink refused"; an item no longer the one checked, or no longer
// `expected` (what was listed and measured), with `replaced_text` (the `moved` kind).
// `folder`, when given, says whether the item's own status read (links not followed) saw a
// folder, also when approval fails later; false when that read was not made or failed.
Result<Approved> approve(const std::filesystem::path& path, const std::filesystem::path& root, bool* folder = nullptr,
                         const Fence* fence = nullptr, std::optional<Identity> expected = std::nullopt);

// Whole-component comparisons: repeated and trailing separators and "." components are ignored.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path` is `base` or lies beneath it.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace kuzo::safety
