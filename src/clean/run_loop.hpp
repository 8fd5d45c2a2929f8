#pragma once

// The one loop every item of a clean goes through: approval right before removal, the removal,
// its history entry and the run's counters, whatever the outcome (removed, refused, failed, or
// stopped part-way).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "clean/held.hpp"
#include "clean/run_counters.hpp"
#include "common/error.hpp"
#include "history/history_db.hpp"
#include "plan/catalogue.hpp"
#include "safety/safety.hpp"

namespace kuzo::clean {

// How long a run holds what it takes, in days; 0 deletes at once.
struct HoldPlan {
    std::uint64_t item_days = 0;
    std::uint64_t backup_days = 0;
};

struct BackupStep {
    std::filesystem::path backup_path;
    std::uint64_t mobile_bytes = 0;
    const safety::Fence* fence = nullptr;  // what the run leaves alone
};

class RunLoop {
public:
    // Told of each candidate's entry once it is in the history, in plan order.
    using Recorded = std::function<void(const history::CleanupEntry&)>;

    // Entries go to run `run_id` of `db`. `stop`, once set, starts nothing new and ends the
    // removal under way at its next entry.
    RunLoop(history::HistoryDb& db, std::int64_t run_id, Recorded recorded, const std::atomic<bool>* stop = nullptr,
            HoldPlan hold = {});

    // Every candidate, in plan order, removed on the removal threads and recorded in plan order.
    // Only a failed history write is an error.
    Result<void> remove_candidates(const std::vector<plan::Candidate>& candidates);

    // Empties the local device-backup folder after approval and records it. Fails only when the
    // home folder is unknown or the history write fails.
    Result<void> empty_device_backups(const BackupStep& step);

    const RunCounters& counters() const { return counters_; }
    // The latest time until which anything of the run is held; none when nothing is.
    std::optional<std::int64_t> held_until() const { return held_until_; }
    bool stopping() const { return stop_ != nullptr && stop_->load(); }

private:
    history::HistoryDb& db_;
    std::int64_t run_id_;
    Recorded recorded_;
    const std::atomic<bool>* stop_;
    HoldPlan hold_;
    std::optional<HoldFolder> folder_;
    std::optional<std::int64_t> held_until_;
    RunCounters counters_;

    Result<HoldFolder*> hold_folder();
    Result<void> hold_device_backups(const BackupStep& step, const std::filesystem::path& root);
    std::int64_t until(std::uint64_t days) const;
};

}  // namespace kuzo::clean
