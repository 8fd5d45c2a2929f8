#pragma once

// The six main-thread window slots. A slot's reference is what keeps its
// window alive: every window is created with released-when-closed off.

#include <utility>

#include "appkit/objects.hpp"

namespace kuzo::tray {

class WindowSlot {
public:
    // Keeps `object`, releasing what the slot held before.
    void store(appkit::Retained<appkit::Object> object) { held_ = std::move(object); }
    // Empties the slot and hands its reference to the caller.
    appkit::Retained<appkit::Object> take() { return std::exchange(held_, {}); }
    appkit::Object get() const { return held_.get(); }
    bool empty() const { return !held_; }

private:
    appkit::Retained<appkit::Object> held_;
};

// Main-thread state; no locks.
extern WindowSlot LAUNCH_WINDOW;
extern WindowSlot LAUNCH_IMAGE_VIEW;
extern WindowSlot RESULT_WINDOW;
extern WindowSlot STATISTICS_WINDOW;
extern WindowSlot ABOUT_WINDOW;
extern WindowSlot SETTINGS_WINDOW;

// Empties the slot, then orderOut: and close on the window it held, if any
// (the launch window, the result popup and the about window).
void close_ordered_out(WindowSlot& slot);

// Empties the slot, then close alone (the settings window).
void close_only(WindowSlot& slot);

// Empties all six slots, releasing their references (tests, shutdown).
void clear_window_slots();

// Closes every window the slots hold, each the way its slot is closed, and empties all six.
// Done before terminate:, which exits inside exit(): static slots left holding windows
// would release them from static destructors, after AppKit has gone.
void close_all_windows();

}  // namespace kuzo::tray
