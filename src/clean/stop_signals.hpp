#pragma once

// SIGTERM, SIGINT and SIGHUP during a clean ask it to stop, not to die: it starts no new item or
// outside command, ends the removal under way at its next entry, records what was removed and
// finishes the run as "stopped". A second one during that wind-down ends the engine at once.

#include <atomic>

namespace kuzo::clean {

class StopSignals {
public:
    // Installs the handlers; a signal the engine was told to ignore (nohup) stays ignored.
    StopSignals();
    // Puts the previous actions back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Set once a stop is asked for; safe to read from any thread.
    static const std::atomic<bool>& asked();
    // The signal that asked, 0 while none did.
    static int signal();

    // Ends the engine as the signal that asked would have, once the run is recorded: its
    // default action, raised again. Returns only when no signal asked.
    static void end_as_signalled();
};

// For other handlers of the same signals (the one that ends an outside program first): true when
// `sig` has been taken as the stop of a running clean, false when the caller should end the engine.
// Async-signal-safe.
bool take_as_stop(int sig) noexcept;

}  // namespace kuzo::clean
