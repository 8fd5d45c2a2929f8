#pragma once

// How a window class holds its one window: built once, brought forward, closed
// by emptying the slot. A slot's reference is what keeps its window alive: every
// window is created with released-when-closed off.

#include "appkit/objects.hpp"

namespace kuzo::tray::ui {

using WindowSlot = appkit::Retained<appkit::Window>;

// Empties the slot, then orderOut: and close on the window it held, if any.
void close_ordered_out(WindowSlot& slot);
// Empties the slot, then close alone.
void close_only(WindowSlot& slot);
// makeKeyAndOrderFront: and the application activated.
void bring_forward(appkit::Window window);

// Brings the slot's window forward; an empty slot is first filled by `build`,
// whose empty result shows nothing (the next open tries again).
template <typename Build>
void open_once(WindowSlot& slot, Build&& build) {
    if (!slot) slot = build();
    if (slot) bring_forward(*slot);
}

}  // namespace kuzo::tray::ui
