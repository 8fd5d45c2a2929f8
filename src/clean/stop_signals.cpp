/*
 * Turns the first SIGTERM, SIGINT or SIGHUP of a clean into a flag that the run can poll, and lets
 * the next one end the process by its default action. The handler and take_as_stop share the
 * atomics below, which live outside any object, so one stop is counted whichever handler saw it.
 * The constructor clears and arms them, the destructor disarms, and first_signal stays set for
 * end_as_signalled.
 */
#include "clean/stop_signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace kuzo::clean {
namespace {

constexpr std::array<int, 3> stop_signals{SIGTERM, SIGINT, SIGHUP};

std::atomic<bool> armed{false};
std::atomic<bool> stop_asked{false};
std::atomic<int> first_signal{0};
// A handler may use an atomic only if it is lock-free; with a lock it could wait for the very
// thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

std::array<struct sigaction, stop_signals.size()> previous{};
std::array<bool, stop_signals.size()> installed{};

// Async-signal-safe calls only.
void on_stop_signal(int sig) {
    if (take_as_stop(sig)) return;
    const int saved_errno = errno;
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(sig, &plain, nullptr);
    // Held back while this handler runs, then delivered with its default action.
    ::raise(sig);
    errno = saved_errno;
}

}  // namespace

bool take_as_stop(int sig) noexcept {
    // The exchange gives false to a single caller, so of two signals arriving together one becomes
    // the stop and the other ends the engine.
    if (!armed.load() || stop_asked.exchange(true)) return false;
    first_signal.store(sig);
    return true;
}

StopSignals::StopSignals() {
    stop_asked.store(false);
    first_signal.store(0);
    armed.store(true);
    for (std::size_t i = 0; i < stop_signals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        for (const int sig : stop_signals) sigaddset(&action.sa_mask, sig);
        // Reads and writes go on: the wind-down needs the history and the terminal.
        action.sa_flags = SA_RESTART;
        ::sigaction(stop_signals[i], nullptr, &previous[i]);
        installed[i] = previous[i].sa_handler != SIG_IGN && ::sigaction(stop_signals[i], &action, nullptr) == 0;
    }
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < stop_signals.size(); ++i) {
        if (installed[i]) ::sigaction(stop_signals[i], &previous[i], nullptr);
    }
    armed.store(false);
}

const std::atomic<bool>& StopSignals::asked() { return stop_asked; }

int StopSignals::signal() { return first_signal.load(); }

void StopSignals::end_as_signalled() {
    const int sig = first_signal.load();
    if (sig == 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(sig, &plain, nullptr);
    // raise() on a blocked signal would leave it pending and return, so it is unblocked first.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    // A signal whose default is to go on (none of these) would come back here.
    ::_exit(128 + sig);
}

}  // namespace kuzo::clean
