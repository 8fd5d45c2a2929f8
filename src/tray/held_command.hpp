#pragma once

// What the engine does with a run's held items when the user asks: "undo RUN" puts them back,
// "purge RUN" deletes them now. One at a time, with its standard streams on the null device,
// supervised and reaped on the animation tick as a run is. The controller starts one only
// while no run and no purge of the check's is going, and starts neither of those beside it.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "tray/config/engine_arguments.hpp"
#include "tray/engine_process.hpp"

namespace kuzo::tray {

class HeldCommand {
public:
    using Action = config::HeldAction;

    // How a command ended: its exit status (none when it could not be told).
    struct Ended {
        Action action;
        std::int64_t run_id;
        std::optional<int> status;
    };

    bool running() const { return child_.has_value(); }
    pid_t pid() const { return child_ ? child_->pid() : -1; }

    Result<void> start(const std::string& program, Action action, std::int64_t run_id);
    // Once the command has ended: how. Nothing while it runs or when none was started.
    std::optional<Ended> reap();
    // Ends a running command (the app quits); what it did so far stays done.
    void stop();

private:
    std::optional<EngineProcess> child_;
    Action action_ = Action::undo;
    std::int64_t run_id_ = 0;
};

// "undo 12" / "purge 12".
std::string held_command_text(HeldCommand::Action action, std::int64_t run_id);

}  // namespace kuzo::tray
