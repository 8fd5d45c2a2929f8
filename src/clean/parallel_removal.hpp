#pragma once

// The order in which `clean` removes its candidates, on one thread or several.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#include "common/error.hpp"
#include "plan/catalogue.hpp"
#include "tree/removal.hpp"

namespace kuzo::clean {

// Where each candidate lies once links are followed, for deciding which candidates lie in others:
// a catalogue location may be a link to another one (.cache/uv to Library/Caches/uv), and the
// same folder reached both ways counts as nested. A location that cannot be resolved keeps its text.
std::vector<std::filesystem::path> nesting_keys(const std::vector<plan::Candidate>& candidates);

// Removes candidates, given by their nesting keys, on `threads` threads (the caller's own when 1).
// Two candidates of which one lies in (or is) the other are never removed at once: the later one
// in plan order waits for the earlier one, and is left out silently when that removed it or a
// folder above it.
//
// Candidates marked `on_caller` (single files: one unlink, cheaper than handing it to another
// thread and back) are never taken by the removal threads; the caller removes each in `wait_for`,
// and then counts as one of the `threads`.
//
// Removal runs at most one candidate per thread ahead of the recording: a candidate is taken only
// while fewer than that many are taken and not yet `recorded`, so a run that ends early (a signal,
// a failed history write) leaves at most that many removals without an entry. A recorder may
// hold several outcomes before writing them, as long as it asks `ready` first. Dropping the object
// starts no new removal and waits for those under way. The recording cannot stall: when the
// candidate it waits for is not taken yet, everything before it is recorded, so its waits are
// over, and the place freed by the last recording goes to it, the smallest ready index.
class ParallelRemoval {
public:
    struct [[nodiscard]] Outcome {
        bool left_out = false;     // went with the earlier candidate that is or holds it
        bool not_started = false;  // a stop came first: nothing was done and nothing is recorded
        bool was_dir = false;
        Result<void> done;
        tree::Removed removed;
        std::optional<std::filesystem::path> held;  // moved there for undo instead
    };
    // Removes candidate `i` (left_out is ignored). Called on the removal threads.
    using Remove = std::function<Outcome(std::size_t i)>;

    ParallelRemoval(const std::vector<std::filesystem::path>& keys, std::size_t threads, Remove remove,
                    std::vector<bool> on_caller = {});
    ~ParallelRemoval();
    ParallelRemoval(const ParallelRemoval&) = delete;
    ParallelRemoval& operator=(const ParallelRemoval&) = delete;

    // Waits for candidate `i` to be dealt with; candidates are to be asked for in plan order.
    const Outcome& wait_for(std::size_t i);

    // True when `wait_for(i)` would neither wait nor take the removal past its bound: `i` is dealt
    // with, or it is the caller's to remove and fewer than the threads' number are unrecorded. A
    // recorder that writes several entries at once writes what it holds before any other wait.
    bool ready(std::size_t i);

    // Candidate `i`'s outcome is in the history (or it was left out): another removal may start.
    void recorded(std::size_t i);

private:
    struct Slot {
        bool finished = false;
        bool counted = false;  // taken and not yet recorded
        Outcome outcome;
    };

    void link_nested(const std::vector<std::filesystem::path>& keys);
    // Decides and removes candidate `i`; called without the lock held, returns with it held.
    void run(std::size_t i, std::unique_lock<std::mutex>& lock);
    void work();

    Remove remove_;
    std::mutex mutex_;
    std::condition_variable work_changed_;
    std::condition_variable slot_done_;
    std::vector<Slot> slots_;
    std::vector<bool> on_caller_;
    std::vector<std::size_t> waits_for_;
    std::vector<std::vector<std::size_t>> unblocks_;
    std::vector<std::vector<std::size_t>> removed_above_;  // earlier candidates that are or hold it
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready_;
    std::size_t unrecorded_ = 0;
    std::size_t ahead_limit_ = 1;   // for the removal threads
    std::size_t caller_limit_ = 1;  // for the caller's own removals, which it counts as one thread
    bool stopping_ = false;
    std::vector<std::thread> workers_;  // none: the caller's thread removes, in `wait_for`
};

}  // namespace kuzo::clean
