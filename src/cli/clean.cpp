/*
 * Runs one cleanup from measuring to the final report. The order matters: a real run takes the
 * lock first, then measures, opens the history, shows the plan and asks, and only after that
 * records a run and removes the candidates. One set of figures feeds both the plan and the
 * removal, so the candidates shown are the ones handed to the loop. A dry run leaves after the
 * plan and takes neither the lock nor the history.
 */
#include "cli/clean.hpp"

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/home.hpp"
#include "common/saturating.hpp"
#include "plan/catalogue.hpp"
#include "clean/clean_lock.hpp"
#include "cli/clean_text.hpp"
#include "cli/held.hpp"
#include "clean/external_cleaners.hpp"
#include "tree/disk_space.hpp"
#include "clean/run_loop.hpp"
#include "clean/stop_signals.hpp"
#include "output/report_text.hpp"
#include "safety/safety.hpp"
#include "cli/scan_figures.hpp"
#include "history/history_db.hpp"
#include "history/latest_result.hpp"

namespace kuzo::cli {
namespace {

enum class Answer { proceed, cancel };

// Text of nothing but white space gives an empty view. The result points into the text passed in,
// which has to stay alive while it is used.
std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

Result<Answer> confirm() {
    output::out(prompt_text);
    // Standard output may be buffered, so the prompt is pushed out before the wait for an answer;
    // if it cannot be written, the run ends here without reading one.
    if (std::fflush(stdout) != 0) return fail(Error::os(errno, "fflush").context("write standard output"));
    char* line = nullptr;
    std::size_t capacity = 0;
    errno = 0;
    const ssize_t n = ::getline(&line, &capacity, stdin);
    // Saved at once, because the calls that follow may change errno.
    const int read_errno = errno;
    std::string answer = n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
    std::free(line);
    // End of input and a read error both give a negative count. At the end of input the answer
    // stays empty, which cancels; only a real error fails the command.
    if (n < 0 && std::ferror(stdin))
        return fail(Error::os(read_errno != 0 ? read_errno : EIO, "read").context("read the answer"));
    // Only capital YES goes ahead, with white space around it ignored: " YES " proceeds, while
    // "yes", "Y" and an empty line cancel.
    return trim(answer) == "YES" ? Answer::proceed : Answer::cancel;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

}  // namespace

Result<void> run_clean(const plan::CleanOpts& opts) {
    const plan::Opts& o = opts.opts;

    // Held to the end, before anything is measured, recorded or deleted.
    std::optional<clean::CleanLock> one_at_a_time;
    if (!opts.dry_run) {
        KUZO_TRY(taken, clean::CleanLock::take());
        // Moved to the outer optional, since "taken" ends with this block and the lock has to last
        // for the whole function.
        one_at_a_time.emplace(*std::move(taken));
        // What was held long enough goes first, so that the plan sees the disk as it will be.
        purge_expired();
    }

    KUZO_TRY(figures, measure_scan(o));
    warn_locations(o, figures->found);
    const tree::DiskSpace* before = &figures->space;
    const std::vector<plan::Candidate>* candidates = &figures->found.candidates;
    KUZO_TRY(home_dir, home());
    const auto backup_path = *home_dir / plan::backup_relative_path;
    const bool backups = figures->found.backups;
    const std::uint64_t mobile_bytes = figures->mobile_bytes;
    const std::uint64_t regular_bytes = figures->regular_bytes;
    const std::uint64_t discovered_bytes = figures->discovered_bytes();

    // A dry run records nothing. A real one meets a history it cannot open before it asks.
    std::optional<history::HistoryDb> db;
    if (!opts.dry_run) {
        KUZO_TRY(opened, history::HistoryDb::open_or_create());
        db.emplace(*std::move(opened));
    }

    output::out(plan_text({regular_bytes, mobile_bytes, discovered_bytes, o.max, o.selection, *candidates}));
    output::out(held_line());
    if (o.verbose) output::out(listing_text(figures->found));
    if (opts.dry_run) {
        output::out(dry_run_text(*candidates, backup_path, mobile_bytes, o.max, o.selection,
                                 {opts.item_hold_days(), opts.backup_hold_days()}));
        return {};
    }
    if (!opts.yes) {
        KUZO_TRY(answer, confirm());
        // A cancelled run is a success for the caller, not an error.
        if (*answer == Answer::cancel) {
            output::out(cancelled_text);
            return {};
        }
    }

    // The run's time is that of its work, not of the wait for an answer.
    const auto start = std::chrono::steady_clock::now();
    // From here a stop signal is recorded as such; before, nothing was deleted and it ends the engine.
    const clean::StopSignals stop_signals;
    // One flag, handed to the loop and the external cleaners and read again for the final status.
    const std::atomic<bool>* stop = &clean::StopSignals::asked();
    // Begun once the run will delete, so that a dry run or a cancelled prompt leaves no run behind.
    KUZO_TRY(run_id, db->begin_cleanup(before->total, before->free, discovered_bytes, plan::run_mode(o)));

    clean::RunLoop loop(
        *db, *run_id,
        [&](const history::CleanupEntry& e) {
            // An item that fails is reported on standard error in any case, a removed one only
            // with verbose output.
            if (e.error) {
                output::err(skip_line(e.path, *e.error));
            } else if (o.verbose) {
                output::out(removed_line(e.path));
            }
        },
        stop, clean::HoldPlan{opts.item_hold_days(), opts.backup_hold_days()});
    output::out(file_cleaners_heading);
    // An error returned here ends the command before finish_cleanup, unlike the failure of an
    // item, which arrives through the callback above.
    if (auto done = loop.remove_candidates(*candidates); !done) return done;
    if (backups) {
        auto done = loop.empty_device_backups({backup_path, mobile_bytes, figures->found.fence.get()});
        if (!done) return done;
    }
    if (o.max) clean::run_external_cleaners(o.selection, stop);
    const clean::RunCounters& counters = loop.counters();

    KUZO_TRY(after, in_step(tree::disk(), "measure the disk"));
    // Other programs may write to the disk meanwhile, so free space can have fallen; 100 before
    // and 90 after then gives 0, not a wrapped number.
    const std::uint64_t reclaimed_bytes = sat_sub(after->free, before->free);
    // A stop outranks failures: a run that was interrupted after some failures counts as stopped.
    const auto status = stop->load()             ? history::RunStatus::stopped
                        : counters.failures == 0 ? history::RunStatus::completed
                                                 : history::RunStatus::completed_with_errors;
    // The loop keeps one count of failures, and it fills both "skipped" and "errors".
    const history::CleanupTotals totals{.free_after = after->free,
                                        .reclaimed_bytes = reclaimed_bytes,
                                        .files_deleted = counters.files_deleted,
                                        .dirs_deleted = counters.dirs_deleted,
                                        .skipped = counters.failures,
                                        .errors = counters.failures,
                                        .duration_ms = elapsed_ms(start),
                                        .files_removed = counters.files_removed,
                                        .folders_removed = counters.folders_removed};
    if (const auto until = loop.held_until()) {
        if (auto done = db->set_held_until(*run_id, *until); !done) return done;
    }
    if (auto done = db->finish_cleanup(*run_id, totals, status); !done) {
        return done;
    }
    if (auto done = history::write_latest_result(); !done) return done;
    output::out(
        completion_text({before->free, after->free, counters.deleted_bytes, reclaimed_bytes, counters.failures}));
    // Recorded and reported: now end as the signal would have.
    clean::StopSignals::end_as_signalled();
    return {};
}

}  // namespace kuzo::cli
