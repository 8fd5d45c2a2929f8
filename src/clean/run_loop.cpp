/*
 * Carries out a clean: removes the planned candidates or moves them into the run's held folder,
 * and empties or holds the device backups. Candidates are handled in a callback that may run on
 * removal threads and only fills in an outcome; the calling thread takes the outcomes in plan
 * order, turns them into counts and history entries, and writes those in batches. A batch is
 * written before any wait that may depend on the places it occupies. A failed item becomes an
 * error entry and the run goes on, while a failed history write ends the step. Both steps share
 * the counters, the held folder and the latest undo deadline.
 */
#include "clean/run_loop.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "clean/parallel_removal.hpp"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/home.hpp"
#include "common/os.hpp"
#include "output/local_time.hpp"
#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "output/progress.hpp"
#include "output/report_text.hpp"
#include "tree/descriptor_budget.hpp"
#include "tree/measure.hpp"
#include "tree/removal.hpp"
#include "tree/walk_plan.hpp"

namespace kuzo::clean {
namespace {

// How one item's removal ended, and what it took away meanwhile.
struct Ended {
    bool was_dir = false;
    // Starts out as success, so code that holds an item sets only `held`, and only failures need
    // to assign this.
    Result<void> done;
    tree::Removed removed;
    std::optional<std::filesystem::path> held;

    bool stopped() const { return !done && done.error().kind() == ErrorKind::stopped; }
};

// The bytes an item gave up: all of them, those a stop did not leave, or none.
std::uint64_t bytes_gone(std::uint64_t measured, const Ended& e) {
    // With 500 bytes measured, success gives 500 and a stop that left 120 gives 380. If more is
    // left than was measured, the subtraction saturates at 0. Any other failure claims nothing,
    // even when some files went; those still show in the removed-file counts.
    if (e.done) return measured;
    if (e.stopped()) return sat_sub(measured, e.removed.bytes_left);
    return 0;
}

// Its history entry and its counts, from how it ended.
class Tally {
public:
    explicit Tally(RunCounters& counters) : counters_(counters) {}

    // Completes a prepared entry and updates the counters in the same step, so it has to be called
    // exactly once per recorded item. An item raises one of `held_items`, `failures`,
    // `dirs_deleted` or `files_deleted`.
    history::CleanupEntry entry(history::CleanupEntry e, std::uint64_t measured, const Ended& ended) {
        if (ended.done && ended.held) {
            e.bytes_before = measured;
            // A held item still takes up its space, so it reclaims nothing and leaves
            // `deleted_bytes` alone; its size goes to `held_bytes`.
            e.bytes_reclaimed = 0;
            e.action = history::EntryAction::hold;
            e.result = history::EntryResult::held;
            e.held_path = ended.held;
            counters_.held_items = sat_add(counters_.held_items, 1);
            counters_.held_bytes = sat_add(counters_.held_bytes, measured);
            return e;
        }
        const std::uint64_t gone = bytes_gone(measured, ended);
        e.bytes_before = measured;
        e.bytes_reclaimed = gone;
        e.result = ended.done ? history::EntryResult::deleted : history::EntryResult::error;
        if (!ended.done) e.error = ended.done.error().message();
        counters_.deleted_bytes = sat_add(counters_.deleted_bytes, gone);
        // Added for failures as well: a folder whose removal broke off halfway has still lost
        // these files.
        counters_.files_removed = sat_add(counters_.files_removed, ended.removed.files);
        counters_.folders_removed = sat_add(counters_.folders_removed, ended.removed.folders);
        if (!ended.done) {
            counters_.failures = sat_add(counters_.failures, 1);
        } else if (ended.was_dir) {
            counters_.dirs_deleted = sat_add(counters_.dirs_deleted, 1);
        } else {
            counters_.files_deleted = sat_add(counters_.files_deleted, 1);
        }
        return e;
    }

private:
    RunCounters& counters_;
};

// The check and the removal act on one object: nothing is looked up by name in between, and the
// check's last status read of the item is the one the removal goes by.
Result<void> remove_approved(const plan::Candidate& c, Ended& ended, const tree::RemovalWalk& how) {
    KUZO_TRY(approved, safety::approve(c.path, c.root, &ended.was_dir, c.fence.get(), c.id));
    // `how` is shared by all removal threads, so the fields that belong to one item are set on a
    // copy. Writing them into `how` would mix up the counts of items removed at the same time.
    tree::RemovalWalk item = how;
    item.removed = &ended.removed;
    if (S_ISDIR(approved->type)) item.restore_mtime = c.mtime;
    return tree::remove_seen_at(approved->parent.get(), approved->name, approved->item, approved->type, item);
}

// Moves the approved item into the run's held folder instead of removing it. What a removal leaves
// alone (pipes, sockets, devices) stays here too.
Result<void> hold_approved(const plan::Candidate& c, Ended& ended, HoldFolder& folder, const Receipt& base) {
    KUZO_TRY(approved, safety::approve(c.path, c.root, &ended.was_dir, c.fence.get(), c.id));
    if (!S_ISDIR(approved->type) && !S_ISREG(approved->type)) return {};
    // `base` carries the run id and the deadline common to all candidates; the rest is filled in
    // on a copy, since several threads may read `base` at once.
    Receipt receipt = base;
    receipt.original = approved->real;
    receipt.category = std::string(c.category);
    receipt.bytes = c.bytes;
    receipt.folder = S_ISDIR(approved->type);
    receipt.mtime = c.mtime;
    receipt.parent_modes = folder_modes_below_home(std::filesystem::path(approved->real).parent_path());
    KUZO_TRY(at, folder.hold(*approved, receipt));
    // Set only after the move succeeded. `Tally::entry` relies on this to tell a held item from a
    // removed one.
    ended.held = *std::move(at);
    return {};
}

history::CleanupEntry entry_base(std::int64_t run_id, const plan::Candidate& c, bool was_dir) {
    // The entry starts as an error with nothing reclaimed, and `Tally::entry` puts in the real
    // result. A minimum age of 30 gives the rule "age >= 30 days".
    return history::CleanupEntry{
        .run_id = run_id,
        .category = std::string(c.category),
        .path = c.path,
        .parent_path = history::parent_path(c.path),
        .kind = was_dir ? history::EntryKind::directory : history::EntryKind::file,
        .bytes_before = c.bytes,
        .bytes_reclaimed = 0,
        .action = history::EntryAction::remove,
        .rule = "age >= " + std::to_string(c.min_age_days) + " days",
        .result = history::EntryResult::error,
        .error = std::nullopt,
        .held_path = std::nullopt,
    };
}

// The device-backup step's entry, before its outcome is known.
history::CleanupEntry backup_entry(std::int64_t run_id, const BackupStep& step, history::EntryAction action,
                                   std::string rule) {
    return history::CleanupEntry{
        .run_id = run_id,
        .category = "iPhone / iPad",
        .path = step.backup_path,
        .parent_path = history::parent_path(step.backup_path),
        .kind = history::EntryKind::directory,
        .bytes_before = step.mobile_bytes,
        .bytes_reclaimed = 0,
        .action = action,
        .rule = std::move(rule),
        .result = history::EntryResult::error,
        .error = std::nullopt,
        .held_path = std::nullopt,
    };
}

// Outcomes held until their entries are written: one transaction for all of them, and only then
// are they reported and may more removals start. It never holds more than the removal's bound.
class Recording {
public:
    Recording(history::HistoryDb& db, ParallelRemoval& removal, const RunLoop::Recorded& recorded)
        : db_(db), removal_(removal), recorded_(recorded) {}

    void add(std::size_t i, history::CleanupEntry entry) {
        // Both lists grow together, so position k in one belongs to position k in the other;
        // `write` depends on that.
        indexes_.push_back(i);
        entries_.push_back(std::move(entry));
    }

    // Only a failed history write is an error.
    Result<void> write() {
        if (entries_.empty()) return {};
        // The history comes first. If it fails, nothing is reported, no place is freed for another
        // removal, and the batch stays in the lists.
        if (auto written = db_.add_cleanup_entries(entries_); !written) return written;
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            // The callback may be empty, and calling an empty std::function would throw.
            if (recorded_) recorded_(entries_[k]);
            removal_.recorded(indexes_[k]);
        }
        indexes_.clear();
        entries_.clear();
        return {};
    }

private:
    history::HistoryDb& db_;
    ParallelRemoval& removal_;
    const RunLoop::Recorded& recorded_;
    std::vector<std::size_t> indexes_;
    std::vector<history::CleanupEntry> entries_;
};

// What is no folder is removed by one unlink, cheaper on the recording thread than handed to a
// removal thread and back.
std::vector<bool> on_caller(const std::vector<plan::Candidate>& candidates) {
    std::vector<bool> out;
    out.reserve(candidates.size());
    for (const plan::Candidate& c : candidates) out.push_back(!c.folder);
    return out;
}

}  // namespace

RunLoop::RunLoop(history::HistoryDb& db, std::int64_t run_id, Recorded recorded, const std::atomic<bool>* stop,
                 HoldPlan hold)
    : db_(db), run_id_(run_id), recorded_(std::move(recorded)), stop_(stop), hold_(hold) {}

// Makes the held folder on first use and keeps it, so candidates and device backups of one run
// share it. A failed attempt leaves `folder_` empty and the next call tries again. The pointer
// leads into this object and must not outlive it.
Result<HoldFolder*> RunLoop::hold_folder() {
    if (!folder_) {
        KUZO_TRY(made, HoldFolder::for_run(run_id_));
        folder_.emplace(*std::move(made));
    }
    return &*folder_;
}

// Gives the moment `days` from now, in seconds: 7 days add 604800. The comparison with the room
// left is made on unsigned values before the signed addition, which would otherwise overflow; a
// period too long to represent ends at the largest time.
std::int64_t RunLoop::until(std::uint64_t days) const {
    const std::uint64_t seconds = sat_mul(days, 86400);
    const auto now = history::now_seconds();
    const auto room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - now);
    return seconds > room ? std::numeric_limits<std::int64_t>::max() : now + static_cast<std::int64_t>(seconds);
}

Result<void> RunLoop::remove_candidates(const std::vector<plan::Candidate>& candidates) {
    output::progress::Line line("Deleting");
    // A single candidate has nothing to run beside it, so it keeps the default plan.
    const tree::WalkPlan plan = candidates.size() > 1 ? tree::plan_walks(tree::removal_threads()) : tree::WalkPlan{};
    // Declared first: the removal threads use it until `removal` is gone.
    std::optional<tree::DescriptorBudget> budget;
    if (plan.threads > 1) budget.emplace(plan.descriptors, plan.open_levels);
    tree::RemovalWalk how;
    how.budget = budget ? &*budget : nullptr;
    how.stop = stop_;
    HoldFolder* holding = nullptr;
    Receipt held_receipt;
    // Has to be settled before `removal` is built, because its threads start in the constructor
    // and read `holding` and `held_receipt` through the callback. Computing the deadline once
    // gives all candidates of the run the same one.
    if (hold_.item_days > 0 && !candidates.empty()) {
        KUZO_TRY(folder, hold_folder());
        holding = *folder;
        held_receipt.run_id = run_id_;
        held_receipt.until = until(hold_.item_days);
    }
    ParallelRemoval removal(
        nesting_keys(candidates), plan.threads,
        [&](std::size_t i) {
            ParallelRemoval::Outcome o;
            // Asked again for each candidate, so after a stop the remaining ones pass through
            // quickly as not started and the loop below still gets an outcome for each.
            if (stopping()) {
                o.not_started = true;
                return o;
            }
            const plan::Candidate& c = candidates[i];
            tree::progress::set_location(c.path);
            Ended ended;
            ended.done =
                holding != nullptr ? hold_approved(c, ended, *holding, held_receipt) : remove_approved(c, ended, how);
            o.was_dir = ended.was_dir;
            o.done = std::move(ended.done);
            o.removed = ended.removed;
            o.held = std::move(ended.held);
            return o;
        },
        on_caller(candidates));
    // Returning ends the removal: no new one starts after a failed history write.
    Recording recording(db_, removal, recorded_);
    Tally tally(counters_);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Waiting with unwritten entries could block for good, as their places are freed only by
        // `write`. With a limit of 2 and three plain files, the first two are removed and held in
        // the batch; the third finds 2 unrecorded, so both entries are written before it is
        // removed. With a limit of 1, an entry is written before the next removal.
        if (!removal.ready(i)) {
            if (auto written = recording.write(); !written) return written;
        }
        const auto& outcome = removal.wait_for(i);
        // A copy in the form `Tally` takes; the outcome itself stays in its slot, where the check
        // for nested candidates may still read it.
        const Ended ended{outcome.was_dir, outcome.done, outcome.removed, outcome.held};
        // A stop that came before anything of the item went leaves it as if never started.
        const bool untouched = ended.stopped() && ended.removed.files == 0 && ended.removed.folders == 0;
        if (outcome.left_out || outcome.not_started || untouched) {
            // No entry is made, yet the place has to be given back, or skipped candidates would
            // use up the bound. This may happen while earlier entries are still waiting in the
            // batch.
            removal.recorded(i);
            continue;
        }
        const plan::Candidate& c = candidates[i];
        // A folder's files were counted one by one as they went.
        if (ended.done && !ended.was_dir) tree::progress::add(0, c.bytes);
        // Keeps the latest deadline, as the device backups may be held for a different number of
        // days.
        if (ended.held) held_until_ = std::max(held_until_.value_or(0), held_receipt.until);
        recording.add(i, tally.entry(entry_base(run_id_, c, ended.was_dir), c.bytes, ended));
    }
    // Writes what is still in the batch after the last candidate, since the loop writes only when
    // it would have to wait.
    return recording.write();
}

// Returns an error only when the home folder, the held folder or the history fails. A refused or
// broken-off removal is written as an error entry and reported, and the call still succeeds. The
// heading is printed even when there is no backup folder.
Result<void> RunLoop::empty_device_backups(const BackupStep& step) {
    if (stopping()) return {};
    output::out("\n===== MOBILESYNC =====\n");
    if (!tree::is_directory(step.backup_path)) return {};
    KUZO_TRY(home_dir, home());
    if (hold_.backup_days > 0) return hold_device_backups(step, *home_dir / plan::backup_root_relative_path);

    Ended ended;
    // Set by hand, because `approve` gets a null pointer here and cannot report the kind.
    ended.was_dir = true;
    // The lambda catches the early returns of KUZO_TRY, so a refused approval ends up in
    // `ended.done` and gets a history entry instead of leaving the whole method.
    ended.done = [&]() -> Result<void> {
        KUZO_TRY(approved,
                 safety::approve(step.backup_path, *home_dir / plan::backup_root_relative_path, nullptr, step.fence));
        tree::RemovalWalk how;
        how.stop = stop_;
        how.removed = &ended.removed;
        return tree::empty_directory_at(approved->parent.get(), approved->name, approved->item, how);
    }();

    history::CleanupEntry base =
        backup_entry(run_id_, step, history::EntryAction::empty, "remove all local device backups");
    const history::CleanupEntry entry = Tally(counters_).entry(std::move(base), step.mobile_bytes, ended);
    if (auto written = db_.add_cleanup_entry(entry); !written) return written;
    if (ended.done) {
        output::out("Local iPhone/iPad backups removed.\n");
    } else {
        output::err("MobileSync skipped: " + terminal_text(ended.done.error().message()) + "\n");
    }
    return {};
}

// Each device backup in the folder is held on its own, so that undo gives back each phone's copy
// and a backup that cannot be moved does not keep the others.
Result<void> RunLoop::hold_device_backups(const BackupStep& step, const std::filesystem::path& root) {
    const history::CleanupEntry base =
        backup_entry(run_id_, step, history::EntryAction::hold,
                     "hold local device backups for " + std::to_string(hold_.backup_days) + " days");
    Tally tally(counters_);
    std::vector<history::CleanupEntry> entries;
    auto opened = [&]() -> Result<std::pair<safety::Approved, UniqueFd>> {
        KUZO_TRY(approved, approve(step.backup_path, root, nullptr, step.fence));
        // The name is opened relative to the approved parent, and O_NOFOLLOW makes the open fail
        // if a link has taken its place.
        UniqueFd folder(
            ::openat(approved->parent.get(), approved->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) return fail_os(errno, "openat");
        struct stat st {};
        if (::fstat(folder.get(), &st) != 0) return fail_os(errno, "fstat");
        // Catches a different folder put under the same name between the approval and the open.
        // From here on the backups are listed and checked through this descriptor.
        if (identity_of(st) != approved->item) return fail(tree::replaced_text, ErrorKind::moved);
        return std::pair<safety::Approved, UniqueFd>(*std::move(approved), std::move(folder));
    }();
    std::optional<std::vector<std::string>> names;
    if (opened) {
        auto listed = names_in(opened->second.get());
        if (!listed) {
            // Turns a failed listing into the same failure as a failed open, so `names` is set
            // exactly when `opened` holds a value.
            opened = fail(std::move(listed).error());
        } else {
            names = *std::move(listed);
            std::sort(names->begin(), names->end());
        }
    }
    if (!opened) {
        // When the folder cannot be opened or listed, one error entry with the whole measured size
        // stands for all backups. An empty folder takes neither branch: no held folder is made and
        // no entry is written.
        const Ended ended{true, fail(opened.error()), {}, std::nullopt};
        entries.push_back(tally.entry(base, step.mobile_bytes, ended));
    } else if (!names->empty()) {
        KUZO_TRY(folder, hold_folder());
        const std::int64_t held_until = until(hold_.backup_days);
        const auto& [backups, backups_fd] = *opened;
        const auto modes = folder_modes_below_home(backups.real);
        for (const std::string& name : *names) {
            // Leaves only the loop: backups already moved still get their entries below, and those
            // not reached get none.
            if (stopping()) break;
            history::CleanupEntry e = base;
            e.path = step.backup_path / name;
            e.parent_path = history::parent_path(e.path);
            struct stat st {};
            Ended ended;
            // Stays 0 for an item that is refused before it is measured, so its entry shows no
            // size.
            std::uint64_t bytes = 0;
            if (::fstatat(backups_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                ended.done = fail_os(errno, "fstatat");
            } else if (S_ISLNK(st.st_mode)) {
                ended.done = fail("symlink refused", ErrorKind::symlink_refused);
            } else {
                ended.was_dir = S_ISDIR(st.st_mode);
                bytes = tree::tree_size(e.path);
                // `Approved` owns its parent descriptor, so each item gets a duplicate; handing
                // over `backups_fd` itself would close it after the first backup. The identity
                // comes from the status just read without following links.
                const safety::Approved item{UniqueFd(::fcntl(backups_fd.get(), F_DUPFD_CLOEXEC, 0)), name,
                                            identity_of(st), st.st_mode & S_IFMT, backups.real + "/" + name};
                const Receipt receipt{run_id_,    item.real,     "iPhone / iPad",           bytes,
                                      held_until, ended.was_dir, os::modification_time(st), modes};
                if (!item.parent) {
                    ended.done = fail_os(errno, "fcntl");
                } else if (auto at = (*folder)->hold(item, receipt)) {
                    ended.held = *std::move(at);
                    held_until_ = std::max(held_until_.value_or(0), held_until);
                } else {
                    ended.done = fail(std::move(at).error());
                }
            }
            e.kind = ended.was_dir ? history::EntryKind::directory : history::EntryKind::file;
            entries.push_back(tally.entry(std::move(e), bytes, ended));
        }
    }
    // Written in one call before anything is printed, so the messages below speak only of what the
    // history already holds.
    if (auto written = db_.add_cleanup_entries(entries); !written) return written;
    bool all = true;
    for (const history::CleanupEntry& e : entries) {
        if (!e.error) continue;
        all = false;
        output::err("MobileSync skipped: " + terminal_text(e.path.native()) + ": " + terminal_text(*e.error) + "\n");
    }
    // Printed only if at least one backup was handled and none has an error; after a partial
    // failure the lines above are the whole report.
    if (all && !entries.empty() && held_until_)
        output::out("Local iPhone/iPad backups held until " + output::local_day_time(*held_until_) +
                    " (undo brings them back).\n");
    return {};
}

}  // namespace kuzo::clean
