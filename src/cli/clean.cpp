#include "cli/clean.hpp"

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/saturating.hpp"
#include "plan/catalogue.hpp"
#include "clean/clean_lock.hpp"
#include "cli/clean_text.hpp"
#include "tree/descriptor_budget.hpp"
#include "clean/external_cleaners.hpp"
#include "tree/fs.hpp"
#include "tree/measure.hpp"
#include "clean/parallel_removal.hpp"
#include "output/progress.hpp"
#include "output/report_text.hpp"
#include "clean/run_counters.hpp"
#include "safety/safety.hpp"
#include "cli/scan_figures.hpp"
#include "tree/walk_plan.hpp"
#include "history/history_db.hpp"
#include "history/latest_result.hpp"

namespace kuzo::engine {
namespace {

enum class Answer { proceed, cancel };

std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

Result<Answer> confirm() {
    out(prompt_text);
    if (std::fflush(stdout) != 0) return fail(Error::os(errno).context("write standard output"));
    char* line = nullptr;
    std::size_t capacity = 0;
    errno = 0;
    const ssize_t n = ::getline(&line, &capacity, stdin);
    const int read_errno = errno;
    std::string answer = n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
    std::free(line);
    if (n < 0 && std::ferror(stdin))
        return fail(Error::os(read_errno != 0 ? read_errno : EIO).context("read the answer"));
    return trim(answer) == "YES" ? Answer::proceed : Answer::cancel;
}

// The check and the removal act on one object: nothing is looked up by name in between, and the
// check's last status read of the item is the one the removal goes by.
Result<void> remove_approved(const Candidate& c, bool& was_dir, DescriptorBudget* budget) {
    KUZO_TRY(approved, approve(c.path, c.root, &was_dir, c.fence.get(), c.id));
    return remove_seen_at(approved->parent.get(), approved->name, approved->item, approved->type, budget);
}

history::CleanupEntry entry_for(std::int64_t run_id, const Candidate& c, bool was_dir, const Result<void>& done) {
    return history::CleanupEntry{
        .run_id = run_id,
        .category = std::string(c.category),
        .path = c.path,
        .parent_path = history::parent_path(c.path),
        .kind = was_dir ? history::EntryKind::directory : history::EntryKind::file,
        .bytes_before = c.bytes,
        .bytes_reclaimed = done ? c.bytes : 0,
        .action = history::EntryAction::remove,
        .rule = "age >= " + std::to_string(c.min_age_days) + " days",
        .result = done ? history::EntryResult::deleted : history::EntryResult::error,
        .error = done ? std::nullopt : std::optional<std::string>(done.error().message()),
    };
}

// Counts one attempted candidate.
void count(const Candidate& c, bool was_dir, const Result<void>& done, RunCounters& counters) {
    if (done) {
        counters.deleted_bytes = sat_add(counters.deleted_bytes, c.bytes);
        if (was_dir) {
            counters.dirs_deleted = sat_add(counters.dirs_deleted, 1);
        } else {
            counters.files_deleted = sat_add(counters.files_deleted, 1);
        }
        // A folder's files were counted one by one as they went.
        if (!was_dir) progress::add(0, c.bytes);
    } else {
        counters.failures = sat_add(counters.failures, 1);
    }
}

// Outcomes held until their entries are written: one transaction for all of them, and only then
// are they reported and may more removals start. It never holds more than the removal's bound.
class Recording {
public:
    Recording(history::HistoryDb& db, ParallelRemoval& removal, bool verbose)
        : db_(db), removal_(removal), verbose_(verbose) {}

    void add(std::size_t i, history::CleanupEntry entry) {
        indexes_.push_back(i);
        entries_.push_back(std::move(entry));
    }

    // Only a failed history write is an error.
    Result<void> write() {
        if (entries_.empty()) return {};
        if (auto written = db_.add_cleanup_entries(entries_); !written) return written;
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            const history::CleanupEntry& e = entries_[k];
            if (e.error) {
                err(skip_line(e.path, *e.error));
            } else if (verbose_) {
                out(removed_line(e.path));
            }
            removal_.recorded(indexes_[k]);
        }
        indexes_.clear();
        entries_.clear();
        return {};
    }

private:
    history::HistoryDb& db_;
    ParallelRemoval& removal_;
    bool verbose_;
    std::vector<std::size_t> indexes_;
    std::vector<history::CleanupEntry> entries_;
};

// What is no folder is removed by one unlink, cheaper on the recording thread than handed to a
// removal thread and back.
std::vector<bool> on_caller(const std::vector<Candidate>& candidates) {
    std::vector<bool> out;
    out.reserve(candidates.size());
    for (const Candidate& c : candidates) out.push_back(!c.folder);
    return out;
}

Result<void> clean_files(history::HistoryDb& db, std::int64_t run_id, const std::vector<Candidate>& candidates,
                         bool verbose, RunCounters& counters) {
    out(file_cleaners_heading);
    progress::Line line("Deleting");
    const WalkPlan plan = candidates.size() > 1 ? plan_walks(removal_threads()) : WalkPlan{};
    // Declared first: the removal threads use it until `removal` is gone.
    std::optional<DescriptorBudget> budget;
    if (plan.threads > 1) budget.emplace(plan.descriptors, plan.open_levels);
    ParallelRemoval removal(
        nesting_keys(candidates), plan.threads,
        [&](std::size_t i) {
            const Candidate& c = candidates[i];
            progress::set_location(c.path);
            ParallelRemoval::Outcome o;
            o.done = remove_approved(c, o.was_dir, budget ? &*budget : nullptr);
            return o;
        },
        on_caller(candidates));
    // Returning ends the removal: no new one starts after a failed history write.
    Recording recording(db, removal, verbose);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!removal.ready(i)) {
            if (auto written = recording.write(); !written) return written;
        }
        const auto& outcome = removal.wait_for(i);
        if (outcome.left_out) {
            removal.recorded(i);
            continue;
        }
        count(candidates[i], outcome.was_dir, outcome.done, counters);
        recording.add(i, entry_for(run_id, candidates[i], outcome.was_dir, outcome.done));
    }
    return recording.write();
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

}  // namespace

Result<void> run_clean(const CleanOpts& opts) {
    const auto start = std::chrono::steady_clock::now();
    const Opts& o = opts.opts;

    // Held to the end, before anything is measured, recorded or deleted.
    std::optional<CleanLock> one_at_a_time;
    if (!opts.dry_run) {
        KUZO_TRY(taken, CleanLock::take());
        one_at_a_time.emplace(*std::move(taken));
    }

    KUZO_TRY(figures, measure_scan(o));
    warn_locations(o, figures->found);
    const DiskSpace* before = &figures->space;
    const std::vector<Candidate>* candidates = &figures->found.candidates;
    KUZO_TRY(home_dir, home());
    const auto backup_path = *home_dir / backup_relative_path;
    const bool backups = figures->found.backups;
    const std::uint64_t mobile_bytes = figures->mobile_bytes;
    const std::uint64_t regular_bytes = figures->regular_bytes;
    const std::uint64_t discovered_bytes = figures->discovered_bytes();

    // A dry run records nothing. A real one meets a history it cannot open before it asks.
    std::optional<history::HistoryDb> db;
    if (!opts.dry_run) {
        KUZO_TRY(opened, history::HistoryDb::open());
        db.emplace(*std::move(opened));
    }

    out(plan_text({regular_bytes, mobile_bytes, discovered_bytes, o.max, o.selection}));
    if (o.verbose) out(keep_lines(figures->found));
    if (opts.dry_run) {
        out(dry_run_text(*candidates, backup_path, mobile_bytes, o.max && !o.selection.skips_all(external_steps)));
        return {};
    }
    if (!opts.yes) {
        KUZO_TRY(answer, confirm());
        if (*answer == Answer::cancel) {
            out(cancelled_text);
            return {};
        }
    }

    // Begun once the run will delete, so that a dry run or a cancelled prompt leaves no run behind.
    KUZO_TRY(run_id, db->begin_cleanup(before->total, before->free, discovered_bytes, run_mode(o)));

    RunCounters counters;
    if (auto done = clean_files(*db, *run_id, *candidates, o.verbose, counters); !done) return done;
    if (backups) {
        auto done =
            empty_device_backups(*db, {*run_id, backup_path, mobile_bytes, figures->found.fence.get()}, counters);
        if (!done) return done;
    }
    if (o.max) run_external_cleaners(o.selection);

    KUZO_TRY(after, in_step(disk(), "measure the disk"));
    const std::uint64_t reclaimed_bytes = sat_sub(after->free, before->free);
    const auto status =
        counters.failures == 0 ? history::RunStatus::completed : history::RunStatus::completed_with_errors;
    const history::CleanupTotals totals{.free_after = after->free,
                                        .reclaimed_bytes = reclaimed_bytes,
                                        .files_deleted = counters.files_deleted,
                                        .dirs_deleted = counters.dirs_deleted,
                                        .skipped = counters.failures,
                                        .errors = counters.failures,
                                        .duration_ms = elapsed_ms(start)};
    if (auto done = db->finish_cleanup(*run_id, totals, status); !done) {
        return done;
    }
    if (auto done = history::write_latest_result(); !done) return done;
    out(completion_text({before->free, after->free, counters.deleted_bytes, reclaimed_bytes, counters.failures}));
    return {};
}

}  // namespace kuzo::engine
