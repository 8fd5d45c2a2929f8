#pragma once

// The engine run as the app sees it: idle, running, paused or stopping, the child
// while one exists, the latest result id from before it started, and the failure
// mark's pending reset. Every transition, and the titles that show it, is here.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "history/latest_result.hpp"
#include "tray/engine_errors.hpp"
#include "tray/engine_process.hpp"
#include "tray/status_menu.hpp"

namespace kuzo::tray {

// Seconds before a failure mark gives way to the idle title.
inline constexpr double failure_mark_seconds = 3.0;

class EngineRun {
public:
    enum class State { idle, running, paused, stopping };
    // Called with the latest result of a run that ended with one of its own.
    using Finished = std::function<void(const history::RunRecord&)>;

    // The titles go to `status`; the failure mark's reset timer targets `timer_target`. The
    // engine is the one beside the executable `app` says.
    EngineRun(StatusMenu& status, id timer_target, Finished finished, const AppLocation& app);

    // Called whenever a run ends by itself (not by "Стоп"), after its verdict, with its
    // result when it has one of its own.
    using Ended = std::function<void(const history::RunRecord*)>;
    void on_ended(Ended ended) { ended_ = std::move(ended); }

    State state() const { return state_; }
    // The child's process id while there is one, else -1.
    pid_t pid() const { return child_ ? child_->pid() : -1; }
    // The latest result's id when the run started (0 before any).
    std::int64_t last_result_id() const { return last_result_id_; }
    // The failure mark's timer while it is scheduled, else nil.
    id pending_reset() const { return pending_reset_; }
    // Why the last run ended without a result of its own, or could not start: the engine's
    // "Error: " message, else its last words or how it ended. Empty once a run starts, after
    // a run that recorded its result, and after "Стоп".
    const std::string& failure() const { return failure_; }
    // What the run under way has removed, as the history says when last read (0 before).
    std::uint64_t removed() const { return removed_; }
    // Reads that from the history again; a history that cannot be read leaves it as it was.
    void read_removed();

    // "Старт очистки" / "Пауза" / "Продолжить": an engine that has ended unnoticed is
    // concluded first; then idle starts a run with the saved settings, running pauses and
    // paused resumes.
    void start_pause();
    // Idle to running with this program; on failure the state stays idle.
    Result<void> start(const std::string& program, const std::vector<std::string>& args);
    // Running or paused to stopping, then idle once the child is gone. Returns the latest
    // result when the run recorded one of its own by then (a run stopped part way records
    // what it removed, as does one that ended just before).
    std::optional<history::RunRecord> stop();
    // The animation timer: the pending reset when it is overdue, the end of a run, the next title.
    void tick();
    // The failure mark's timer fired.
    void reset_fired(id timer);
    // A later verdict or a spawn failure outdates the failure mark's pending reset.
    void cancel_reset();
    // "Kz !" for three seconds, then the idle title unless a run has started.
    void show_failure_mark();

private:
    void start_with_settings();
    // The engine's standard error for the run, kept bounded; the run goes on without it when
    // the file cannot be made.
    void open_errors();
    // What the failed run said, or how it ended.
    void explain_failure(const std::string& said);
    // Running or paused to idle once the child has exited, then the verdict.
    void conclude_if_ended();
    void show_state();

    StatusMenu& status_;
    id timer_target_;
    Finished finished_;
    const AppLocation* app_;
    Ended ended_;

    State state_ = State::idle;
    std::optional<EngineProcess> child_;
    std::int64_t last_result_id_ = 0;
    // The history's newest run when this one started: its own run is newer.
    std::int64_t runs_before_ = 0;
    std::uint64_t removed_ = 0;
    std::optional<EngineErrors> errors_;
    std::string failure_;
    unsigned frame_ = 0;  // 0 to 7
    // The failure mark's one-shot reset while it is scheduled; not retained (the timer
    // retains its target), and cleared when it fires or is cancelled.
    id pending_reset_ = nullptr;
    double reset_due_ = 0.0;  // when the pending reset is due, on the app's clock
};

}  // namespace kuzo::tray
