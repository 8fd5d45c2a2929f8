#pragma once

// Iterative, descriptor-relative walk of a folder tree. Each child is reached
// from its parent's open descriptor and never through a symbolic link; only
// the deepest few levels keep a descriptor open, so depth costs memory, not
// descriptors.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/descriptor_budget.hpp"
#include "common/unique_fd.hpp"

namespace kuzo::engine::walk {

// What the listing says an entry is, before any status read.
enum class Kind : std::uint8_t { unknown, directory, regular, symlink, other };

struct Entry {
    const char* name;  // NUL-terminated, relative to the listed folder
    Kind kind;
    // Apparent length when the listing call itself reports it (bulk
    // attribute listings do); empty means a status read is needed.
    std::optional<std::uint64_t> size;
};

enum class Step : std::uint8_t {
    next,     // go on with the following entry
    descend,  // walk into this entry as a folder
    stop,     // end the whole walk now
};

// Decides what happens at each point of the walk. `dirfd` is the open
// folder that holds `name`.
class Visitor {
public:
    virtual ~Visitor() = default;
    // One entry of a folder being listed (never "." or "..").
    virtual Step entry(int dirfd, const Entry& entry) = 0;
    // A sub-folder chosen with `descend` could not be opened.
    virtual Step open_failed(int dirfd, const char* name, int err) = 0;
    // Reading a folder's listing failed part-way; entries before it were seen.
    virtual Step list_failed(int dirfd, int err) = 0;
    // Everything below sub-folder `name` has been walked.
    virtual Step leave(int dirfd, const char* name) = 0;
};

// Levels below the starting folder that keep their descriptor open; deeper
// walks close the shallowest and come back up through "..".
inline constexpr std::size_t default_open_levels = 16;

// Walks everything below the open folder `root` (which stays open for the
// whole walk). A level whose way back up no longer leads to the folder it
// was entered from (the tree was moved meanwhile) is abandoned together with
// every level above it up to `root`; the walk goes on from `root`.
// A folder on another device than `root` is never entered: it goes to
// `open_failed` as EXDEV. Running out of descriptors narrows the window of
// open levels and retries; only when even that fails is EMFILE reported.
// With a `budget` shared by walks on other threads, `root` already holds one
// of its descriptors; every folder the walk opens takes one, and a walk that
// finds none free narrows its window or waits for one instead.
void walk_below(UniqueFd root, Visitor& visitor, std::size_t open_levels = default_open_levels,
                DescriptorBudget* budget = nullptr);

// Flags for opening a folder to walk: never through a link.
int open_dir_flags();

}  // namespace kuzo::engine::walk
