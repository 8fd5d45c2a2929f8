// The engine child's state machine: start, pause, resume, stop, reap, and the
// titles that show it.

#include <fmt/core.h>

#include <cstdio>

#include "tray/controller.hpp"
#include "tray/engine_process.hpp"
#include "tray/window_slots.hpp"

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
    const std::string program = locate_engine();
    const auto before = history::read_latest_result();
    last_result_id = before ? before->id : 0;

    auto spawned = EngineProcess::spawn(program);
    if (!spawned) {
        fmt::print(stderr, "Kuzo-Cleaner: cannot start {}: {}\n", program, spawned.error().message());
        std::fflush(stderr);
        set_start_title(start_title_idle);
        set_stop_visible(false);
        // Stays until the next start: no timer resets it.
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
    if (child) child->stop(paused);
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
    if (!result || result->id <= last_result_id) {
        set_status_text(title_failure);
        appkit::Timer::schedule(failure_mark_seconds, object_, appkit::sel("resetStatusIcon:"), nullptr, false);
        return;
    }
    set_status_text(title_success);
    open_result_popup(*result);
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

void Controller::reset_status_icon() {
    // A run started within the three seconds keeps its animation.
    if (!child) set_status_text(title_idle);
}

void Controller::quit() {
    stop_child();
    close_all_windows();
    appkit::Application::shared().terminate(nullptr);
}

}  // namespace kuzo::tray
