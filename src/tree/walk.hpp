#pragma once

// Iterative, descriptor-relative walk of a folder tree. Each child is reached
// from its parent's open descriptor and never through a symbolic link; only
// the deepest few levels keep a descriptor open, so depth costs memory, not
// descriptors.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/identity.hpp"
#include "tree/descriptor_budget.hpp"
#include "common/unique_fd.hpp"

namespace kuzo::tree::walk {

// What the listing says an entry is, before any status read.
enum class Kind : std::uint8_t { unknown, directory, regular, symlink, other };

struct Entry {
    const char* name;  // NUL-terminated, relative to the listed folder
    Kind kind;
};

enum class Decision : std::uint8_t {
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
    virtual Decision entry(int dirfd, const Entry& entry) = 0;
    // A sub-folder chosen with `descend` could not be opened.
    virtual Decision open_failed(int dirfd, const char* name, int err) = 0;
    // Reading a folder's listing failed part-way; entries before it were seen.
    virtual Decision list_failed(int dirfd, int err) = 0;
    // Sub-folder `name` of `dirfd`, chosen with `descend`, is open as `fd`, `depth` levels below
    // the start (1 for the start's own sub-folders); its entries come next. Levels abandoned
    // because the tree moved get no `leave`: the next `enter` is then no deeper than they were.
    virtual Decision enter(int /*dirfd*/, const char* /*name*/, int /*fd*/, std::size_t /*depth*/) {
        return Decision::next;
    }
    // Everything below sub-folder `name` has been walked.
    virtual Decision leave(int dirfd, const char* name) = 0;
    // The walked tree, or a folder in it, is no longer where the walk found
    // it; the walk then ends.
    virtual void moved() {}
};

// How a folder's entries reach the visitor.
enum class Listing : std::uint8_t {
    // Each entry as it is read, while the listing is open.
    streamed,
    // A bounded batch of entries at a time, handed over once the listing is
    // closed; the folder is then read again from its start until a read finds
    // nothing. Only for visitors that remove every entry they are given: on
    // some file systems (APFS) deleting while a listing is open skips entries.
    batched,
};

// What removals use here.
#if defined(__APPLE__)
inline constexpr Listing removal_listing = Listing::batched;
#else
inline constexpr Listing removal_listing = Listing::streamed;
#endif

// Bytes of names (and one byte of kind each) a batch holds at most.
inline constexpr std::size_t batch_bytes = 32 * 1024;

// A folder's entries read while nothing in it is deleted: a kind byte, the
// name and its NUL each, in a buffer that never grows past `batch_bytes`.
class Batch {
public:
    Batch();

    // Entries it refuses take no room in the batch.
    using Keep = bool (*)(int dirfd, const Entry& entry);

    // Reads from the folder's start until the batch is full or the folder
    // ends, then closes the listing. Returns 0, or the error number of a
    // failed read (entries before it are kept).
    int read(int dirfd, Keep keep = nullptr);

    // `each` returns false to stop.
    template <typename Each>
    void for_each(Each&& each) const {
        for (std::size_t at = 0; at < held_.size();) {
            const auto kind = static_cast<Kind>(held_[at]);
            const char* name = held_.data() + at + 1;
            at += std::strlen(name) + 2;
            if (!each(Entry{name, kind})) return;
        }
    }

    bool empty() const { return held_.empty(); }
    std::size_t bytes() const { return held_.size(); }

private:
    std::string held_;
};

// Where an approved object must still be: entry `name` of the open folder `parent`.
struct ExpectedEntry {
    int parent = -1;
    const char* name = nullptr;
    Identity item;
};

// Whether entry `name` of `parent` is still `item` (a final link not followed).
bool still_there(const ExpectedEntry& expected);

// What a walk did, for tests and benchmarks.
struct Counts {
    std::size_t listings = 0;       // reads of a folder (one per batch when batched)
    std::size_t largest_batch = 0;  // bytes a batch held at most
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
// With a `budget` shared by walks on other threads, `root` counts against it;
// every folder the walk opens takes a unit, and a walk that finds none free
// narrows its window or waits for one instead.
void walk_below(BudgetedFd root, Visitor& visitor, std::size_t open_levels = default_open_levels,
                DescriptorBudget* budget = nullptr);

struct Options {
    std::size_t open_levels = default_open_levels;
    DescriptorBudget* budget = nullptr;
    Listing listing = Listing::streamed;
    // Before each listing the walk confirms that each of `expected` (the
    // starting folder's own, and any above it) still holds its object and
    // that the folder to be listed still lies, as many levels down as the
    // walk went, below the level its open levels hang from; otherwise `moved`
    // ends it. Levels outside the open window are confirmed on the way back
    // up, as for any walk.
    std::vector<ExpectedEntry> expected;
    // Called with a folder's descriptor just before its listing is read (after
    // the expected entries are confirmed): lets tests change the tree at that moment.
    std::function<void(int dirfd)> listing_starts;
    Counts* counts = nullptr;
};
void walk_below(BudgetedFd root, Visitor& visitor, const Options& options);

// Flags for opening a folder to walk: never through a link.
int open_dir_flags();

}  // namespace kuzo::tree::walk
