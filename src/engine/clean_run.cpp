/*
 * Carries out one cleaning run: measure the disk and the candidates, open a history entry, show
 * the plan, ask for consent, delete, then close the entry with the totals. Deletion goes through
 * one approve-and-remove step, either in turn or on worker threads that respect the nesting of
 * candidates. In both cases the calling thread alone writes history, counters and result lines, in
 * plan order. A candidate that cannot be removed is counted and the run goes on, whereas a failed
 * history write ends it.
 */
#include "engine/clean_run.hpp"

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/saturating.hpp"
#include "engine/catalogue.hpp"
#include "engine/console_report.hpp"
#include "engine/descriptor_budget.hpp"
#include "engine/external_cleaners.hpp"
#include "engine/fs.hpp"
#include "engine/measure.hpp"
#include "engine/progress.hpp"
#include "engine/report_text.hpp"
#include "engine/run_counters.hpp"
#include "engine/safety.hpp"
#include "engine/scan_report.hpp"
#include "history/history_db.hpp"
#include "history/latest_result.hpp"

namespace kuzo::engine {
namespace {

enum class Answer { proceed, cancel };

// Gives an empty view when there is nothing but white space; without that check `first` would be
// npos and substr would throw.
std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Only "YES" in capitals, with white space around it ignored, lets the run go on. End of input
// leaves the answer empty and so cancels, while a read error is returned as an error.
Result<Answer> confirm() {
    out(prompt_text);
    // The prompt has no use if it is still in the buffer while getline waits, so a failed flush
    // stops here.
    if (std::fflush(stdout) != 0) return fail_os(errno);
    char* line = nullptr;
    std::size_t capacity = 0;
    errno = 0;
    const ssize_t n = ::getline(&line, &capacity, stdin);
    // Saved at once, because the calls that follow may change errno.
    const int read_errno = errno;
    std::string answer = n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
    // getline allocates the buffer, and it has to be freed even when the read fails.
    std::free(line);
    if (n < 0 && std::ferror(stdin)) return fail_os(read_errno != 0 ? read_errno : EIO);
    return trim(answer) == "YES" ? Answer::proceed : Answer::cancel;
}

// Nested catalogue locations (pip inside Library/Caches, ...) make some candidates live inside
// others; once the outer folder is gone the inner ones went with it and are not failures.
class RemovedFolders {
public:
    // Stored in normal form, as is the path looked up, so that "a/./b" and "a/b" compare equal.
    void add(const std::filesystem::path& p) { folders_.insert(p.lexically_normal().native()); }
    bool contains_ancestor_of(const std::filesystem::path& p) const {
        if (folders_.empty()) return false;
        const auto normal = p.lexically_normal();
        // The walk starts at the parent, so a path does not count as its own ancestor.
        for (auto up = normal.parent_path(); !up.empty(); up = up.parent_path()) {
            if (folders_.contains(up.native())) return true;
            // The parent of "/" is "/" itself, so without this the loop would not end.
            if (up == up.parent_path()) break;
        }
        return false;
    }

private:
    std::unordered_set<std::string> folders_;
};

// The check and the removal act on one object: nothing is looked up by name in between.
Result<void> remove_approved(const std::filesystem::path& path, const std::filesystem::path& root,
                             DescriptorBudget* budget = nullptr) {
    auto approved = approve(path, root);
    if (!approved) return fail(std::move(approved).error());
    return remove_at(approved->parent.get(), approved->name, approved->item, budget);
}

// The reclaimed figure is the size measured when the candidate was collected, or 0 after a
// failure; nothing is measured again here.
history::CleanupEntry entry_for(std::int64_t run_id, const Candidate& c, bool was_dir, const Result<void>& done) {
    return history::CleanupEntry{
        .run_id = run_id,
        .category = std::string(c.category),
        .path = c.path,
        .parent_path = history::parent_path(c.path),
        .kind = was_dir ? "directory" : "file",
        .bytes_before = c.bytes,
        .bytes_reclaimed = done ? c.bytes : 0,
        .action = "delete",
        .rule = "age >= " + std::to_string(c.min_age_days) + " days",
        .result = done ? "deleted" : "error",
        .error = done ? std::nullopt : std::optional<std::string>(done.error().message()),
    };
}

// Counts, records and reports one attempted candidate; only a failed history write is an error.
Result<void> record(history::HistoryDb& db, std::int64_t run_id, const Candidate& c, bool was_dir,
                    const Result<void>& done, bool verbose, RunCounters& counters) {
    if (done) {
        counters.deleted_bytes = sat_add(counters.deleted_bytes, c.bytes);
        if (was_dir) {
            counters.dirs_deleted = sat_add(counters.dirs_deleted, 1);
        } else {
            counters.files_deleted = sat_add(counters.files_deleted, 1);
        }
        progress::add(0, c.bytes);
    } else {
        counters.failures = sat_add(counters.failures, 1);
    }
    // The counters have already changed by now, and the result line is printed only once the entry
    // is written.
    if (auto written = db.add_cleanup_entry(entry_for(run_id, c, was_dir, done)); !written) return written;
    if (!done) {
        err(skip_line(c.path, done.error().message()));
    } else if (verbose) {
        out(removed_line(c.path));
    }
    return {};
}

Result<void> clean_files_in_turn(history::HistoryDb& db, std::int64_t run_id, const std::vector<Candidate>& candidates,
                                 bool verbose, RunCounters& counters) {
    RemovedFolders removed;
    for (const Candidate& c : candidates) {
        if (removed.contains_ancestor_of(c.path)) continue;
        progress::set_location(c.path);
        // Has to be read before the removal, since afterwards there is nothing left to look at.
        const bool was_dir = engine::is_directory(c.path);
        Result<void> done = remove_approved(c.path, c.root);
        // A folder whose removal failed is not added, so candidates inside it still get their own
        // attempt.
        if (done && was_dir) removed.add(c.path);
        if (auto recorded = record(db, run_id, c, was_dir, done, verbose, counters); !recorded) return recorded;
    }
    return {};
}

// Removes candidates on several threads. Two candidates of which one lies in (or is) the other
// are never removed at once: the later one in plan order waits for the earlier one, and is left
// out silently when that removed a folder above it. Results are recorded in plan order.
class ParallelRemoval {
public:
    // The links and the ready queue are filled before the first worker starts, which is why they
    // need no lock here. If a thread fails to start after others have, the work goes on with
    // those; only when there are none is the object marked abandoned, and the caller then removes
    // in turn.
    ParallelRemoval(const std::vector<Candidate>& candidates, const WalkPlan& plan)
        : candidates_(candidates),
          plan_(plan),
          budget_(plan.descriptors, plan.open_levels),
          slots_(candidates.size()),
          waits_for_(candidates.size(), 0),
          unblocks_(candidates.size()),
          removed_above_(candidates.size()) {
        link_nested();
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (waits_for_[i] == 0) ready_.push(i);
        }
        try {
            for (std::size_t i = 0; i < plan_.threads; ++i) workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (workers_.empty()) abandoned_ = true;
        }
    }

    // Also the way out when the caller stops early on a failed history write: workers finish the
    // removal in hand and take no more from the queue. They must be joined before the members they
    // use are destroyed.
    ~ParallelRemoval() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_changed_.notify_all();
        for (auto& worker : workers_) worker.join();
    }

    ParallelRemoval(const ParallelRemoval&) = delete;
    ParallelRemoval& operator=(const ParallelRemoval&) = delete;

    // False when no thread could be started.
    bool started() const { return !abandoned_; }

    struct Outcome {
        bool left_out = false;  // went with a folder above it
        bool was_dir = false;
        Result<void> done;
    };

    // Waits for candidate `i` to be dealt with.
    Outcome& wait_for(std::size_t i) {
        std::unique_lock lock(mutex_);
        slot_done_.wait(lock, [&] { return slots_[i].finished; });
        return slots_[i].outcome;
    }

private:
    struct Slot {
        bool finished = false;
        Outcome outcome;
    };

    // Links each nested or equal pair, always from the lower index to the higher, so the waits
    // cannot form a cycle. With 0 = "a/b" and 1 = "a", candidate 1 waits for 0. With 0 = "a" and 1
    // = "a/b", candidate 1 waits too, and also lists 0 in `removed_above_`, since it may vanish
    // along with it.
    void link_nested() {
        std::unordered_map<std::string, std::vector<std::size_t>> by_path;
        std::vector<std::string> normal(candidates_.size());
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            normal[i] = candidates_[i].path.lexically_normal().native();
            by_path[normal[i]].push_back(i);
        }
        const auto order = [&](std::size_t a, std::size_t b) {
            const std::size_t first = std::min(a, b);
            const std::size_t second = std::max(a, b);
            unblocks_[first].push_back(second);
            ++waits_for_[second];
        };
        for (std::size_t j = 0; j < candidates_.size(); ++j) {
            for (const std::size_t i : by_path[normal[j]]) {
                // Both members of an equal pair find each other; this test links them once and
                // keeps a candidate from waiting for itself.
                if (i < j) order(i, j);
            }
            const std::filesystem::path normal_path(normal[j]);
            for (auto up = normal_path.parent_path(); !up.empty(); up = up.parent_path()) {
                if (const auto found = by_path.find(up.native()); found != by_path.end()) {
                    for (const std::size_t i : found->second) {
                        order(i, j);
                        // Only an earlier folder can take this candidate with it; a later one is
                        // still waiting for it.
                        if (i < j) removed_above_[j].push_back(i);
                    }
                }
                if (up == up.parent_path()) break;
            }
        }
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_changed_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
            if (stopping_) return;
            // The queue yields the lowest index first, which keeps removals close to the order in
            // which the caller waits for them.
            const std::size_t i = ready_.top();
            ready_.pop();
            bool left_out = false;
            for (const std::size_t above : removed_above_[i]) {
                const Outcome& o = slots_[above].outcome;
                // The folders listed are finished by now, since this candidate was not ready
                // before. One that was itself left out has no removal result to read, so it is
                // passed over; the removed folder above it is an ancestor of this candidate too
                // and is in the same list.
                if (!o.left_out && o.done && o.was_dir) left_out = true;
            }
            // The removal runs without the lock, otherwise the workers would take turns.
            lock.unlock();
            Outcome outcome;
            outcome.left_out = left_out;
            if (!left_out) {
                const Candidate& c = candidates_[i];
                progress::set_location(c.path);
                outcome.was_dir = engine::is_directory(c.path);
                outcome.done = remove_approved(c.path, c.root, &budget_);
            }
            lock.lock();
            slots_[i].outcome = std::move(outcome);
            slots_[i].finished = true;
            for (const std::size_t next : unblocks_[i]) {
                // Queued only when the last candidate it waits for is finished, whether that one
                // was removed, failed or was left out.
                if (--waits_for_[next] == 0) ready_.push(next);
            }
            slot_done_.notify_all();
            if (!unblocks_[i].empty()) work_changed_.notify_all();
        }
    }

    // Held by reference, so the caller's list must outlive this object and stay unchanged.
    const std::vector<Candidate>& candidates_;
    WalkPlan plan_;
    // One budget shared by the removals of all workers.
    DescriptorBudget budget_;

    // Guards `slots_`, `waits_for_`, `ready_` and `stopping_` once workers are running.
    std::mutex mutex_;
    std::condition_variable work_changed_;
    std::condition_variable slot_done_;
    std::vector<Slot> slots_;
    // For each candidate, how many earlier ones it still waits for.
    std::vector<std::size_t> waits_for_;
    // For each candidate, the later ones to count down when it finishes.
    std::vector<std::vector<std::size_t>> unblocks_;
    std::vector<std::vector<std::size_t>> removed_above_;  // earlier candidates that contain it
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready_;
    bool stopping_ = false;
    bool abandoned_ = false;
    std::vector<std::thread> workers_;
};

Result<void> clean_files(history::HistoryDb& db, std::int64_t run_id, const std::vector<Candidate>& candidates,
                         bool verbose, RunCounters& counters) {
    out(file_cleaners_heading);
    progress::Line line("Deleting");
    // A single candidate gives threads nothing to share, so no plan is asked for.
    const WalkPlan plan = candidates.size() > 1 ? plan_walks(wanted_threads()) : WalkPlan{};
    if (plan.threads <= 1) return clean_files_in_turn(db, run_id, candidates, verbose, counters);
    ParallelRemoval removal(candidates, plan);
    if (!removal.started()) return clean_files_in_turn(db, run_id, candidates, verbose, counters);
    // Workers may finish out of order, but entries and lines follow the plan. Recording on this
    // thread alone means the database and counters need no lock.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& outcome = removal.wait_for(i);
        if (outcome.left_out) continue;
        if (auto recorded = record(db, run_id, candidates[i], outcome.was_dir, outcome.done, verbose, counters);
            !recorded) {
            return recorded;
        }
    }
    return {};
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A negative span would wrap to a huge number in the unsigned type.
    return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

}  // namespace

// The disk is read before and after, so the reclaimed figure is the change in free space, separate
// from the sum of the sizes deleted. Failed removals still let this return success; they show in
// the status and the counts.
Result<void> run_clean(const CleanOpts& opts) {
    const auto start = std::chrono::steady_clock::now();
    const Opts& o = opts.opts;

    auto before = disk();
    if (!before) return fail(before.error());
    // Kept in an optional so that it can be ended before the warnings and the plan are printed; an
    // early return ends it as well.
    std::optional<progress::Line> measuring(std::in_place, "Measuring");
    auto candidates = collect(o);
    if (!candidates) return fail(candidates.error());
    auto home_dir = home();
    if (!home_dir) return fail(home_dir.error());
    const auto backup_path = *home_dir / backup_relative_path;
    // One path goes in, so the first result is the folder's size; without `max` it counts as 0.
    const std::uint64_t mobile_bytes = o.max ? measure({backup_path}, wanted_threads()).front() : 0;
    measuring.reset();
    warn_denied_locations(o);
    const std::uint64_t regular_bytes = total_bytes(*candidates);
    const std::uint64_t discovered_bytes = sat_add(regular_bytes, mobile_bytes);

    auto db = history::HistoryDb::open();
    if (!db) return fail(db.error());
    // Opened before the plan is shown, because each removal entry needs the run's id; dry runs and
    // cancelled runs therefore get one too.
    auto run_id = db->begin_cleanup(before->total, before->free, discovered_bytes, run_mode(o));
    if (!run_id) return fail(run_id.error());

    out(plan_text({regular_bytes, mobile_bytes, discovered_bytes, o.max}));
    if (opts.dry_run) {
        out(dry_run_text(*candidates, backup_path, mobile_bytes, o.max));
        return {};
    }
    if (!opts.yes) {
        auto answer = confirm();
        if (!answer) return fail(answer.error());
        if (*answer == Answer::cancel) {
            out(cancelled_text);
            return {};
        }
    }

    RunCounters counters;
    if (auto done = clean_files(*db, *run_id, *candidates, o.verbose, counters); !done) return done;
    if (o.max) {
        auto done = empty_device_backups(*db, {*run_id, backup_path, mobile_bytes}, counters);
        if (!done) return done;
        // Takes no counters, so the external cleaners add nothing to the failures that decide the
        // status.
        run_external_cleaners();
    }

    auto after = disk();
    if (!after) return fail(after.error());
    // Other programs may fill the disk meanwhile: 100 free before and 98 after gives 0, not a
    // wrapped number.
    const std::uint64_t reclaimed_bytes = sat_sub(after->free, before->free);
    const std::string_view status = counters.failures == 0 ? "completed" : "completed_with_errors";
    if (auto done = db->finish_cleanup(*run_id, after->free, reclaimed_bytes, counters.files_deleted,
                                       counters.dirs_deleted, counters.failures, counters.failures,
                                       elapsed_ms(start), status);
        !done) {
        return done;
    }
    if (auto done = history::write_latest_result(); !done) return done;
    out(completion_text({before->free, after->free, counters.deleted_bytes, reclaimed_bytes, counters.failures}));
    return {};
}

}  // namespace kuzo::engine
