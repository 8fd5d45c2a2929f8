#include "tray/engine_run.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <utility>

#include "history/run_progress.hpp"
#include "tray/actions.hpp"
#include "tray/clock.hpp"
#include "tray/config/config.hpp"
#include "tray/config/engine_arguments.hpp"

namespace kuzo::tray {

EngineRun::EngineRun(StatusMenu& status, id timer_target, Finished finished, const AppLocation& app)
    : status_(status), timer_target_(timer_target), finished_(std::move(finished)), app_(&app) {}

void EngineRun::show_state() {
    switch (state_) {
        case State::idle:
        case State::stopping:
            status_.set_start_title(start_title_idle);
            status_.set_stop_visible(false);
            break;
        case State::running:
            status_.set_start_title(start_title_running);
            status_.set_stop_visible(true);
            status_.set_text(title_running);
            break;
        case State::paused:
            status_.set_start_title(start_title_paused);
            status_.set_stop_visible(true);
            status_.set_text(title_paused);
            break;
    }
}

void EngineRun::start_pause() {
    conclude_if_ended();
    switch (state_) {
        case State::idle: start_with_settings(); return;
        case State::running:
            child_->pause();
            state_ = State::paused;
            break;
        case State::paused:
            child_->resume();
            state_ = State::running;
            frame_ = 0;
            break;
        case State::stopping: return;
    }
    show_state();
}

void EngineRun::start_with_settings() {
    // The settings decide what is cleaned; without them nothing is.
    const auto settings = config::load_for_run();
    if (!settings) {
        fmt::print(stderr, "settings load failed: {}\n", settings.error().message());
        std::fflush(stderr);
        failure_ = error_line(settings.error());
        show_failure_mark();
        return;
    }
    const std::string program = locate_engine(*app_);
    if (auto started = start(program, config::engine_arguments(*settings)); !started) {
        fmt::print(stderr, "Kuzo-Cleaner: cannot start {}: {}\n", program, started.error().message());
        std::fflush(stderr);
        failure_ = fmt::format("cannot start {}: {}", program, error_line(started.error()));
        show_state();
        // Stays until the next start: no timer resets it.
        cancel_reset();
        status_.set_text(title_failure);
    }
}

Result<void> EngineRun::start(const std::string& program, const std::vector<std::string>& args) {
    if (state_ != State::idle) return fail("a run is already under way");
    failure_.clear();
    removed_ = 0;
    // Before a first run there is none: no result is then the same as result 0.
    const auto before = history::read_latest_result();
    last_result_id_ = before ? before->id : 0;
    // A history that cannot be read now is unlikely to be read while the run goes.
    const auto newest = history::newest_run_id();
    runs_before_ = newest ? *newest : last_result_id_;

    open_errors();
    auto spawned = EngineProcess::spawn(program, args, {.error_fd = errors_ ? errors_->fd() : -1});
    if (!spawned) {
        errors_.reset();
        return fail(std::move(spawned.error()));
    }
    child_ = std::move(*spawned);
    state_ = State::running;
    frame_ = 0;
    show_state();
    return {};
}

void EngineRun::open_errors() {
    errors_.reset();
    auto opened = EngineErrors::open();
    if (!opened) {
        fmt::print(stderr, "Kuzo-Cleaner: the engine's messages are not kept: {}\n", opened.error().report());
        std::fflush(stderr);
        return;
    }
    errors_ = std::move(*opened);
}

void EngineRun::explain_failure(const std::string& said) {
    failure_ = engine_error_message(said);
    if (!failure_.empty()) return;
    // No "Error: " line: the engine was ended from outside, or died. Its last words, if any.
    std::string_view rest = said;
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
    if (const auto line_start = rest.rfind('\n'); line_start != std::string_view::npos) {
        rest.remove_prefix(line_start + 1);
    }
    if (!rest.empty()) {
        failure_ = rest;
        return;
    }
    const auto status = child_ ? child_->exit_status() : std::nullopt;
    if (!status || *status == 0) {
        failure_ = "движок не записал результат";
    } else if (*status > 128) {
        failure_ = fmt::format("движок остановлен сигналом {}", *status - 128);
    } else {
        failure_ = fmt::format("движок завершился с кодом {}", *status);
    }
}

void EngineRun::read_removed() {
    if (state_ != State::running && state_ != State::paused) return;
    const auto removed = history::removed_by_running_run(runs_before_);
    if (removed && *removed) removed_ = **removed;
}

std::optional<history::RunRecord> EngineRun::stop() {
    const bool had_run = child_.has_value();
    if (child_) {
        state_ = State::stopping;
        child_->stop();
    }
    child_.reset();
    // A run the user stopped has not failed.
    if (errors_) errors_->finish();
    errors_.reset();
    failure_.clear();
    state_ = State::idle;
    show_state();
    status_.set_text(title_idle);
    if (!had_run) return std::nullopt;
    // Read once the engine has gone: it writes the file on its way out. No file is no result.
    auto result = history::read_latest_result();
    if (!result || result->id <= last_result_id_) return std::nullopt;
    return *std::move(result);
}

void EngineRun::conclude_if_ended() {
    if (!child_ || !child_->try_reap()) return;
    const std::string said = errors_ ? errors_->finish() : std::string();
    errors_.reset();

    // The latest-result file, not the exit status, tells whether the run succeeded.
    const auto result = history::read_latest_result();
    cancel_reset();
    if (!result) {
        fmt::print(stderr, "Kuzo-Cleaner: {}\n", result.error().report());
        std::fflush(stderr);
    }
    const bool succeeded = result && result->id > last_result_id_;
    if (!succeeded) explain_failure(said);
    child_.reset();
    state_ = State::idle;
    show_state();
    if (succeeded) {
        status_.set_text(title_success);
        finished_(*result);
    } else {
        show_failure_mark();
    }
    if (ended_) ended_(succeeded ? &*result : nullptr);
}

void EngineRun::show_failure_mark() {
    cancel_reset();
    status_.set_text(title_failure);
    reset_due_ = clock_seconds() + failure_mark_seconds;
    pending_reset_ = appkit::Timer::schedule(failure_mark_seconds, timer_target_,
                                             appkit::sel(selector(Action::reset_status_icon)), nullptr, false)
                         .get();
}

void EngineRun::tick() {
    // The mark's timer fires on time; the app's clock may have got there first (after a sleep).
    if (pending_reset_ != nullptr && clock_seconds() >= reset_due_) {
        const appkit::Timer reset(pending_reset_);
        reset_fired(pending_reset_);
        reset.invalidate();
    }
    if (errors_) errors_->bound();
    conclude_if_ended();
    if (state_ == State::paused) {
        status_.set_text(title_paused);
    } else if (state_ == State::running) {
        status_.set_text(running_title(frame_));
        frame_ = (frame_ + 1) % 8;
    }
}

void EngineRun::reset_fired(id timer) {
    // A timer that was cancelled, or outdated by a later verdict, leaves the title alone.
    if (timer != pending_reset_) return;
    pending_reset_ = nullptr;
    // A run started within the three seconds keeps its animation.
    if (state_ == State::idle) status_.set_text(title_idle);
}

void EngineRun::cancel_reset() {
    // Still scheduled, so still alive: the run loop holds it until it fires or is invalidated.
    if (pending_reset_ != nullptr) appkit::Timer(pending_reset_).invalidate();
    pending_reset_ = nullptr;
}

}  // namespace kuzo::tray
