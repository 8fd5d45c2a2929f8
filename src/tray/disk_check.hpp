#pragma once

// What a run could free now, found between runs by the engine's scan: started in the
// background at start-up, every six hours while idle and, when asked, after a run; one
// at a time, never beside a run, and stopped like one. Before each scan the engine's
// `purge` deletes the held items whose time is up, as a clean would before it plans (when
// anything is held at all); the scan itself deletes nothing.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/unique_fd.hpp"
#include "tray/engine_process.hpp"

namespace kuzo::tray {

// Seconds between checks while the app is idle.
inline constexpr double check_interval = 6 * 60 * 60;

// One scan's answer, and when it came (the app's clock).
struct CheckAnswer {
    std::uint64_t freeable = 0;
    std::uint64_t free = 0;
    std::uint64_t disk_total = 0;
    double checked_at = 0;
};

// The figures of a `scan --json` report.
Result<CheckAnswer> parse_check_answer(std::string_view json);

// What a run removed, and the free space before and after it.
struct RunFreed {
    std::uint64_t deleted = 0;
    std::uint64_t free_before = 0;
    std::uint64_t free_after = 0;
};

// What the menu's top line says (empty: no line).
struct CheckLine {
    bool checking = false;
    std::optional<CheckAnswer> answer;
    std::optional<RunFreed> freed;  // the last run's, until the next answer
};
std::string check_line_text(const CheckLine& line, double now);

// The engine's arguments that delete the held items whose time is up.
inline const std::vector<std::string> expired_purge_arguments{"purge"};

class DiskCheck {
public:
    // The engine is the one beside the executable `app` says.
    explicit DiskCheck(const AppLocation& app) : app_(&app) {}

    bool running() const { return child_.has_value(); }
    // While the purge before the scan runs: nothing else may touch the held items then.
    bool purging() const { return child_.has_value() && purging_; }
    pid_t pid() const { return child_ ? child_->pid() : -1; }
    const CheckLine& line() const { return line_; }

    // Called when the purge before a scan has ended: what is held may have changed.
    void on_purged(std::function<void()> purged) { purged_ = std::move(purged); }

    // Starts a check with the saved settings unless one runs; a failure is reported and
    // the last answer stays.
    void start();
    // The purge (when the data folder holds anything), then a scan with `scan_args`, both by
    // `program`.
    Result<void> start(const std::string& program, const std::vector<std::string>& scan_args);
    // Ends a running check; the last answer stays.
    void stop();
    // Goes on from a finished purge to its scan, reads a finished scan's answer, then starts
    // the next check when it is due and `idle`.
    void tick(bool idle);
    // The next scan is due at once (a run has just ended).
    void request() { next_due_ = 0; }
    // What was found no longer holds (the settings changed, something was put back or
    // deleted): a running check is ended and the next one is due at once.
    void outdate() {
        stop();
        request();
    }
    // The last answer is dropped: a figure from before a run is not shown after it.
    void forget() { line_.answer.reset(); }
    // Shows what a run removed until the next answer.
    void show_freed(const RunFreed& freed) { line_.freed = freed; }

private:
    Result<void> start_scan();
    void conclude();

    const AppLocation* app_;
    std::optional<EngineProcess> child_;
    bool purging_ = false;
    std::string program_;
    std::vector<std::string> scan_args_;
    std::function<void()> purged_;
    UniqueFd output_;
    CheckLine line_;
    double next_due_ = 0;  // the first tick starts one
};

}  // namespace kuzo::tray
