#pragma once

// A popped-up menu where the platform cannot pop one up at a place (GNUstep, which
// only has context menus: centred on the pointer and closed when the button is
// released). The panel is a borderless window at the status level that lists the
// menu's items as it holds them when it opens: titles, separators, check marks,
// disabled lines. A click on an item closes the panel and performs the item, as a
// menu does; the panel stays open until then, or until it is toggled off. The menu's
// delegate is told menuWillOpen: and menuDidClose: as a platform menu's is.
// Main thread only; one panel at a time.

#include "appkit/objects.hpp"

namespace kuzo::appkit {

// Shows `menu` under `anchor` (a rectangle on the screen), right-aligned with it and
// kept inside `visible`; closes the panel instead when it shows this menu already.
// Returns whether the panel is showing afterwards.
bool toggle_menu_panel(Menu menu, NSRect anchor, NSRect visible);

void close_menu_panel();

// The titles of the open panel's rows as their items hold them now.
void refresh_menu_panel();

// The panel's window while it is showing; empty otherwise.
Window menu_panel_window();

}  // namespace kuzo::appkit
