// The engine child's state machine: start, pause, resume, stop, reap, and the
// titles that show it.

#include <fmt/core.h>

#include <cstdio>

#include "tray/config/config.hpp"
#include "tray/config/engine_arguments.hpp"
#include "tray/controller.hpp"
#include "tray/engine_process.hpp"

namespace kuzo::tray {

void Controller::start_pause() {
    // An engine that has ended unnoticed is concluded first; the click then starts a new run.
    reap_finished();
    if (!child) {
        start_engine();
    } else if (paused) {
        child->resume();
        paused = false;
        animation_frame = 0;
        set_start_title(start_title_running);
        set_status_text(title_running);
        set_stop_visible(true);
    } else {
        child->pause();
        paused = true;
        set_start_title(start_title_paused);
        set_status_text(title_paused);
        set_stop_visible(true);
    }
}

void Controller::start_engine() {
    // The settings decide what is cleaned; without them nothing is.
    const auto settings = config::load_for_run();
    if (!settings) {
        fmt::print(stderr, "settings load failed: {}\n", settings.error().message());
        std::fflush(stderr);
        show_failure_mark();
        return;
    }
    const std::string program = locate_engine();
    // Before a first run there is none: no result is then the same as result 0.
    const auto before = history::read_latest_result();
    last_result_id = before ? before->id : 0;

    auto spawned = EngineProcess::spawn(program, config::engine_arguments(*settings));
    if (!spawned) {
        fmt::print(stderr, "Kuzo-Cleaner: cannot start {}: {}\n", program, spawned.error().message());
        std::fflush(stderr);
        set_start_title(start_title_idle);
        set_stop_visible(false);
        // Stays until the next start: no timer resets it.
        cancel_status_reset();
        set_status_text(title_failure);
        return;
    }
    child = std::move(*spawned);
    paused = false;
    animation_frame = 0;
    set_start_title(start_title_running);
    set_stop_visible(true);
    set_status_text(title_running);
}

void Controller::stop_action() { stop_child(); }

void Controller::stop_child() {
    if (child) child->stop();
    child.reset();
    paused = false;
    set_start_title(start_title_idle);
    set_stop_visible(false);
    set_status_text(title_idle);
}

void Controller::reap_finished() {
    if (!child || !child->try_reap()) return;
    child.reset();
    paused = false;
    set_start_title(start_title_idle);
    set_stop_visible(false);

    // The latest-result file, not the exit status, tells whether the run succeeded.
    const auto result = history::read_latest_result();
    cancel_status_reset();
    if (!result) {
        fmt::print(stderr, "Kuzo-Cleaner: {}\n", result.error().report());
        std::fflush(stderr);
    }
    if (!result || result->id <= last_result_id) {
        show_failure_mark();
        return;
    }
    set_status_text(title_success);
    open_result_popup(*result);
}

void Controller::show_failure_mark() {
    cancel_status_reset();
    set_status_text(title_failure);
    pending_reset =
        appkit::Timer::schedule(failure_mark_seconds, object_, appkit::sel(selector(Action::reset_status_icon)), nullptr, false).get();
}

void Controller::animation_tick() {
    reap_finished();
    if (!child) return;
    if (paused) {
        set_status_text(title_paused);
        return;
    }
    set_status_text(running_title(animation_frame));
    animation_frame = (animation_frame + 1) % 8;
}

void Controller::reset_status_icon(id timer) {
    // A timer that was cancelled, or outdated by a later verdict, leaves the title alone.
    if (timer != pending_reset) return;
    pending_reset = nullptr;
    // A run started within the three seconds keeps its animation.
    if (!child) set_status_text(title_idle);
}

void Controller::cancel_status_reset() {
    // Still scheduled, so still alive: the run loop holds it until it fires or is invalidated.
    if (pending_reset != nullptr) appkit::Timer(pending_reset).invalidate();
    pending_reset = nullptr;
}

void Controller::quit() {
    stop_child();
    close_all_windows();
    appkit::Application::shared().terminate(nullptr);
}

}  // namespace kuzo::tray
