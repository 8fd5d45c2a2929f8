/*
 * Drives ParallelRemoval as a recorder would: for each candidate in order it waits for the outcome
 * with wait_for, then reports it with recorded, which makes room for further removals. The removal
 * callbacks delete nothing; they note which candidate ran, when and on which thread, and return a
 * made-up outcome. From those notes the tests check that nested candidates do not overlap, that
 * what went with a parent is left out, and that removals stay within one per thread ahead of the
 * recording. The callbacks share counters with the test under a mutex, which the test must not
 * hold while it waits for an outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clean/parallel_removal.hpp"
#include "safety/safety.hpp"
#include "support/temp_home.hpp"

namespace kuzo::clean {
namespace {

namespace fs = std::filesystem;
using Outcome = ParallelRemoval::Outcome;

// An empty done counts as success: has_value() is true for it and false for the one made by fail()
// below.
Outcome removed() { return Outcome{.left_out = false, .was_dir = true, .done = {}, .removed = {}, .held = {}}; }
Outcome failed() {
    return Outcome{.left_out = false, .was_dir = true, .done = fail("Permission denied"), .removed = {}, .held = {}};
}

TEST(ParallelRemoval, LeavesOutWhatWentWithAnEarlierRemovalOnAnyNumberOfThreads) {
    struct Item {
        const char* key;
        bool fails;
        bool left_out;
    };
    // Only candidates 0, 2, 3 and 5 should reach the callback. 1, 4 and 6 equal or lie under the
    // uv folder that candidate 0 removed.
    const std::vector<Item> items = {
        {"/h/Library/Caches/uv", false, false},
        {"/h/Library/Caches/uv/pkg0", false, true},  // inside a removed folder
        {"/h/.Trash/a", true, false},
        {"/h/.Trash/a/inner", false, false},      // its folder failed: still tried
        {"/h/Library/Caches/uv", false, true},    // the same folder reached again
        {"/h/Library/Caches/uvx", false, false},  // a name that only starts alike
        {"/h/Library/Caches/uv/pkg1/deep", false, true},
    };
    std::vector<fs::path> keys;
    for (const auto& item : items) keys.emplace_back(item.key);
    for (const std::size_t threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // Declared before the removal, so it and calls outlive the threads that use them.
        std::mutex mutex;
        std::vector<std::size_t> calls;
        ParallelRemoval removal(keys, threads, [&](std::size_t i) {
            std::lock_guard lock(mutex);
            calls.push_back(i);
            return items[i].fails ? failed() : removed();
        });
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Outcome& o = removal.wait_for(i);
            EXPECT_EQ(o.left_out, items[i].left_out) << items[i].key;
            // No removal ran for a candidate that was left out, so there is no result to compare.
            if (!o.left_out) {
                EXPECT_EQ(o.done.has_value(), !items[i].fails) << items[i].key;
            }
            removal.recorded(i);
        }
        std::lock_guard lock(mutex);
        // The order of calls varies with four threads, so it is ignored. A multiset still shows a
        // candidate that was removed twice, which a set would hide.
        EXPECT_EQ(std::multiset<std::size_t>(calls.begin(), calls.end()), (std::multiset<std::size_t>{0, 2, 3, 5}));
    }
}

TEST(ParallelRemoval, NeverRemovesTwoNestedCandidatesAtOnce) {
    // 32 candidates in two unrelated trees: a and b can run side by side, while within each tree
    // the parent conflicts with its children and with its own repeats. In a the parent comes
    // first, in b the child.
    std::vector<fs::path> keys;
    for (int round = 0; round < 8; ++round) {
        keys.emplace_back("/h/a");
        keys.emplace_back("/h/a/" + std::to_string(round));
        keys.emplace_back("/h/b/" + std::to_string(round));
        keys.emplace_back("/h/b");
    }
    std::mutex mutex;
    std::set<std::size_t> active;
    std::vector<std::string> overlaps;
    ParallelRemoval removal(keys, 4, [&](std::size_t i) {
        {
            std::lock_guard lock(mutex);
            for (const std::size_t other : active) {
                // Either of the two may be the parent, so containment is tested both ways.
                if (safety::is_within(keys[i], keys[other]) || safety::is_within(keys[other], keys[i])) {
                    overlaps.push_back(keys[i].string() + " with " + keys[other].string());
                }
            }
            active.insert(i);
        }
        // Sleeping without the lock keeps the candidate active long enough for a forbidden overlap
        // to be seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(mutex);
        active.erase(i);
        return failed();  // nothing is left out, so every candidate is removed
    });
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_FALSE(removal.wait_for(i).left_out);
        removal.recorded(i);
    }
    std::lock_guard lock(mutex);
    // gtest evaluates the streamed part only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(overlaps.empty()) << overlaps.front();
}

TEST(ParallelRemoval, RunsAtMostOneCandidatePerThreadAheadOfTheRecording) {
    std::vector<fs::path> keys;
    for (int i = 0; i < 30; ++i) keys.emplace_back("/h/" + std::to_string(i));
    for (const std::size_t threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::mutex mutex;
        std::condition_variable released;
        // With one thread nothing below would release candidate 0, so it must not block.
        bool first_may_end = threads == 1;
        std::atomic<std::size_t> started = 0;
        {
            ParallelRemoval removal(keys, threads, [&](std::size_t i) {
                ++started;
                if (i == 0) {
                    std::unique_lock lock(mutex);
                    released.wait(lock, [&] { return first_may_end; });
                }
                return removed();
            });
            if (threads > 1) {
                // The first candidate is slow: the others may run ahead, but only so far.
                for (std::size_t i = 1; i < threads; ++i) removal.wait_for(i);
                // Gives a candidate beyond the bound time to start. With four threads only 0 to 3
                // may have started.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                EXPECT_EQ(started.load(), threads);
                {
                    std::lock_guard lock(mutex);
                    first_may_end = true;
                }
                released.notify_all();
            }
            for (std::size_t i = 0; i < 20; ++i) {
                removal.wait_for(i);
                // Candidates 0 to i-1 are recorded at this point, so at i = 5 with four threads at
                // most 9 may have started.
                EXPECT_LE(started.load(), i + threads);
                removal.recorded(i);
            }
            removal.wait_for(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // Dropped after recording 20: nothing more started.
        EXPECT_LE(started.load(), 20 + threads);
        // Candidate 20 was waited for, so it and the 20 before it have started. With four threads
        // the upper limit is 24 of the 30.
        EXPECT_GE(started.load(), 21u);
    }
}

// Single files are removed on the recording thread itself, which then counts as one of the
// threads: removal still runs at most one candidate per thread ahead of the recording.
TEST(ParallelRemoval, FilesGoOnTheCallersThreadWithinTheSameBound) {
    std::vector<fs::path> keys;
    std::vector<bool> on_caller;
    for (int i = 0; i < 90; ++i) {
        keys.emplace_back("/h/" + std::to_string(i));
        // Every third candidate, from 0 on, goes to a worker; the other 60 are removed by the
        // thread that calls wait_for.
        on_caller.push_back(i % 3 != 0);
    }
    constexpr std::size_t threads = 4;
    const auto caller = std::this_thread::get_id();
    std::mutex mutex;
    std::size_t started = 0;
    std::size_t recorded = 0;
    std::size_t most_ahead = 0;
    std::vector<std::thread::id> removed_by(keys.size());
    {
        ParallelRemoval removal(
            keys, threads,
            [&](std::size_t i) {
                {
                    std::lock_guard lock(mutex);
                    ++started;
                    // Counts removals that are running or finished but have no entry yet, this one
                    // included.
                    most_ahead = std::max(most_ahead, started - recorded);
                    removed_by[i] = std::this_thread::get_id();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                return removed();
            },
            on_caller);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_TRUE(removal.wait_for(i).done);
            {
                std::lock_guard lock(mutex);
                // Counted before recorded(i) is called: that call may let a worker start at once,
                // and the worker would then measure one removal too many.
                ++recorded;
            }
            removal.recorded(i);
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(removed_by[i] == caller, on_caller[i]) << i;
    }
    EXPECT_LE(most_ahead, threads);
}

// A recorder that holds outcomes while `ready` says so, and records all it holds before any other
// wait, never has more than one removal per thread without an entry, and never stalls.
TEST(ParallelRemoval, RecorderHoldingOutcomesStaysWithinTheBound) {
    std::vector<fs::path> keys;
    for (int i = 0; i < 60; ++i) keys.emplace_back("/h/" + std::to_string(i));
    struct Case {
        const char* name;
        std::size_t threads;
        int caller_every;  // candidate i is the caller's when i % caller_every != 0; 0: all are
    };
    for (const Case& c : {Case{"files only, 1 thread", 1, 0}, Case{"files only, 3 threads", 3, 0},
                          Case{"mixed, 4 threads", 4, 3}, Case{"folders only, 4 threads", 4, 1}}) {
        SCOPED_TRACE(c.name);
        std::vector<bool> on_caller;
        // The test for 0 comes first and so avoids a division by zero. With 1 the remainder is 0
        // for each i, which leaves every candidate to the workers.
        for (int i = 0; i < 60; ++i) on_caller.push_back(c.caller_every == 0 || i % c.caller_every != 0);
        std::mutex mutex;
        std::size_t started = 0;
        std::size_t recorded = 0;
        std::size_t most_ahead = 0;
        std::size_t largest_batch = 0;
        {
            ParallelRemoval removal(
                keys, c.threads,
                [&](std::size_t) {
                    {
                        std::lock_guard lock(mutex);
                        ++started;
                        most_ahead = std::max(most_ahead, started - recorded);
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    return removed();
                },
                on_caller);
            std::vector<std::size_t> held;
            const auto record_held = [&] {
                largest_batch = std::max(largest_batch, held.size());
                for (const std::size_t i : held) {
                    {
                        std::lock_guard lock(mutex);
                        ++recorded;
                    }
                    removal.recorded(i);
                }
                held.clear();
            };
            for (std::size_t i = 0; i < keys.size(); ++i) {
                // When the next outcome is not ready, the held ones are recorded before waiting.
                // They count against the bound, so waiting while holding them could block the very
                // removal that is waited for.
                if (!removal.ready(i)) record_held();
                EXPECT_TRUE(removal.wait_for(i).done);
                held.push_back(i);
            }
            // The last outcomes are still held when the loop ends.
            record_held();
        }
        EXPECT_EQ(started, keys.size());
        EXPECT_LE(most_ahead, c.threads);
        EXPECT_LE(largest_batch, c.threads);
        // Files alone on several threads: the recorder does hold more than one.
        if (c.caller_every == 0 && c.threads > 1) {
            // With three threads the recorder must reach a batch of exactly three; less would mean
            // that holding outcomes gained nothing.
            EXPECT_EQ(largest_batch, c.threads);
        }
    }
}

TEST(NestingKeys, FollowLinkedLocations) {
    test::TempDir dir;
    const fs::path h = fs::canonical(dir.path());
    test::make_dirs(h / "Library/Caches/uv/pkg");
    // The link's target is relative to .cache, so it leads to Library/Caches/uv under h.
    test::make_symlink("../Library/Caches/uv", h / ".cache/uv");
    std::vector<plan::Candidate> candidates;
    for (const fs::path& p :
         {h / ".cache/uv/pkg", h / "Library/Caches/uv", h / "missing/x", h / "Library/./Caches/a"}) {
        candidates.push_back(
            plan::Candidate{.path = p, .root = p.parent_path(), .category = "c", .bytes = 1, .min_age_days = 0});
    }
    const auto keys = nesting_keys(candidates);
    // The first key now lies inside the second, which the paths as given did not show. A path that
    // does not exist keeps its place in the list, and the "." is dropped from the last one.
    EXPECT_EQ(keys, (std::vector<fs::path>{h / "Library/Caches/uv/pkg", h / "Library/Caches/uv", h / "missing/x",
                                           h / "Library/Caches/a"}));
}

}  // namespace
}  // namespace kuzo::clean
