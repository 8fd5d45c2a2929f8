/*
 * Runs one engine child at a time for a command on held items, and keeps its action and run id
 * until reap hands them back with the exit status.
 */
#include "tray/held_command.hpp"

#include <utility>

namespace kuzo::tray {

Result<void> HeldCommand::start(const std::string& program, Action action, std::int64_t run_id) {
    if (child_) return fail("a command on held items is already under way");
    KUZO_TRY(spawned, EngineProcess::spawn(program, config::held_arguments(action, run_id)));
    child_ = std::move(*spawned);
    action_ = action;
    run_id_ = run_id;
    return {};
}

std::optional<HeldCommand::Ended> HeldCommand::reap() {
    if (!child_ || !child_->try_reap()) return std::nullopt;
    // Built before the reset below, because the exit status is kept in the child object.
    const Ended ended{action_, run_id_, child_->exit_status()};
    child_.reset();
    return ended;
}

void HeldCommand::stop() {
    if (child_) child_->stop();
    child_.reset();
}

std::string held_command_text(HeldCommand::Action action, std::int64_t run_id) {
    const auto args = config::held_arguments(action, run_id);
    return args[0] + " " + args[1];
}

}  // namespace kuzo::tray
