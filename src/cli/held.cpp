/*
 * Lists, restores and deletes the items that a clean has moved aside. Undo and purge work alike:
 * take the lock if anything is held, read the held runs, narrow them to those asked for, then
 * handle the items one by one and tidy each run afterwards. An item that fails is named on
 * standard error and the rest go on; the count of failures becomes the command's error at the end.
 * Each success is recorded in the history through Settling, which rewrites the latest result once,
 * when it is destroyed.
 */
#include "cli/held.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "clean/clean_lock.hpp"
#include "clean/held.hpp"
#include "cli/number_option.hpp"
#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "output/local_time.hpp"
#include "output/report_text.hpp"
#include "output/size_text.hpp"

namespace kuzo::cli {
namespace {

using history::EntryResult;

// The runs a command acts on: `RUN`, every one, or (with neither) `fallback` of them.
std::vector<clean::HeldRun> chosen(std::vector<clean::HeldRun> runs, const HeldOpts& opts) {
    // With neither --all nor a run id the whole list comes back, and the caller narrows it:
    // run_undo keeps the last run, run_purge goes by the items' time. An unknown run id gives an
    // empty list, which both callers turn into an error.
    if (opts.all) return runs;
    if (opts.run) {
        std::erase_if(runs, [&](const clean::HeldRun& r) { return r.run_id != *opts.run; });
    }
    return runs;
}

// Records what became of held items; a history that cannot be written is said, not fatal: the
// items themselves are where the command put them, and their receipts say so.
class Settling {
public:
    Settling() = default;
    ~Settling() {
        // Rewritten once after all the items, and only when at least one entry was really changed
        // in the history.
        if (!changed_) return;
        if (auto written = history::write_latest_result(); !written)
            output::err("Cannot rewrite the latest result: " + terminal_text(written.error().message()) + "\n");
    }
    // A copy would rewrite the latest result a second time when destroyed.
    Settling(const Settling&) = delete;
    Settling& operator=(const Settling&) = delete;

    void settle(const clean::HeldRun& run, const clean::HeldItem& item, EntryResult result) {
        // Opened at the first item that needs it: a command that changed nothing makes no history.
        if (!db_ && !tried_) {
            // Set before opening, so a history that fails to open is reported once and not again
            // for each further item.
            tried_ = true;
            auto opened = history::HistoryDb::open_or_create();
            if (opened) {
                db_.emplace(*std::move(opened));
            } else {
                output::err("Cannot record it in the history: " + terminal_text(opened.error().message()) + "\n");
            }
        }
        if (!db_) return;
        // The run id and the held path together tell which history entry is to get the new result.
        if (auto done = db_->settle_held_entry(run.run_id, item.held_path, result); !done) {
            output::err("Cannot record it in the history: " + terminal_text(done.error().message()) + "\n");
        } else {
            // Reached only when the entry was written; a failed update leaves the latest result as
            // it is unless another item succeeds.
            changed_ = true;
        }
    }

private:
    std::optional<history::HistoryDb> db_;
    bool tried_ = false;
    bool changed_ = false;
};

// The lock a clean holds, taken only when something is held: a command with nothing to do makes
// no data folder.
Result<std::optional<clean::CleanLock>> lock_if_held() {
    // This first look is made without the lock, so it only decides whether to take it. The callers
    // read the runs again afterwards, since another process may have changed them in between.
    KUZO_TRY(runs, clean::held_runs());
    // An empty optional is a success without a lock, distinct from the error returned when the
    // lock cannot be taken.
    if (runs->empty()) return std::optional<clean::CleanLock>();
    KUZO_TRY(lock, clean::CleanLock::take());
    return std::optional<clean::CleanLock>(*std::move(lock));
}

struct Purged {
    std::uint64_t bytes = 0;
    std::size_t failed = 0;
};

// Deletes the items of `runs` (only those whose time is up by `now`, when given) and records it;
// what cannot be deleted stays held and is named on standard error.
Purged purge(const std::vector<clean::HeldRun>& runs, std::optional<std::int64_t> now) {
    Settling settling;
    Purged purged;
    for (const clean::HeldRun& run : runs) {
        for (const clean::HeldItem& item : run.items) {
            // An item is due once `until` is reached: with now = 1000, until = 1000 is deleted and
            // until = 1001 stays. purge_expired tests the same limit.
            if (now && item.receipt.until > *now) continue;
            if (auto done = purge_held(run, item); !done) {
                ++purged.failed;
                output::err("HELD " + output::display_path(item.receipt.original) + ": " +
                            terminal_text(done.error().message()) + "\n");
                continue;
            }
            // Counted after the deletion succeeded, so the total leaves out what stayed. The
            // addition stops at the largest value and does not wrap around.
            purged.bytes = sat_add(purged.bytes, item.receipt.bytes);
            settling.settle(run, item, EntryResult::deleted);
        }
        // Called once per run after its last item, also when some items failed or were not yet
        // due.
        tidy_held_run(run);
    }
    return purged;
}

}  // namespace

void add_held_commands(CLI::App& app, HeldOpts& opts) {
    opts.held = app.add_subcommand("held", "List the runs whose items are held for undo");
    opts.held->add_flag("--json", opts.json, "Print the runs as JSON");
    opts.undo = app.add_subcommand("undo", "Put a run's held items back where they were (the latest run by default)");
    opts.undo->add_option("RUN", opts.run, "Run id (see held)")->transform(decimal_in(1));
    opts.purge =
        app.add_subcommand("purge", "Delete held items now: a run's, all, or (by default) those whose time is up");
    CLI::Option* run = opts.purge->add_option("RUN", opts.run, "Run id (see held)")->transform(decimal_in(1));
    // A run id together with --all is refused by the parser as a usage error, so run_purge never
    // gets both.
    opts.purge->add_flag("--all", opts.all, "Every held item")->excludes(run);
}

Result<void> run_held(const HeldOpts& opts) {
    KUZO_TRY(runs, clean::held_runs());
    if (opts.json) {
        // Made an array explicitly, so that nothing held prints [] and not null.
        nlohmann::json list = nlohmann::json::array();
        for (const clean::HeldRun& r : *runs) {
            list.push_back({{"run_id", r.run_id}, {"items", r.items.size()}, {"bytes", r.bytes}, {"until", r.until}});
        }
        output::out(list.dump(2) + "\n");
        return {};
    }
    if (runs->empty()) {
        output::out("Nothing is held.\n");
        return {};
    }
    std::string text = output::pad_left("RUN", 6) + "  " + output::pad_left("ITEMS", 7) + "  " +
                       output::pad_left("SIZE", 12) + "  " + "UNTIL\n";
    for (const clean::HeldRun& r : *runs) {
        text += output::pad_left(std::to_string(r.run_id), 6) + "  " +
                output::pad_left(std::to_string(r.items.size()), 7) + "  " +
                output::pad_left(output::size_text(r.bytes), 12) + "  " + output::local_date_time(r.until) + "\n";
    }
    output::out(text);
    return {};
}

Result<void> run_undo(const HeldOpts& opts) {
    // Never beside a clean, which may be holding into the same folder and writing the history.
    KUZO_TRY(one_at_a_time, lock_if_held());
    KUZO_TRY(all, clean::held_runs());
    std::vector<clean::HeldRun> runs = chosen(*std::move(all), opts);
    // Relies on held_runs giving the latest run last. The check for an empty list is needed
    // because end() - 1 is undefined there.
    if (!opts.run && !runs.empty()) runs.erase(runs.begin(), runs.end() - 1);  // the latest
    if (runs.empty()) {
        return fail(opts.run ? fmt::format("run {} holds nothing", *opts.run) : std::string("nothing is held"));
    }
    // Declared after the lock, so it is destroyed first and the latest result is rewritten while
    // the lock is still held.
    Settling settling;
    std::size_t back = 0;
    std::size_t stayed = 0;
    for (const clean::HeldRun& run : runs) {
        for (const clean::HeldItem& item : run.items) {
            if (auto done = restore_held(run, item); !done) {
                ++stayed;
                output::err("HELD " + output::display_path(item.receipt.original) + ": " +
                            terminal_text(done.error().message()) + "\n");
                continue;
            }
            ++back;
            settling.settle(run, item, EntryResult::restored);
            output::out("RESTORED " + output::display_path(item.receipt.original) + "\n");
        }
        tidy_held_run(run);
    }
    // Items already restored are not moved back when others fail. With 3 back and 2 left the error
    // reads "2 of 5 items stay held".
    if (stayed > 0) return fail(fmt::format("{} of {} items stay held", stayed, stayed + back));
    return {};
}

Result<void> run_purge(const HeldOpts& opts) {
    KUZO_TRY(one_at_a_time, lock_if_held());
    KUZO_TRY(all, clean::held_runs());
    // Naming a run or giving --all deletes items before their time is up; only the plain command
    // looks at the time.
    const bool expired_only = !opts.all && !opts.run;
    std::vector<clean::HeldRun> runs = chosen(*std::move(all), opts);
    // Only a named run that holds nothing is an error. The other forms report the purged size even
    // when there was nothing to delete.
    if (opts.run && runs.empty()) return fail(fmt::format("run {} holds nothing", *opts.run));
    const Purged purged = purge(runs, expired_only ? std::optional(history::now_seconds()) : std::nullopt);
    output::out("Purged " + output::size_text(purged.bytes) + ".\n");
    if (purged.failed > 0) return fail(fmt::format("{} held items could not be deleted", purged.failed));
    return {};
}

// Takes no lock itself: the caller must hold the one a clean takes, as purge changes the held
// items and the history.
void purge_expired() {
    auto runs = clean::held_runs();
    if (!runs) {
        output::err("Held items: " + terminal_text(runs.error().message()) + "\n");
        return;
    }
    // One reading of the clock serves both the check and the purge, so they agree on which items
    // are due.
    const std::int64_t now = history::now_seconds();
    const bool any = std::ranges::any_of(*runs, [&](const clean::HeldRun& r) {
        return std::ranges::any_of(r.items, [&](const clean::HeldItem& i) { return i.receipt.until <= now; });
    });
    // The returned counts are dropped because purge has already named each failure on standard
    // error.
    if (any) purge(*runs, now);
}

std::string held_line() {
    auto runs = clean::held_runs();
    // An unreadable list also gives an empty text, as this line is only an addition to what the
    // caller prints.
    if (!runs || runs->empty()) return {};
    std::uint64_t bytes = 0;
    std::int64_t until = 0;
    for (const clean::HeldRun& r : *runs) {
        bytes = sat_add(bytes, r.bytes);
        // The latest time over all runs: for runs held until 100 and 200 the line names 200,
        // though the first may be purged sooner.
        until = std::max(until, r.until);
    }
    return "Held for undo until " + output::local_day_time(until) + ": " + output::size_text(bytes) +
           " \u2014 freed by `purge`\n";
}

}  // namespace kuzo::cli
